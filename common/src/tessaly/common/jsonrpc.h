#pragma once
// JSON-RPC 2.0 envelopes, one shape for every companion program: requests and notifications (the
// skill host's client), results and errors (the skills' servers and tessaly-mcp).
//
// The values are nlohmann::json objects, so they are written with their members in name order:
// {"id":..,"jsonrpc":"2.0","method":..,"params":..}, {"error":{..},"id":..,"jsonrpc":"2.0"}.
// A reply too large to copy (a screenshot) is written as text instead: reply_head gives the
// envelope up to its member, the caller writes the member's value and the closing brace.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tessaly::common::jsonrpc {

using json = nlohmann::json;

inline constexpr std::string_view kVersion = "2.0";

json request(const json& id, std::string_view method, json params);
json notification(std::string_view method, json params);
json result(const json& id, json result);
// {"code":..,"data":..,"message":..}; data is left out when null.
json error_object(int code, std::string_view message, const json& data = nullptr);
json error(const json& id, int code, std::string_view message, const json& data = nullptr);

// {"id":<id_text>,"jsonrpc":"2.0","<member>": with the id already written as JSON text.
// `room`: bytes to reserve beyond the head, for what the caller writes after it.
std::string reply_head(std::string_view id_text, std::string_view member, std::size_t room = 0);

}  // namespace tessaly::common::jsonrpc
