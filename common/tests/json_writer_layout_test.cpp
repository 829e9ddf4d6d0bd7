// The fast JSON writer gives exactly the library's text, compact and pretty, but for floats the
// library writes with an exponent (json_writer_test checks those; program_wire_test through
// tessaly-mcp).
#include "tessaly/common/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessaly::common {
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
      EXPECT_EQ(json_text(v, indent), library(v, indent)) << library(v, -1) << " indent " << indent;
    }
  }
  ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = ordered_json::array({"\n"});
  EXPECT_EQ(json_text(ordered, 2), ordered.dump(2));
  EXPECT_EQ(json_text(ordered), R"({"z":1,"a":["\n"]})");
}

// Written in the large string's own buffer, the text is byte for byte the one written by copy,
// whatever the string holds; the threshold is lowered so that small cases take the in-place way.
TEST(JsonWriterTest, writing_in_a_large_strings_buffer_gives_the_same_text) {
  const std::string run(300, 'A');
  const std::vector<std::string> texts = {
      "",
      "plain " + run,
      "{\n  \"data\": \"" + run + "\",\n  \"width\": 1920\n}",  // a pretty-printed screenshot
      "\"" + run + "\\",
      "controls \b\f\n\r\t\x01\x1f\x7f " + run,
      "h\xc3\xa9llo \xe2\x80\x94 \xf0\x9f\x98\x80 " + run,
      "bad \xff byte " + run,
      std::string(400, '"'),                                // escapes everywhere: copied instead
      "marker \x01tessaly:large-string\x01 inside " + run,  // the marker's own text
  };
  for (const auto& text : texts) {
    for (int indent : {-1, 2}) {
      SCOPED_TRACE(::testing::Message() << library(json(text), -1) << " indent " << indent);
      json value = {{"content", json::array({{{"text", text}, {"type", "text"}}})}, {"isError", false}, {"n", 1.5}};
      const std::string expected = "pre" + library(value, indent) + "post";
      EXPECT_EQ(json_text_in_place(json(value), "pre", "post", indent, 1), expected);
      // In three parts: the same text, the run of plain bytes at the string's start apart.
      const auto parts = json_text_parts(json(value), indent, 1);
      EXPECT_EQ("pre" + parts.head + parts.plain + parts.tail + "post", expected);
      // Split where it can be; where not, the value is left whole for its writer.
      json taken = value;
      if (const auto split = json_text_split(taken, indent, 1)) {
        EXPECT_FALSE(split->plain.empty());
        EXPECT_EQ("pre" + split->head + split->plain + split->tail + "post", expected);
      } else {
        EXPECT_EQ(taken, value);
      }
      ordered_json ordered = ordered_json::object();
      ordered["z"] = "small";
      ordered["a"] = text;
      EXPECT_EQ(json_text_in_place(ordered_json(ordered), "", "", indent, 1),
                ordered.dump(indent, ' ', false, ordered_json::error_handler_t::replace));
    }
  }
  // Below the threshold nothing is taken from the value.
  json small = {{"a", "text"}};
  EXPECT_EQ(json_text_in_place(std::move(small), "[", "]"), R"([{"a":"text"}])");
  EXPECT_EQ(small, json({{"a", "text"}}));  // NOLINT(bugprone-use-after-move): nothing was moved
}

}  // namespace
}  // namespace tessaly::common
