#include "mcp_server_common/server.h"

#include "tessaly/common/files.h"
#include "tessaly/common/jsonrpc.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/process.h"
#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mcp_server_common {

namespace tc = tessaly::common;

namespace {

constexpr int kMethodNotFound = -32601;
constexpr int kUnknownTool = -32602;

json success_response(const json& id, json result) { return tc::jsonrpc::result(id, std::move(result)); }

json text_content(std::string text) { return json::array({json{{"text", std::move(text)}, {"type", "text"}}}); }

}  // namespace

json tools_json(const std::vector<ToolDef>& tools) {
  json list = json::array();
  for (const auto& tool : tools) {
    list.push_back(json{{"description", std::string(tool.description)},
                        {"inputSchema", tool.input_schema},
                        {"name", std::string(tool.name)}});
  }
  return list;
}

json initialize_response(std::string_view server_name, const json& id) {
  return success_response(
      id, json{{"capabilities", json{{"tools", json::object()}}},
               {"protocolVersion", std::string(kProtocolVersion)},
               {"serverInfo", json{{"name", std::string(server_name)}, {"version", std::string(kServerVersion)}}}});
}

json tools_list_response(const json& tools, const json& id) { return success_response(id, json{{"tools", tools}}); }

json error_response(const json& id, int code, std::string_view message) {
  return tc::jsonrpc::error(id, code, message);
}

Server::Server(std::string name, json tools, ToolHandler handler)
    : name_(std::move(name)), tools_(std::move(tools)), handler_(std::move(handler)) {}

std::optional<std::string> Server::handle_line(std::string_view line) {
  const std::string_view text = tc::trim_unicode_space(line);
  if (text.empty()) return std::nullopt;
  // The JSON reader would skip a byte-order mark; a line that starts with one is not a JSON text.
  if (text.starts_with("\xEF\xBB\xBF")) {
    tc::logger("mcp_server_common")->error("invalid JSON: byte-order mark before the value");
    return std::nullopt;
  }
  auto parsed = tc::parse_json_limited(text);
  if (!parsed) {
    tc::logger("mcp_server_common")->error("invalid JSON: {}", parsed.error);
    return std::nullopt;
  }
  bool reply = true;
  json response = handle_message(*parsed.value, reply);
  if (!reply) return std::nullopt;
  // The id goes back as it came, also a number that no double holds exactly.
  std::string out = tc::dump_compact_with_id(response, parsed.id_text);
  if (out.size() > tc::kMaxLineBytes) {
    // The host drops a line over its cap: answer with a failure that it can read instead.
    const json& message = *parsed.value;
    const json id = message.is_object() && message.contains("id") ? message["id"] : json(nullptr);
    std::string tool;
    if (auto params = message.find("params"); params != message.end() && params->is_object()) {
      if (auto name = params->find("name"); name != params->end() && name->is_string()) tool = name->get<std::string>();
    }
    const std::string failure = "reply of '" + tool + "' too large: " + std::to_string(out.size()) +
                                " bytes, over the " + std::to_string(tc::kMaxLineBytes >> 20) + " MiB line limit";
    tc::logger("mcp_server_common")->error("{}", failure);
    response = success_response(id, json{{"content", text_content(failure)}, {"isError", true}});
    out = tc::dump_compact_with_id(response, parsed.id_text);
  }
  return out;
}

json Server::handle_message(const json& message, bool& reply) {
  const bool is_object = message.is_object();
  json id = nullptr;
  std::string method;
  // Read in place: a large request is never copied on its way to the tool.
  static const json kNoParams = json::object();
  const json* params = &kNoParams;
  if (is_object) {
    if (auto it = message.find("id"); it != message.end()) id = *it;
    if (auto it = message.find("method"); it != message.end() && it->is_string()) method = it->get<std::string>();
    if (auto it = message.find("params"); it != message.end()) params = &*it;
  }
  if (method == "initialize") return initialize_response(name_, id);
  if (method == "notifications/initialized") {
    reply = false;
    return nullptr;
  }
  if (method == "tools/list") return tools_list_response(tools_, id);
  if (method == "tools/call") return call_tool(id, *params);
  return error_response(id, kMethodNotFound, "method not found: " + method);
}

json Server::call_tool(const json& id, const json& params) {
  std::string name;
  static const json kNoArguments = json::object();
  const json* arguments = &kNoArguments;
  if (params.is_object()) {
    if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = params.find("arguments"); it != params.end()) arguments = &*it;
  }
  bool known = false;
  for (const auto& tool : tools_) {
    if (tool.value("name", std::string()) == name) {
      known = true;
      break;
    }
  }
  if (!known) return error_response(id, kUnknownTool, "unknown tool: " + name);

  auto outcome = handler_(name, *arguments);
  if (!outcome) return success_response(id, json{{"content", text_content(outcome.error())}, {"isError", true}});
  const json& value = outcome.value();
  std::string text = value.is_string() ? value.get<std::string>() : tc::dump_pretty(value);
  return success_response(id, json{{"content", text_content(std::move(text))}});
}

tc::Status run(Server& server, int in_fd, int out_fd) {
  // One logger for the loop, not a temporary handle per case: clang 14 with the address
  // sanitizer (the fuzz build) ends such temporaries inside a switch before destroying them.
  const auto log = tc::logger("mcp_server_common");
  tc::LineReader reader(in_fd);
  std::string line;
  while (true) {
    switch (reader.next(line)) {
      case tc::LineReader::Status::Eof: log->info("{} shutting down", server.name()); return tc::ok_status();
      case tc::LineReader::Status::Error:
        return tc::Error{std::string("failed to read standard input: ") + std::strerror(errno)};
      case tc::LineReader::Status::TooLong:
        // Dropped like any line that is not one JSON text; its bytes were never held whole.
        log->error("invalid JSON: line longer than {} bytes", tc::kMaxLineBytes);
        continue;
      case tc::LineReader::Status::WouldBlock: {
        // Standard input was handed to us non-blocking: wait for it instead of ending.
        pollfd p{in_fd, POLLIN, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      case tc::LineReader::Status::Line: break;
    }
    if (!tc::is_valid_utf8(line)) {
      // One bad line must not take the skill away from its host: it is dropped like a line that
      // is not JSON, and serving goes on.
      log->error("invalid JSON: stream did not contain valid UTF-8");
      continue;
    }
    if (auto reply = server.handle_line(line)) {
      reply->push_back('\n');
      // A failed write loses the reply, which the protocol tolerates.
      (void)tc::write_all(out_fd, *reply);
    }
  }
}

int run_skill_server(std::string_view server_name, std::string_view log_target, const std::vector<ToolDef>& tools,
                     ToolHandler handler) {
  tc::ignore_sigpipe();
  // Only the skill's own target passes; the library's events stay quiet in normal operation.
  tc::init_logging(tc::LogFilter::parse(std::string(log_target) + "=info", spdlog::level::off));
  Server server(std::string(server_name), tools_json(tools), std::move(handler));
  auto status = run(server);
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace mcp_server_common
