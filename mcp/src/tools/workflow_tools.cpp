// The workflow tools: recording, the saved workflows, and their replay.
#include "api/ws_client.h"
#include "records/workflow_records.h"
#include "tools/chain.h"
#include "tools/handlers.h"
#include "trust/skill_outcome.h"
#include "memory/memory_store.h"
#include "trust/trust_engine.h"
#include "workflow/workflow_store.h"

#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"
#include "tessaly/common/utf8.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace tessaly::mcp::tools {

namespace {

constexpr const char* kNoWorkflows = "workflow store not available";
// A replay starts no step after this long; each step's own requests are bounded as well.
constexpr std::chrono::minutes kReplayBudget{10};

// The API methods of the steps that input tools record: such a step is sent again as the input
// request it was, not offered to the remote skill host, which has no tool of that name. With each,
// the arguments its steps hold: only these go out, under the API's names, so that what is sent is
// what the gate saw (a recorded "text_" would otherwise be sent as the API's "text").
// Whether recorded arguments, with the replay's device, decode as the live tool's own record: the
// gate judges texts, so a `text` recorded as an array would pass it unread.
template <class R>
common::Status decodes_as(const json& arguments) {
  if (auto record = r::decode<R>(arguments); !record) return common::Error{record.error()};
  return common::ok_status();
}

struct InputMethod {
  const char* method;
  std::vector<std::string> fields;
  common::Status (*decodes)(const json& arguments);
};
const std::map<std::string, InputMethod>& input_methods() {
  static const std::map<std::string, InputMethod> methods = {
      {"mouse_click", {"mouseClick", {"button", "x", "y"}, &decodes_as<r::MouseClickParam>}},
      {"mouse_double_click", {"mouseDoubleClick", {"x", "y"}, &decodes_as<r::MousePositionParam>}},
      {"mouse_move", {"mouseMove", {"x", "y"}, &decodes_as<r::MousePositionParam>}},
      {"mouse_scroll", {"mouseScroll", {"delta_x", "delta_y", "x", "y"}, &decodes_as<r::MouseScrollParam>}},
      {"mouse_drag", {"mouseDrag", {"button", "end_x", "end_y", "start_x", "start_y"}, &decodes_as<r::MouseDragParam>}},
      {"keyboard_type", {"keyboardType", {"text"}, &decodes_as<r::KeyboardTypeParam>}},
      {"keyboard_hotkey", {"keyboardHotkey", {"keys"}, &decodes_as<r::KeyboardHotkeyParam>}},
      {"key_press", {"keyPress", {"key"}, &decodes_as<r::KeyParam>}},
      {"key_release", {"keyRelease", {"key"}, &decodes_as<r::KeyParam>}},
      {"set_clipboard", {"setClipboard", {"text"}, &decodes_as<r::SetClipboardParam>}},
      {"click_text", {"clickText", {"button", "exact", "ignore_case", "text"}, &decodes_as<r::ClickTextParam>}}};
  return methods;
}

// Recorded arguments an input step cannot be sent with: a field the tool does not take, or one
// its own record would refuse. Such a step is not sent, nor offered to the gate.
std::optional<std::string> unfit_arguments(const std::string& tool, const json& arguments,
                                           const std::string& device_id) {
  const auto input = input_methods().find(tool);
  if (input == input_methods().end() || !arguments.is_object()) return std::nullopt;
  const auto& fields = input->second.fields;
  for (const auto& [key, value] : arguments.items()) {
    if (std::find(fields.begin(), fields.end(), key) == fields.end()) {
      return "recorded arguments of " + tool + " hold '" + key + "', which it does not take; nothing was sent";
    }
  }
  json given = arguments;
  given["device_id"] = device_id;
  if (auto decoded = input->second.decodes(given); !decoded) {
    return "recorded arguments of " + tool + " do not fit it (" + decoded.error() + "); nothing was sent";
  }
  // The numbers an input step holds are coordinates and wheel deltas, refused as the live tool
  // refuses them.
  for (const auto& [key, value] : arguments.items()) {
    if (!value.is_number()) continue;
    if (auto refused = unreachable({{key.c_str(), whole(value.get<double>())}})) {
      return "recorded arguments of " + tool + ": " + *refused;
    }
  }
  return std::nullopt;
}

std::string camel_case(const std::string& snake) {
  std::string out;
  bool upper = false;
  for (char ch : snake) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    out += upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    upper = false;
  }
  return out;
}

