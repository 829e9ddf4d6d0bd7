#include "tessaly/common/json.h"
#include "tessaly/common/json_plain_run.h"
#include "tessaly/common/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <string>

namespace {

using namespace tessaly::common;

// The one pretty printer: numbers as the shortest digits that read back to the same value,
// never with an exponent, whole doubles keeping ".0", integers of every width exact.
TEST(PrettyJson, NumbersAreWrittenInFullAndReadBackTheSame) {
  const struct {
    json value;
    std::string text;
  } cases[] = {
      {1e300, "1" + std::string(300, '0') + ".0"},
      {-1e300, "-1" + std::string(300, '0') + ".0"},
      {1e-7, "0.0000001"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {10.0, "10.0"},
      {18446744073709551616.0, "18446744073709552000.0"},  // 2^64 as a double
      {std::numeric_limits<double>::min(), "0." + std::string(307, '0') + "22250738585072014"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_pretty(c.value), c.text);
    EXPECT_EQ(dump_pretty(json::array({c.value})), "[\n  " + c.text + "\n]");
    EXPECT_EQ(json_text(c.value), c.text);
    if (c.value.is_number() && std::isfinite(c.value.get<double>())) {
      const json back = json::parse(c.text);
      EXPECT_EQ(back.get<double>(), c.value.get<double>()) << c.text;
      EXPECT_EQ(std::signbit(back.get<double>()), std::signbit(c.value.get<double>())) << c.text;
    }
  }
}

// A value's text written straight as a string literal is, byte for byte, the literal of the
// text written first: escapes and control bytes (escaped twice), invalid UTF-8 (replaced, then
// escaped), numbers at their edges, nesting and empty containers, compact and indented alike.
TEST(JsonAsString, IsTheLiteralOfTheValuesText) {
  const std::string invalid_key = std::string("k\xff", 2);
  const json values[] = {
      nullptr,
      true,
      "",
      "plain",
      "quote \" backslash \\ slash / \b\f\n\r\t",
      std::string("\x01\x1f\x7f end", 7),
      std::string("nul \0 byte", 10),
      "\\u0041 stays a backslash and five letters",
      "caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac",
      std::string("lone \xff byte"),
      std::string("cut \xe2\x82"),
      std::string("overlong \xc0\xaf and surrogate \xed\xa0\x80"),
      std::string(15, 'a') + "\"" + std::string(16, 'b') + "\\" + std::string(17, 'c') + "\n",
      std::string(256, 'p'),
      std::string(257, 'p'),
      std::string(300, 'q') + "\t",
      std::numeric_limits<std::uint64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
      1e300,
      -0.0,
      0.1,
      18446744073709551616.0,
      std::nan(""),
      json::array(),
      json::object(),
      json::array({json::array(), json::object(), json::array({json::array({1, 2.5, "x\ny"})})}),
      json{{"data", ""}, {"format", "jpeg"}, {"height", 1080}, {"width", 1920}},
      json{{"a\"b", {{"c\\d", json::array({nullptr, false})}}}, {invalid_key, "v\xfe"}, {"", json::object()}},
      json::binary({1, 2, 3}),
  };
  for (const json& value : values) {
    for (const int indent : {-1, 0, 2, 4}) {
      std::string expected = "prefix";
      write_json_string(expected, json_text(value, indent));
      std::string written = "prefix";
      write_json_as_string(written, value, indent);
      EXPECT_EQ(written, expected) << value.dump(-1, ' ', false, json::error_handler_t::replace) << " indent "
                                   << indent;
    }
  }
}

// The scan that skips what a JSON string holds as it is stops at the first byte that needs care,
// whatever the byte and wherever it stands against the scan's steps (a byte at a step's edge
// or in the short tail, a byte above 0x7f that a signed compare could miss).
TEST(PlainRun, StopsAtTheFirstByteThatNeedsCare) {
  const auto needs_care = [](unsigned char c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; };
  for (std::size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
    const std::string plain(length, 'A');
    EXPECT_EQ(json_plain_run_end(plain.data(), plain.data() + length), plain.data() + length);
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text = plain;
        text[at] = static_cast<char>(byte);
        const char* stop = json_plain_run_end(text.data(), text.data() + length);
        const std::size_t expected = needs_care(static_cast<unsigned char>(byte)) ? at : length;
        ASSERT_EQ(static_cast<std::size_t>(stop - text.data()), expected)
            << "length " << length << " at " << at << " byte " << byte;
      }
    }
  }
}

}  // namespace
