#include "server/server.h"

#include "util/uuid_text.h"

#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"
#include "tessaly/common/logging.h"

#include <algorithm>

namespace tessaly::mcp {

namespace asio = boost::asio;
using ordered_json = nlohmann::ordered_json;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = common::logger("tessaly_mcp");
  return logger;
}

constexpr const char* kInstructions =
    "Tessaly MCP Server - Control remote desktops via Tessaly. Use get_host_info to get the local device "
    "credentials, then connect_device to establish a remote session. After connecting, use screenshot, "
    "mouse_click, keyboard_type, etc. to interact with the remote desktop. Tessaly is a desktop application "
    "with a GUI. When you connect to a device, a remote desktop viewer window is shown by default so the user "
    "can observe your operations in real time. You can set show_window=false in connect_device for silent "
    "batch automation.";

// Protocol features this server does not offer: refused with the method name as the message.
bool is_refused_method(const std::string& method) {
  static const char* const refused[] = {"logging/setLevel", "resources/subscribe", "resources/unsubscribe",
                                        "tasks/list",       "tasks/get",           "tasks/result",
                                        "tasks/cancel"};
  return std::any_of(std::begin(refused), std::end(refused), [&](const char* m) { return method == m; });
}

// Errors are built here, outside the coroutines: g++ 12 destroys an aggregate temporary such as
// RpcError{...} twice when it stands in a coroutine body.
RpcError rpc_error(int code, std::string message) { return RpcError{code, std::move(message), nullptr}; }
RpcError method_not_found(const std::string& method) { return rpc_error(-32601, method); }

// The two tools whose answer is a report of their attempts or steps: a failure described inside
// the report (its `error` member) is the report's content, not a failure of the call.
bool is_report(const std::string& tool_name, const json& answer) {
  if (tool_name == "replay_workflow") return answer.contains("step_results");
  if (tool_name == "retry_with_alternative") return answer.contains("attempts") || answer.contains("triedAttempts");
  return false;
}

// text_reports_error of the value's pretty text, without the text: that text reads back as the
// value itself, and the text of anything but an object begins neither with "Error: " nor with "{".
bool value_reports_error(const json& value, const std::string& tool_name) {
  return value.is_object() && value.contains("error") && !is_report(tool_name, value);
}

template <class Entry>
std::vector<const Entry*> sorted_by_name(const std::vector<Entry>& table) {
  std::vector<const Entry*> out;
  out.reserve(table.size());
  for (const auto& e : table) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->name < b->name; });
  return out;
}

MethodOutcome to_outcome(std::variant<json, RpcError> v) {
  if (auto* error = std::get_if<RpcError>(&v)) return std::move(*error);
  return ordered_json(std::get<json>(v));
}

}  // namespace

bool text_reports_error(const std::string& text, const std::string& tool_name) {
  if (text.rfind("Error: ", 0) == 0) return true;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '{') return false;
  if (text.find("\"error\"") == std::string::npos) return false;  // avoid parsing large answers needlessly
  const auto parsed = common::parse_json_limited(text);
  return parsed && parsed.value->is_object() && parsed.value->contains("error") && !is_report(tool_name, *parsed.value);
}

bool text_reports_error(const AnswerText& text, const std::string& tool_name) {
  if (text.pretty) return value_reports_error(*text.pretty, tool_name);
  if (text.plain.empty() && text.tail.empty()) return text_reports_error(text.head, tool_name);
  // A quoted word found in the text holds no byte of the run (which has no quote), unless the
  // run is shorter than the word; only then, and to read an object that names it, is the text
  // joined.
  constexpr std::string_view kWord = "\"error\"";
  const bool short_run = text.plain.size() < kWord.size();
  std::string start = text.head.substr(0, 16);
  if (start.size() < 16) start += text.plain.substr(0, 16 - start.size());
  if (start.size() < 16) start += text.tail.substr(0, 16 - start.size());
  if (start.rfind("Error: ", 0) == 0) return true;
  const auto first = start.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && start[first] != '{') return false;
  if (!short_run && text.head.find(kWord) == std::string::npos && text.tail.find(kWord) == std::string::npos) {
    return false;
  }
  return text_reports_error(text.flat(), tool_name);
}

namespace {

constexpr std::string_view kResultBefore = R"({"content":[{"type":"text","text":)";
std::string_view result_after(bool is_error) { return is_error ? R"(}],"isError":true})" : R"(}],"isError":false})"; }

// The call result of a pretty answer, its text written into it as the escaped string it is
// there, in one pass; *bytes gets the size of that string as sent (quotes included).
std::string pretty_result_text(const json& value, const std::string& tool_name, std::size_t* bytes) {
  const bool is_error = value_reports_error(value, tool_name);
  std::string out;
  out.reserve(512);  // a small answer's whole result, written without growing
  out += kResultBefore;
  common::write_json_as_string(out, value, kAnswerIndent);
  if (bytes) *bytes = out.size() - kResultBefore.size();
  out += result_after(is_error);
  return out;
}

}  // namespace

