#pragma once
// The JSON writer of the companion programs (every text tessaly-mcp sends, the skills' pretty
// results): the layout of nlohmann's dump (compact, or pretty with a two-space indent; invalid
// UTF-8 replaced), but strings are copied in runs instead of byte by byte, so that a screenshot's
// megabytes of Base64 cost one pass, and floating-point numbers are the shortest digits that read
// back to the same double, never with an exponent (1e300 is written out in full, 1e-7 as
// 0.0000001, 10.0 keeps its ".0"). Members come in the value's own order (sorted for json,
// insertion order for ordered_json).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::common {

// indent < 0: compact; otherwise the number of blanks per level.
void write_json(std::string& out, const nlohmann::json& value, int indent = -1);
void write_json(std::string& out, const nlohmann::ordered_json& value, int indent = -1);
std::string json_text(const nlohmann::json& value, int indent = -1);
std::string json_text(const nlohmann::ordered_json& value, int indent = -1);

// prefix + the value's text + suffix. When the value's largest string has in_place_from bytes or
// more, the text is written in that string's own buffer, which is taken from the value (left
// holding another text): a screenshot's megabytes are moved or escaped where they lie instead
// of copied. The text is the same either way.
inline constexpr std::size_t kInPlaceFromBytes = 256 * 1024;
std::string json_text_in_place(nlohmann::json&& value, std::string_view prefix, std::string_view suffix,
                               int indent = -1, std::size_t in_place_from = kInPlaceFromBytes);
std::string json_text_in_place(nlohmann::ordered_json&& value, std::string_view prefix, std::string_view suffix,
                               int indent = -1, std::size_t in_place_from = kInPlaceFromBytes);

// The value's text in three parts, head + plain + tail: when the value's largest string begins
// with in_place_from bytes or more that a JSON string holds as they are (a screenshot's Base64),
// that run is `plain`, moved out of the value (left holding another text), and head and tail are
// the text around it, so that the run can be sent from the buffer it arrived in, escaped by no
// layer. Otherwise `plain` is empty and head is the whole text. The text is the same either way.
struct JsonTextParts {
  std::string head;
  std::string plain;
  std::string tail;
};
JsonTextParts json_text_parts(nlohmann::json&& value, int indent = -1, std::size_t in_place_from = kInPlaceFromBytes);
// The same parts, the run taken out of the value, when it has such a run; otherwise nullopt, the
// value left as it was and its text not written. One pass over the string finds the run.
std::optional<JsonTextParts> json_text_split(nlohmann::json& value, int indent = -1,
                                             std::size_t in_place_from = kInPlaceFromBytes);

// A JSON string literal of the text, quotes included.
void write_json_string(std::string& out, std::string_view text);

// A JSON string literal of the value's text, quotes included, in one pass: the same bytes as
// write_json_string(out, json_text(value, indent)), without the text written first (a pretty
// answer carried in a message as a string).
void write_json_as_string(std::string& out, const nlohmann::json& value, int indent = -1);

}  // namespace tessaly::common
