#pragma once
// The JSON-RPC 2.0 layer: turns one incoming text into a request, a notification or a response
// (or a ready error reply), and frames results and errors. It knows ids and error objects, not
// tools: McpBridgeServer answers the methods.

#include "server/server.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::mcp::jsonrpc {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kServerBusy = -32000;

struct Message {
  enum class Kind { Request, Notification, Response, Invalid } kind = Kind::Invalid;
  json id;             // requests: a string or an integer
  std::string method;  // requests and notifications
  json params;         // null when absent
  std::string invalid_reply;  // Invalid: the error reply to send
};

// Parses with the nesting limit; malformed input becomes an Invalid message with its error reply.
Message parse_message(std::string_view text);

std::string result_reply(const json& id, const nlohmann::ordered_json& result);
std::string error_reply(const json& id, const RpcError& error);
// The -32603 reply for a handler that threw. A plain function, so that coroutines call it instead
// of building an RpcError temporary themselves (g++ 12 destroys such temporaries twice there).
std::string internal_error_reply(const json& id, const std::string& what);

// Runs a request through the handler and frames its reply; notifications and responses give none.
boost::asio::awaitable<std::optional<std::string>> dispatch(McpBridgeServer& server, Message message);

bool is_initialize_request(const Message& message);

}  // namespace tessaly::mcp::jsonrpc
