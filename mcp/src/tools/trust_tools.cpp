// The trust tools: risk assessment, the emergency stop, the policy, the audit log and the answer
// to a pending confirmation. They answer JSON in every outcome.
#include "records/trust_records.h"
#include "tools/handlers.h"
#include "trust/trust_engine.h"

#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"

#include <chrono>

namespace tessaly::mcp::tools {

namespace {

constexpr const char* kNoTrustEngine = "trust engine not available";
constexpr const char* kNotOwnerText =
    "the emergency stop was set by another session: only that session, or the person in the application, can lift it";
constexpr const char* kApproveInApplicationText =
    "a confirmation cannot be approved through MCP: approve it in the application";
constexpr std::chrono::seconds kStopRequestTimeout{10};
// Five seconds more than the 60 s the application waits for the person.
constexpr std::chrono::seconds kPolicyConfirmationTimeout{65};

r::TrustPolicy with_changes(r::TrustPolicy policy, const r::SetTrustPolicyParam& p) {
  if (p.confirm_medium) policy.confirm_medium = *p.confirm_medium;
  if (p.block_critical) policy.block_critical = *p.block_critical;
  if (p.auto_approve_tools) policy.auto_approve_tools = *p.auto_approve_tools;
  if (p.blocked_tools) policy.blocked_tools = *p.blocked_tools;
  return policy;
}

std::string text_member(const json& object, const char* key, std::string fallback) {
  if (object.is_object() && object.contains(key) && object[key].is_string()) return object[key].get<std::string>();
  return fallback;
}

json policy_json(const r::TrustPolicy& policy) { return json::parse(r::trust_policy_compact_text(policy)); }

json policy_change_arguments(const r::TrustPolicy& current, const r::TrustPolicy& requested) {
  return json{{"current_policy", policy_json(current)}, {"requested_policy", policy_json(requested)}};
}

json policy_confirmation_params(const json& arguments, const std::vector<std::string>& loosenings,
                                const std::string& session_id) {
  json reasons = json::array();
  for (const auto& change : loosenings) reasons.push_back(change);
  return json{{"deviceId", ""},           {"tool_name", "set_trust_policy"}, {"arguments", arguments},
              {"risk_level", "high"},     {"reasons", std::move(reasons)},   {"timeout_secs", 60u},
              {"session_id", session_id}, {"kind", "policy_change"}};
}

json stop_params(const std::optional<std::string>& reason, const std::string& session_id) {
  json params = {{"session_id", session_id}};
  if (reason) params["reason"] = *reason;
  return params;
}

// {"reason":…,"status":"emergency_stop_activated"}, and why the application did not hear of it.
std::string stop_answer(const std::string& reason, const std::string& not_reached) {
  nlohmann::ordered_json answer;
  answer["reason"] = reason;
  answer["status"] = "emergency_stop_activated";
  if (!not_reached.empty()) answer["application"] = "not reached: " + not_reached;
  return common::json_text(answer);
}

json resolve_params(const r::ConfirmationResponseParam& p, const std::string& session_id) {
  return json{{"confirmation_id", p.confirmation_id},
              {"approved", p.approved},
              {"reason", p.reason.value_or("")},
              {"session_id", session_id}};
}

// Who decided a confirmation, as the application's answer names it.
std::string decider_of(const json& answer, const std::string& fallback) {
  return text_member(answer, "decided_by", fallback);
}

}  // namespace

awaitable<ToolReply> assess_risk(const ToolContext& c, const r::AssessRiskParam& p) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  co_return ToolReply::of(
      r::risk_assessment_json_text(c.agent.trust->assess(p.tool_name, p.arguments.value_or(json::object()))));
}

awaitable<ToolReply> emergency_stop(const ToolContext& c, const r::EmergencyStopParam& p) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  // Here first, so that this server halts at once whatever the application answers.
  c.agent.trust->activate_emergency_stop(p.reason, c.session_id);
  // The application's stop: it ends every confirmation waiting there, lets go of held keys and
  // buttons, refuses input from every client, and tells every other server and client. Sent
  // before the audit row is written, so that the stop takes effect without waiting for the disk.
  auto sent = co_await c.request("emergencyStop", stop_params(p.reason, c.session_id), kStopRequestTimeout);
  // Held there too: a later "no stop" from the application means it was lifted there. Not
  // reached: the stop is sent again when the server connects again.
  if (sent) c.agent.trust->note_stop_held_by_application();
  // The audit row is written after the answer: the stop never waits for the disk or for store
  // work in progress.
  post_to_store_thread(c.agent, [trust = c.agent.trust, reason = p.reason] {
    trust->log_audit("", "", json::object(), r::RiskLevel::Critical, "emergency_stop", "activated", reason);
  });
  co_return ToolReply::of(stop_answer(p.reason, sent ? std::string() : sent.error()));
}