// The step's arguments under the API's names, the step's own fields only, absent options left
// out, coordinates whole.
json input_params(const InputMethod& input, const json& arguments, const std::string& device_id) {
  json params = json::object();
  for (const auto& field : input.fields) {
    const auto value = arguments.find(field);
    if (value == arguments.end() || value->is_null()) continue;
    params[camel_case(field)] = value->is_number_float() ? json(whole(value->get<double>())) : *value;
  }
  params["deviceId"] = device_id;
  return params;
}

struct StepOutcome {
  bool ok = false;
  json result;  // null when the request failed
  std::string error;
};

// Why an input step's reply says it did not do its work, or nothing: an error in the reply, a
// text that was not found (click_text), or a reply that reports no success.
std::optional<std::string> undone(const json& result, const json& arguments) {
  if (!result.is_object()) return std::nullopt;
  if (const auto error = result.find("error"); error != result.end() && !error->is_null()) {
    return error->is_string() ? error->get<std::string>() : common::dump_compact(*error);
  }
  if (const auto found = result.find("found"); found != result.end() && *found == false) {
    const auto text = arguments.find("text");
    return "text not found on screen" +
           (text != arguments.end() && text->is_string() ? ": " + text->get<std::string>() : std::string());
  }
  if (const auto success = result.find("success"); success != result.end() && *success == false) {
    return std::string("the step reported no success");
  }
  return std::nullopt;
}

// Applies the overrides to the top-level arguments the step already has; an override of another
// JSON kind than the recorded value (a text where a coordinate was) fails the step instead of
// being sent and read as something else.
std::optional<std::string> apply_overrides(json& arguments, const r::JsonMap& overrides) {
  if (!arguments.is_object()) return std::nullopt;
  for (const auto& [key, value] : overrides) {
    const auto member = arguments.find(key);
    if (member == arguments.end()) continue;
    if (!member->is_null() && common::json_kind(*member) != common::json_kind(value)) {
      return "override '" + key + "' is a " + std::string(common::json_kind(value)) + " where the step's " + key +
             " is a " + std::string(common::json_kind(*member));
    }
  }
  for (const auto& [key, value] : overrides) {
    if (auto member = arguments.find(key); member != arguments.end()) *member = value;
  }
  return std::nullopt;
}

// Built outside the coroutine: g++ 12 destroys an aggregate temporary in a coroutine body twice.
StepOutcome step_outcome(bool ok, json result, std::string error) {
  StepOutcome out;
  out.ok = ok;
  out.result = std::move(result);
  out.error = std::move(error);
  return out;
}

