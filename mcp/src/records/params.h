#pragma once
// The parameter records of the tools and prompts of tessaly-mcp, each with its declaration:
// fields in declaration order, their descriptions as published, and the reader of `args`.
// Schemas and decoders come from these declarations (record_codec.h).

#include "records/record_codec.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaly::mcp::records {

// Reads `args` of skill_exec: a string is JSON text (its value becomes the arguments), null
// is absent, anything else is taken unchanged.
common::Status read_skill_exec_args(const json& value, std::optional<json>& out);

namespace desc {
inline constexpr std::string_view kSessionIdLong =
    "Remote session id: `deviceId` from list_connections (distinct from the 9-digit id used in connect_device).";
inline constexpr std::string_view kSession = "Remote session (`deviceId` from list_connections)";
inline constexpr std::string_view kSessionOnHost = "Remote session on the host (`deviceId`)";
inline constexpr std::string_view kSessionFilter = "Remote session to filter events for (`deviceId`)";
inline constexpr std::string_view kSessionIdArg = "Remote session id (`deviceId` from list_connections).";
inline constexpr std::string_view kX = "X coordinate";
inline constexpr std::string_view kY = "Y coordinate";
inline constexpr std::string_view kExact = "If true, require exact text match. Default: false";
inline constexpr std::string_view kIgnoreCase = "If true, ignore letter case. Default: true";
inline constexpr std::string_view kButtonLeftDefault = "Mouse button: \"left\" (default), \"right\", or \"middle\"";
inline constexpr std::string_view kTaskDescription =
    "Description of the task to perform across devices, e.g. \"check disk usage on all servers\", \"install security updates\"";
}  // namespace desc

#define TESSALY_RECORD(Type, ...)                                      \
  template <>                                                          \
  struct RecordTraits<Type> {                                          \
    static constexpr std::string_view name = #Type;                    \
    static constexpr auto fields() { return std::tuple{__VA_ARGS__}; } \
  }

// ---- nested records ----

struct VerificationCondition {
  std::string type;
  std::string value;
};
TESSALY_RECORD(
    VerificationCondition,
    field(
        "type", &VerificationCondition::type,
        "Condition type: \"text_present\" | \"text_absent\" | \"text_present_exact\" |\n\"window_title_contains\" | \"window_title_equals\""),
    field("value", &VerificationCondition::value, "The expected value to check against"));

struct RetryAttempt {
  std::string method;
  json params;
};
TESSALY_RECORD(RetryAttempt,
               field("method", &RetryAttempt::method,
                     "Qt WebSocket API method name, e.g. \"clickText\", \"mouseClick\""),
               field("params", &RetryAttempt::params, "Parameters to pass to the method"));

// ---- session and event-wait records ----

struct DeviceIdParam {
  std::string device_id;
};
TESSALY_RECORD(DeviceIdParam, field("device_id", &DeviceIdParam::device_id, desc::kSessionIdLong));

struct ConnectDeviceParam {
  std::string device_id;
  std::string access_code;
  std::optional<std::string> server_url;
  std::optional<bool> show_window;
};
TESSALY_RECORD(
    ConnectDeviceParam, field("device_id", &ConnectDeviceParam::device_id, "9-digit device ID of the remote host"),
    field("access_code", &ConnectDeviceParam::access_code, "Access code of the remote host"),
    field("server_url", &ConnectDeviceParam::server_url, "Signaling server URL (optional, uses default if empty)"),
    field(
        "show_window", &ConnectDeviceParam::show_window,
        "Whether to show the remote desktop viewer window in Tessaly UI. Defaults to true so the user can observe AI operations. Set to false for background/batch automation."));

struct WaitForScreenChangeParam {
  std::string device_id;
  std::optional<U64> timeout_ms;
};
TESSALY_RECORD(WaitForScreenChangeParam, field("device_id", &WaitForScreenChangeParam::device_id, desc::kSessionFilter),
               field("timeout_ms", &WaitForScreenChangeParam::timeout_ms,
                     "Maximum time to wait in milliseconds (default: 5000)"));

