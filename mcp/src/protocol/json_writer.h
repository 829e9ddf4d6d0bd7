#pragma once
// The JSON writer of every text the server sends: the layout of nlohmann's dump (compact, or
// pretty with a two-space indent; invalid UTF-8 replaced), but strings are copied in runs instead
// of byte by byte, so that a screenshot's megabytes of Base64 cost one pass, and floating-point
// numbers are the shortest digits that read back to the same double, never with an exponent
// (1e300 is written out in full, 1e-7 as 0.0000001, 10.0 keeps its ".0"). Members come in the
// value's own order (sorted for json, insertion order for ordered_json).

#include <nlohmann/json.hpp>

#include <string>

namespace tessaly::mcp::protocol {

// indent < 0: compact; otherwise the number of blanks per level.
void write_json(std::string& out, const nlohmann::json& value, int indent = -1);
void write_json(std::string& out, const nlohmann::ordered_json& value, int indent = -1);
std::string json_text(const nlohmann::json& value, int indent = -1);
std::string json_text(const nlohmann::ordered_json& value, int indent = -1);

// A JSON string literal of the text, quotes included.
void write_json_string(std::string& out, std::string_view text);

}  // namespace tessaly::mcp::protocol
