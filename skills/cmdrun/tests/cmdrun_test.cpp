#include "cmdrun.h"
#include "pipe_client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

using cmdrun::json;
using mcp_server_common::testing::PipeClient;

namespace {

std::string call(const json& arguments, int id = 1) {
  return json{{"id", id}, {"method", "tools/call"}, {"params", {{"name", "run_command"}, {"arguments", arguments}}}}
      .dump();
}

// The tool's reply as {text, isError}.
std::pair<std::string, bool> tool_reply(PipeClient& server, const json& arguments) {
  auto line = server.exchange(call(arguments));
  if (!line) return {"<no reply>", true};
  const auto v = json::parse(*line);
  return {v["result"]["content"][0]["text"].get<std::string>(), v["result"].value("isError", false)};
}

json result_of(PipeClient& server, const json& arguments) {
  auto [text, is_error] = tool_reply(server, arguments);
  EXPECT_FALSE(is_error) << text;
  return is_error ? json::object() : json::parse(text);
}

long vm_hwm_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return -1;
}

// Whether the process has ended (gone, or a zombie waiting for its reaper).
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  if (all.empty()) return true;
  const auto close = all.rfind(')');
  return close != std::string::npos && all.substr(close + 2, 1) == "Z";
}

}  // namespace

TEST(Cmdrun, AnswersTheExchangeTable) {
  PipeClient server(CMDRUN_PATH);
  const std::pair<std::string, std::string> table[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"cmdrun","version":"0.1.0"}}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
       R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"description":"Execute a shell command on the remote host. Returns stdout, stderr, and exit code.","inputSchema":{"properties":{"command":{"description":"The shell command to execute","type":"string"},"timeout_secs":{"description":"Timeout in seconds. Default: 60","type":"integer"},"working_dir":{"description":"Working directory for the command. Default: system default","type":"string"}},"required":["command"],"type":"object"},"name":"run_command"}]}})"},
      {call({{"command", "echo hi"}}, 3),
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"exit_code\": 0,\n  \"stderr\": \"\",\n  \"stderr_truncated\": false,\n  \"stdout\": \"hi\\n\",\n  \"stdout_truncated\": false\n}","type":"text"}]}})"},
      {call({{"timeout_secs", 5}}, 4),
       R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"missing required field: command","type":"text"}],"isError":true}})"},
      {call("echo hi", 5),
       R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"missing required field: command","type":"text"}],"isError":true}})"},
      {call({{"command", "true"}, {"timeout_secs", 0}}, 6),
       R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"command timed out after 0 seconds","type":"text"}],"isError":true}})"},
      {call({{"command", "pwd"}, {"working_dir", "/nonexistent/folder"}}, 7),
       R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"failed to execute command: No such file or directory","type":"text"}],"isError":true}})"},
      {call({{"command", "pwd"}, {"working_dir", ""}}, 7),
       R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"failed to execute command: No such file or directory","type":"text"}],"isError":true}})"},
      {R"({"id":8,"method":"tools/call","params":{"name":"run_shell","arguments":{"command":"true"}}})",
       R"({"error":{"code":-32602,"message":"unknown tool: run_shell"},"id":8,"jsonrpc":"2.0"})"},
      {R"({"id":9,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"method not found: resources/list"},"id":9,"jsonrpc":"2.0"})"},
  };
  server.send_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  for (const auto& [request, reply] : table) {
    SCOPED_TRACE(request);
    EXPECT_EQ(server.exchange(request), reply);
  }
  server.close_input();
  EXPECT_EQ(server.wait_exit(), 0);
}