awaitable<StepOutcome> send_step(const ToolContext& c, const std::string& device_id, const std::string& tool,
                                 const json& arguments) {
  const auto input = input_methods().find(tool);
  if (input != input_methods().end()) {
    if (!arguments.is_object())
      co_return step_outcome(false, nullptr, "recorded arguments of " + tool + " are not an object");
    if (auto unfit = unfit_arguments(tool, arguments, device_id)) co_return step_outcome(false, nullptr, *unfit);
    auto reply = co_await c.request(input->second.method, input_params(input->second, arguments, device_id));
    if (!reply) co_return step_outcome(false, nullptr, reply.error());
    auto failed = undone(reply.value(), arguments);
    co_return step_outcome(!failed, std::move(reply).value(), failed.value_or(""));
  }
  json params = {{"args", arguments}, {"deviceId", device_id}, {"tool", tool}};
  const auto started = std::chrono::steady_clock::now();
  auto reply = co_await c.request("skillExec", std::move(params), ws_client::kSkillExecTimeout);
  const auto duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  StepOutcome out;
  if (!reply) {
    out = step_outcome(false, nullptr, reply.error());
  } else {
    const auto outcome = trust::skill_outcome(reply.value());
    out = step_outcome(outcome.success, readable_skill_result(std::move(reply).value()), outcome.error_text);
  }
  // A replayed skill call is a skill call like any other: audited and kept in the history (the
  // rows of a cancelled replay are handed over, not waited for).
  const auto state = co_await boost::asio::this_coro::cancellation_state;
  const bool cancelled = was_cancelled(state);
  // Given up after it was sent: its outcome is not known.
  const bool unknown = cancelled && !out.ok && out.error == ws_client::kCancelledText;
  const std::string recorded_error = unknown ? std::string(kOutcomeUnknownText) : out.error;
  if (c.agent.trust) {
    auto work = [trust = c.agent.trust, device_id, tool, arguments, ok = out.ok, error = recorded_error] {
      trust->log_audit(device_id, tool, arguments, trust->assess(tool, arguments).risk_level, "executed",
                       ok ? std::string("success") : error, "");
    };
    if (cancelled) {
      post_to_store_thread(c.agent, std::move(work));
    } else {
      co_await on_store_thread(c.agent, std::move(work));
    }
  }
  if (c.agent.memory) {
    std::string text = unknown                ? std::string(kOutcomeUnknownText)
                       : out.result.is_null() ? "Error: " + out.error
                                              : common::json_text(out.result, 2);
    auto work = [memory = c.agent.memory, device_id, tool, arguments, text = std::move(text), ok = out.ok, duration,
                 error = recorded_error, known = !unknown] {
      memory->record_operation("session-" + device_id, device_id, tool, arguments, text, ok, duration, error, known);
    };
    if (cancelled) {
      post_to_store_thread(c.agent, std::move(work));
    } else {
      co_await on_store_thread(c.agent, std::move(work));
    }
  }
  co_return out;
}

json stopped_step(std::size_t seq, const std::string& tool, const std::string& error) {
  return json{{"seq", seq}, {"tool_name", tool}, {"success", false}, {"error", error}};
}

// Whether a text goes out as one tool answer.
bool fits_one_answer(const std::string& text) {
  return answer_text_bytes(text) + kAnswerEnvelopeBytes <= kMaxAnswerBytes;
}

// The replay's report. The work is done by then: a report too large for one answer keeps the
// results of the last steps only, with the number left out, rather than answer an error that
// would tell a client to try again (and so replay every input twice).
std::string replay_report_text(json& report, json results) {
  std::size_t keep = results.size();
  for (;;) {
    const std::size_t omitted = results.size() - keep;
    json kept = json::array();
    for (std::size_t i = omitted; i < results.size(); ++i) kept.push_back(results[i]);
    report["step_results"] = std::move(kept);
    if (omitted > 0) report["step_results_omitted"] = omitted;
    std::string text = common::json_text(report, 2);
    if (keep == 0 || fits_one_answer(text)) return text;
    keep = keep > 100 ? 100 : keep / 10;
  }
}

}  // namespace

awaitable<ToolReply> start_recording(const ToolContext& c, const r::StartRecordingParam& p) {
  if (!c.agent.workflows) co_return ToolReply::of(error_object(kNoWorkflows));
  auto id = c.agent.workflows->start_recording(p.name, p.device_id);
  if (!id) co_return ToolReply::of(error_object(id.error()));
  co_return ToolReply::of(compact(json{{"status", "recording"}, {"workflow_id", id.value()}}));
}

awaitable<ToolReply> stop_recording(const ToolContext& c, const r::StopRecordingParam& p) {
  if (!c.agent.workflows) co_return ToolReply::of(error_object(kNoWorkflows));
  auto saved = c.agent.workflows->stop_recording(p.device_id, p.description.value_or(""),
                                                 p.tags.value_or(std::vector<std::string>{}));
  if (!saved) co_return ToolReply::of(error_object(saved.error()));
  std::string text = r::workflow_json_text(saved.value());
  if (fits_one_answer(text)) co_return ToolReply::of(std::move(text));
  // Saved, but too large to show in one answer: what tells it saved, rather than an error.
  const r::Workflow& workflow = saved.value();
  co_return ToolReply::of(compact(json{{"device_id", common::cut_with_marker(workflow.device_id, 256, "...")},
                                       {"id", workflow.id},
                                       {"name", common::cut_with_marker(workflow.name, 256, "...")},
                                       {"saved", true},
                                       {"step_count", workflow.steps.size()}}));
}

