// The trust tools: risk assessment, the emergency stop, the policy, the audit log and the answer
// to a pending confirmation. They answer JSON in every outcome.
#include "records/trust_records.h"
#include "tools/handlers.h"
#include "trust/trust_engine.h"

#include "tessaly/common/json.h"
#include "protocol/json_writer.h"

#include <mutex>

namespace tessaly::mcp::tools {

namespace {

constexpr const char* kNoTrustEngine = "trust engine not available";

// Two overlapping set_trust_policy calls must not undo each other's change.
std::mutex& policy_update_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

awaitable<ToolReply> assess_risk(const ToolContext& c, const r::AssessRiskParam& p) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  co_return ToolReply::of(
      r::risk_assessment_json_text(c.agent.trust->assess(p.tool_name, p.arguments.value_or(json::object()))));
}

awaitable<ToolReply> emergency_stop(const ToolContext& c, const r::EmergencyStopParam& p) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  c.agent.trust->activate_emergency_stop(p.reason);
  c.agent.trust->log_audit("", "", json::object(), r::RiskLevel::Critical, "emergency_stop", "activated", p.reason);
  nlohmann::ordered_json answer;
  answer["reason"] = p.reason;
  answer["status"] = "emergency_stop_activated";
  co_return ToolReply::of(protocol::json_text(answer));
}

awaitable<ToolReply> deactivate_emergency_stop(const ToolContext& c) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  c.agent.trust->deactivate_emergency_stop();
  c.agent.trust->log_audit("", "", json::object(), r::RiskLevel::Low, "emergency_stop", "deactivated", "manual");
  co_return ToolReply::of(compact(json{{"status", "emergency_stop_deactivated"}}));
}

awaitable<ToolReply> get_emergency_status(const ToolContext& c) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  co_return ToolReply::of(protocol::json_text(r::emergency_status_to_json(c.agent.trust->emergency_status()), 2));
}

awaitable<ToolReply> get_trust_policy(const ToolContext& c) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  co_return ToolReply::of(r::trust_policy_json_text(c.agent.trust->policy()));
}

awaitable<ToolReply> set_trust_policy(const ToolContext& c, const r::SetTrustPolicyParam& p) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  common::Status stored = common::ok_status();
  {
    std::lock_guard lock(policy_update_mutex());
    auto policy = c.agent.trust->policy();
    if (p.confirm_medium) policy.confirm_medium = *p.confirm_medium;
    if (p.block_critical) policy.block_critical = *p.block_critical;
    if (p.auto_approve_tools) policy.auto_approve_tools = *p.auto_approve_tools;
    if (p.blocked_tools) policy.blocked_tools = *p.blocked_tools;
    stored = c.agent.trust->set_policy(policy);
  }
  if (!stored) co_return ToolReply::of(error_object(stored.error()));
  co_return ToolReply::of(compact(json{{"success", true}}));
}

awaitable<ToolReply> get_audit_log(const ToolContext& c, const r::AuditLogParam& p) {
  if (!c.agent.trust) co_return ToolReply::of("[]");
  co_return ToolReply::of(
      r::audit_entries_json_text(c.agent.trust->query_audit_log(p.device_id, p.limit.value_or(50))));
}

awaitable<ToolReply> resolve_confirmation(const ToolContext& c, const r::ConfirmationResponseParam& p) {
  json params = {{"confirmation_id", p.confirmation_id}, {"approved", p.approved}, {"reason", p.reason.value_or("")}};
  auto reply = co_await c.request("resolveConfirmation", std::move(params));
  if (!reply) co_return ToolReply::of(error_object(reply.error()));
  co_return ToolReply::of(compact(json{{"approved", p.approved}, {"success", true}}));
}

}  // namespace tessaly::mcp::tools
