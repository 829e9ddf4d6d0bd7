// The tool table (60 tools with their descriptions, input schemas and call routes) and the
// resources. A route decodes the call's arguments into the tool's record, then runs the call
// chain (tools/chain.h) around the tool's handler.
#include "tools/tool_table.h"

#include "tools/chain.h"
#include "tools/event_tools.h"
#include "tools/handlers.h"
#include "records/params.h"
#include "api/ws_client.h"
#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"

namespace tessaly::mcp {

namespace asio = boost::asio;
using namespace records;

namespace {

using tools::Acts;
using tools::CallFacts;
using tools::Form;
using tools::SkillCall;

template <class R>
using RecordHandler = asio::awaitable<ToolReply> (*)(const ToolContext&, const R&);
using PlainHandler = asio::awaitable<ToolReply> (*)(const ToolContext&);

// How the chain treats a tool: whether it acts on a remote machine (refused during the emergency
// stop) and how its refusals are written.
struct Spec {
  Acts acts = Acts::Locally;
  Form form = Form::Text;
};
constexpr Spec kReads{};
constexpr Spec kActs{Acts::OnRemote, Form::Text};
constexpr Spec kJson{Acts::Locally, Form::Json};
constexpr Spec kActsJson{Acts::OnRemote, Form::Json};
// Letting go of a key acts on the remote machine but is never refused: a stop must not leave a
// key held.
constexpr Spec kLetsGo{Acts::Locally, Form::Text};

// The device a record names, if any: the allowed-device list applies to every such call.
template <class R>
std::optional<std::string> device_of(const R& record) {
  if constexpr (requires {
                  { record.device_id } -> std::convertible_to<std::string>;
                }) {
    return record.device_id;
  } else if constexpr (requires { record.device_id.has_value(); }) {
    return record.device_id;
  } else {
    return std::nullopt;
  }
}

// Calls that pass the trust gate: skill calls.
template <class R>
std::optional<SkillCall> skill_call_of(const R&) {
  return std::nullopt;
}
std::optional<SkillCall> skill_call_of(const SkillExecParam& p) {
  return SkillCall{p.device_id, p.tool, p.args.value_or(json::object())};
}

// Plain functions, so that no coroutine body builds these aggregates (g++ 12 destroys such
// temporaries twice there).
RpcError decode_error(const std::string& why) {
  return RpcError{-32602, "failed to deserialize parameters: " + why, nullptr};
}
RpcError unknown_resource(const std::string& uri) { return RpcError{-32602, "Unknown resource URI: " + uri, nullptr}; }
RpcError resource_failed(const std::string& why) { return RpcError{-32603, why, nullptr}; }
CallFacts facts_of(const std::string& name, Spec spec, std::optional<std::string> device,
                   std::optional<SkillCall> skill) {
  CallFacts facts;
  facts.tool = name;
  facts.acts = spec.acts;
  facts.form = spec.form;
  facts.device = std::move(device);
  facts.skill = std::move(skill);
  return facts;
}

// The event tools answer a text of their own.
template <class R, asio::awaitable<std::string> (*F)(const ToolContext&, const R&)>
asio::awaitable<ToolReply> text_tool(const ToolContext& context, const R& record) {
  co_return ToolReply::of(co_await F(context, record));
}
asio::awaitable<ToolReply> list_event_types(const ToolContext& context) {
  co_return ToolReply::of(co_await events::list_event_types(context));
}

// arguments: read where they lie, in the request that the call's dispatch holds until it ends.
template <class R>
asio::awaitable<ToolOutcome> run_record_tool(std::string name, RecordHandler<R> handler, Spec spec, ToolContext context,
                                             const json& arguments) {
  static const json kNoArguments = json::object();
  auto record = decode<R>(arguments.is_null() ? kNoArguments : arguments);
  if (!record) co_return decode_error(record.error());
  const R& r = record.value();
  CallFacts facts = facts_of(name, spec, device_of(r), skill_call_of(r));
  // The acting tools that answer text are the input tools (and connect_device): the gate judges
  // them on their own name.
  if (spec.acts == Acts::OnRemote && spec.form == Form::Text) facts.input = arguments;
  co_return co_await tools::run_chain(context, facts, [&]() { return handler(context, r); });
}

asio::awaitable<ToolOutcome> run_plain_tool(std::string name, PlainHandler handler, Spec spec, ToolContext context) {
  CallFacts facts = facts_of(name, spec, std::nullopt, std::nullopt);
  // An acting tool without parameters (disconnect_all) passes the gate too.
  if (spec.acts == Acts::OnRemote && spec.form == Form::Text) facts.input = json::object();
  co_return co_await tools::run_chain(context, facts, [&]() { return handler(context); });
}

template <class R>
ToolEntry record_tool(std::string name, std::string description, RecordHandler<R> handler, Spec spec = kReads) {
  ToolRoute route = [name, handler, spec](const ToolContext& context, const json& arguments) {
    return run_record_tool<R>(name, handler, spec, context, arguments);
  };
  return ToolEntry{std::move(name), std::move(description), schema_of<R>(), std::move(route)};
}

ToolEntry plain_tool(std::string name, std::string description, PlainHandler handler, Spec spec = kReads) {
  ToolRoute route = [name, handler, spec](const ToolContext& context, const json&) {
    return run_plain_tool(name, handler, spec, context);
  };
  return ToolEntry{std::move(name), std::move(description), json{{"type", "object"}, {"properties", json::object()}},
                   std::move(route)};
}

std::vector<ToolEntry> build_tools() {
  return {
      plain_tool(
          "get_host_info",
          "Get the LOCAL computer's device ID, access code, and signaling state. Use the returned deviceId and accessCode with connect_device to control this machine remotely. No device_id parameter.",
          &tools::get_host_info),
      plain_tool("get_host_clients", "List clients currently connected to this host machine.",
                 &tools::get_host_clients),
      plain_tool("get_status", "Get overall status including host process, client process, and signaling server state.",
                 &tools::get_status),
      plain_tool("get_signaling_status", "Get signaling server connection status for both host and client.",
                 &tools::get_signaling_status),
      plain_tool("refresh_access_code", "Refresh the local host access code.", &tools::refresh_access_code),
      plain_tool(
          "list_connections",
          "List active remote desktop sessions. Each entry includes deviceId (use this as device_id on other tools) and state. Call this first whenever you need a session id.",
          &tools::list_connections),
      record_tool<DeviceIdParam>("get_connection_info", "Get detailed info for a specific remote connection.",
                                 &tools::get_connection_info),
      record_tool<ConnectDeviceParam>(
          "connect_device",
          "Connect to a remote host by 9-digit device id and access code. Response includes the session deviceId to use on other tools. Opens a viewer window by default (set show_window=false for silent automation). For this machine, use get_host_info first, then pass its deviceId and accessCode here.",
          &tools::connect_device, kActs),
      record_tool<DeviceIdParam>("disconnect_device", "Disconnect from a remote device.", &tools::disconnect_device),
      plain_tool("disconnect_all", "Disconnect all remote connections.", &tools::disconnect_all, kActs),
      record_tool<ScreenshotParam>(
          "screenshot",
          "Screenshot the remote desktop. Returns base64 image data plus width/height. Requires device_id from list_connections. Use max_width to shrink the image. Prefer get_screen_text or get_ui_state for text-only work (fewer tokens).",
          &tools::screenshot),
      record_tool<MouseClickParam>("mouse_click", "Click at coordinates on the remote desktop.", &tools::mouse_click,
                                   kActs),
      record_tool<MousePositionParam>("mouse_double_click", "Double-click at coordinates on the remote desktop.",
                                      &tools::mouse_double_click, kActs),
      record_tool<MousePositionParam>("mouse_move", "Move the mouse cursor to coordinates on the remote desktop.",
                                      &tools::mouse_move, kActs),
      record_tool<MouseScrollParam>("mouse_scroll", "Scroll the mouse wheel on the remote desktop.",
                                    &tools::mouse_scroll, kActs),
      record_tool<KeyboardTypeParam>(
          "keyboard_type", "Type text on the remote desktop. Uses clipboard paste for reliable unicode input.",
          &tools::keyboard_type, kActs),
      record_tool<KeyboardHotkeyParam>(
          "keyboard_hotkey",
          "Send a keyboard shortcut (hotkey) on the remote desktop. Keys are pressed in order and released in reverse. Examples: [\"ctrl\",\"c\"], [\"ctrl\",\"shift\",\"esc\"], [\"win\",\"r\"], [\"alt\",\"f4\"]",
          &tools::keyboard_hotkey, kActs),
      record_tool<DeviceIdParam>(
          "get_clipboard",
          "Get the last known clipboard content from the remote desktop. Clipboard is synced automatically when something is copied on the remote machine.",
          &tools::get_clipboard),
      record_tool<SetClipboardParam>("set_clipboard", "Set remote clipboard content.", &tools::set_clipboard, kActs),
      record_tool<MouseDragParam>(
          "mouse_drag",
          "Drag the mouse from one position to another on the remote desktop. Useful for drag-and-drop, text selection, resizing windows, and moving objects.",
          &tools::mouse_drag, kActs),
      record_tool<KeyParam>(
          "key_press",
          "Press and hold a key on the remote desktop. The key stays pressed until explicitly released with key_release. Useful for modifier keys (shift, ctrl, alt) while performing mouse operations like Ctrl+click for multi-select.",
          &tools::key_press, kActs),
      record_tool<KeyParam>(
          "key_release",
          "Release a previously pressed key on the remote desktop. Must be paired with a prior key_press call. Never refused, also not during an emergency stop.",
          &tools::key_release, kLetsGo),
      record_tool<DeviceIdParam>("get_screen_size", "Get the remote screen resolution.", &tools::get_screen_size),
      record_tool<WaitForEventParam>(
          "wait_for_event",
          "Wait for a specific event from the remote desktop. Instead of polling with repeated screenshots, use this to efficiently wait for state changes like connection established, clipboard updated, video layout changed, etc. Returns the matching event data or an error on timeout. Call list_event_types to see all available event types.",
          &text_tool<WaitForEventParam, &events::wait_for_event>),
      record_tool<WaitForConnectionStateParam>(
          "wait_for_connection_state",
          "Wait for a remote connection to reach a specific state. Use this after connect_device to wait until the connection is fully established, instead of polling with screenshots. Returns the event data when the target state is reached, or an error on timeout.",
          &text_tool<WaitForConnectionStateParam, &events::wait_for_connection_state>),
      record_tool<WaitForClipboardChangeParam>(
          "wait_for_clipboard_change",
          "Wait for the remote clipboard content to change. Use this after copying text on the remote desktop (e.g. via Ctrl+C) to get the clipboard content without polling. Returns the clipboard change event with the new content.",
          &text_tool<WaitForClipboardChangeParam, &events::wait_for_clipboard_change>),
      record_tool<GetRecentEventsParam>(
          "get_recent_events",
          "Get recent events received from the remote desktop. Returns cached events in chronological order. Useful for checking what happened recently without waiting for new events. Each event has: event (type name), data (payload), timestamp (unix ms).",
          &text_tool<GetRecentEventsParam, &events::get_recent_events>),
      record_tool<GetScreenTextParam>(
          "get_screen_text",
          "Extract all text from the current remote desktop screen using OCR (PP-OCRv4). Returns a list of text blocks with their text content, bounding box (x/y/w/h in pixels), center coordinates, and confidence score. Supports both Chinese and English. Results are cached per frame — calling this multiple times on the same frame costs nothing. Use this instead of screenshot+vision for text-heavy tasks to reduce token cost and improve reliability.",
          &tools::get_screen_text),
      record_tool<WaitForScreenChangeParam>(
          "wait_for_screen_change", "Block until the remote desktop screen content visually changes, or until the timeout expires. Waits for the next screenChanged event of the device, which fires (at most 5×/s) when the frame hash differs from the previous broadcast. Returns that event (its data holds deviceId and the new frameHash); when no change comes before the timeout, the answer is an error saying so. Use this to wait for a UI reaction after an action (e.g. after pressing Enter in a terminal, wait for new output) without having to poll with repeated screenshots.",
          &text_tool<WaitForScreenChangeParam, &events::wait_for_screen_change>),
      record_tool<FindElementParam>(
          "find_element",
          "Find a UI element on the remote desktop by its visible text. Runs OCR on the current screen and returns all blocks that match the search text. Each match includes the bounding box and center coordinates. Use exact=true for precise matching (e.g. button labels); leave it false for partial search. Returns found=false if the text is not on screen.",
          &tools::find_element),
      record_tool<ClickTextParam>(
          "click_text",
          "Find text on the remote desktop and click it in one step. Equivalent to find_element + mouse_click at the text center. If multiple matches exist, clicks the first one. Returns success=true with the clicked text and coordinates, or found=false if not on screen. Prefer this over screenshot→find coordinates→click for text-based UI interactions.",
          &tools::click_text, kActs),
      record_tool<GetUiStateParam>(
          "get_ui_state",
          "Get a unified UI state snapshot: screen resolution, OCR text blocks, and active window title. Returns structured data instead of a raw image, reducing token cost. Use this as a lightweight alternative to screenshot when you need to understand what is on screen. Requires device_id from list_connections. The `ocr.blocks` array contains every recognised text block with its coordinates.",
          &tools::get_ui_state),
      record_tool<WaitForTextParam>(
          "wait_for_text",
          "Block until the specified text appears on the remote desktop screen, or until the timeout expires. Returns found=true with the matching text block coordinates when the text appears. Use this after performing an action to wait for the expected result (e.g. wait for 'Save successful' after saving a file). Prefer this over polling with screenshot in a loop.",
          &tools::wait_for_text),
      record_tool<AssertTextPresentParam>(
          "assert_text_present",
          "Assert that the specified text is currently visible on the remote desktop screen. Returns present=true with the matching text block if found, or present=false if not found. Use this to validate the current screen state before proceeding with the next step. Unlike wait_for_text, this returns immediately without polling.",
          &tools::assert_text_present),
      record_tool<VerifyActionResultParam>(
          "verify_action_result",
          "Verify that a set of conditions are met after performing an action. Polls OCR and window state until all conditions pass or the timeout elapses. Conditions can check for text presence/absence on screen or the active window title. Returns allPassed=true with per-condition details, or allPassed=false with a failure summary that the agent can use to decide the next action. Supported condition types: \"text_present\", \"text_absent\", \"text_present_exact\", \"window_title_contains\", \"window_title_equals\".",
          &tools::verify_action_result),
      record_tool<ScreenDiffParam>(
          "screen_diff_summary",
          "Compare the current screen's OCR state against a previous snapshot identified by from_hash. Returns a structured diff listing text blocks that appeared or disappeared between the two frames, plus a human-readable summary. Use get_ui_state to capture the baseline frame_hash before performing an action, then call screen_diff_summary afterwards to understand what changed.",
          &tools::screen_diff_summary),
      record_tool<AssertScreenStateParam>(
          "assert_screen_state",
          "Immediately assert that a set of conditions are all satisfied on the current screen without any polling. Returns allPassed=true/false with per-condition detail and a summary. Use this as a pre-condition check before a risky action (e.g. confirm a delete dialog is visible before clicking OK). For post-action verification with retries, use verify_action_result instead.",
          &tools::assert_screen_state),
      record_tool<RetryWithAlternativeParam>(
          "retry_with_alternative",
          "Try a list of alternative actions in order, returning the result of the first one that satisfies the success conditions. Use this when an action might fail (e.g. OCR misrecognises a button label) and you want to provide fallback strategies rather than failing the whole task. Each attempt specifies a Qt API method and its params. After each attempt, success_conditions are checked with verify_action_result. The tool stops and returns as soon as one attempt passes. If no attempt succeeds, returns a summary of all failures.",
          &tools::retry_with_alternative, kActsJson),
      plain_tool(
          "list_event_types",
          "List all supported event types that can be waited on with wait_for_event. Returns the event type names and their descriptions.",
          &list_event_types),
      record_tool<SkillExecParam>(
          "skill_exec",
          "Execute a tool on the remote skill host (e.g. run_command, list_processes). The skill host runs on the host machine and can call any skill tool. Use skill_list_tools first to discover available tools and their parameters. Risky calls wait (up to 60 seconds) for the person to approve them in the application; this session cannot approve them itself. Refused while the emergency stop is active.",
          &tools::skill_exec, kActsJson),
      record_tool<SkillListToolsParam>(
          "skill_list_tools",
          "List all tools available on the remote skill host. Returns the tool names, descriptions, and input schemas so you know how to call them with skill_exec.",
          &tools::skill_list_tools),
      record_tool<DeviceProfileParam>(
          "get_device_profile",
          "Get the stored profile for a remote device, including OS info, hardware specs, connection history, and notes. Returns null if no profile exists yet.",
          &tools::get_device_profile, kJson),
      record_tool<UpdateProfileParam>(
          "update_device_profile",
          "Update a specific field in a device's stored profile. Allowed fields: os_name, os_version, hostname, resolution, notes, known_apps.",
          &tools::update_device_profile, kJson),
      record_tool<SearchHistoryParam>(
          "search_operation_history",
          "Search the operation history for a device. Filter by tool name, keyword, or success status. Results are ordered by most recent first.",
          &tools::search_operation_history, kJson),
      record_tool<FailureMemoryParam>(
          "get_failure_memory",
          "Get recorded failure patterns for a device. Shows recurring errors, their frequency, and any recorded resolutions.",
          &tools::get_failure_memory, kJson),
      record_tool<DeviceSummaryParam>(
          "get_device_summary",
          "Get a comprehensive summary of a device: total operations, success rate, most-used tools, common failures, and session count.",
          &tools::get_device_summary, kJson),
      record_tool<StartRecordingParam>(
          "start_recording",
          "Start recording a workflow on one device. Until stop_recording is called, the input tools that succeed on that device (clicks, moves, scrolls, drags, typing, keys, hotkeys, set_clipboard, click_text) and every skill_exec call on it are captured as workflow steps; reading tools are not recorded.",
          &tools::start_recording, kJson),
      record_tool<StopRecordingParam>(
          "stop_recording", "Stop recording and save the workflow. Returns the saved workflow with all recorded steps.",
          &tools::stop_recording, kJson),
      plain_tool("list_workflows", "List all saved workflows with summary info (name, step count, tags, date).",
                 &tools::list_workflows, kJson),
      record_tool<WorkflowIdParam>("get_workflow",
                                   "Get the full details of a saved workflow, including all steps and their arguments.",
                                   &tools::get_workflow, kJson),
      record_tool<ReplayWorkflowParam>(
          "replay_workflow",
          "Replay a saved workflow on a connected device. Executes each step sequentially via the Tessaly WebSocket API. Supports argument overrides for parameterized steps.",
          &tools::replay_workflow, kActsJson),
      record_tool<WorkflowIdParam>("delete_workflow", "Delete a saved workflow.", &tools::delete_workflow, kJson),
      record_tool<AssessRiskParam>(
          "assess_risk",
          "Assess the risk level of a tool call before executing it. Returns risk level (safe/low/medium/high/critical), reasons, and recommendation (proceed/confirm/block).",
          &tools::assess_risk, kJson),
      record_tool<EmergencyStopParam>(
          "emergency_stop",
          "Activate the emergency stop for the whole system: this server, every other MCP server and API client of the application, and the application itself. Immediately ends all pending confirmations (rejected with \"emergency stop\"), releases every held key and mouse button, and refuses every tool that acts on a remote machine until the stop is lifted. Only the session that set it, or the person in the application, can lift it. Always answered at once, however many calls are running.",
          &tools::emergency_stop, kJson),
      plain_tool(
          "deactivate_emergency_stop",
          "Lift the emergency stop, allowing normal tool execution to resume. Works only for the session that set the stop; a stop set by another session, another client or the person in the application is lifted only by them (the answer is an error that says so).",
          &tools::deactivate_emergency_stop, kJson),
      plain_tool("get_emergency_status", "Get the current emergency stop status.", &tools::get_emergency_status, kJson),
      plain_tool(
          "get_trust_policy",
          "Get the current trust policy configuration, including auto-approved tools, blocked tools, and dangerous patterns.",
          &tools::get_trust_policy, kJson),
      record_tool<SetTrustPolicyParam>(
          "set_trust_policy",
          "Update the trust policy. Only provided fields are updated; others keep current values. A change that tightens the policy applies at once. A change that loosens it (auto-approving a tool, unblocking a tool, turning off block_critical or confirm_medium) waits for the person's approval in the application's dialog, which shows the current and the requested policy, and answers only after it: an error when the person rejects it or does not answer within 60 seconds.", &tools::set_trust_policy,
          kJson),
      record_tool<AuditLogParam>(
          "get_audit_log",
          "Audit log of tool executions with risk level and user decisions. Optional device_id filter limits rows to one session.",
          &tools::get_audit_log, kJson),
      record_tool<ConfirmationResponseParam>(
          "resolve_confirmation",
          "Reject a pending confirmation request of the trust layer (its confirmation_id is a random id the application shows). Approval belongs to the person: approved true is always refused with an error saying to approve it in the application, and a change of the trust policy is approved only in the application's dialog. Rejecting ends the waiting call with an error.",
          &tools::resolve_confirmation, kActsJson),
  };
}

// ---- resources ----

constexpr std::string_view kDevicePrefix = "tessaly://device/";
constexpr std::chrono::seconds kResourceTimeout{30};

json resource_entry(std::string uri, std::string name, std::string description) {
  return json{{"uri", std::move(uri)},
              {"name", std::move(name)},
              {"description", std::move(description)},
              {"mimeType", "application/json"}};
}

json fixed_resources() {
  return json::array({
      resource_entry("tessaly://host", "Host Info",
                     "Local device ID, access code, signaling state and connected client count"),
      resource_entry("tessaly://status", "System Status",
                     "Overall status of host process, client process and signaling server"),
  });
}

}  // namespace

const std::vector<ToolEntry>& tool_table() {
  static const std::vector<ToolEntry> table = build_tools();
  return table;
}

asio::awaitable<json> resource_list(ToolContext context) {
  json resources = fixed_resources();
  auto reply = co_await context.request("listConnections", json::object(), kResourceTimeout);
  if (reply && reply.value().is_object()) {
    const auto connections = reply.value().find("connections");
    if (connections != reply.value().end() && connections->is_array()) {
      for (const auto& c : *connections) {
        const auto id = c.is_object() && c.contains("deviceId") && c["deviceId"].is_string()
                            ? c["deviceId"].get<std::string>()
                            : std::string("unknown");
        resources.push_back(resource_entry(std::string(kDevicePrefix) + id, "Remote session " + id,
                                           "Connection info for remote session " + id));
      }
    }
  }
  co_return json{{"resources", std::move(resources)}};
}

json resource_template_list() {
  return json{
      {"resourceTemplates",
       json::array({json{{"uriTemplate", "tessaly://device/{deviceId}"},
                         {"name", "Remote session info"},
                         {"description", "Detailed info for a remote session by deviceId (from list_connections)"},
                         {"mimeType", "application/json"}}})}};
}

asio::awaitable<std::variant<json, RpcError>> read_resource(ToolContext context, std::string uri) {
  std::string method;
  json params = json::object();
  if (uri == "tessaly://host") {
    method = "getHostInfo";
  } else if (uri == "tessaly://status") {
    method = "getStatus";
  } else if (uri.starts_with(kDevicePrefix)) {
    method = "getConnectionInfo";
    params["deviceId"] = uri.substr(kDevicePrefix.size());
  } else {
    co_return unknown_resource(uri);
  }
  auto reply = co_await context.request(method, std::move(params), kResourceTimeout);
  if (!reply) co_return resource_failed(reply.error());
  co_return json{{"contents", json::array({json{{"uri", uri},
                                                {"mimeType", "application/json"},
                                                {"text", common::json_text(reply.value(), 2)}}})}};
}

}  // namespace tessaly::mcp
