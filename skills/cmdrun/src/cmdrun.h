#pragma once
// The shell-command skill: runs one command through /bin/sh -c and returns its exit code and
// output, with a deadline and a cap on the output kept.

#include "mcp_server_common/server.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cmdrun {

using json = mcp_server_common::json;

inline constexpr std::uint64_t kDefaultTimeoutSecs = 60;
// Callers up the chain (skill host, application, MCP server) wait longer than this, so a
// command's own time-out is what the agent gets to see.
inline constexpr std::uint64_t kMaxTimeoutSecs = 100;
inline constexpr std::size_t kOutputLimit = 524288;  // bytes per stream
inline constexpr std::string_view kTruncationNote = "\n... [output truncated]";
// After the shell has ended, a background child may still hold the output pipes open; reading
// stops this long after the shell's exit.
inline constexpr std::chrono::milliseconds kExitGrace{250};

std::vector<mcp_server_common::ToolDef> tool_definitions();

tessaly::common::Result<json> handle_tool(const std::string& name, const json& arguments);

// Makes an end of this server by a signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT and the others sent
// to end a process) end the command it runs (its whole process group) too, which would otherwise
// run on past its deadline. A command that leaves its group (setsid) is its own business.
// SIGKILL cannot be caught: a server killed so leaves its command to its own end.
void end_commands_with_the_server();

// The run_command tool itself.
tessaly::common::Result<json> run_command(const json& arguments);

// The effective time-out of a timeout_secs argument: a JSON integer of 0 or more, at most 100;
// anything else gives the default of 60.
std::uint64_t read_timeout_secs(const json& arguments);

// A stream's text as the result holds it: lossy UTF-8, cut to kOutputLimit bytes at a
// character boundary with the truncation note. Returns the text and whether it was cut.
std::pair<std::string, bool> output_text(std::string_view bytes);

}  // namespace cmdrun
