#include "tools/chain.h"

#include "api/ws_client.h"
#include "memory/memory_store.h"
#include "tools/handlers.h"
#include "tools/tool_table.h"
#include "trust/skill_outcome.h"
#include "trust/trust_engine.h"
#include "workflow/workflow_store.h"

#include "util/uuid_text.h"

#include "tessaly/common/utf8.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

// g++ 12 takes asio's own allocation of coroutine frames (its recycling operator new and delete,
// a matching pair) for a mismatched one once it inlines them into the chain's steps.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace tessaly::mcp::tools {

namespace asio = boost::asio;
using records::RiskLevel;

namespace {

constexpr std::chrono::seconds kConfirmationTimeout{65};

std::string refusal_text(Form form, const std::string& message) {
  return form == Form::Json ? error_object(message) : "Error: " + message;
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

json confirmation_params(const std::string& device_id, const std::string& tool, const json& arguments,
                         const records::RiskAssessment& assessment) {
  json reasons = json::array();
  for (const auto& reason : assessment.reasons) reasons.push_back(reason);
  return json{{"deviceId", device_id},
              {"tool_name", tool},
              {"arguments", arguments.is_object() ? arguments : json::object()},
              {"risk_level", std::string(records::risk_level_name(assessment.risk_level))},
              {"reasons", std::move(reasons)},
              {"timeout_secs", 60u}};
}

// Ends a confirmation that nobody waits for any more. Sent from a task of its own: the call
// that gave up the wait is cancelled and can await nothing more.
void withdraw_confirmation(const ToolContext& context, const std::string& confirmation_id) {
  if (!context.api) return;
  auto api = context.api;
  asio::co_spawn(
      api->get_executor(),
      [api, confirmation_id]() -> asio::awaitable<void> {
        json params = {{"approved", false}, {"confirmation_id", confirmation_id}, {"reason", "cancelled"}};
        std::string method = "resolveConfirmation";
        // Best effort: should it fail, the application's prompt still ends at its own time-out.
        (void)co_await api->request(std::move(method), std::move(params), ws_client::kDefaultTimeout);
      },
      asio::detached);
}

// The store work of one audit row, its texts copied.
auto audit_work(const ToolContext& context, const std::string& device_id, const std::string& tool,
                const json& arguments, RiskLevel level, std::string_view action, std::string_view outcome,
                std::string_view decision) {
  return [trust = context.agent.trust, device_id, tool, arguments, level, action = std::string(action),
          outcome = std::string(outcome), decision = std::string(decision)] {
    trust->log_audit(device_id, tool, arguments, level, action, outcome, decision);
  };
}

// One audit row, written before the call goes on. A plain function handing back the wait: the
// callers pass no temporary with a destructor into their co_await (g++ 12 destroys those twice),
// only names and views.
asio::awaitable<void> audit(const ToolContext& context, const std::string& device_id, const std::string& tool,
                            const json& arguments, RiskLevel level, std::string_view action, std::string_view outcome,
                            std::string_view decision) {
  return on_store_thread(context.agent,
                         audit_work(context, device_id, tool, arguments, level, action, outcome, decision));
}

}  // namespace

bool emergency_stopped(const ToolContext& context) {
  return context.agent.trust && context.agent.trust->is_emergency_stopped();
}

std::optional<std::string> device_refusal(const ToolContext& context, const std::string& device_id) {
  if (context.device_allowed(device_id)) return std::nullopt;
  return "Device '" + device_id +
         "' is not in the allowed device list. Allowed: " + common::debug_quote_list(*context.allowed_devices);
}

asio::awaitable<std::optional<std::string>> check_trust(const ToolContext& context, const std::string& device_id,
                                                        const std::string& tool, const json& arguments,
                                                        std::string* decided_by) {
  auto& trust = context.agent.trust;
  if (!trust) co_return std::string(kNoTrustGateText);
  if (trust->is_emergency_stopped()) {
    co_await audit(context, device_id, tool, arguments, RiskLevel::High, "blocked", "emergency_stop_active", "");
    co_return std::string(kEmergencyStopText);
  }
  // What the application refuses in any case is refused here, in its words, before anyone is asked.
  if (trust::application_refusal(tool, arguments)) {
    co_await audit(context, device_id, tool, arguments, RiskLevel::Critical, "blocked", "application_refuses", "");
    co_return std::string(trust::kApplicationSafetyText);
  }
  const auto assessment = trust->assess(tool, arguments);
  const auto level = assessment.risk_level;
  if (level == RiskLevel::Critical && trust->policy().block_critical) {
    co_await audit(context, device_id, tool, arguments, level, "blocked", "policy_blocked", "");
    co_return std::string("operation blocked by trust policy");
  }
  const auto policy = trust->policy();
  const bool confirm =
      level == RiskLevel::High || level == RiskLevel::Critical || (level == RiskLevel::Medium && policy.confirm_medium);
  if (!confirm) co_return std::nullopt;
  // The id is ours, so that a wait we give up (the call was cancelled) can be ended at the
  // application too, through resolveConfirmation, instead of staying pending there.
  const std::string confirmation_id = random_uuid_text();
  json params = confirmation_params(device_id, tool, arguments, assessment);
  params["confirmation_id"] = confirmation_id;
  // The application refuses an approval from this session itself.
  params["session_id"] = context.session_id;
  auto reply = co_await context.request("requestConfirmation", std::move(params), kConfirmationTimeout);
  if (ws_client::is_cancelled(reply)) {
    post_to_store_thread(context.agent, audit_work(context, device_id, tool, arguments, level, "cancelled",
                                                   ws_client::kCancelledText, ""));
    withdraw_confirmation(context, confirmation_id);
    co_return std::string("confirmation cancelled");
  }
  if (!reply) {
    co_await audit(context, device_id, tool, arguments, level, "error", reply.error(), "");
    co_return "confirmation failed: " + reply.error();
  }
  const json& answer = reply.value();
  const std::string reason = answer.is_object() && answer.contains("reason") && answer["reason"].is_string()
                                 ? answer["reason"].get<std::string>()
                                 : std::string("rejected");
  // Who decided: the person ("user"), another client or session, "timeout" or "emergency stop".
  std::string decider = answer.is_object() && answer.contains("decided_by") && answer["decided_by"].is_string()
                            ? answer["decided_by"].get<std::string>()
                            : std::string();
  if (decider.empty()) decider = reason == "timeout" || reason == "emergency stop" ? reason : std::string("user");
  if (answer.is_object() && answer.contains("approved") && answer["approved"] == true) {
    // The stop may have come while the person decided: it wins over the approval.
    if (trust->is_emergency_stopped()) {
      co_await audit(context, device_id, tool, arguments, RiskLevel::High, "blocked", "emergency_stop_active", "");
      co_return std::string(kEmergencyStopText);
    }
    if (decided_by) *decided_by = std::move(decider);
    co_return std::nullopt;
  }
  co_await audit(context, device_id, tool, arguments, level, "rejected", reason, decider);
  co_return "operation rejected by user: " + reason;
}

asio::awaitable<std::optional<std::string>> check_input(const ToolContext& context, const std::string& device_id,
                                                        const std::string& tool, const json& arguments) {
  if (!context.agent.trust) co_return std::nullopt;
  // Input passes the gate as any call does: blocked, refused, or confirmed by its risk (medium
  // input while the policy confirms medium-risk calls), on the name it was called by.
  co_return co_await check_trust(context, device_id, tool, arguments);
}

namespace {

// Steps 3 to 7 of a skill call: the trust gate, the handler, the audit row, the workflow step and
// the device memory. A task of its own, so that the frame of every other call (a screenshot's, say)
// holds none of what these steps keep across their waits.
asio::awaitable<AnswerText> run_skill_call(const ToolContext& context, const CallFacts& facts, Handler handler) {
  const auto& agent = context.agent;
  const auto& call = *facts.skill;
  // 3. trust gate
  std::optional<RiskLevel> level;
  std::string decided_by;  // who approved the call, when a confirmation was asked
  if (auto refused = co_await check_trust(context, call.device_id, call.tool, call.arguments, &decided_by)) {
    co_return error_object(*refused);
  }
  if (agent.trust) level = agent.trust->assess(call.tool, call.arguments).risk_level;
  // 4. the handler
  const auto started = std::chrono::steady_clock::now();
  ToolReply reply = co_await handler();
  const auto duration = elapsed_ms(started);
  // 5. audit
  // A cancelled call's rows are handed over, not waited for.
  const auto state = co_await asio::this_coro::cancellation_state;
  const bool cancelled = was_cancelled(state);
  // Given up after its request was sent: the command may have run, or not. Recorded so, not
  // as a failure. (Only this call's own cancellation: a skill may fail with the word too.)
  const bool unknown = cancelled && !reply.ok && reply.error == ws_client::kCancelledText;
  if (agent.trust && level) {
    const std::string outcome = reply.ok  ? std::string("success")
                                : unknown ? std::string(kOutcomeUnknownText)
                                          : reply.error;
    auto work = audit_work(context, call.device_id, call.tool, call.arguments, *level, "executed", outcome, decided_by);
    if (cancelled) {
      post_to_store_thread(agent, std::move(work));
    } else {
      co_await on_store_thread(agent, std::move(work));
    }
  }
  // 6. the step, under the skill tool's own name, whatever the outcome
  if (agent.workflows && agent.workflows->is_recording(call.device_id)) {
    agent.workflows->record_step(call.device_id, call.tool, call.arguments, reply.text.flat(), reply.ok);
  }
  // 7. device memory
  if (agent.memory) {
    auto work = [memory = agent.memory, call, text = unknown ? std::string(kOutcomeUnknownText) : reply.text.flat(),
                 ok = reply.ok, duration,
                 error = reply.ok  ? std::string()
                         : unknown ? std::string(kOutcomeUnknownText)
                                   : reply.error,
                 known = !unknown] {
      memory->record_operation("session-" + call.device_id, call.device_id, call.tool, call.arguments, text, ok,
                               duration, error, known);
    };
    if (cancelled) {
      post_to_store_thread(agent, std::move(work));
    } else {
      co_await on_store_thread(agent, std::move(work));
    }
  }
  co_return std::move(reply.text);
}

}  // namespace

asio::awaitable<AnswerText> run_chain(const ToolContext& context, const CallFacts& facts, Handler handler) {
  const auto& agent = context.agent;
  // 1. emergency stop (the trust gate words it for skill calls and audits it); without a trust
  // engine there is neither stop nor gate, so nothing that acts passes
  if (facts.acts == Acts::OnRemote && !agent.trust) co_return refusal_text(facts.form, kNoTrustGateText);
  if (facts.acts == Acts::OnRemote && !facts.skill && emergency_stopped(context)) {
    co_return refusal_text(facts.form, kEmergencyStopText);
  }
  // 2. allowed devices
  if (facts.device) {
    if (auto refused = device_refusal(context, *facts.device)) co_return refusal_text(facts.form, *refused);
  }
  // Blocking applies to the name the agent called as well: a tool that does its work under other
  // names (skill_exec under the skill's, a replay or a retry under each step's) is refused under
  // its own name too, where the policy blocks it. (Input tools are judged on their own name below.)
  if (facts.acts == Acts::OnRemote && !facts.input &&
      agent.trust->assess(facts.tool, json::object()).recommendation == "block") {
    const json arguments = facts.skill ? facts.skill->arguments : json::object();
    const std::string device_id = facts.skill ? facts.skill->device_id : facts.device.value_or(std::string());
    if (auto refused = co_await check_trust(context, device_id, facts.tool, arguments)) {
      co_return refusal_text(facts.form, *refused);
    }
  }
  if (facts.skill) co_return co_await run_skill_call(context, facts, std::move(handler));
  // 3. trust gate (input)
  if (facts.input) {
    const std::string device_id = facts.device.value_or(std::string());
    if (auto refused = co_await check_input(context, device_id, facts.tool, *facts.input)) {
      co_return refusal_text(facts.form, *refused);
    }
  }
  // 4. the handler
  ToolReply reply = co_await handler();
  // 6. the step of an input tool, after success only
  if (reply.ok && reply.step && facts.device && agent.workflows && agent.workflows->is_recording(*facts.device)) {
    agent.workflows->record_step(*facts.device, facts.tool, *reply.step, reply.text.flat(), true);
  }
  co_return std::move(reply.text);
}

}  // namespace tessaly::mcp::tools
