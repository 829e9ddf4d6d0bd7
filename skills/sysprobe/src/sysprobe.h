#pragma once
// The system-information skill: what the machine is (get_system_info) and what it runs
// (list_processes).

#include "mcp_server_common/server.h"
#include "system_facility.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sysprobe {

using json = mcp_server_common::json;

// The CPU figures of both tools are measured between two refreshes this far apart.
inline constexpr std::chrono::milliseconds kSampleInterval{200};

// Where the tools get their figures and how they wait between samples.
struct Probe {
  std::function<std::unique_ptr<SystemFacility>()> make_facility = [] { return make_procfs_facility(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // the real sleep when empty
};

std::vector<mcp_server_common::ToolDef> tool_definitions();

tessaly::common::Result<json> handle_tool(const std::string& name, const json& arguments);
tessaly::common::Result<json> handle_tool(const Probe& probe, const std::string& name, const json& arguments);

json disk_entries(const std::vector<DiskInfo>& disks);
json process_entry(const ProcessInfo& process);

// A percent figure with one digit after the point, nearest tenth, ties to even: "62.5".
std::string percent_text(double value);
// "25h 1m": hours not wrapped into days.
std::string uptime_text(std::uint64_t seconds);

}  // namespace sysprobe
