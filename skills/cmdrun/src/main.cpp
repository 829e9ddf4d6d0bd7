#include "cmdrun.h"

int main() {
  cmdrun::end_commands_with_the_server();
  return mcp_server_common::run_skill_server("cmdrun", "cmdrun", cmdrun::tool_definitions(), cmdrun::handle_tool);
}
