#pragma once
// The seam between the MCP request handling and the tables: the tool, prompt and resource
// tables are built once per process and read without locks. The request handling looks a name
// up, calls its route and turns the outcome into the MCP answer.

#include "protocol/rpc_error.h"
#include "tools/tool_context.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace tessaly::mcp {

using json = nlohmann::json;

// A tool answers with exactly one text (JSON, a sentence, or "Error: ..."), or a JSON-RPC error.
using ToolOutcome = std::variant<AnswerText, RpcError>;
// arguments: the call's `arguments` member as given, null when absent. A route copies what it
// needs of the context, so the call may outlive the session that started it.
using ToolRoute = std::function<boost::asio::awaitable<ToolOutcome>(const ToolContext&, const json& arguments)>;

struct ToolEntry {
  std::string name;
  std::string description;
  json input_schema;  // the JSON Schema object published by tools/list
  ToolRoute route;
};

struct PromptArgument {
  std::string name;
  std::string description;
  bool required = false;
};

// The result object of prompts/get ({description?, messages}), or a JSON-RPC error.
using PromptOutcome = std::variant<json, RpcError>;
using PromptRoute = std::function<PromptOutcome(const json& arguments)>;

struct PromptEntry {
  std::string name;
  std::string description;
  std::vector<PromptArgument> arguments;
  PromptRoute get;
};

// The tables, in published order.
const std::vector<ToolEntry>& tool_table();
const std::vector<PromptEntry>& prompt_table();

// The refusal of tools that act on a remote machine while the emergency stop is active.
inline constexpr const char* kEmergencyStopText = "emergency stop is active — all operations are halted";
// Their refusal when no trust engine is there to gate them: no gate means no call, never a free pass.
inline constexpr const char* kNoTrustGateText =
    "trust engine not available — operations that act on a remote machine are refused";

// Resources: the result objects of resources/list and resources/templates/list, and a read
// (the result object of resources/read, or a JSON-RPC error such as -32602 "Unknown resource URI: <uri>").
// resources/list needs the API client: one entry per remote session after the fixed ones.
boost::asio::awaitable<json> resource_list(ToolContext context);
json resource_template_list();
boost::asio::awaitable<std::variant<json, RpcError>> read_resource(ToolContext context, std::string uri);

}  // namespace tessaly::mcp
