#pragma once
// The tool handlers, by family. Each takes the narrow tool context and its decoded record and
// answers a ToolReply; the gates (emergency stop, allowed devices, trust gate) and the audit,
// workflow-recording and device-memory rows around a call are the call chain's (tools/chain.h),
// so no handler repeats them.

#include "records/params.h"
#include "tools/tool_context.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>

namespace tessaly::mcp::tools {

using boost::asio::awaitable;
namespace r = records;

inline constexpr std::chrono::seconds kRequestTimeout{30};

// ---- helpers shared by the families ----

// Rounds to the nearest integer, halves away from zero: the application reads a coordinate or
// wheel delta with a fraction as 0, so the value sent is always whole.
double whole(double value);
// A whole number as the answers show it: "100", "-3", never an exponent.
std::string number_text(double value);
// The refusal of a coordinate or wheel delta the application cannot reach (beyond its 32-bit
// integers), naming the first such value; nullopt when every value can be reached.
std::optional<std::string> unreachable(std::initializer_list<std::pair<const char*, double>> values);
// Compact JSON on one line (the small status and error objects).
std::string compact(const json& value);
std::string error_object(const std::string& message);
// The request's result as pretty JSON, or "Error: " and the failure.
ToolReply pass_through(const common::Result<json>& reply);
// The same, writing the text in the buffer of the result's largest string (a screenshot's data).
ToolReply pass_through(common::Result<json>&& reply);
// One request whose result the tool answers as pretty JSON (the frame of the reading tools).
awaitable<ToolReply> ask(const ToolContext& c, std::string method, json params);

// ---- session tools ----
awaitable<ToolReply> get_host_info(const ToolContext& c);
awaitable<ToolReply> get_host_clients(const ToolContext& c);
awaitable<ToolReply> get_status(const ToolContext& c);
awaitable<ToolReply> get_signaling_status(const ToolContext& c);
awaitable<ToolReply> refresh_access_code(const ToolContext& c);
awaitable<ToolReply> list_connections(const ToolContext& c);
awaitable<ToolReply> get_connection_info(const ToolContext& c, const r::DeviceIdParam& p);
awaitable<ToolReply> connect_device(const ToolContext& c, const r::ConnectDeviceParam& p);
awaitable<ToolReply> disconnect_device(const ToolContext& c, const r::DeviceIdParam& p);
awaitable<ToolReply> disconnect_all(const ToolContext& c);

// ---- screenshot, keyboard and clipboard ----
awaitable<ToolReply> screenshot(const ToolContext& c, const r::ScreenshotParam& p);
awaitable<ToolReply> get_screen_size(const ToolContext& c, const r::DeviceIdParam& p);
awaitable<ToolReply> get_clipboard(const ToolContext& c, const r::DeviceIdParam& p);
awaitable<ToolReply> set_clipboard(const ToolContext& c, const r::SetClipboardParam& p);
awaitable<ToolReply> keyboard_type(const ToolContext& c, const r::KeyboardTypeParam& p);
awaitable<ToolReply> keyboard_hotkey(const ToolContext& c, const r::KeyboardHotkeyParam& p);
awaitable<ToolReply> key_press(const ToolContext& c, const r::KeyParam& p);
awaitable<ToolReply> key_release(const ToolContext& c, const r::KeyParam& p);

// ---- mouse ----
awaitable<ToolReply> mouse_click(const ToolContext& c, const r::MouseClickParam& p);
awaitable<ToolReply> mouse_double_click(const ToolContext& c, const r::MousePositionParam& p);
awaitable<ToolReply> mouse_move(const ToolContext& c, const r::MousePositionParam& p);
awaitable<ToolReply> mouse_scroll(const ToolContext& c, const r::MouseScrollParam& p);
awaitable<ToolReply> mouse_drag(const ToolContext& c, const r::MouseDragParam& p);

// ---- screen reading and assertions ----
awaitable<ToolReply> get_screen_text(const ToolContext& c, const r::GetScreenTextParam& p);
awaitable<ToolReply> find_element(const ToolContext& c, const r::FindElementParam& p);
awaitable<ToolReply> click_text(const ToolContext& c, const r::ClickTextParam& p);
awaitable<ToolReply> get_ui_state(const ToolContext& c, const r::GetUiStateParam& p);
awaitable<ToolReply> wait_for_text(const ToolContext& c, const r::WaitForTextParam& p);
awaitable<ToolReply> assert_text_present(const ToolContext& c, const r::AssertTextPresentParam& p);
awaitable<ToolReply> screen_diff_summary(const ToolContext& c, const r::ScreenDiffParam& p);
awaitable<ToolReply> assert_screen_state(const ToolContext& c, const r::AssertScreenStateParam& p);

// ---- verification and retry ----
awaitable<ToolReply> verify_action_result(const ToolContext& c, const r::VerifyActionResultParam& p);
awaitable<ToolReply> retry_with_alternative(const ToolContext& c, const r::RetryWithAlternativeParam& p);

// ---- skills (the trust gate, audit and memory rows are the chain's) ----
// A skillExec result as answers show it: a `result` text that holds a JSON object or array is
// shown as that JSON, so that its text is escaped once, not twice.
json readable_skill_result(json result);
awaitable<ToolReply> skill_exec(const ToolContext& c, const r::SkillExecParam& p);
awaitable<ToolReply> skill_list_tools(const ToolContext& c, const r::SkillListToolsParam& p);

// ---- trust tools ----
awaitable<ToolReply> assess_risk(const ToolContext& c, const r::AssessRiskParam& p);
awaitable<ToolReply> emergency_stop(const ToolContext& c, const r::EmergencyStopParam& p);
awaitable<ToolReply> deactivate_emergency_stop(const ToolContext& c);
awaitable<ToolReply> get_emergency_status(const ToolContext& c);
awaitable<ToolReply> get_trust_policy(const ToolContext& c);
awaitable<ToolReply> set_trust_policy(const ToolContext& c, const r::SetTrustPolicyParam& p);
awaitable<ToolReply> get_audit_log(const ToolContext& c, const r::AuditLogParam& p);
awaitable<ToolReply> resolve_confirmation(const ToolContext& c, const r::ConfirmationResponseParam& p);

// ---- device memory ----
awaitable<ToolReply> get_device_profile(const ToolContext& c, const r::DeviceProfileParam& p);
awaitable<ToolReply> update_device_profile(const ToolContext& c, const r::UpdateProfileParam& p);
awaitable<ToolReply> search_operation_history(const ToolContext& c, const r::SearchHistoryParam& p);
awaitable<ToolReply> get_failure_memory(const ToolContext& c, const r::FailureMemoryParam& p);
awaitable<ToolReply> get_device_summary(const ToolContext& c, const r::DeviceSummaryParam& p);

// ---- workflows ----
awaitable<ToolReply> start_recording(const ToolContext& c, const r::StartRecordingParam& p);
awaitable<ToolReply> stop_recording(const ToolContext& c, const r::StopRecordingParam& p);
awaitable<ToolReply> list_workflows(const ToolContext& c);
awaitable<ToolReply> get_workflow(const ToolContext& c, const r::WorkflowIdParam& p);
awaitable<ToolReply> delete_workflow(const ToolContext& c, const r::WorkflowIdParam& p);
awaitable<ToolReply> replay_workflow(const ToolContext& c, const r::ReplayWorkflowParam& p);

}  // namespace tessaly::mcp::tools
