// The device memory tools: profile, history, failures and summary, as JSON in every outcome.
#include "memory/memory_records.h"
#include "memory/memory_store.h"
#include "api/event_bus.h"
#include "tools/handlers.h"

#include "tessaly/common/json_writer.h"

#include <limits>

namespace tessaly::mcp::tools {

namespace {
constexpr const char* kNoMemory = "device memory not available";
}  // namespace

// The host facts the session reported last (its connectionStateChanged events carry hostInfo:
// the remote's name and resolution), or an empty object.
json session_host_info(const ToolContext& c, const std::string& device_id) {
  if (!c.events) return json::object();
  const auto events = c.events->recent_events("connectionStateChanged", std::numeric_limits<std::size_t>::max());
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    const json& data = it->data;
    if (!data.is_object() || data.value("deviceId", json()) != device_id) continue;
    const auto info = data.find("hostInfo");
    if (info != data.end() && info->is_object() && (info->contains("resolution") || info->contains("deviceName"))) {
      return *info;
    }
  }
  return json::object();
}

awaitable<ToolReply> get_device_profile(const ToolContext& c, const r::DeviceProfileParam& p) {
  if (!c.agent.memory)
    co_return ToolReply::of(compact(json{{"device_id", p.device_id}, {"error", "no profile found"}}));
  auto profile = c.agent.memory->get_profile(p.device_id);
  if (!profile) co_return ToolReply::of(compact(json{{"device_id", p.device_id}, {"error", profile.error()}}));
  // What the session knows fills what the profile lacks; the rest is named as unknown rather
  // than shown as empty facts.
  const json info = session_host_info(c, p.device_id);
  if (profile->hostname.empty() && info.contains("deviceName") && info["deviceName"].is_string()) {
    profile->hostname = info["deviceName"].get<std::string>();
  }
  if (profile->resolution.empty() && info.contains("resolution") && info["resolution"].is_string()) {
    profile->resolution = info["resolution"].get<std::string>();
  }
  json out = json::parse(memory::device_profile_json_text(profile.value()));
  json unknown = json::array();
  auto unknown_if = [&](bool missing, const char* field) {
    if (missing) unknown.push_back(field);
  };
  unknown_if(profile->os_name.empty(), "os_name");
  unknown_if(profile->os_version.empty(), "os_version");
  unknown_if(profile->hostname.empty(), "hostname");
  unknown_if(profile->cpu_model.empty(), "cpu_model");
  unknown_if(profile->memory_total_mb <= 0, "memory_total_mb");
  unknown_if(profile->disk_total_gb <= 0, "disk_total_gb");
  unknown_if(profile->resolution.empty(), "resolution");
  if (!unknown.empty()) {
    out["unknown_fields"] = std::move(unknown);
    out["unknown_note"] =
        "The session does not report these: they are unknown, not empty. skill_exec get_system_info reads "
        "them on the device, and update_device_profile stores them.";
  }
  co_return ToolReply::of(common::json_text(out, 2));
}

awaitable<ToolReply> update_device_profile(const ToolContext& c, const r::UpdateProfileParam& p) {
  const bool updated = c.agent.memory && c.agent.memory->update_profile_field(p.device_id, p.field, p.value);
  if (!updated) co_return ToolReply::of(error_object("update failed \u2014 check field name and device_id"));
  co_return ToolReply::of(compact(json{{"success", true}}));
}

awaitable<ToolReply> search_operation_history(const ToolContext& c, const r::SearchHistoryParam& p) {
  if (!c.agent.memory) co_return ToolReply::of("[]");
  co_return ToolReply::of(memory::operation_records_json_text(c.agent.memory->search_history(
      p.device_id, p.tool_name, p.keyword, p.success_only.value_or(false), p.limit.value_or(50))));
}

awaitable<ToolReply> get_failure_memory(const ToolContext& c, const r::FailureMemoryParam& p) {
  if (!c.agent.memory) co_return ToolReply::of("[]");
  co_return ToolReply::of(memory::failure_records_json_text(c.agent.memory->get_failures(p.device_id, p.tool_name)));
}

awaitable<ToolReply> get_device_summary(const ToolContext& c, const r::DeviceSummaryParam& p) {
  if (!c.agent.memory) co_return ToolReply::of(error_object(kNoMemory));
  co_return ToolReply::of(memory::device_summary_json_text(c.agent.memory->device_summary(p.device_id)));
}

}  // namespace tessaly::mcp::tools
