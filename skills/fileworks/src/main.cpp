/*
 * Serves the file tools; the shared server's return value becomes the exit status.
 */
#include "fileworks.h"

int main() {
  return mcp_server_common::run_skill_server("fileworks", "fileworks", fileworks::tool_definitions(),
                                             fileworks::handle_tool);
}
