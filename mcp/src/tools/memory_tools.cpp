// The device memory tools: profile, history, failures and summary, as JSON in every outcome.
#include "memory/memory_records.h"
#include "memory/memory_store.h"
#include "tools/handlers.h"

namespace tessaly::mcp::tools {

namespace {
constexpr const char* kNoMemory = "device memory not available";
}  // namespace

awaitable<ToolReply> get_device_profile(const ToolContext& c, const r::DeviceProfileParam& p) {
  auto profile = c.agent.memory ? c.agent.memory->get_profile(p.device_id) : std::nullopt;
  if (!profile) co_return ToolReply::of(compact(json{{"device_id", p.device_id}, {"error", "no profile found"}}));
  co_return ToolReply::of(memory::device_profile_json_text(*profile));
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
