#pragma once
// McpBridgeServer: the handler behind both transports. It holds the tables, the API client, the
// event bus, the allowed device list and the agent services, plus the state of one MCP session
// (the client's initialize parameters). It answers one request (method + params) with a result
// or a JSON-RPC error; the JSON-RPC framing is jsonrpc.h's, which sees it as a RequestHandler.

#include "api/event_bus.h"
#include "protocol/request_handler.h"
#include "tools/agent_services.h"
#include "tools/tool_context.h"
#include "tools/tool_table.h"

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

// Tables a handler answers from; tests may pass their own, the program uses the built-in ones.
struct ServerTables {
  const std::vector<ToolEntry>* tools = nullptr;
  const std::vector<PromptEntry>* prompts = nullptr;
};

class McpBridgeServer : public RequestHandler {
 public:
  // `session_id`: the id this handler's calls carry to the application (confirmations, the
  // emergency stop); empty gives a fresh random one.
  McpBridgeServer(std::shared_ptr<ws_client::WsClient> api, std::shared_ptr<EventBus> events,
                  std::vector<std::string> allowed_devices, AgentServices agent, ServerTables tables = {},
                  std::string session_id = {});

  // The API client may be null (a server without an application: tool calls that need one fail).
  const std::shared_ptr<ws_client::WsClient>& api() const { return context_.api; }
  EventBus& events() { return *context_.events; }
  const std::shared_ptr<EventBus>& events_handle() const { return context_.events; }
  const std::vector<std::string>& allowed_devices() const { return *context_.allowed_devices; }
  const AgentServices& agent() const { return context_.agent; }
  // What the tool handlers of this session see.
  const ToolContext& tool_context() const { return context_; }

  boost::asio::awaitable<MethodOutcome> handle_request(const std::string& method, const json& params) override;
  void handle_notification(const std::string& method, const json& params) override;

  // The server information of initialize, with the protocol version as built.
  static nlohmann::ordered_json get_info();
  // The client's initialize parameters, recorded at the session's first initialize.
  const std::optional<json>& client_params() const { return client_params_; }
  // The revision the session agreed to in its opening initialize (empty before it).
  const std::string& protocol_version() const override { return protocol_version_; }

 private:
  boost::asio::awaitable<MethodOutcome> handle_method(const std::string& method, const json& params);
  boost::asio::awaitable<MethodOutcome> call_tool(const json& params);
  MethodOutcome get_prompt(const json& params) const;
  const std::vector<ToolEntry>& tools() const;
  const std::vector<PromptEntry>& prompts() const;

  ToolContext context_;
  ServerTables tables_;
  std::optional<json> client_params_;
  std::string protocol_version_;
};

// The call result of a tool's text: one text item; isError when the text begins "Error: " or is
// a JSON object with a top-level `error` member, except the reports of replay_workflow and
// retry_with_alternative, which describe failed steps and attempts inside them.
nlohmann::ordered_json tool_text_result(std::string text, const std::string& tool_name);
// The same call result written as JSON text: the text of common::json_text(tool_text_result(...)),
// with an answer's plain run as a piece of its own, escaped by neither the answer nor the message.
ReplyText tool_result_text(AnswerText text, const std::string& tool_name);
bool text_reports_error(const std::string& text, const std::string& tool_name);
bool text_reports_error(const AnswerText& text, const std::string& tool_name);

}  // namespace tessaly::mcp
