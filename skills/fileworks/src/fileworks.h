#pragma once
// The file-operations skill: read, write, list, create, move and describe files and folders
// with POSIX file calls.

#include "mcp_server_common/server.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fileworks {

using json = mcp_server_common::json;

// read_file takes regular files only, up to this size, so a device, a FIFO or a huge file can
// neither block the server nor exhaust its memory. The answer escapes each byte at most 7 times
// over (a control character becomes \u0001 in the pretty result, and \\u0001 again in the reply
// line), so 4 MiB always fits the skill host's 32 MiB line with room for the path and framing.
inline constexpr std::uint64_t kMaxReadBytes = 4u * 1024 * 1024;

std::vector<mcp_server_common::ToolDef> tool_definitions();

tessaly::common::Result<json> handle_tool(const std::string& name, const json& arguments);

}  // namespace fileworks
