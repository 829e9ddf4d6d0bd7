#pragma once
// McpBridgeServer: the handler behind both transports. It holds the tables, the API client, the
// event bus, the allowed device list and the agent services, plus the state of one MCP session
// (the client's initialize parameters). It answers one request (method + params) with a result
// or a JSON-RPC error; the JSON-RPC framing is jsonrpc.h's.

#include "server/agent_services.h"
#include "api/event_bus.h"
#include "tools/tool_table.h"
#include "api/ws_client.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessaly::mcp {

using EventBus = event_bus::EventBus;
using BusEvent = event_bus::BusEvent;

inline constexpr const char* kServerName = "tessaly-mcp";
inline constexpr const char* kServerVersion = "0.1.0";
inline constexpr const char* kProtocolVersion = "2025-06-18";

// A method's answer: the result object (members in the order built) or a JSON-RPC error.
using MethodOutcome = std::variant<nlohmann::ordered_json, RpcError>;

// Tables a handler answers from; tests may pass their own, the program uses the built-in ones.
struct ServerTables {
  const std::vector<ToolEntry>* tools = nullptr;
  const std::vector<PromptEntry>* prompts = nullptr;
};

class McpBridgeServer {
 public:
  McpBridgeServer(std::shared_ptr<ws_client::WsClient> api, std::shared_ptr<EventBus> events,
                  std::vector<std::string> allowed_devices, AgentServices agent, ServerTables tables = {});

  ws_client::WsClient& api() { return *api_; }
  EventBus& events() { return *events_; }
  const std::shared_ptr<EventBus>& events_handle() const { return events_; }
  const std::vector<std::string>& allowed_devices() const { return allowed_devices_; }
  const AgentServices& agent() const { return agent_; }

  boost::asio::awaitable<MethodOutcome> handle_request(const std::string& method, const json& params);
  void handle_notification(const std::string& method, const json& params);

  // The server information of initialize, with the protocol version as built.
  static nlohmann::ordered_json get_info();
  // The client's initialize parameters, recorded at the session's first initialize.
  const std::optional<json>& client_params() const { return client_params_; }

 private:
  boost::asio::awaitable<MethodOutcome> call_tool(const json& params);
  MethodOutcome get_prompt(const json& params) const;
  const std::vector<ToolEntry>& tools() const;
  const std::vector<PromptEntry>& prompts() const;

  std::shared_ptr<ws_client::WsClient> api_;
  std::shared_ptr<EventBus> events_;
  std::vector<std::string> allowed_devices_;
  AgentServices agent_;
  ServerTables tables_;
  std::optional<json> client_params_;
};

// Builds a new handler object per call: one per HTTP session (stateful) or per request (stateless).
using HandlerFactory = std::function<std::shared_ptr<McpBridgeServer>()>;

// The call result of a tool's text: one text item; isError when the text begins "Error: " or is
// a JSON object with a top-level `error` member, except the reports of replay_workflow and
// retry_with_alternative, which describe failed steps and attempts inside them.
nlohmann::ordered_json tool_text_result(std::string text, const std::string& tool_name);
bool text_reports_error(const std::string& text, const std::string& tool_name);

}  // namespace tessaly::mcp
