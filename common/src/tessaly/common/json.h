#pragma once
// JSON helpers shared by the companion programs.
//
// Every parse of outside input goes through parse_json_limited: arrays and objects nested
// kMaxJsonDepth or more levels deep are refused while parsing, before anything is copied.
// Parsing takes time linear in the input for every shape.
// Writing never throws on invalid UTF-8 inside strings: the bad bytes are replaced.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::common {

using json = nlohmann::json;

inline constexpr int kMaxJsonDepth = 128;  // 127 levels are accepted, 128 are refused

struct JsonParseResult {
  std::optional<json> value;  // set on success
  std::string error;          // set on failure: a short human-readable cause
  bool too_deep = false;      // the failure was the nesting limit
  // The raw text of a top-level object's `id` member when the parser read it as a floating-point
  // number (an integer beyond 64 bits, an exponent): echoing it with dump_compact_with_id copies
  // the id as it came instead of as the double it became.
  std::optional<std::string> id_text;
  // The same for the objects of a top-level array (a batch): the element's index and its id's
  // raw text, for each element whose `id` was read as floating point, in element order.
  std::vector<std::pair<std::size_t, std::string>> element_id_texts;
  // The same for the `requestId` member of the `params` object of the top-level object (a
  // cancellation names the request it ends by it), and of each element of a top-level array.
  std::optional<std::string> request_id_text;
  std::vector<std::pair<std::size_t, std::string>> element_request_id_texts;
  explicit operator bool() const { return value.has_value(); }
};

JsonParseResult parse_json_limited(std::string_view text, int max_depth = kMaxJsonDepth);

// The members of a top-level object, each value as parse_json_limited builds it (the object's own
// level counting toward the limit), without the object itself: for a reader of a few known
// members, which a tree of the whole object would cost an allocation and a search each.
// `members` is unset for text that is not an object, or that parse_json_limited would have to
// read the slow way (malformed, too deep, a number at a double's edge): parse it that way then.
struct JsonObjectMembers {
  std::optional<std::vector<std::pair<std::string, json>>> members;  // in the text's order, duplicates kept
  std::optional<std::string> id_text;                                // as JsonParseResult's
  std::optional<std::string> request_id_text;                        // as JsonParseResult's
  // The value of the key's last occurrence (the one an object built from the text holds), or null.
  json* find(std::string_view key);
};
JsonObjectMembers read_json_object_members(std::string_view text, int max_depth = kMaxJsonDepth);

// Compact form, invalid UTF-8 replaced by U+FFFD.
std::string dump_compact(const json& value);
// The compact form of an object whose floating-point `id` member is written as id_text; any other
// value (or no id_text) is written as dump_compact writes it.
std::string dump_compact_with_id(const json& value, const std::optional<std::string>& id_text);
// "Pretty-printed JSON with a two-space indent", invalid UTF-8 replaced by U+FFFD: the JSON
// writer's pretty text (json_writer.h), so floating-point numbers never have an exponent.
std::string dump_pretty(const json& value);

// Name of a JSON value's kind as error texts use it: "null", "boolean", "number", "string", "array", "object".
std::string_view json_kind(const json& value);

// Equality of JSON values in which an integer never equals a floating-point number (5 is not
// 5.0), at any depth; integers compare by value whatever their signedness.
bool json_equal_strict(const json& a, const json& b);

}  // namespace tessaly::common
