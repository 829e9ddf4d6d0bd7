#pragma once
// The stdio MCP server shared by the skill servers: JSON-RPC 2.0, one JSON text per line on
// standard input, one compact reply line per request on standard output. A skill gives its
// server name, its tool table and one handler; everything else is here.

#include "tessaly/common/json.h"
#include "tessaly/common/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp_server_common {

using json = tessaly::common::json;

inline constexpr std::string_view kProtocolVersion = "2024-11-05";
inline constexpr std::string_view kServerVersion = "0.1.0";

struct ToolDef {
  std::string_view name;
  std::string_view description;
  json input_schema;
};

// Runs one tool: a JSON value on success (a string becomes the bare text, anything else pretty
// JSON), or an error whose message is the tool's failure text.
using ToolHandler = std::function<tessaly::common::Result<json>(const std::string& name, const json& arguments)>;

// The tool list as tools/list publishes it: {name, description, inputSchema} per tool, table order.
json tools_json(const std::vector<ToolDef>& tools);

json initialize_response(std::string_view server_name, const json& id);
json tools_list_response(const json& tools, const json& id);
json error_response(const json& id, int code, std::string_view message);

// The protocol without its transport, so it can be driven line by line.
class Server {
 public:
  Server(std::string name, json tools, ToolHandler handler);

  // One input line (without its LF) -> the reply line (compact JSON, no LF) or nothing when the
  // line gets no reply (blank, not exactly one JSON text, a notification).
  std::optional<std::string> handle_line(std::string_view line);

  const std::string& name() const { return name_; }

 private:
  json handle_message(const json& message, bool& reply);
  json call_tool(const json& id, const json& params);

  std::string name_;
  json tools_;
  ToolHandler handler_;
};

// Serves lines from in_fd and writes replies to out_fd until the end of input (success) or a
// read failure, invalid UTF-8 among them (an error with its description).
tessaly::common::Status run(Server& server, int in_fd = 0, int out_fd = 1);

// The whole program of a skill server: ignores SIGPIPE, installs the logger with the fixed
// directive "<log_target>=info" (no environment variable changes it), builds the tool list,
// serves standard input and returns the exit code (0 at end of input; 1 after writing
// "Error: <description>" to standard error).
int run_skill_server(std::string_view server_name, std::string_view log_target, const std::vector<ToolDef>& tools,
                     ToolHandler handler);

}  // namespace mcp_server_common