ReplyText tool_result_text(AnswerText text, const std::string& tool_name) {
  if (text.pretty) return pretty_result_text(*text.pretty, tool_name, nullptr);
  const bool is_error = text_reports_error(text, tool_name);
  const std::string_view after_text = result_after(is_error);
  // Written straight, without building the result object: {"content":[{"type":"text","text":
  // "<head><plain><tail>"}],"isError":<flag>}. The parts meet at whole characters, so escaping
  // each escapes the whole.
  std::string before(kResultBefore);
  common::write_json_string(before, text.head);
  if (text.plain.empty() && text.tail.empty()) {
    before += after_text;
    return before;
  }
  before.pop_back();  // the closing quote comes after the tail
  std::string after;
  common::write_json_string(after, text.tail);
  after.erase(0, 1);
  after += after_text;
  ReplyText out(std::move(before));
  out.append(std::move(text.plain));
  out.append(std::move(after));
  return out;
}

ordered_json tool_text_result(std::string text, const std::string& tool_name) {
  const bool is_error = text_reports_error(text, tool_name);
  // Every slot exists before the text moves in: an ordered object that grows copies its
  // members (their keys are const), and the text may be a screenshot's megabytes.
  ordered_json item = ordered_json::object();
  item.get_ref<ordered_json::object_t&>().reserve(2);
  item["type"] = "text";
  item["text"] = std::move(text);
  ordered_json content = ordered_json::array();
  content.push_back(std::move(item));
  ordered_json result = ordered_json::object();
  result.get_ref<ordered_json::object_t&>().reserve(2);
  result["content"] = std::move(content);
  result["isError"] = is_error;
  return result;
}

McpBridgeServer::McpBridgeServer(std::shared_ptr<ws_client::WsClient> api, std::shared_ptr<EventBus> events,
                                 std::vector<std::string> allowed_devices, AgentServices agent, ServerTables tables,
                                 std::string session_id)
    : context_{std::move(api),
               std::move(events),
               std::move(agent),
               std::make_shared<const std::vector<std::string>>(std::move(allowed_devices)),
               std::make_shared<ConnectAttempts>(),
               session_id.empty() ? random_uuid_text() : std::move(session_id)},
      tables_(tables) {}

const std::vector<ToolEntry>& McpBridgeServer::tools() const { return tables_.tools ? *tables_.tools : tool_table(); }

const std::vector<PromptEntry>& McpBridgeServer::prompts() const {
  return tables_.prompts ? *tables_.prompts : prompt_table();
}

ordered_json McpBridgeServer::get_info() {
  ordered_json info;
  info["protocolVersion"] = kProtocolVersion;
  info["capabilities"] = ordered_json::object();
  info["capabilities"]["prompts"] = ordered_json::object();
  info["capabilities"]["resources"] = ordered_json::object();
  info["capabilities"]["tools"] = ordered_json::object();
  info["serverInfo"] = ordered_json::object();
  info["serverInfo"]["name"] = kServerName;
  info["serverInfo"]["version"] = kServerVersion;
  info["instructions"] = kInstructions;
  return info;
}

asio::awaitable<MethodOutcome> McpBridgeServer::handle_request(const std::string& method, const json& params) {
  // A tool call, the most frequent request, goes straight to its own task.
  if (method == "tools/call") return call_tool(params);
  return handle_method(method, params);
}

