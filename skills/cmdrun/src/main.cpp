#include "cmdrun.h"

int main() {
  return mcp_server_common::run_skill_server("cmdrun", "cmdrun", cmdrun::tool_definitions(), cmdrun::handle_tool);
}
