// A skill server for tests: speaks the skill servers' JSON-RPC over stdio and misbehaves on
// request. Start-up flags change the handshake; the name of a called tool picks what the call does.
//
//   --banner          print a line that is not JSON before anything else
//   --silent-init     never answer initialize
//   --fail-list       answer tools/list with an error
//   --no-tools        answer tools/list with a result without `tools`
//   --tools JSON      the tools array to list (default: one tool named "echo")
//   --record FILE     append every line received to FILE
//   --ignore-eof      keep running after the end of input (until a signal ends it)
//   --leak-stdout F   leave a process behind that holds our standard output open; its pid goes to F
//   --exit-now        exit with status 4 before reading anything
//
// Tools: "echo" answers its arguments as text; "content" answers arguments.content as the content
// array; "raw" answers arguments.result as the whole result; "exit" exits without answering;
// "late" answers after arguments.ms milliseconds; "string_id" answers with the id as a string;
// "bad_utf8" writes a line with an invalid byte; "error_and_result", "error_null", "no_result"
// answer such replies; "stop_reading" stops reading its input for good; "junk" prints
// arguments.lines lines that are not JSON, then answers; "huge" answers with a line of
// arguments.mb MiB; "close_stdout" closes its output and keeps reading; "spawn" starts a process that sleeps (its pid to arguments.pidfile), then answers.

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

using json = nlohmann::json;

namespace {

void send(const std::string& line) {
  std::string out = line + "\n";
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void send(const json& j) { send(j.dump()); }

json result(const json& id, json value) { return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(value)}}; }

json text_result(const std::string& text) { return {{"content", json::array({{{"type", "text"}, {"text", text}}})}}; }

}  // namespace

int main(int argc, char** argv) {
  bool silent_init = false, fail_list = false, no_tools = false, ignore_eof = false;
  json tools = json::array({{{"name", "echo"}, {"description", "echoes"}, {"inputSchema", {{"type", "object"}}}}});
  std::string record;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--banner") {
      send(std::string("hostile skill server v0 ready"));
    } else if (a == "--silent-init") {
      silent_init = true;
    } else if (a == "--fail-list") {
      fail_list = true;
    } else if (a == "--no-tools") {
      no_tools = true;
    } else if (a == "--exit-now") {
      return 4;
    } else if (a == "--ignore-eof") {
      ignore_eof = true;
    } else if (a == "--tools" && i + 1 < argc) {
      tools = json::parse(argv[++i]);
    } else if (a == "--record" && i + 1 < argc) {
      record = argv[++i];
    } else if (a == "--leak-stdout" && i + 1 < argc) {
      const pid_t holder = ::fork();
      if (holder == 0) {
        ::close(STDIN_FILENO);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        ::_exit(0);
      }
      std::ofstream(argv[++i]) << holder << "\n";
    }
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!record.empty()) std::ofstream(record, std::ios::app) << line << "\n";
    json msg = json::parse(line, nullptr, false);
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("id")) continue;
    const json id = msg["id"];
    const std::string method = msg.value("method", "");
    if (method == "initialize") {
      if (!silent_init) send(result(id, {{"protocolVersion", "2024-11-05"}, {"capabilities", json::object()}}));
    } else if (method == "tools/list") {
      if (fail_list) {
        send(json{{"id", id}, {"jsonrpc", "2.0"}, {"error", {{"code", -32603}, {"message", "no list"}}}});
      } else if (no_tools) {
        send(result(id, json::object()));
      } else {
        send(result(id, {{"tools", tools}}));
      }
    } else if (method == "tools/call") {
      const json params = msg.value("params", json::object());
      const std::string tool = params.value("name", "");
      const json args = params.contains("arguments") ? params["arguments"] : json();
      if (tool == "exit") return 3;
      if (tool == "close_stdout") {
        ::close(STDOUT_FILENO);
        continue;
      }
      if (tool == "content") {
        send(result(id, {{"content", args["content"]}}));
      } else if (tool == "raw") {
        send(result(id, args["result"]));
      } else if (tool == "late") {
        std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 0)));
        send(result(id, text_result("late")));
      } else if (tool == "string_id") {
        send(result(id.dump(), text_result("string id")));
      } else if (tool == "bad_utf8") {
        send(std::string("{\"id\":") + id.dump() + ",\"result\":\"\xff\"}");
      } else if (tool == "error_and_result") {
        send(json{{"id", id}, {"error", {{"message", "both"}, {"code", -1}}}, {"result", text_result("x")}});
      } else if (tool == "error_null") {
        send(json{{"id", id}, {"error", nullptr}});
      } else if (tool == "no_result") {
        send(json{{"id", id}, {"jsonrpc", "2.0"}});
      } else if (tool == "junk") {
        for (int n = args.value("lines", 0); n > 0; --n) send(std::string("not json ") + std::to_string(n));
        send(result(id, text_result("after junk")));
      } else if (tool == "huge") {
        const std::size_t bytes = static_cast<std::size_t>(args.value("mb", 33)) << 20;
        send(result(id, text_result(std::string(bytes, 'h'))));
      } else if (tool == "spawn") {
        const pid_t sleeper = ::fork();
        if (sleeper == 0) {
          for (int fd = 0; fd < 3; ++fd) ::close(fd);
          std::this_thread::sleep_for(std::chrono::seconds(30));
          ::_exit(0);
        }
        std::ofstream(args.value("pidfile", std::string())) << sleeper << "\n";
        send(result(id, text_result("spawned")));
      } else if (tool == "stop_reading") {
        while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
      } else {
        send(result(id, text_result(args.dump())));
      }
    }
  }
  while (ignore_eof) std::this_thread::sleep_for(std::chrono::seconds(1));
  return 0;
}
