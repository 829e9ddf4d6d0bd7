// The screen-reading, assertion, verification and retry tools.
#include "tools/chain.h"
#include "tools/handlers.h"
#include "tools/tool_table.h"
#include "trust/trust_engine.h"

#include "tessaly/common/json.h"

#include <algorithm>
#include <set>

namespace tessaly::mcp::tools {

namespace {

// retry_with_alternative starts no attempt after this long (each request has its own limit too).
constexpr std::chrono::minutes kRetryBudget{5};

json match_params(const std::string& device_id, const std::string& text, const std::optional<bool>& exact,
                  const std::optional<bool>& ignore_case) {
  json params = {{"deviceId", device_id}, {"text", text}};
  if (exact) params["exact"] = *exact;
  if (ignore_case) params["ignoreCase"] = *ignore_case;
  return params;
}

json optional_value(const auto& value) { return value ? json(*value) : json(nullptr); }

// The methods an attempt of retry_with_alternative may send: input and clicks on the screen.
// Anything else (skill calls, confirmations, connections, the emergency stop) would pass around
// the gates that the tools of those methods stand behind.
const std::set<std::string>& retry_methods() {
  static const std::set<std::string> allowed = {"mouseClick", "mouseDoubleClick", "mouseMove",      "mouseScroll",
                                                "mouseDrag",  "keyboardType",     "keyboardHotkey", "keyPress",
                                                "keyRelease", "setClipboard",     "clickText"};
  return allowed;
}

// A wait the application runs for a caller: it is asked to wait no longer than kMaxWaitMs, and
// this server waits for its answer that long plus kWaitAnswerGrace (the last reading's time), so
// that the time-out applied here is the one sent; a wait given up is cancelled at the application.
constexpr std::int64_t kMaxWaitMs = 10 * 60 * 1000;
constexpr std::chrono::seconds kWaitAnswerGrace{15};

std::int64_t wait_ms(std::int64_t asked) { return std::clamp<std::int64_t>(asked, 0, kMaxWaitMs); }

std::chrono::milliseconds answer_timeout(std::int64_t sent_ms) {
  return std::chrono::milliseconds(sent_ms) + kWaitAnswerGrace;
}

awaitable<ToolReply> ask_wait(const ToolContext& c, std::string method, json params) {
  const std::int64_t sent = params["timeoutMs"].get<std::int64_t>();
  co_return pass_through(co_await c.request(std::move(method), std::move(params), answer_timeout(sent)));
}

bool retry_method_allowed(const std::string& method) { return retry_methods().contains(method); }

// "clickText, keyboardHotkey, ...": the methods an attempt may name, for the refusal text.
std::string retry_method_list() {
  std::string list;
  for (const auto& method : retry_methods()) list += (list.empty() ? "" : ", ") + method;
  return list;
}

// Coordinates and wheel deltas of an attempt go out whole, as the input tools send them.
void round_coordinates(json& params) {
  static const char* const keys[] = {"x", "y", "deltaX", "deltaY", "startX", "startY", "endX", "endY"};
  if (!params.is_object()) return;
  for (const char* key : keys) {
    auto found = params.find(key);
    if (found != params.end() && found->is_number_float()) *found = whole(found->get<double>());
  }
}

// Why an attempt may not be sent, or nothing.
std::optional<std::string> attempt_refusal(const ToolContext& c, const std::string& method, const json& params) {
  if (!retry_method_allowed(method)) {
    return "method '" + method + "' is not allowed in retry_with_alternative; allowed methods: " + retry_method_list();
  }
  if (emergency_stopped(c)) return std::string(kEmergencyStopText);
  // A method the policy blocks, under its own name or its tool's, is not sent.
  if (c.agent.trust && c.agent.trust->policy().block_critical &&
      c.agent.trust->assess(method, params).risk_level == records::RiskLevel::Critical) {
    return std::string("operation blocked by trust policy");
  }
  if (params.is_object() && params.contains("deviceId")) {
    const json& id = params["deviceId"];
    const std::string text = id.is_string() ? id.get<std::string>() : common::dump_compact(id);
    if (auto refused = device_refusal(c, text)) return refused;
  }
  return std::nullopt;
}

}  // namespace

awaitable<ToolReply> get_screen_text(const ToolContext& c, const r::GetScreenTextParam& p) {
  return ask(c, "getScreenText", json{{"deviceId", p.device_id}});
}

awaitable<ToolReply> find_element(const ToolContext& c, const r::FindElementParam& p) {
  return ask(c, "findElement", match_params(p.device_id, p.text, p.exact, p.ignore_case));
}

awaitable<ToolReply> click_text(const ToolContext& c, const r::ClickTextParam& p) {
  json params = match_params(p.device_id, p.text, p.exact, p.ignore_case);
  if (p.button) params["button"] = *p.button;
  ToolReply reply = pass_through(co_await c.request("clickText", std::move(params)));
  if (reply.ok) {
    reply.step = json{{"button", optional_value(p.button)},
                      {"exact", optional_value(p.exact)},
                      {"ignore_case", optional_value(p.ignore_case)},
                      {"text", p.text}};
  }
  co_return reply;
}

awaitable<ToolReply> get_ui_state(const ToolContext& c, const r::GetUiStateParam& p) {
  return ask(c, "getUiState", json{{"deviceId", p.device_id}});
}

awaitable<ToolReply> wait_for_text(const ToolContext& c, const r::WaitForTextParam& p) {
  json params = match_params(p.device_id, p.text, p.exact, p.ignore_case);
  params["timeoutMs"] = wait_ms(p.timeout_ms.value_or(5000));
  return ask_wait(c, "waitForText", std::move(params));
}

awaitable<ToolReply> assert_text_present(const ToolContext& c, const r::AssertTextPresentParam& p) {
  return ask(c, "assertTextPresent", match_params(p.device_id, p.text, p.exact, p.ignore_case));
}

awaitable<ToolReply> screen_diff_summary(const ToolContext& c, const r::ScreenDiffParam& p) {
  return ask(c, "screenDiffSummary", json{{"deviceId", p.device_id}, {"fromHash", p.from_hash.value_or("")}});
}

awaitable<ToolReply> assert_screen_state(const ToolContext& c, const r::AssertScreenStateParam& p) {
  return ask(c, "assertScreenState",
             json{{"deviceId", p.device_id}, {"expectations", r::conditions_to_json(p.expectations)}});
}

awaitable<ToolReply> verify_action_result(const ToolContext& c, const r::VerifyActionResultParam& p) {
  return ask_wait(c, "verifyActionResult",
                  json{{"deviceId", p.device_id},
                       {"expectations", r::conditions_to_json(p.expectations)},
                       {"timeoutMs", wait_ms(p.timeout_ms.value_or(3000))}});
}

awaitable<ToolReply> retry_with_alternative(const ToolContext& c, const r::RetryWithAlternativeParam& p) {
  const bool verify = p.success_conditions && !p.success_conditions->empty();
  const json conditions = verify ? r::conditions_to_json(*p.success_conditions) : json::array();
  const std::int64_t polling = wait_ms(p.timeout_ms.value_or(2000));
  const auto deadline = std::chrono::steady_clock::now() + kRetryBudget;
  json entries = json::array();
  for (std::size_t i = 0; i < p.attempts.size(); ++i) {
    const auto& attempt = p.attempts[i];
    json params = attempt.params;
    if (params.is_object() && !params.contains("deviceId")) params["deviceId"] = p.device_id;
    round_coordinates(params);
    json entry = {{"attemptIndex", i}, {"method", attempt.method}};
    auto refused = attempt_refusal(c, attempt.method, params);
    if (!refused && std::chrono::steady_clock::now() >= deadline) refused = "time limit of the retries reached";
    // Each attempt passes the gate its tool passes (medium-risk input asks the person while the
    // policy confirms it); letting go of a key never waits for anyone.
    const bool gated = !refused && attempt.method != "keyRelease";
    const std::string device =
        params.is_object() && params["deviceId"].is_string() ? params["deviceId"].get<std::string>() : p.device_id;
    if (gated) refused = co_await check_input(c, device, attempt.method, params);
    if (refused) {
      // Not sent, and not verified: a refused attempt never succeeds.
      entry["success"] = false;
      entry["result"] = json{{"error", *refused}};
      entries.push_back(std::move(entry));
      continue;
    }
    auto outcome = co_await c.request(attempt.method, std::move(params));
    json result = outcome ? std::move(outcome).value() : json{{"error", outcome.error()}};
    if (!verify) {
      if (outcome) {
        co_return ToolReply::of(common::dump_pretty(json{{"success", true},
                                                         {"attemptIndex", i},
                                                         {"method", attempt.method},
                                                         {"result", std::move(result)},
                                                         {"triedAttempts", i + 1}}));
      }
      entry["success"] = false;
      entry["result"] = std::move(result);
      entries.push_back(std::move(entry));
      continue;
    }
    json verify_params = {{"deviceId", p.device_id}, {"expectations", conditions}, {"timeoutMs", polling}};
    auto verdict = co_await c.request("verifyActionResult", std::move(verify_params), answer_timeout(polling));
    entry["result"] = std::move(result);
    if (!verdict) {
      entry["success"] = false;
      entry["verificationError"] = verdict.error();
      entries.push_back(std::move(entry));
      continue;
    }
    const json& v = verdict.value();
    const bool passed = v.is_object() && v.contains("allPassed") && v["allPassed"] == true;
    entry["success"] = passed;
    entry["verification"] = v;
    entries.push_back(std::move(entry));
    if (passed) {
      co_return ToolReply::of(common::dump_pretty(json{{"success", true},
                                                       {"attemptIndex", i},
                                                       {"method", attempt.method},
                                                       {"triedAttempts", i + 1},
                                                       {"attempts", std::move(entries)}}));
    }
  }
  co_return ToolReply::of(common::dump_pretty(
      json{{"success", false}, {"triedAttempts", p.attempts.size()}, {"attempts", std::move(entries)}}));
}

}  // namespace tessaly::mcp::tools