struct WaitForEventParam {
  std::string event;
  std::optional<json> filter;
  std::optional<U64> timeout_ms;
};
TESSALY_RECORD(
    WaitForEventParam,
    field(
        "event", &WaitForEventParam::event,
        "Event type to wait for, e.g. \"connectionStateChanged\", \"clipboardChanged\", \"connectionAdded\", \"videoLayoutChanged\". Call list_event_types for all options."),
    field(
        "filter", &WaitForEventParam::filter,
        "Optional filter: JSON object where each key-value pair must match the event data. E.g. {\"state\": \"connected\"} will only match events whose data.state == \"connected\"."),
    field("timeout_ms", &WaitForEventParam::timeout_ms,
          "Maximum time to wait in milliseconds. Returns an error if no matching event arrives within this time."));

struct WaitForConnectionStateParam {
  std::string device_id;
  std::string state;
  std::optional<U64> timeout_ms;
};
TESSALY_RECORD(WaitForConnectionStateParam,
               field("device_id", &WaitForConnectionStateParam::device_id, desc::kSessionFilter),
               field("state", &WaitForConnectionStateParam::state,
                     "Target state to wait for, e.g. \"connected\", \"disconnected\", \"failed\""),
               field("timeout_ms", &WaitForConnectionStateParam::timeout_ms,
                     "Maximum time to wait in milliseconds (default: 30000)"));

struct WaitForClipboardChangeParam {
  std::string device_id;
  std::optional<U64> timeout_ms;
};
TESSALY_RECORD(WaitForClipboardChangeParam,
               field("device_id", &WaitForClipboardChangeParam::device_id, desc::kSessionFilter),
               field("timeout_ms", &WaitForClipboardChangeParam::timeout_ms,
                     "Maximum time to wait in milliseconds (default: 10000)"));

struct GetRecentEventsParam {
  std::optional<std::string> event_type;
  std::optional<Usize> limit;
};
TESSALY_RECORD(GetRecentEventsParam,
               field("event_type", &GetRecentEventsParam::event_type,
                     "Filter by event type. If empty, returns all event types."),
               field("limit", &GetRecentEventsParam::limit,
                     "Maximum number of events to return (default: 20, max: 100)"));

// ---- screenshot, keyboard and clipboard records ----

struct ScreenshotParam {
  std::string device_id;
  std::optional<std::int32_t> max_width;
  std::optional<std::string> format;
  std::optional<std::int32_t> quality;
};
TESSALY_RECORD(
    ScreenshotParam, field("device_id", &ScreenshotParam::device_id, desc::kSessionIdLong),
    field(
        "max_width", &ScreenshotParam::max_width,
        "Maximum width of the screenshot in pixels. Image will be scaled down proportionally if wider than this value. Use this to reduce data transfer size."),
    field("format", &ScreenshotParam::format, "Image format: \"jpeg\" (default) or \"png\""),
    field("quality", &ScreenshotParam::quality, "JPEG quality 1-100 (default: 80)"));

struct KeyboardTypeParam {
  std::string device_id;
  std::string text;
};
TESSALY_RECORD(KeyboardTypeParam, field("device_id", &KeyboardTypeParam::device_id, desc::kSessionIdLong),
               field("text", &KeyboardTypeParam::text, "Text to type"));

struct KeyboardHotkeyParam {
  std::string device_id;
  std::vector<std::string> keys;
};
TESSALY_RECORD(KeyboardHotkeyParam, field("device_id", &KeyboardHotkeyParam::device_id, desc::kSessionIdLong),
               field("keys", &KeyboardHotkeyParam::keys,
                     "Key names to press together, e.g. [\"ctrl\",\"c\"], [\"win\",\"r\"], [\"alt\",\"f4\"]"));

struct SetClipboardParam {
  std::string device_id;
  std::string text;
};
TESSALY_RECORD(SetClipboardParam, field("device_id", &SetClipboardParam::device_id, desc::kSessionIdLong),
               field("text", &SetClipboardParam::text, "Text to set in remote clipboard"));

