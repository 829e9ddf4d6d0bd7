// The fast JSON writer gives exactly the library's text, compact and pretty, but for floats the
// library writes with an exponent (program_wire_test checks those through the real program).
#include "protocol/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessaly::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string library(const json& v, int indent) { return v.dump(indent, ' ', false, json::error_handler_t::replace); }

TEST(JsonWriterTest, writes_what_the_library_writes) {
  const std::vector<json> values = {
      nullptr,
      true,
      false,
      0,
      -7,
      18446744073709551615u,
      10.0,
      0.1,
      -0.0,
      123.25,
      std::numeric_limits<double>::quiet_NaN(),  // not finite: null, as the library writes it
      -std::numeric_limits<double>::infinity(),
      "",
      "plain",
      "quote \" backslash \\ slash /",
      "\b\f\n\r\t\x01\x1f\x7f",
      "h\xc3\xa9llo \xe2\x80\x94 \xf0\x9f\x98\x80",
      "bad \xff byte",
      "cut \xe2\x80",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
      "above \xf4\x90\x80\x80",
      json::object(),
      json::array(),
      json::array({json::object(), json::array(), 1}),
      json::parse(R"({"b":{"z":[1,{"y":null}],"a":"x"},"a":[],"c":{}})"),
  };
  for (const auto& v : values) {
    for (int indent : {-1, 2}) {
      EXPECT_EQ(protocol::json_text(v, indent), library(v, indent)) << library(v, -1) << " indent " << indent;
    }
  }
  ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = ordered_json::array({"\n"});
  EXPECT_EQ(protocol::json_text(ordered, 2), ordered.dump(2));
  EXPECT_EQ(protocol::json_text(ordered), R"({"z":1,"a":["\n"]})");
}

}  // namespace
}  // namespace tessaly::mcp
