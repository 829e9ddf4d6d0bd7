#include "protocol/jsonrpc.h"

#include "tessaly/common/json.h"

namespace tessaly::mcp::jsonrpc {

using ordered_json = nlohmann::ordered_json;

namespace {

ordered_json envelope(const json& id) {
  ordered_json out;
  out["id"] = ordered_json(id);
  out["jsonrpc"] = "2.0";
  return out;
}

Message invalid(const json& id, int code, std::string message) {
  Message m;
  m.kind = Message::Kind::Invalid;
  m.invalid_reply = error_reply(id, RpcError{code, std::move(message), nullptr});
  return m;
}

bool valid_id(const json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

std::string result_reply(const json& id, const ordered_json& result) {
  auto out = envelope(id);
  out["result"] = result;
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string error_reply(const json& id, const RpcError& error) {
  auto out = envelope(id);
  ordered_json e;
  e["code"] = error.code;
  if (!error.data.is_null()) e["data"] = ordered_json(error.data);
  e["message"] = error.message;
  out["error"] = std::move(e);
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string internal_error_reply(const json& id, const std::string& what) {
  return error_reply(id, RpcError{-32603, "Internal error: " + what, nullptr});
}

Message parse_message(std::string_view text) {
  auto parsed = common::parse_json_limited(text);
  if (!parsed) {
    return invalid(nullptr, kParseError, parsed.too_deep ? "Parse error: nesting too deep" : "Parse error");
  }
  json& value = *parsed.value;
  if (!value.is_object()) return invalid(nullptr, kInvalidRequest, "Invalid Request");
  const auto id_it = value.find("id");
  const bool has_id = id_it != value.end() && !id_it->is_null();
  const json id = has_id && valid_id(*id_it) ? *id_it : json(nullptr);
  if (has_id && !valid_id(*id_it)) return invalid(nullptr, kInvalidRequest, "Invalid Request: bad id");
  const auto version = value.find("jsonrpc");
  if (version == value.end() || *version != "2.0") return invalid(id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
  const auto method = value.find("method");
  if (method == value.end()) {
    // A response is never answered, also one with a null id (the answer to an unreadable
    // message): replying to it could start an endless exchange of error replies.
    if (value.contains("result") || value.contains("error")) {
      Message m;
      m.kind = Message::Kind::Response;
      m.id = id;
      return m;
    }
    return invalid(id, kInvalidRequest, "Invalid Request");
  }
  if (!method->is_string()) return invalid(id, kInvalidRequest, "Invalid Request: method must be a string");
  Message m;
  m.kind = has_id ? Message::Kind::Request : Message::Kind::Notification;
  m.id = id;
  m.method = method->get<std::string>();
  if (const auto params = value.find("params"); params != value.end()) {
    if (!params->is_object() && !params->is_null()) {
      return has_id ? invalid(id, -32602, "Invalid params: params must be an object") : Message{};
    }
    m.params = std::move(*params);
  }
  return m;
}

bool is_initialize_request(const Message& message) {
  return message.kind == Message::Kind::Request && message.method == "initialize";
}

boost::asio::awaitable<std::optional<std::string>> dispatch(McpBridgeServer& server, Message message) {
  switch (message.kind) {
    case Message::Kind::Invalid:
      co_return message.invalid_reply.empty() ? std::nullopt : std::optional<std::string>(message.invalid_reply);
    case Message::Kind::Response:
      co_return std::nullopt;
    case Message::Kind::Notification:
      server.handle_notification(message.method, message.params);
      co_return std::nullopt;
    case Message::Kind::Request:
      break;
  }
  auto outcome = co_await server.handle_request(message.method, message.params);
  if (auto* error = std::get_if<RpcError>(&outcome)) co_return error_reply(message.id, *error);
  co_return result_reply(message.id, std::get<ordered_json>(outcome));
}

}  // namespace tessaly::mcp::jsonrpc