struct KeyParam {
  std::string device_id;
  std::string key;
};
TESSALY_RECORD(KeyParam, field("device_id", &KeyParam::device_id, desc::kSessionIdLong),
               field("key", &KeyParam::key,
                     "Key name, e.g. \"shift\", \"ctrl\", \"a\", \"enter\". Same key names as keyboard_hotkey."));

// ---- mouse records ----

struct MouseClickParam {
  std::string device_id;
  double x = 0;
  double y = 0;
  std::optional<std::string> button;
};
TESSALY_RECORD(MouseClickParam, field("device_id", &MouseClickParam::device_id, desc::kSessionIdLong),
               field("x", &MouseClickParam::x, desc::kX), field("y", &MouseClickParam::y, desc::kY),
               field("button", &MouseClickParam::button,
                     "Mouse button: \"left\", \"right\", or \"middle\". Defaults to \"left\"."));

struct MousePositionParam {
  std::string device_id;
  double x = 0;
  double y = 0;
};
TESSALY_RECORD(MousePositionParam, field("device_id", &MousePositionParam::device_id, desc::kSessionIdLong),
               field("x", &MousePositionParam::x, desc::kX), field("y", &MousePositionParam::y, desc::kY));

struct MouseScrollParam {
  std::string device_id;
  double x = 0;
  double y = 0;
  std::optional<double> delta_x;
  std::optional<double> delta_y;
};
TESSALY_RECORD(MouseScrollParam, field("device_id", &MouseScrollParam::device_id, desc::kSessionIdLong),
               field("x", &MouseScrollParam::x, desc::kX), field("y", &MouseScrollParam::y, desc::kY),
               field("delta_x", &MouseScrollParam::delta_x, "Horizontal scroll delta"),
               field("delta_y", &MouseScrollParam::delta_y, "Vertical scroll delta (positive=up, negative=down)"));

struct MouseDragParam {
  std::string device_id;
  double start_x = 0;
  double start_y = 0;
  double end_x = 0;
  double end_y = 0;
  std::optional<std::string> button;
};
TESSALY_RECORD(MouseDragParam, field("device_id", &MouseDragParam::device_id, desc::kSessionIdLong),
               field("start_x", &MouseDragParam::start_x, "Start X coordinate"),
               field("start_y", &MouseDragParam::start_y, "Start Y coordinate"),
               field("end_x", &MouseDragParam::end_x, "End X coordinate"),
               field("end_y", &MouseDragParam::end_y, "End Y coordinate"),
               field("button", &MouseDragParam::button, desc::kButtonLeftDefault));

// ---- screen-reading and assertion records ----

struct GetScreenTextParam {
  std::string device_id;
};
TESSALY_RECORD(GetScreenTextParam, field("device_id", &GetScreenTextParam::device_id, desc::kSession));

struct GetUiStateParam {
  std::string device_id;
};
TESSALY_RECORD(GetUiStateParam, field("device_id", &GetUiStateParam::device_id, desc::kSession));

struct FindElementParam {
  std::string device_id;
  std::string text;
  std::optional<bool> exact;
  std::optional<bool> ignore_case;
};
TESSALY_RECORD(FindElementParam, field("device_id", &FindElementParam::device_id, desc::kSession),
               field("text", &FindElementParam::text,
                     "Text to search for on screen (supports partial match by default)"),
               field("exact", &FindElementParam::exact,
                     "If true, require exact text match. Default: false (partial match)"),
               field("ignore_case", &FindElementParam::ignore_case, desc::kIgnoreCase));

struct ClickTextParam {
  std::string device_id;
  std::string text;
  std::optional<bool> exact;
  std::optional<bool> ignore_case;
  std::optional<std::string> button;
};
TESSALY_RECORD(ClickTextParam, field("device_id", &ClickTextParam::device_id, desc::kSession),
               field("text", &ClickTextParam::text,
                     "Text to find and click. Clicks the center of the first matched text block."),
               field("exact", &ClickTextParam::exact, desc::kExact),
               field("ignore_case", &ClickTextParam::ignore_case, desc::kIgnoreCase),
               field("button", &ClickTextParam::button, desc::kButtonLeftDefault));

