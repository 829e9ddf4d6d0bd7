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
// The longest keyword a history search takes, in characters: a search compares it at each place
// of every row's texts, so its length multiplies the work of the whole search.
constexpr std::size_t kMaxKeywordCharacters = 256;

// Counts UTF-8 code points rather than bytes by skipping continuation bytes, those whose top two
// bits are 10. "é" is C3 A9: C3 counts and A9 does not, so the result is 1.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
}  // namespace

// The host facts the session reported last (its connectionStateChanged events carry hostInfo:
// the remote's name and resolution), or an empty object.
json session_host_info(const ToolContext& c, const std::string& device_id) {
  if (!c.events) return json::object();
  // Asks for as many events as there are, because the device filter comes afterwards: under a
  // small limit, other devices' events could crowd out the one wanted.
  const auto events = c.events->recent_events("connectionStateChanged", std::numeric_limits<std::size_t>::max());
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    const json& data = it->data;
    // The object test must come first, since value() throws on other JSON types. An event without
    // a deviceId yields null, which equals no id.
    if (!data.is_object() || data.value("deviceId", json()) != device_id) continue;
    const auto info = data.find("hostInfo");
    // A hostInfo with neither fact is passed over in favour of an earlier event. The first useful
    // one is returned whole, without merging: if it has only deviceName, an earlier resolution is
    // not looked up.
    if (info != data.end() && info->is_object() && (info->contains("resolution") || info->contains("deviceName"))) {
      return *info;
    }
  }
  return json::object();
}

awaitable<ToolReply> get_device_profile(const ToolContext& c, const r::DeviceProfileParam& p) {
  if (!c.agent.memory)
    co_return ToolReply::of(compact(json{{"device_id", p.device_id}, {"error", "no profile found"}}));
  // The closure holds its own copy of the device id, so the read on the store thread does not
  // depend on the parameter record.
  auto read = [memory = c.agent.memory, device = p.device_id] { return memory->get_profile(device); };
  auto profile = co_await on_store_thread(c.agent, std::move(read));
  if (!profile) co_return ToolReply::of(compact(json{{"device_id", p.device_id}, {"error", profile.error()}}));
  // What the session knows fills what the profile lacks; the rest is named as unknown rather
  // than shown as empty facts.
  const json info = session_host_info(c, p.device_id);
  // A stored value wins over the session's. The fill changes only this local profile and is not
  // written back to the store. The string check matters because get would throw on another type.
  if (profile->hostname.empty() && info.contains("deviceName") && info["deviceName"].is_string()) {
    profile->hostname = info["deviceName"].get<std::string>();
  }
  if (profile->resolution.empty() && info.contains("resolution") && info["resolution"].is_string()) {
    profile->resolution = info["resolution"].get<std::string>();
  }
  // Serialized after the fills so that they appear in the answer, then parsed back so that the
  // unknown fields can be added.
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
  // A complete profile gets neither extra key. One with only a hostname lists the other six
  // fields.
  if (!unknown.empty()) {
    out["unknown_fields"] = std::move(unknown);
    out["unknown_note"] =
        "The session does not report these: they are unknown, not empty. skill_exec get_system_info reads "
        "them on the device, and update_device_profile stores them.";
  }
  co_return ToolReply::of(common::json_text(out, 2));
}

awaitable<ToolReply> update_device_profile(const ToolContext& c, const r::UpdateProfileParam& p) {
  // Stays false without a store, so that case and a rejected update give the same error object.
  bool updated = false;
  if (c.agent.memory) {
    auto update = [memory = c.agent.memory, device = p.device_id, field = p.field, value = p.value] {
      return static_cast<bool>(memory->update_profile_field(device, field, value));
    };
    updated = co_await on_store_thread(c.agent, std::move(update));
  }
  if (!updated) co_return ToolReply::of(error_object("update failed \u2014 check field name and device_id"));
  co_return ToolReply::of(compact(json{{"success", true}}));
}

awaitable<ToolReply> search_operation_history(const ToolContext& c, const r::SearchHistoryParam& p) {
  // Exactly 256 characters still pass, whatever their size in bytes: 200 two-byte characters are
  // accepted.
  if (p.keyword && characters(*p.keyword) > kMaxKeywordCharacters) {
    co_return ToolReply::of(
        error_object("keyword too long: at most " + std::to_string(kMaxKeywordCharacters) + " characters"));
  }
  if (!c.agent.memory) co_return ToolReply::of("[]");
  // The return type is spelled out because the two returns, nullopt and a string, would not deduce
  // to one type.
  auto search = [memory = c.agent.memory, device = p.device_id, tool = p.tool_name, keyword = p.keyword,
                 success_only = p.success_only.value_or(false),
                 limit = p.limit.value_or(50)]() -> std::optional<std::string> {
    storage::ReadBudget budget{kMaxAnswerBytes};
    auto rows = memory->search_history(device, tool, keyword, success_only, limit, &budget);
    // Once the budget is exceeded the rows are dropped, so a cut-off list is not presented as the
    // full result; the nullopt becomes the oversized-answer text below.
    if (budget.exceeded) return std::nullopt;
    return memory::operation_records_json_text(rows);
  };
  auto text = co_await on_store_thread(c.agent, std::move(search));
  if (!text) co_return ToolReply::of(oversized_answer_text(std::nullopt, "search_operation_history"));
  co_return ToolReply::of(std::move(*text));
}

awaitable<ToolReply> get_failure_memory(const ToolContext& c, const r::FailureMemoryParam& p) {
  if (!c.agent.memory) co_return ToolReply::of("[]");
  // The records are turned into text inside the closure, so only a finished string comes back from
  // the store thread.
  auto read = [memory = c.agent.memory, device = p.device_id, tool = p.tool_name] {
    return memory::failure_records_json_text(memory->get_failures(device, tool));
  };
  std::string text = co_await on_store_thread(c.agent, std::move(read));
  co_return ToolReply::of(std::move(text));
}

awaitable<ToolReply> get_device_summary(const ToolContext& c, const r::DeviceSummaryParam& p) {
  // A missing store is an error object here, whereas the history and failure lists answer an empty
  // array.
  if (!c.agent.memory) co_return ToolReply::of(error_object(kNoMemory));
  auto read = [memory = c.agent.memory, device = p.device_id] {
    return memory::device_summary_json_text(memory->device_summary(device));
  };
  std::string text = co_await on_store_thread(c.agent, std::move(read));
  co_return ToolReply::of(std::move(text));
}

}  // namespace tessaly::mcp::tools