awaitable<ToolReply> list_workflows(const ToolContext& c) {
  if (!c.agent.workflows) co_return ToolReply::of("[]");
  auto summaries = c.agent.workflows->list();
  std::string text = r::workflow_summary_list_json_text(summaries);
  if (fits_one_answer(text)) co_return ToolReply::of(std::move(text));
  // One workflow of huge texts would make the list fail for good: its long texts are cut here
  // (the workflow itself keeps them).
  constexpr std::size_t kShownBytes = 1024;
  for (auto& summary : summaries) {
    for (std::string* field : {&summary.name, &summary.description, &summary.device_id}) {
      *field = common::cut_with_marker(*field, kShownBytes, "...");
    }
    for (auto& tag : summary.tags) tag = common::cut_with_marker(tag, kShownBytes, "...");
  }
  co_return ToolReply::of(r::workflow_summary_list_json_text(summaries));
}

awaitable<ToolReply> get_workflow(const ToolContext& c, const r::WorkflowIdParam& p) {
  if (!c.agent.workflows) co_return ToolReply::of(error_object("workflow not found"));
  auto found = c.agent.workflows->load(p.workflow_id);
  if (!found) co_return ToolReply::of(error_object(found.error()));
  co_return ToolReply::of(r::workflow_json_text(found.value()));
}

awaitable<ToolReply> delete_workflow(const ToolContext& c, const r::WorkflowIdParam& p) {
  if (!c.agent.workflows || !c.agent.workflows->remove(p.workflow_id)) {
    co_return ToolReply::of(error_object("workflow not found or delete failed"));
  }
  co_return ToolReply::of(compact(json{{"success", true}}));
}

awaitable<ToolReply> replay_workflow(const ToolContext& c, const r::ReplayWorkflowParam& p) {
  if (!c.agent.workflows) co_return ToolReply::of(error_object(kNoWorkflows));
  // The overrides are applied here, step by step, so that a mistyped one fails its step.
  auto steps = c.agent.workflows->prepare_replay(p.workflow_id, r::JsonMap{});
  if (!steps) co_return ToolReply::of(error_object(steps.error()));
  const r::JsonMap overrides = p.overrides.value_or(r::JsonMap{});
  const auto deadline = std::chrono::steady_clock::now() + kReplayBudget;
  json results = json::array();
  json report = {{"workflow_id", p.workflow_id}, {"total_steps", steps.value().size()}};
  std::size_t seq = 0;
  for (auto& [tool, arguments] : steps.value()) {
    ++seq;
    std::optional<std::string> stopped = apply_overrides(arguments, overrides);
    if (!stopped && emergency_stopped(c)) stopped = "emergency stop active";
    if (!stopped && std::chrono::steady_clock::now() >= deadline) stopped = "replay time limit reached";
    // Input steps pass the gate as the live input tools do; skill steps as skill calls. (Two
    // statements: g++ 12 runs both awaits of a conditional expression.)
    const bool input = input_methods().contains(tool);
    if (!stopped && input) stopped = unfit_arguments(tool, arguments, p.device_id);
    if (!stopped && input) stopped = co_await check_input(c, p.device_id, tool, arguments);
    if (!stopped && !input) stopped = co_await check_trust(c, p.device_id, tool, arguments);
    std::string error;
    if (stopped) {
      error = *stopped;
      results.push_back(stopped_step(seq, tool, error));
    } else {
      auto outcome = co_await send_step(c, p.device_id, tool, arguments);
      results.push_back(json{{"seq", seq},
                             {"tool_name", tool},
                             {"success", outcome.ok},
                             {"result", std::move(outcome.result)},
                             {"error", outcome.error}});
      if (outcome.ok) continue;
      error = outcome.error;
    }
    report["completed_steps"] = seq - 1;
    report["failed_step"] = seq;
    report["error"] = error;
    co_return ToolReply::of(replay_report_text(report, std::move(results)));
  }
  report["completed_steps"] = seq;
  report["failed_step"] = nullptr;
  co_return ToolReply::of(replay_report_text(report, std::move(results)));
}

}  // namespace tessaly::mcp::tools
