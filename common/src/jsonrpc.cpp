/*
 * Builds JSON-RPC messages as json values, or just the opening text of a reply whose payload is
 * appended as text.
 */
#include "tessaly/common/jsonrpc.h"

namespace tessaly::common::jsonrpc {

json request(const json& id, std::string_view method, json params) {
  return json{{"id", id}, {"jsonrpc", kVersion}, {"method", method}, {"params", std::move(params)}};
}

json notification(std::string_view method, json params) {
  return json{{"jsonrpc", kVersion}, {"method", method}, {"params", std::move(params)}};
}

json result(const json& id, json result) {
  return json{{"id", id}, {"jsonrpc", kVersion}, {"result", std::move(result)}};
}

json error_object(int code, std::string_view message, const json& data) {
  json e{{"code", code}, {"message", message}};
  // Null data leaves the member out.
  if (!data.is_null()) e["data"] = data;
  return e;
}

json error(const json& id, int code, std::string_view message, const json& data) {
  return json{{"error", error_object(code, message, data)}, {"id", id}, {"jsonrpc", kVersion}};
}

// The object stays open: the caller appends the value and the closing brace. id_text goes in
// unescaped, so it must already be JSON.
std::string reply_head(std::string_view id_text, std::string_view member, std::size_t room) {
  std::string out;
  // 23 bytes of fixed text plus 3 for kVersion.
  out.reserve(id_text.size() + member.size() + 26 + room);
  out += "{\"id\":";
  out += id_text;
  out += ",\"jsonrpc\":\"";
  out += kVersion;
  out += "\",\"";
  out += member;
  out += "\":";
  return out;
}

}  // namespace tessaly::common::jsonrpc