struct WaitForTextParam {
  std::string device_id;
  std::string text;
  std::optional<bool> exact;
  std::optional<bool> ignore_case;
  std::optional<std::int64_t> timeout_ms;
};
TESSALY_RECORD(WaitForTextParam, field("device_id", &WaitForTextParam::device_id, desc::kSession),
               field("text", &WaitForTextParam::text, "Text to wait for on screen (supports partial match by default)"),
               field("exact", &WaitForTextParam::exact, desc::kExact),
               field("ignore_case", &WaitForTextParam::ignore_case, desc::kIgnoreCase),
               field("timeout_ms", &WaitForTextParam::timeout_ms,
                     "Maximum time to wait in milliseconds (default: 5000)"));

struct AssertTextPresentParam {
  std::string device_id;
  std::string text;
  std::optional<bool> exact;
  std::optional<bool> ignore_case;
};
TESSALY_RECORD(AssertTextPresentParam, field("device_id", &AssertTextPresentParam::device_id, desc::kSession),
               field("text", &AssertTextPresentParam::text,
                     "Text to assert is present on screen (supports partial match by default)"),
               field("exact", &AssertTextPresentParam::exact, desc::kExact),
               field("ignore_case", &AssertTextPresentParam::ignore_case, desc::kIgnoreCase));

struct ScreenDiffParam {
  std::string device_id;
  std::optional<std::string> from_hash;
};
TESSALY_RECORD(
    ScreenDiffParam, field("device_id", &ScreenDiffParam::device_id, desc::kSession),
    field(
        "from_hash", &ScreenDiffParam::from_hash,
        "Frame hash from a previous get_ui_state or screen_diff_summary call.\nLeave empty to compare against an empty baseline (shows all current text as \"added\")."));

struct AssertScreenStateParam {
  std::string device_id;
  std::vector<VerificationCondition> expectations;
};
TESSALY_RECORD(AssertScreenStateParam, field("device_id", &AssertScreenStateParam::device_id, desc::kSession),
               field("expectations", &AssertScreenStateParam::expectations,
                     "List of conditions to assert simultaneously (no polling)"));

// ---- verification and retry records ----

struct VerifyActionResultParam {
  std::string device_id;
  std::vector<VerificationCondition> expectations;
  std::optional<std::int32_t> timeout_ms;
};
TESSALY_RECORD(VerifyActionResultParam, field("device_id", &VerifyActionResultParam::device_id, desc::kSession),
               field("expectations", &VerifyActionResultParam::expectations, "List of conditions that must all pass"),
               field("timeout_ms", &VerifyActionResultParam::timeout_ms,
                     "Maximum time to poll in milliseconds (default: 3000)"));

struct RetryWithAlternativeParam {
  std::string device_id;
  std::vector<RetryAttempt> attempts;
  std::optional<std::vector<VerificationCondition>> success_conditions;
  std::optional<std::int32_t> timeout_ms;
};
TESSALY_RECORD(
    RetryWithAlternativeParam, field("device_id", &RetryWithAlternativeParam::device_id, desc::kSession),
    field("attempts", &RetryWithAlternativeParam::attempts,
          "Ordered list of attempts to try. The first one that passes success_conditions wins."),
    field(
        "success_conditions", &RetryWithAlternativeParam::success_conditions,
        "Conditions checked after each attempt (same format as verify_action_result).\nIf omitted, the first attempt that doesn't return an error is considered successful."),
    field("timeout_ms", &RetryWithAlternativeParam::timeout_ms,
          "Time to poll per attempt in milliseconds (default: 2000)"));

// ---- skill and trust tool records ----

struct SkillExecParam {
  std::string device_id;
  std::string tool;
  std::optional<json> args;
};
TESSALY_RECORD(SkillExecParam, field("device_id", &SkillExecParam::device_id, desc::kSessionOnHost),
               field("tool", &SkillExecParam::tool,
                     "Tool name to invoke on the remote skill host (e.g. \"run_command\", \"list_processes\")"),
               field_with_reader("args", &SkillExecParam::args, "Arguments to pass to the tool as a JSON object",
                                 &read_skill_exec_args, true));