asio::awaitable<MethodOutcome> McpBridgeServer::handle_method(const std::string& method, const json& params) {
  if (method == "initialize") {
    auto info = get_info();
    if (!client_params_) {
      client_params_ = params;
      // The opening handshake answers with the client's version when it is the older one.
      if (params.is_object()) {
        const auto version = params.find("protocolVersion");
        if (version != params.end() && version->is_string() &&
            version->get_ref<const std::string&>() < kProtocolVersion) {
          info["protocolVersion"] = *version;
        }
      }
      protocol_version_ = info["protocolVersion"].get<std::string>();
    }
    co_return info;
  }
  if (method == "ping") co_return ordered_json::object();
  if (method == "tools/list") {
    ordered_json list = ordered_json::array();
    for (const ToolEntry* tool : sorted_by_name(tools())) {
      ordered_json entry;
      entry["name"] = tool->name;
      entry["description"] = tool->description;
      entry["inputSchema"] = ordered_json(tool->input_schema.is_object() ? tool->input_schema : json::object());
      list.push_back(std::move(entry));
    }
    ordered_json result;
    result["tools"] = std::move(list);
    co_return result;
  }
  if (method == "prompts/list") {
    ordered_json list = ordered_json::array();
    for (const PromptEntry* prompt : sorted_by_name(prompts())) {
      ordered_json entry;
      entry["name"] = prompt->name;
      entry["description"] = prompt->description;
      ordered_json arguments = ordered_json::array();
      for (const auto& argument : prompt->arguments) {
        ordered_json a;
        a["name"] = argument.name;
        a["description"] = argument.description;
        a["required"] = argument.required;
        arguments.push_back(std::move(a));
      }
      if (!arguments.empty()) entry["arguments"] = std::move(arguments);
      list.push_back(std::move(entry));
    }
    ordered_json result;
    result["prompts"] = std::move(list);
    co_return result;
  }
  if (method == "prompts/get") co_return get_prompt(params);
  if (method == "resources/list") {
    auto list = co_await resource_list(context_);
    co_return ordered_json(std::move(list));
  }
  if (method == "resources/templates/list") co_return ordered_json(resource_template_list());
  if (method == "resources/read") {
    if (!params.is_object() || !params.contains("uri") || !params["uri"].is_string()) {
      co_return rpc_error(-32602, "Invalid params: missing uri");
    }
    const std::string uri = params["uri"].get<std::string>();
    auto read = co_await read_resource(context_, uri);
    co_return to_outcome(std::move(read));
  }
  if (method == "completion/complete") {
    ordered_json result;
    result["completion"] = ordered_json::object();
    result["completion"]["values"] = ordered_json::array();
    co_return result;
  }
  if (is_refused_method(method)) co_return method_not_found(method);
  co_return method_not_found(method);
}

asio::awaitable<MethodOutcome> McpBridgeServer::call_tool(const json& params) {
  const auto named = params.is_object() ? params.find("name") : params.end();
  if (named == params.end() || !named->is_string()) co_return rpc_error(-32602, "Invalid params: missing tool name");
  const auto& name = named->get_ref<const std::string&>();
  // (the params outlive the call: they are the request's, held by its dispatch)
  static const json kNoArguments(nullptr);
  const auto given = params.find("arguments");
  const json& arguments = given != params.end() ? *given : kNoArguments;
  if (!arguments.is_null() && !arguments.is_object()) {
    co_return rpc_error(-32602, "Invalid params: arguments must be an object");
  }
  const auto& table = tools();
  const auto tool = std::find_if(table.begin(), table.end(), [&](const ToolEntry& t) { return t.name == name; });
  if (params.contains("task")) {
    if (tool != table.end()) co_return rpc_error(-32602, "Tool does not support task-based invocation");
    log()->info("Enqueueing task for tool call: {}", name);
    co_return rpc_error(-32603, "Task processing not implemented");
  }
  if (tool == table.end() || !tool->route) co_return rpc_error(-32602, "tool not found");
  auto outcome = co_await tool->route(context_, arguments);
  if (auto* error = std::get_if<RpcError>(&outcome)) co_return std::move(*error);
  auto& text = std::get<AnswerText>(outcome);
  // Clients stop reading (and drop the session) past a size of their own: an answer whose
  // message would be larger, escapes included, is an error that says how to ask for less.
  std::size_t bytes = 0;
  if (text.pretty) {
    // Written once, into the result; its size as sent is known then.
    std::string result = pretty_result_text(*text.pretty, name, &bytes);
    if (bytes + kAnswerEnvelopeBytes <= kMaxAnswerBytes) co_return ReplyText(std::move(result));
  } else if (fits_answer(text)) {
    co_return tool_result_text(std::move(text), name);
  } else {
    bytes = answer_bytes(text);
  }
  log()->warn("answer of {} is {} bytes as sent: refused", name, bytes);
  text = AnswerText();
  co_return tool_result_text(oversized_answer_text(bytes, name), name);
}

MethodOutcome McpBridgeServer::get_prompt(const json& params) const {
  if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
    return RpcError{-32602, "Invalid params: missing prompt name", nullptr};
  }
  const auto& name = params["name"].get_ref<const std::string&>();
  const auto& table = prompts();
  const auto prompt = std::find_if(table.begin(), table.end(), [&](const PromptEntry& p) { return p.name == name; });
  if (prompt == table.end() || !prompt->get) {
    json names = json::array();
    for (const PromptEntry* p : sorted_by_name(table)) names.push_back(p->name);
    return RpcError{-32602, "prompt '" + name + "' not found", json{{"available_prompts", names}}};
  }
  const json arguments = params.contains("arguments") ? params["arguments"] : json(nullptr);
  return to_outcome(prompt->get(arguments));
}

void McpBridgeServer::handle_notification(const std::string& method, const json&) {
  if (method == "notifications/initialized") log()->info("client initialized");
}

}  // namespace tessaly::mcp
