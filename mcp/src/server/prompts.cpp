// The nine prompts: a general operating guide and eight task guides into which the client's
// arguments are inserted unchanged. Argument lists come from the records' schemas.
#include "records/params.h"
#include "tools/tool_table.h"

#include <map>

namespace tessaly::mcp {

using records::decode;
using records::schema_of;

namespace {

// ---- message texts ----

constexpr const char* k_operate_remote_desktop =
    "You are controlling a remote desktop through Tessaly MCP tools. Follow this workflow:\n"
    "\n"
    "## Core Loop: Screenshot → Analyze → Act → Verify\n"
    "\n"
    "1. **Screenshot**: Call `screenshot` to see the current screen state. Use `max_width: 1280` to reduce transfer size while keeping enough detail.\n"
    "2. **Analyze**: Study the screenshot to understand what's on screen. Identify UI elements, their positions, and the current state.\n"
    "3. **Act**: Perform ONE action (click, type, hotkey, etc.) based on your analysis.\n"
    "4. **Verify**: Take another screenshot to confirm the action succeeded. If it didn't, retry or try an alternative approach.\n"
    "\n"
    "## Coordinate System\n"
    "\n"
    "- Call `get_screen_size` to get the remote desktop resolution (e.g. 1920x1080).\n"
    "- Screenshot coordinates map directly to screen coordinates when using full resolution.\n"
    "- If you used `max_width` in screenshot, scale coordinates proportionally: `actual_x = screenshot_x * (screen_width / image_width)`.\n"
    "\n"
    "## Best Practices\n"
    "\n"
    "- **Wait after actions**: UI animations and loading take time. After clicking or typing, wait briefly before taking the next screenshot.\n"
    "- **One action at a time**: Don't chain multiple actions without verifying each one.\n"
    "- **Use keyboard shortcuts**: They are more reliable than clicking menus. E.g. Ctrl+S to save, Ctrl+C to copy, Win+R to open Run dialog.\n"
    "- **Type via keyboard_type**: It uses clipboard paste internally for reliable unicode support.\n"
    "- **Error recovery**: If an action fails, take a screenshot to understand the current state, then try an alternative approach.\n"
    "- **Modifier+click**: Use `key_press` to hold a modifier (e.g. \"ctrl\"), then `mouse_click`, then `key_release` the modifier. This enables Ctrl+click for multi-select.\n"
    "- **Drag operations**: Use `mouse_drag` for selecting text, moving files, resizing windows, or drag-and-drop.\n"
    "\n"
    "## Available Tools Summary\n"
    "\n"
    "| Category | Tools |\n"
    "|----------|-------|\n"
    "| Connection | connect_device, disconnect_device, list_connections |\n"
    "| Vision | screenshot, get_screen_size |\n"
    "| Mouse | mouse_click, mouse_double_click, mouse_move, mouse_scroll, mouse_drag |\n"
    "| Keyboard | keyboard_type, keyboard_hotkey, key_press, key_release |\n"
    "| Clipboard | get_clipboard, set_clipboard |\n"
    "| System | get_host_info, get_status |";

constexpr const char* k_find_and_click =
    "Find and click the following element on the remote desktop: \"<element_description>\"\n"
    "Device / session id: <device_id>\n"
    "\n"
    "Follow these steps:\n"
    "\n"
    "1. Call `screenshot` with device_id=\"<device_id>\" and max_width=1280 to see the current screen.\n"
    "2. Analyze the screenshot to locate \"<element_description>\".\n"
    "- Look for text labels, icons, or visual cues that match the description.\n"
    "- If the element is not visible, you may need to scroll or navigate to find it.\n"
    "3. Call `get_screen_size` to get the actual screen resolution.\n"
    "4. Calculate the actual coordinates: if the screenshot is smaller than the screen, scale up proportionally.\n"
    "- `actual_x = screenshot_x * (screen_width / image_width)`\n"
    "- `actual_y = screenshot_y * (screen_height / image_height)`\n"
    "5. Click at the calculated coordinates using `mouse_click`.\n"
    "6. Take another screenshot to verify the click worked (e.g. a menu opened, a button was pressed, a page navigated).\n"
    "7. If the click didn't hit the right target, adjust coordinates and retry.\n"
    "\n"
    "Tips:\n"
    "- Click the CENTER of the element, not the edge.\n"
    "- For small elements (checkboxes, radio buttons), be extra precise with coordinates.\n"
    "- If the element is in a scrollable area and not visible, use mouse_scroll first.";

constexpr const char* k_run_command =
    "Run the following command on the remote desktop: `<command>`\n"
    "Device / session id: <device_id>\n"
    "\n"
    "Follow these steps:\n"
    "\n"
    "1. Take a screenshot to see the current screen state.\n"
    "2. Open a terminal / command prompt:\n"
    "- **Windows**: Use `keyboard_hotkey` with keys [\"win\", \"r\"], wait, then `keyboard_type` \"cmd\" and press Enter. Or use [\"win\", \"x\"] then \"i\" for PowerShell.\n"
    "- **macOS**: Use Spotlight with [\"meta\", \"space\"], type \"Terminal\", press Enter.\n"
    "- **Linux**: Try [\"ctrl\", \"alt\", \"t\"] to open terminal.\n"
    "- If a terminal is already open, skip this step.\n"
    "3. Take a screenshot to verify the terminal is open and ready for input.\n"
    "4. Type the command using `keyboard_type` with text=\"<command>\".\n"
    "5. Press Enter using `keyboard_hotkey` with keys [\"enter\"].\n"
    "6. Wait briefly for the command to execute.\n"
    "7. Take a screenshot to capture the output.\n"
    "8. If the output is long, you may need to scroll up to see all of it.\n"
    "\n"
    "Tips:\n"
    "- For long-running commands, take multiple screenshots to monitor progress.\n"
    "- If the command requires elevated privileges, you may need to run as administrator.\n"
    "- Use `get_clipboard` after selecting output text (Ctrl+A in terminal, then Ctrl+C) to get the text content.";

constexpr const char* k_server_health_check =
    "Perform a comprehensive health check on the remote server.\n"
    "Device / session id: <device_id>\n"
    "\n"
    "## Procedure\n"
    "\n"
    "1. **Take a screenshot** to observe the current desktop state.\n"
    "2. **Open a terminal** (Win+R → cmd / PowerShell, or Ctrl+Alt+T on Linux).\n"
    "3. **Detect OS type** from the screenshot (Windows / Linux / macOS).\n"
    "4. **Run the following checks** (adapt commands to the detected OS):\n"
    "\n"
    "### Windows\n"
    "```\n"
    "systeminfo | findstr /C:\"OS\" /C:\"Memory\"\n"
    "wmic cpu get loadpercentage\n"
    "wmic logicaldisk get size,freespace,caption\n"
    "tasklist /FI \"STATUS eq running\" | sort /R /+65\n"
    "net start\n"
    "Get-EventLog -LogName System -Newest 20 -EntryType Error\n"
    "```\n"
    "\n"
    "### Linux\n"
    "```\n"
    "uname -a\n"
    "uptime\n"
    "free -h\n"
    "df -h\n"
    "top -bn1 | head -20\n"
    "systemctl --failed\n"
    "journalctl -p err --since \"1 hour ago\" --no-pager | tail -30\n"
    "```\n"
    "\n"
    "5. **For each command**: type it with `keyboard_type`, press Enter, wait, then screenshot the output.\n"
    "6. **Copy important output** using Ctrl+A, Ctrl+C in the terminal, then `get_clipboard` to capture text.\n"
    "7. **Compile a summary report** with:\n"
    "- OS version and uptime\n"
    "- CPU load (normal / warning / critical)\n"
    "- Memory usage (used / total / percentage)\n"
    "- Disk usage per partition (flag any above 80%)\n"
    "- Top 5 processes by resource usage\n"
    "- Failed services (if any)\n"
    "- Recent error log entries\n"
    "- Overall health verdict: HEALTHY / WARNING / CRITICAL\n"
    "\n"
    "## Tips\n"
    "- Run one command at a time and verify output before proceeding.\n"
    "- If a command fails, try an alternative (e.g. `Get-Process` instead of `tasklist`).\n"
    "- For long output, scroll up or use `| more` / `| head` to paginate.";

constexpr const char* k_batch_operation =
    "Perform the following batch operation across multiple remote devices: \"<task_description>\"\n"
    "\n"
    "## Workflow\n"
    "\n"
    "1. **Discover devices**: Call `get_host_info` to get the local device info. If you have a list of device IDs and access codes, proceed to step 2.\n"
    "2. **Plan the operation**: Break down \"<task_description>\" into specific steps for each device.\n"
    "3. **Connect to each device** sequentially using `connect_device`. Use `show_window=false` for efficiency during batch jobs.\n"
    "4. **For each device**:\n"
    "a. Take a screenshot to verify the connection.\n"
    "b. Execute the required steps (commands, clicks, etc.).\n"
    "c. Take a screenshot to verify success.\n"
    "d. Record the result (success / failure / warnings).\n"
    "e. Disconnect with `disconnect_device` when done.\n"
    "5. **Compile a batch report**:\n"
    "- Device ID → Result (success/failure)\n"
    "- Any errors or warnings per device\n"
    "- Summary: X/Y devices completed successfully\n"
    "\n"
    "## Best Practices\n"
    "- Process devices one at a time to avoid confusion.\n"
    "- If a device fails, log the error and continue with the next device.\n"
    "- Use `show_window=false` for background automation — no GUI windows will open.\n"
    "- For identical operations, prepare the command sequence once, then repeat for each device.\n"
    "- After completing all devices, present a summary table to the user.\n"
    "\n"
    "## Error Handling\n"
    "- If connection fails: skip the device, record \"connection failed\".\n"
    "- If a command fails: screenshot the error, try once more, then skip and record.\n"
    "- If the operation is destructive (uninstall, delete, format), ask the user for confirmation before proceeding.";

constexpr const char* k_diagnose_system_issue =
    "Diagnose the following issue on the remote desktop: \"<issue_description>\"\n"
    "Device / session id: <device_id>\n"
    "\n"
    "## Diagnostic Procedure\n"
    "\n"
    "1. **Screenshot** the current state of the desktop.\n"
    "2. **Gather system info** — open a terminal and run:\n"
    "- **Windows**: `systeminfo`, `tasklist`, `ipconfig /all`, `netstat -an`\n"
    "- **Linux**: `uname -a`, `top -bn1`, `free -h`, `df -h`, `ip addr`, `ss -tlnp`\n"
    "3. **Analyze based on symptom type**:\n"
    "\n"
    "### Slow Performance\n"
    "- Check CPU usage: identify processes using >50% CPU\n"
    "- Check memory: look for high usage or swapping\n"
    "- Check disk: look for full partitions or high I/O\n"
    "- Recommend: kill unnecessary processes, free memory, clear disk space\n"
    "\n"
    "### Application Crash\n"
    "- Check event logs: `Event Viewer` (Windows) or `journalctl` (Linux)\n"
    "- Look for crash dumps or error messages\n"
    "- Check if the application can be restarted\n"
    "- Check for updates or known issues\n"
    "\n"
    "### Network Issues\n"
    "- `ping 1.1.1.1` — check basic connectivity\n"
    "- `nslookup example.com` — check DNS\n"
    "- `tracert` / `traceroute` — identify network path issues\n"
    "- Check firewall rules and proxy settings\n"
    "\n"
    "### Disk Full\n"
    "- Find large files: `dir /s /o-s` (Windows) or `du -sh /* | sort -rh` (Linux)\n"
    "- Check temp folders, log files, recycle bin\n"
    "- Recommend cleanup actions\n"
    "\n"
    "4. **Screenshot** all diagnostic output for evidence.\n"
    "5. **Compile diagnosis report**:\n"
    "- Problem summary\n"
    "- Root cause (identified or suspected)\n"
    "- Evidence (what commands/observations led to the conclusion)\n"
    "- Recommended fix (with specific steps)\n"
    "- Risk level of the fix\n"
    "\n"
    "6. **Ask the user** before applying any fix. Present the diagnosis and recommended action, wait for confirmation.\n"
    "\n"
    "## Tips\n"
    "- Start broad (system overview) then narrow down.\n"
    "- Always screenshot before and after any remediation.\n"
    "- For destructive actions (killing processes, deleting files), explicitly ask for user confirmation.\n"
    "- If unsure, suggest the user consult a professional.";

constexpr const char* k_analyze_screen_content =
    "Analyze and describe the current screen content of the remote desktop in detail.\n"
    "Device / session id: <device_id>\n"
    "\n"
    "## Procedure\n"
    "\n"
    "1. **Take a full-resolution screenshot** (do NOT use max_width, we need maximum detail).\n"
    "2. **Get screen size** with `get_screen_size` for context.\n"
    "3. **Provide a structured analysis**:\n"
    "\n"
    "### Desktop Overview\n"
    "- What OS is running? (identify from taskbar, dock, or desktop)\n"
    "- What applications are open? (window titles, taskbar items)\n"
    "- What is the active/focused window?\n"
    "\n"
    "### Active Window Content\n"
    "- Application name and window title\n"
    "- Visible text content (read all text you can see)\n"
    "- UI state (dialogs, menus, forms — what's filled in, what's selected)\n"
    "- Error messages or notifications visible\n"
    "\n"
    "### Key Elements Inventory\n"
    "For each important UI element visible, provide:\n"
    "- Description (e.g. \"Save button\", \"username text field\", \"error dialog\")\n"
    "- Approximate coordinates (x, y)\n"
    "- Current state (enabled/disabled, checked/unchecked, text content)\n"
    "\n"
    "### Notifications & Alerts\n"
    "- System tray notifications\n"
    "- Toast messages\n"
    "- Dialog boxes or popups\n"
    "- Error indicators (red icons, warning triangles)\n"
    "\n"
    "### Security Scan\n"
    "- Flag any visible sensitive information:\n"
    "- Passwords shown in plaintext\n"
    "- API keys or tokens\n"
    "- Personal data (emails, phone numbers, addresses)\n"
    "- Financial information\n"
    "- If sensitive content is found, warn the user immediately.\n"
    "\n"
    "## Output Format\n"
    "Present the analysis in a clear, structured format. Use headers and bullet points.\n"
    "For any text you can read on screen, quote it exactly.\n"
    "For UI elements, provide coordinates so the user or AI can interact with them later.";

constexpr const char* k_multi_device_workflow =
    "Orchestrate the following workflow across multiple remote devices: \"<task_description>\"\n"
    "\n"
    "## Multi-Device Orchestration Framework\n"
    "\n"
    "### Phase 1: Planning\n"
    "1. Parse the task description to identify:\n"
    "- Which devices are involved (device IDs / access codes)\n"
    "- What operations each device needs\n"
    "- Dependencies between operations (does device B need output from device A?)\n"
    "- The correct execution order\n"
    "\n"
    "### Phase 2: Connection\n"
    "1. Connect to all required devices using `connect_device`.\n"
    "- Use `show_window=false` for background automation.\n"
    "- Track each session `device_id` with its device identity.\n"
    "2. Verify each connection with a screenshot.\n"
    "3. Call `get_screen_size` for each device to understand their coordinate spaces.\n"
    "\n"
    "### Phase 3: Execution\n"
    "Execute operations following the dependency order:\n"
    "\n"
    "**Independent tasks** (no cross-device dependencies):\n"
    "- Execute on each device sequentially.\n"
    "- Screenshot → Act → Verify for each step on each device.\n"
    "\n"
    "**Cross-device tasks** (e.g. copy data from A to B):\n"
    "- On source device: select content, copy to clipboard.\n"
    "- Use `get_clipboard` to retrieve the data.\n"
    "- On target device: use `set_clipboard` to set the data, then paste.\n"
    "- Screenshot both devices to verify.\n"
    "\n"
    "**Coordinated tasks** (e.g. test client-server communication):\n"
    "- Set up the server side first.\n"
    "- Screenshot to confirm it's ready.\n"
    "- Then perform the client side action.\n"
    "- Screenshot both sides to verify.\n"
    "\n"
    "### Phase 4: Reporting\n"
    "Compile a cross-device report:\n"
    "- Per-device status: what was done, what succeeded, what failed\n"
    "- Cross-device verification: did the overall workflow achieve its goal?\n"
    "- Any issues that need manual attention\n"
    "\n"
    "## Tips\n"
    "- Always pass the correct `device_id` on every tool call — mixing up sessions is the most common error.\n"
    "- Name or label your connections clearly (e.g. \"conn_server\", \"conn_client\") in your reasoning.\n"
    "- If a cross-device operation fails, check both devices for error state.\n"
    "- Disconnect all devices when the workflow is complete.";

constexpr const char* k_document_procedure =
    "Document the following procedure on the remote desktop: \"<procedure_name>\"\n"
    "Device / session id: <device_id>\n"
    "\n"
    "## Documentation Workflow\n"
    "\n"
    "You will observe (or perform) the procedure step-by-step and generate a Standard Operating Procedure (SOP) document.\n"
    "\n"
    "### For Each Step\n"
    "1. **Screenshot** the screen BEFORE the action.\n"
    "2. **Describe** what action is about to be taken and why.\n"
    "3. **Perform** the action (click, type, etc.).\n"
    "4. **Screenshot** the screen AFTER the action.\n"
    "5. **Record** the step in this format:\n"
    "- Step number\n"
    "- Action description (what to do)\n"
    "- Expected result (what should happen)\n"
    "- Actual result (what happened)\n"
    "- Screenshot reference (before/after)\n"
    "\n"
    "### SOP Output Format\n"
    "\n"
    "```\n"
    "# Procedure: <procedure_name>\n"
    "\n"
    "## Prerequisites\n"
    "- [List required access, software, credentials]\n"
    "\n"
    "## Steps\n"
    "\n"
    "### Step 1: [Action Title]\n"
    "**Action**: [Detailed description of what to do]\n"
    "**Expected Result**: [What should happen]\n"
    "**Screenshot**: [Before → After]\n"
    "**Notes**: [Any warnings, tips, or edge cases]\n"
    "\n"
    "### Step 2: ...\n"
    "\n"
    "## Troubleshooting\n"
    "- [Common issues and how to resolve them]\n"
    "\n"
    "## Summary\n"
    "- Total steps: N\n"
    "- Estimated time: X minutes\n"
    "- Difficulty: Easy / Medium / Hard\n"
    "```\n"
    "\n"
    "### Tips\n"
    "- Be verbose — someone unfamiliar with the system should be able to follow the SOP.\n"
    "- Include exact coordinates or UI element descriptions for click targets.\n"
    "- Note any delays or waiting periods between steps.\n"
    "- If a step can fail, document the failure mode and recovery action.\n"
    "- Use `get_clipboard` to capture exact text output from terminals.";

// Replaces each "<field>" marker of the template with the field's value, in one pass over the
// template, so a value that itself holds a marker is inserted as it is.
std::string fill(std::string_view text, const std::map<std::string, std::string, std::less<>>& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('>', open);
    const auto value =
        close == std::string_view::npos ? values.end() : values.find(text.substr(open + 1, close - open - 1));
    if (value == values.end()) {
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    out.append(text.substr(pos, open - pos));
    out.append(value->second);
    pos = close + 1;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

json user_message(std::string text) {
  return json{
      {"messages", json::array({json{{"role", "user"}, {"content", {{"type", "text"}, {"text", std::move(text)}}}}})}};
}

// The published arguments of a record: one per property in ascending name order.
template <class R>
std::vector<PromptArgument> arguments_of() {
  const json& schema = schema_of<R>();
  std::vector<PromptArgument> arguments;
  const auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return arguments;
  const json required = schema.value("required", json::array());
  for (const auto& [name, property] : properties->items()) {
    PromptArgument argument;
    argument.name = name;
    if (property.contains("description") && property["description"].is_string()) {
      argument.description = property["description"].template get<std::string>();
    }
    argument.required = std::find(required.begin(), required.end(), name) != required.end();
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

template <class R>
PromptEntry prompt(std::string name, std::string description, std::string (*build)(const R&)) {
  PromptEntry entry{std::move(name), std::move(description), arguments_of<R>(), {}};
  entry.get = [build](const json& arguments) -> PromptOutcome {
    const bool given = !arguments.is_null();
    auto record = decode<R>(given ? arguments : json::object());
    if (!record) {
      return RpcError{
          -32602, (given ? "Failed to parse parameters: " : "Missing required parameters: ") + record.error(), nullptr};
    }
    return user_message(build(record.value()));
  };
  return entry;
}

std::string find_and_click(const records::FindAndClickArgs& a) {
  return fill(k_find_and_click, {{"element_description", a.element_description}, {"device_id", a.device_id}});
}
std::string run_command(const records::RunCommandArgs& a) {
  return fill(k_run_command, {{"command", a.command}, {"device_id", a.device_id}});
}
std::string server_health_check(const records::DeviceIdArg& a) {
  return fill(k_server_health_check, {{"device_id", a.device_id}});
}
std::string batch_operation(const records::MultiDeviceTaskArgs& a) {
  return fill(k_batch_operation, {{"task_description", a.task_description}});
}
std::string diagnose_system_issue(const records::DiagnoseIssueArgs& a) {
  return fill(k_diagnose_system_issue, {{"issue_description", a.issue_description}, {"device_id", a.device_id}});
}
std::string analyze_screen_content(const records::DeviceIdArg& a) {
  return fill(k_analyze_screen_content, {{"device_id", a.device_id}});
}
std::string multi_device_workflow(const records::MultiDeviceTaskArgs& a) {
  return fill(k_multi_device_workflow, {{"task_description", a.task_description}});
}
std::string document_procedure(const records::DocumentProcedureArgs& a) {
  return fill(k_document_procedure, {{"procedure_name", a.procedure_name}, {"device_id", a.device_id}});
}

std::vector<PromptEntry> build_prompts() {
  std::vector<PromptEntry> table;
  table.push_back(
      PromptEntry{"operate_remote_desktop",
                  "System prompt for AI agents operating a remote desktop via Tessaly.\n"
                  "Explains the screenshot-analyze-act loop, coordinate system, best practices, and available tools.",
                  {},
                  [](const json&) -> PromptOutcome { return user_message(k_operate_remote_desktop); }});
  table.push_back(prompt<records::FindAndClickArgs>(
      "find_and_click", "Guide for finding and clicking a specific UI element on the remote desktop.",
      &find_and_click));
  table.push_back(prompt<records::RunCommandArgs>(
      "run_command", "Guide for running a command or script on the remote desktop via terminal/command prompt.",
      &run_command));
  table.push_back(prompt<records::DeviceIdArg>(
      "server_health_check",
      "Guide for performing a server health check — checking CPU, memory, disk usage, services, and logs.",
      &server_health_check));
  table.push_back(prompt<records::MultiDeviceTaskArgs>(
      "batch_operation",
      "Guide for batch operations across multiple remote devices — install software, run scripts, collect status.",
      &batch_operation));
  table.push_back(prompt<records::DiagnoseIssueArgs>(
      "diagnose_system_issue",
      "Guide for diagnosing system issues on the remote desktop — slow performance, crashes, network problems, etc.",
      &diagnose_system_issue));
  table.push_back(prompt<records::DeviceIdArg>(
      "analyze_screen_content",
      "Guide for analyzing and describing the current screen content in detail — OCR, UI understanding, content extraction.",
      &analyze_screen_content));
  table.push_back(prompt<records::MultiDeviceTaskArgs>(
      "multi_device_workflow", "Guide for orchestrating a task across multiple remote devices simultaneously.",
      &multi_device_workflow));
  table.push_back(prompt<records::DocumentProcedureArgs>(
      "document_procedure",
      "Guide for documenting an operational procedure by observing and recording each step performed on the remote desktop.",
      &document_procedure));
  return table;
}

}  // namespace

const std::vector<PromptEntry>& prompt_table() {
  static const std::vector<PromptEntry> table = build_prompts();
  return table;
}

}  // namespace tessaly::mcp
