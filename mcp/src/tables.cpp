// Placeholder tables until the full tool, prompt and resource tables are built.
#include "tool_table.h"

namespace tessaly::mcp {

const std::vector<ToolEntry>& tool_table() {
  static const std::vector<ToolEntry> table;
  return table;
}

const std::vector<PromptEntry>& prompt_table() {
  static const std::vector<PromptEntry> table;
  return table;
}

json resource_list() { return json{{"resources", json::array()}}; }
json resource_template_list() { return json{{"resourceTemplates", json::array()}}; }

boost::asio::awaitable<std::variant<json, RpcError>> read_resource(McpBridgeServer&, const std::string& uri) {
  co_return RpcError{-32602, "Unknown resource URI: " + uri};
}

}  // namespace tessaly::mcp