struct SkillListToolsParam {
  std::string device_id;
};
TESSALY_RECORD(SkillListToolsParam, field("device_id", &SkillListToolsParam::device_id, desc::kSessionOnHost));

struct AssessRiskParam {
  std::string tool_name;
  std::optional<json> arguments;
};
TESSALY_RECORD(AssessRiskParam, field("tool_name", &AssessRiskParam::tool_name, "Tool name to assess"),
               field("arguments", &AssessRiskParam::arguments, "Arguments that would be passed to the tool"));

struct EmergencyStopParam {
  std::string reason;
};
TESSALY_RECORD(EmergencyStopParam,
               field("reason", &EmergencyStopParam::reason, "Reason for activating emergency stop"));

struct SetTrustPolicyParam {
  std::optional<bool> confirm_medium;
  std::optional<bool> block_critical;
  std::optional<std::vector<std::string>> auto_approve_tools;
  std::optional<std::vector<std::string>> blocked_tools;
};
TESSALY_RECORD(SetTrustPolicyParam,
               field("confirm_medium", &SetTrustPolicyParam::confirm_medium,
                     "Whether medium-risk operations require confirmation"),
               field("block_critical", &SetTrustPolicyParam::block_critical,
                     "Whether critical-risk operations are blocked entirely"),
               field("auto_approve_tools", &SetTrustPolicyParam::auto_approve_tools,
                     "Tools that are always safe to execute without confirmation"),
               field("blocked_tools", &SetTrustPolicyParam::blocked_tools, "Tools that are completely blocked"));

struct AuditLogParam {
  std::optional<std::string> device_id;
  std::optional<std::int64_t> limit;
};
TESSALY_RECORD(AuditLogParam, field("device_id", &AuditLogParam::device_id, "Filter by device/session id (optional)"),
               field("limit", &AuditLogParam::limit, "Maximum number of entries (default: 50)"));

struct ConfirmationResponseParam {
  std::string confirmation_id;
  bool approved = false;
  std::optional<std::string> reason;
};
TESSALY_RECORD(ConfirmationResponseParam,
               field("confirmation_id", &ConfirmationResponseParam::confirmation_id, "Confirmation request ID"),
               field("approved", &ConfirmationResponseParam::approved, "Whether the operation is approved"),
               field("reason", &ConfirmationResponseParam::reason, "Reason for the decision"));

// ---- device-memory and workflow tool records ----

struct DeviceProfileParam {
  std::string device_id;
};
TESSALY_RECORD(DeviceProfileParam, field("device_id", &DeviceProfileParam::device_id, "Device ID to get profile for"));

struct UpdateProfileParam {
  std::string device_id;
  std::string field;
  std::string value;
};
TESSALY_RECORD(UpdateProfileParam, records::field("device_id", &UpdateProfileParam::device_id, "Device ID"),
               records::field("field", &UpdateProfileParam::field,
                              "Field to update (os_name, os_version, hostname, resolution, notes, known_apps)"),
               records::field("value", &UpdateProfileParam::value, "New value for the field"));

struct SearchHistoryParam {
  std::string device_id;
  std::optional<std::string> tool_name;
  std::optional<std::string> keyword;
  std::optional<bool> success_only;
  std::optional<std::int64_t> limit;
};
TESSALY_RECORD(SearchHistoryParam,
               field("device_id", &SearchHistoryParam::device_id, "Device ID to search history for"),
               field("tool_name", &SearchHistoryParam::tool_name, "Filter by tool name (optional)"),
               field("keyword", &SearchHistoryParam::keyword, "Search keyword in results/arguments (optional)"),
               field("success_only", &SearchHistoryParam::success_only, "Only show successful operations"),
               field("limit", &SearchHistoryParam::limit, "Maximum number of results (default: 50)"));

struct FailureMemoryParam {
  std::string device_id;
  std::optional<std::string> tool_name;
};
TESSALY_RECORD(FailureMemoryParam, field("device_id", &FailureMemoryParam::device_id, "Device ID"),
               field("tool_name", &FailureMemoryParam::tool_name, "Filter by tool name (optional)"));