TEST(Cmdrun, ReportsExitCodesStreamsAndEnvironmentOfTheCommand) {
  const auto folder = std::filesystem::temp_directory_path() / ("cmdrun-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  PipeClient server(CMDRUN_PATH, folder.string());

  auto r = result_of(server, {{"command", "echo out; echo err >&2; exit 3"}});
  EXPECT_EQ(r["exit_code"], 3);
  EXPECT_EQ(r["stdout"], "out\n");
  EXPECT_EQ(r["stderr"], "err\n");

  r = result_of(server, {{"command", "kill -9 $$"}});
  EXPECT_EQ(r["exit_code"], 137);  // a signal death reads as 128 + the signal

  // Input is the null device: a read ends at once instead of eating the protocol stream.
  r = result_of(server, {{"command", "read x; echo \"got:$x\""}});
  EXPECT_EQ(r["stdout"], "got:\n");

  r = result_of(server, {{"command", "printf 'a\\377b'"}});
  EXPECT_EQ(r["stdout"],
            "a\xEF\xBF\xBD"
            "b");

  // A working_dir of another type is ignored: the command runs in the server's own folder.
  r = result_of(server, {{"command", "pwd"}, {"working_dir", 5}});
  EXPECT_EQ(r["stdout"], std::filesystem::canonical(folder).string() + "\n");
  r = result_of(server, {{"command", "pwd"}, {"working_dir", "/"}});
  EXPECT_EQ(r["stdout"], "/\n");

  auto [text, is_error] =
      tool_reply(server, {{"command", "true"}, {"working_dir", (folder / "x").string() + std::string(1, '\0')}});
  EXPECT_TRUE(is_error);
  EXPECT_EQ(text, "failed to execute command: nul byte found in provided data");
  std::filesystem::remove_all(folder);
}

TEST(Cmdrun, CutsOutputAtTheLimitOnACharacterBoundary) {
  using cmdrun::kOutputLimit;
  const std::string exact(kOutputLimit, 'a');
  EXPECT_EQ(cmdrun::output_text(exact), std::make_pair(exact, false));
  EXPECT_EQ(cmdrun::output_text(exact + "b"), std::make_pair(exact + "\n... [output truncated]", true));
  // "é" across the limit: cut before it.
  const std::string across = std::string(kOutputLimit - 1, 'a') + "\xC3\xA9";
  EXPECT_EQ(cmdrun::output_text(across),
            std::make_pair(across.substr(0, kOutputLimit - 1) + "\n... [output truncated]", true));
  // Replacement characters count with their three bytes.
  const auto [text, cut] = cmdrun::output_text(std::string(kOutputLimit / 3 + 1, '\xFF'));
  EXPECT_TRUE(cut);
  EXPECT_EQ(text.size(), kOutputLimit / 3 * 3 + 23);

  PipeClient server(CMDRUN_PATH);
  auto r = result_of(server, {{"command", "head -c 524289 /dev/zero | tr '\\0' a"}});
  EXPECT_EQ(r["stdout"], exact + "\n... [output truncated]");
  EXPECT_EQ(r["stdout_truncated"], true);
  EXPECT_EQ(r["stderr_truncated"], false);
}

TEST(Cmdrun, ReadsTimeoutSecsAndClampsIt) {
  const std::pair<json, std::uint64_t> table[] = {
      {json::object(), 60},
      {{{"timeout_secs", 30}}, 30},
      {{{"timeout_secs", "30"}}, 60},
      {{{"timeout_secs", -5}}, 60},
      {{{"timeout_secs", 2.5}}, 60},
      {{{"timeout_secs", json::parse("30.0")}}, 60},
      {{{"timeout_secs", nullptr}}, 60},
      {{{"timeout_secs", 0}}, 0},
      {{{"timeout_secs", 100}}, 100},
      {{{"timeout_secs", 101}}, 100},
      {{{"timeout_secs", json::parse("18446744073709551615")}}, 100},
      {json::array(), 60},
  };
  for (const auto& [arguments, secs] : table) EXPECT_EQ(cmdrun::read_timeout_secs(arguments), secs) << arguments.dump();
}

TEST(Cmdrun, TimeOutKillsTheWholeProcessGroup) {
  const auto pidfile = std::filesystem::temp_directory_path() / ("cmdrun-bg-" + std::to_string(::getpid()));
  PipeClient server(CMDRUN_PATH);
  auto [text, is_error] =
      tool_reply(server, {{"command", "sleep 30 & echo $! > " + pidfile.string() + "; sleep 30"}, {"timeout_secs", 1}});
  EXPECT_TRUE(is_error);
  EXPECT_EQ(text, "command timed out after 1 seconds");
  std::ifstream in(pidfile);
  pid_t background = 0;
  in >> background;
  ASSERT_GT(background, 0);
  for (int i = 0; i < 200 && !process_ended(background); ++i) ::usleep(10000);
  EXPECT_TRUE(process_ended(background));
  std::filesystem::remove(pidfile);

  // Endless output is drained until the deadline, then killed.
  std::tie(text, is_error) = tool_reply(server, {{"command", "yes"}, {"timeout_secs", 1}});
  EXPECT_EQ(text, "command timed out after 1 seconds");
}

TEST(Cmdrun, AServerEndedByASignalEndsTheCommandItRuns) {
  for (const int signo : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
    const auto pidfile = std::filesystem::temp_directory_path() / ("cmdrun-sig-" + std::to_string(::getpid()));
    std::filesystem::remove(pidfile);
    PipeClient server(CMDRUN_PATH);
    server.send_line(
        call({{"command", "sleep 300 & echo $! > " + pidfile.string() + "; wait"}, {"timeout_secs", 100}}));
    pid_t command = 0;
    for (int i = 0; i < 3000 && command <= 0; ++i) {
      std::ifstream in(pidfile);
      if (!(in >> command)) ::usleep(10000);
    }
    ASSERT_GT(command, 0);
    ::kill(server.pid(), signo);
    // Its deadline was the server's to keep: nothing else would end it before 100 s.
    for (int i = 0; i < 1000 && !process_ended(command); ++i) ::usleep(10000);
    EXPECT_TRUE(process_ended(command)) << "signal " << signo;
    ::kill(command, SIGKILL);
    std::filesystem::remove(pidfile);
  }
}

TEST(Cmdrun, BackgroundChildHoldingTheOutputDoesNotHang) {
  PipeClient server(CMDRUN_PATH);
  // Without the stop after the shell's exit this would wait for the default 60 s deadline;
  // the client's own wait is 30 s.
  auto r = result_of(server, {{"command", "sleep 20 & echo $!"}});
  ASSERT_TRUE(r.contains("stdout"));
  EXPECT_EQ(r["exit_code"], 0);
  const pid_t background = std::stoi(r["stdout"].get<std::string>());
  EXPECT_FALSE(process_ended(background));  // a background job is the command's own business
  ::kill(background, SIGKILL);
}

TEST(Cmdrun, HugeOutputKeepsMemoryBounded) {
  PipeClient server(CMDRUN_PATH);
  result_of(server, {{"command", "true"}});
  const long before = vm_hwm_kb(server.pid());
  auto r = result_of(server, {{"command", "yes | head -c 1073741824; echo done >&2"}});
  EXPECT_EQ(r["stdout_truncated"], true);
  EXPECT_EQ(r["stderr"], "done\n");
  EXPECT_EQ(r["stdout"].get<std::string>().size(), cmdrun::kOutputLimit + 23);
  const long after = vm_hwm_kb(server.pid());
  EXPECT_LT(after - before, 64 * 1024) << "peak memory grew from " << before << " kB to " << after << " kB";
}
