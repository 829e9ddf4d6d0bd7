// The limited JSON parser of the companion programs, whose fast reader hands what it cannot read
// to the library's parser: for every input the outcome is the library's (the same value, written
// the same way, or the library's error text). And the writer that writes a value around its
// largest string in that string's own buffer writes the text the copying writer writes.

#include "support/fuzz_check.h"
#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tessaly::common::parse_json_limited(text);
  json expected;
  std::string error;
  try {
    expected = json::parse(text);
  } catch (const json::exception& e) {  // a parse error, or a number out of range
    error = e.what();
  }
  if (!parsed) {
    // Refused: for depth (which the library does not limit) or for the library's own reason.
    FUZZ_CHECK(parsed.too_deep || parsed.error == error);
    return 0;
  }
  FUZZ_CHECK(error.empty());
  const auto written = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
  FUZZ_CHECK(written(*parsed.value) == written(expected));
  FUZZ_CHECK(*parsed.value == expected);

  for (int indent : {-1, 2}) {
    const std::string plain = "<" + tessaly::common::json_text(*parsed.value, indent) + ">";
    FUZZ_CHECK(tessaly::common::json_text_in_place(json(*parsed.value), "<", ">", indent, 1) == plain);
    const auto parts = tessaly::common::json_text_parts(json(*parsed.value), indent, 1);
    FUZZ_CHECK("<" + parts.head + parts.plain + parts.tail + ">" == plain);
  }
  return 0;
}
