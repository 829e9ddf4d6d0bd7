// The workflow tools: recording, the saved workflows, and their replay.
#include "api/ws_client.h"
#include "records/workflow_records.h"
#include "tools/chain.h"
#include "tools/handlers.h"
#include "trust/skill_outcome.h"
#include "workflow/workflow_store.h"

#include "tessaly/common/json.h"
#include "protocol/json_writer.h"

#include <map>

namespace tessaly::mcp::tools {

namespace {

constexpr const char* kNoWorkflows = "workflow store not available";
// A replay starts no step after this long; each step's own requests are bounded as well.
constexpr std::chrono::minutes kReplayBudget{10};

// The API methods of the steps that input tools record: such a step is sent again as the input
// request it was, not offered to the remote skill host, which has no tool of that name.
const std::map<std::string, std::string>& input_methods() {
  static const std::map<std::string, std::string> methods = {{"mouse_click", "mouseClick"},
                                                             {"mouse_double_click", "mouseDoubleClick"},
                                                             {"mouse_move", "mouseMove"},
                                                             {"mouse_scroll", "mouseScroll"},
                                                             {"mouse_drag", "mouseDrag"},
                                                             {"keyboard_type", "keyboardType"},
                                                             {"keyboard_hotkey", "keyboardHotkey"},
                                                             {"key_press", "keyPress"},
                                                             {"key_release", "keyRelease"},
                                                             {"set_clipboard", "setClipboard"},
                                                             {"click_text", "clickText"}};
  return methods;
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

// The step's arguments under the API's names, absent options left out, coordinates whole.
json input_params(const json& arguments, const std::string& device_id) {
  json params = json::object();
  for (const auto& [key, value] : arguments.items()) {
    if (value.is_null()) continue;
    params[camel_case(key)] = value.is_number_float() ? json(whole(value.get<double>())) : value;
  }
  params["deviceId"] = device_id;
  return params;
}

struct StepOutcome {
  bool ok = false;
  json result;  // null when the request failed
  std::string error;
};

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
    auto reply = co_await c.request(input->second, input_params(arguments, device_id));
    if (!reply) co_return step_outcome(false, nullptr, reply.error());
    co_return step_outcome(true, std::move(reply).value(), "");
  }
  json params = {{"args", arguments}, {"deviceId", device_id}, {"tool", tool}};
  auto reply = co_await c.request("skillExec", std::move(params), ws_client::kSkillExecTimeout);
  if (!reply) co_return step_outcome(false, nullptr, reply.error());
  const auto outcome = trust::skill_outcome(reply.value());
  co_return step_outcome(outcome.success, std::move(reply).value(), outcome.error_text);
}

json stopped_step(std::size_t seq, const std::string& tool, const std::string& error) {
  return json{{"seq", seq}, {"tool_name", tool}, {"success", false}, {"error", error}};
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
  co_return ToolReply::of(r::workflow_json_text(saved.value()));
}

awaitable<ToolReply> list_workflows(const ToolContext& c) {
  if (!c.agent.workflows) co_return ToolReply::of("[]");
  co_return ToolReply::of(r::workflow_summary_list_json_text(c.agent.workflows->list()));
}

awaitable<ToolReply> get_workflow(const ToolContext& c, const r::WorkflowIdParam& p) {
  auto found = c.agent.workflows ? c.agent.workflows->load(p.workflow_id) : std::nullopt;
  if (!found) co_return ToolReply::of(error_object("workflow not found"));
  co_return ToolReply::of(r::workflow_json_text(*found));
}

awaitable<ToolReply> delete_workflow(const ToolContext& c, const r::WorkflowIdParam& p) {
  if (!c.agent.workflows || !c.agent.workflows->remove(p.workflow_id)) {
    co_return ToolReply::of(error_object("workflow not found or delete failed"));
  }
  co_return ToolReply::of(compact(json{{"success", true}}));
}

awaitable<ToolReply> replay_workflow(const ToolContext& c, const r::ReplayWorkflowParam& p) {
  if (!c.agent.workflows) co_return ToolReply::of(error_object(kNoWorkflows));
  auto steps = c.agent.workflows->prepare_replay(p.workflow_id, p.overrides.value_or(r::JsonMap{}));
  if (!steps) co_return ToolReply::of(error_object(steps.error()));
  const auto deadline = std::chrono::steady_clock::now() + kReplayBudget;
  json results = json::array();
  json report = {{"workflow_id", p.workflow_id}, {"total_steps", steps.value().size()}};
  std::size_t seq = 0;
  for (const auto& [tool, arguments] : steps.value()) {
    ++seq;
    std::optional<std::string> stopped;
    if (emergency_stopped(c)) {
      stopped = "emergency stop active";
    } else if (std::chrono::steady_clock::now() >= deadline) {
      stopped = "replay time limit reached";
    } else {
      stopped = co_await check_trust(c, p.device_id, tool, arguments);
    }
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
    report["step_results"] = std::move(results);
    co_return ToolReply::of(protocol::json_text(report, 2));
  }
  report["completed_steps"] = seq;
  report["failed_step"] = nullptr;
  report["step_results"] = std::move(results);
  co_return ToolReply::of(protocol::json_text(report, 2));
}

}  // namespace tessaly::mcp::tools