struct DeviceSummaryParam {
  std::string device_id;
};
TESSALY_RECORD(DeviceSummaryParam, field("device_id", &DeviceSummaryParam::device_id, "Device ID"));

struct StartRecordingParam {
  std::string name;
  std::string device_id;
};
TESSALY_RECORD(
    StartRecordingParam, field("name", &StartRecordingParam::name, "Name for the workflow"),
    field(
        "device_id", &StartRecordingParam::device_id,
        "Remote session to record (`deviceId` from list_connections); must match other tools you call while recording."));

struct StopRecordingParam {
  std::string device_id;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> tags;
};
TESSALY_RECORD(StopRecordingParam,
               field("device_id", &StopRecordingParam::device_id, "Same `device_id` passed to start_recording"),
               field("description", &StopRecordingParam::description, "Description of what the workflow does"),
               field("tags", &StopRecordingParam::tags, "Tags for categorization"));

struct WorkflowIdParam {
  std::string workflow_id;
};
TESSALY_RECORD(WorkflowIdParam, field("workflow_id", &WorkflowIdParam::workflow_id, "Workflow ID"));

struct ReplayWorkflowParam {
  std::string workflow_id;
  std::string device_id;
  std::optional<JsonMap> overrides;
};
TESSALY_RECORD(ReplayWorkflowParam, field("workflow_id", &ReplayWorkflowParam::workflow_id, "Workflow ID to replay"),
               field("device_id", &ReplayWorkflowParam::device_id,
                     "Active remote session to run steps on (`deviceId` from list_connections)"),
               field("overrides", &ReplayWorkflowParam::overrides,
                     "Override specific argument values (key-value map)"));

// ---- prompt argument records ----

struct MultiDeviceTaskArgs {
  std::string task_description;
};
TESSALY_RECORD(MultiDeviceTaskArgs,
               field("task_description", &MultiDeviceTaskArgs::task_description, desc::kTaskDescription));

struct DocumentProcedureArgs {
  std::string procedure_name;
  std::string device_id;
};
TESSALY_RECORD(
    DocumentProcedureArgs,
    field(
        "procedure_name", &DocumentProcedureArgs::procedure_name,
        "Description of the procedure to document, e.g. \"how to deploy the application\", \"how to configure the firewall\""),
    field("device_id", &DocumentProcedureArgs::device_id, desc::kSession));

struct FindAndClickArgs {
  std::string element_description;
  std::string device_id;
};
TESSALY_RECORD(FindAndClickArgs,
               field("element_description", &FindAndClickArgs::element_description,
                     "Description of the UI element to find, e.g. \"the Save button\", \"the search input field\""),
               field("device_id", &FindAndClickArgs::device_id, desc::kSession));

struct RunCommandArgs {
  std::string command;
  std::string device_id;
};
TESSALY_RECORD(RunCommandArgs,
               field("command", &RunCommandArgs::command, "The command to run, e.g. \"dir C:\\\\\", \"ipconfig /all\""),
               field("device_id", &RunCommandArgs::device_id, desc::kSession));

struct DeviceIdArg {
  std::string device_id;
};
TESSALY_RECORD(DeviceIdArg, field("device_id", &DeviceIdArg::device_id, desc::kSessionIdArg));

struct DiagnoseIssueArgs {
  std::string issue_description;
  std::string device_id;
};
TESSALY_RECORD(
    DiagnoseIssueArgs,
    field(
        "issue_description", &DiagnoseIssueArgs::issue_description,
        "Description of the problem to diagnose, e.g. \"computer is very slow\", \"internet not working\", \"application crashes\""),
    field("device_id", &DiagnoseIssueArgs::device_id, desc::kSession));

#undef TESSALY_RECORD

// The condition array sent to the API: [{"type": ..., "value": ...}, ...] in list order.
json conditions_to_json(const std::vector<VerificationCondition>& conditions);

}  // namespace tessaly::mcp::records
