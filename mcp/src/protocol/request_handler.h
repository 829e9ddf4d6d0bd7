#pragma once
// What the protocol session and the transports need of the MCP method handler: an answer to one
// request (method + params), the handling of a notification, and the revision the session agreed
// to (batches depend on it). The handler of the program is McpBridgeServer (server/server.h); the
// protocol layer and the transports know only this interface.

#include "protocol/reply_text.h"
#include "protocol/rpc_error.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace tessaly::mcp {

// A method's answer: the result object (members in the order built), the result object already
// written as JSON text (a tool's call result, whose large answer stays in pieces), or a JSON-RPC
// error.
using MethodOutcome = std::variant<nlohmann::ordered_json, RpcError, ReplyText>;

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;

  virtual boost::asio::awaitable<MethodOutcome> handle_request(const std::string& method, const json& params) = 0;
  virtual void handle_notification(const std::string& method, const json& params) = 0;
  // The revision the session agreed to in its opening initialize (empty before it).
  virtual const std::string& protocol_version() const = 0;
};

// Builds a new handler object per call: one per HTTP session (stateful) or per request (stateless).
using HandlerFactory = std::function<std::shared_ptr<RequestHandler>()>;

}  // namespace tessaly::mcp
