/*
 * Hands the probe's tool definitions and call handler to the shared server loop.
 */
#include "sysprobe.h"

int main() {
  return mcp_server_common::run_skill_server(
      "sysprobe", "sysprobe", sysprobe::tool_definitions(),
      [](const std::string& name, const sysprobe::json& arguments) { return sysprobe::handle_tool(name, arguments); });
}
