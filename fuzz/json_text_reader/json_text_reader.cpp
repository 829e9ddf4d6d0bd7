// The strict JSON text reader of tessaly-mcp. A text it accepts must be JSON that the general
// parser reads to the same value (it is stricter, never looser), and the value must write back
// to a text that reads to itself; a text it refuses must name where (" at line L column C").

#include "records/json_text_reader.h"
#include "support/fuzz_check.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;

bool has_nan(const json& v) {
  if (v.is_number_float()) return std::isnan(v.get<double>());
  if (v.is_structured()) {
    for (const auto& item : v) {
      if (has_nan(item)) return true;
    }
  }
  return false;
}

bool ends_with_position(const std::string& text) {
  const auto at = text.rfind(" at line ");
  return at != std::string::npos && text.find(" column ", at) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0 picks the nesting limit and whether duplicate keys are refused.
  const int max_open = 1 + data[0] % 130;
  const bool refuse_duplicates = data[0] & 0x80;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto parsed = tessaly::mcp::records::parse_json_text(text, max_open, refuse_duplicates);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    FUZZ_CHECK(ends_with_position(parsed.error()) ||
               parsed.error().find(tessaly::mcp::records::kRecursionLimitExceeded) != std::string::npos);
    return 0;
  }
  const json& value = parsed.value();
  if (has_nan(value)) return 0;

  // Stricter than the general parser, never looser, and reads the same value.
  const json general = json::parse(text, nullptr, false);
  FUZZ_CHECK(!general.is_discarded());
  FUZZ_CHECK(general == value);

  // Writes back: the written text reads to the same value (invalid UTF-8 is refused, so
  // writing cannot throw).
  const std::string written = value.dump();
  auto again = tessaly::mcp::records::parse_json_text(written, 130, false);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.value() == value);
  FUZZ_CHECK(again.value().dump() == written);
  return 0;
}