awaitable<ToolReply> deactivate_emergency_stop(const ToolContext& c) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  auto& trust = *c.agent.trust;
  if (!trust.may_lift_emergency_stop(c.session_id)) co_return ToolReply::of(error_object(kNotOwnerText));
  auto lifted = co_await c.request("deactivateEmergency", stop_params(std::nullopt, c.session_id), kStopRequestTimeout);
  if (!lifted) {
    // The application refused (it knows who set its stop), or cannot be asked: then only a stop
    // this session set here may be lifted.
    const bool own_local_stop = !trust.may_lift_emergency_stop({});
    if (lifted.error().find("emergency stop") != std::string::npos || !own_local_stop) {
      co_return ToolReply::of(error_object(lifted.error()));
    }
  }
  trust.deactivate_emergency_stop();
  trust.log_audit("", "", json::object(), r::RiskLevel::Low, "emergency_stop", "deactivated", "manual");
  co_return ToolReply::of(compact(json{{"status", "emergency_stop_deactivated"}}));
}

awaitable<ToolReply> get_emergency_status(const ToolContext& c) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  co_return ToolReply::of(common::json_text(r::emergency_status_to_json(c.agent.trust->emergency_status()), 2));
}

awaitable<ToolReply> get_trust_policy(const ToolContext& c) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  co_return ToolReply::of(r::trust_policy_json_text(c.agent.trust->policy()));
}

awaitable<ToolReply> set_trust_policy(const ToolContext& c, const r::SetTrustPolicyParam& p) {
  if (!c.agent.trust) co_return ToolReply::of(error_object(kNoTrustEngine));
  auto& trust = *c.agent.trust;
  const auto current = trust.policy();
  const auto requested = with_changes(current, p);
  const auto loosenings = trust::policy_loosenings(current, requested);
  std::string decided_by;
  if (!loosenings.empty()) {
    // The agent may not widen its own freedom: the person decides, in the application's dialog.
    const json arguments = policy_change_arguments(current, requested);
    auto reply =
        co_await c.request("requestConfirmation", policy_confirmation_params(arguments, loosenings, c.session_id),
                           kPolicyConfirmationTimeout);
    if (!reply) {
      trust.log_audit("", "set_trust_policy", arguments, r::RiskLevel::High, "error", reply.error(), "");
      co_return ToolReply::of(error_object("confirmation failed: " + reply.error()));
    }
    const json& answer = reply.value();
    if (!(answer.is_object() && answer.contains("approved") && answer["approved"] == true)) {
      const std::string reason = text_member(answer, "reason", "rejected");
      trust.log_audit("", "set_trust_policy", arguments, r::RiskLevel::High, "rejected", reason,
                      decider_of(answer, reason));
      co_return ToolReply::of(error_object("policy change rejected by user: " + reason));
    }
    decided_by = decider_of(answer, "user");
  }
  // Only the fields asked for change, on the policy as stored now (another process may have
  // changed it); what the person approved was a change from the policy shown, so a change made
  // meanwhile is not overwritten by it.
  const bool approved = !loosenings.empty();
  const common::Status stored = trust.update_policy([&](const r::TrustPolicy& now) -> common::Result<r::TrustPolicy> {
    if (approved && !(now == current)) {
      return common::Error{"the trust policy changed while the change waited for approval: ask again"};
    }
    const auto changed = with_changes(now, p);
    // A change from a stale copy must not loosen what the person never saw.
    if (!approved && !trust::policy_loosenings(now, changed).empty()) {
      return common::Error{"the trust policy changed meanwhile: ask again"};
    }
    return changed;
  });
  if (!stored) co_return ToolReply::of(error_object(stored.error()));
  if (!loosenings.empty()) {
    trust.log_audit("", "set_trust_policy", policy_json(requested), r::RiskLevel::High, "policy_change", "applied",
                    decided_by);
  }
  co_return ToolReply::of(compact(json{{"success", true}}));
}

awaitable<ToolReply> get_audit_log(const ToolContext& c, const r::AuditLogParam& p) {
  if (!c.agent.trust) co_return ToolReply::of("[]");
  auto work = [trust = c.agent.trust, device = p.device_id,
               limit = p.limit.value_or(50)]() -> std::optional<std::string> {
    storage::ReadBudget budget{kMaxAnswerBytes};
    auto rows = trust->query_audit_log(device, limit, &budget);
    if (budget.exceeded) return std::nullopt;
    return r::audit_entries_json_text(rows);
  };
  auto text = co_await on_store_thread(c.agent, std::move(work));
  if (!text) co_return ToolReply::of(oversized_answer_text(std::nullopt, "get_audit_log"));
  co_return ToolReply::of(std::move(*text));
}

awaitable<ToolReply> resolve_confirmation(const ToolContext& c, const r::ConfirmationResponseParam& p) {
  // Approval belongs to the person: an agent may only refuse. The application also refuses an
  // approval from any client that speaks for an MCP session.
  if (p.approved) co_return ToolReply::of(error_object(kApproveInApplicationText));
  auto reply = co_await c.request("resolveConfirmation", resolve_params(p, c.session_id));
  if (!reply) co_return ToolReply::of(error_object(reply.error()));
  co_return ToolReply::of(compact(json{{"approved", p.approved}, {"success", true}}));
}

}  // namespace tessaly::mcp::tools
