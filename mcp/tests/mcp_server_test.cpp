// MCP request handling, the JSON-RPC layer and the line session, in memory (no sockets).
#include "protocol/jsonrpc.h"
#include "server/server.h"
#include "transport/stdio_transport.h"
#include "support/run_sync.h"
#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/process.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace tessaly::mcp {
namespace {

using json = nlohmann::json;
using testing::run_all;
using testing::run_sync;
using testing::run_until;
using namespace std::chrono_literals;

boost::asio::awaitable<ToolOutcome> answer(std::string text) { co_return text; }

json wide_answer() { return json{{"data", std::string(1 << 20, 'A') + "\"end\"\n"}, {"format", "jpeg"}}; }

const std::vector<ToolEntry>& test_tools() {
  static const std::vector<ToolEntry> tools = {
      {"echo", "Echoes its text", json{{"type", "object"}},
       [](const ToolContext&, const json& args) { return answer(args.is_object() ? args.value("text", "") : "none"); }},
      {"assess_risk", "", json{{"type", "object"}}, [](const ToolContext&, const json&) { return answer("ok"); }},
      {"replay_workflow", "", json::object(),
       [](const ToolContext&, const json& args) { return answer(args.value("text", "")); }},
      {"retry_with_alternative", "", json::object(),
       [](const ToolContext&, const json& args) { return answer(args.value("text", "")); }},
      {"assert_text_present", "", json::object(), [](const ToolContext&, const json&) { return answer("ok"); }},
      {"assert_screen_state", "", json::object(), [](const ToolContext&, const json&) { return answer("ok"); }},
      {"bad_args", "", json::object(),
       [](const ToolContext&, const json&) -> boost::asio::awaitable<ToolOutcome> {
         co_return RpcError{-32602, "failed to deserialize parameters: missing field `device_id`", nullptr};
       }},
      // A screenshot-like answer: its megabyte of Base64 goes out as a piece of its own.
      {"wide", "", json::object(),
       [](const ToolContext&, const json&) -> boost::asio::awaitable<ToolOutcome> {
         co_return AnswerText(tessaly::common::json_text_parts(wide_answer(), 2));
       }},
      {"slow", "", json::object(),
       [](const ToolContext&, const json&) -> boost::asio::awaitable<ToolOutcome> {
         boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 100ms);
         co_await timer.async_wait(boost::asio::use_awaitable);
         co_return std::string("done");
       }},
  };
  return tools;
}

const std::vector<PromptEntry>& test_prompts() {
  static const std::vector<PromptEntry> prompts = {
      {"server_health_check",
       "Check",
       {},
       [](const json&) -> PromptOutcome {
         return json{{"messages", json::array()}};
       }},
      {"analyze_screen_content",
       "Analyze",
       {{"device_id", "The device", true}},
       [](const json&) -> PromptOutcome {
         return json{{"messages", json::array()}};
       }},
  };
  return prompts;
}

class McpServerTest : public ::testing::Test {
 protected:
  std::shared_ptr<McpBridgeServer> make_server() {
    auto bus = EventBus::create(500);
    // No application behind this server: the protocol layer is tested without an API client.
    return std::make_shared<McpBridgeServer>(nullptr, bus, std::vector<std::string>{}, AgentServices{},
                                             ServerTables{&test_tools(), &test_prompts()});
  }
  // One JSON-RPC line in, the reply (parsed) out; null for no reply.
  json exchange(McpBridgeServer& server, const std::string& line) {
    auto reply = run_sync(ioc, jsonrpc::dispatch(server, jsonrpc::parse_message(line)));
    return reply ? json::parse(reply->str_copy()) : json();
  }
  json call(McpBridgeServer& server, const std::string& method, const json& params) {
    return exchange(server, json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump());
  }

  boost::asio::io_context ioc;
};

TEST_F(McpServerTest, initialize_answers_the_server_information_and_echoes_an_older_version_once) {
  auto server = make_server();
  const auto reply = run_sync(
      ioc,
      jsonrpc::dispatch(
          *server,
          jsonrpc::parse_message(
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})")));
  ASSERT_TRUE(reply);
  // The envelope in key order, the server information in its fixed order.
  EXPECT_EQ(
      reply->str_copy().rfind(
          R"({"id":1,"jsonrpc":"2.0","result":{"protocolVersion":"2024-11-05","capabilities":{"prompts":{},"resources":{},"tools":{}},"serverInfo":{"name":"tessaly-mcp","version":"0.1.0"},"instructions":"Tessaly MCP Server - Control remote desktops via Tessaly. Use get_host_info)",
          0),
      0u)
      << reply->str_copy();
  EXPECT_EQ(server->client_params()->at("clientInfo")["name"], "t");
  // A later initialize in the session keeps the recorded parameters and the built version.
  const auto again = call(*server, "initialize", {{"protocolVersion", "2024-01-01"}});
  EXPECT_EQ(again["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(server->client_params()->at("protocolVersion"), "2024-11-05");
  EXPECT_EQ(call(*make_server(), "initialize", {{"protocolVersion", "2099-01-01"}})["result"]["protocolVersion"],
            "2025-06-18");
}

TEST_F(McpServerTest, lists_are_sorted_by_name_in_byte_order_in_one_page) {
  auto server = make_server();
  const auto tools = call(*server, "tools/list", {{"cursor", "abc"}})["result"];
  EXPECT_FALSE(tools.contains("nextCursor"));
  std::vector<std::string> names;
  for (const auto& t : tools["tools"]) names.push_back(t["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"assert_screen_state", "assert_text_present", "assess_risk", "bad_args",
                                             "echo", "replay_workflow", "retry_with_alternative", "slow", "wide"}));
  EXPECT_EQ(tools["tools"][4]["inputSchema"], json({{"type", "object"}}));
  const auto prompts = call(*server, "prompts/list", json::object())["result"]["prompts"];
  EXPECT_EQ(prompts[0]["name"], "analyze_screen_content");
  EXPECT_EQ(prompts[0]["arguments"][0],
            json({{"description", "The device"}, {"name", "device_id"}, {"required", true}}));
}

TEST_F(McpServerTest, tool_calls_answer_one_text_and_flag_failures) {
  auto server = make_server();
  struct Case {
    std::string tool;
    std::string text;
    bool is_error;
  };
  const std::vector<Case> texts = {
      {"echo", "Clicked at (1, 2)", false},
      {"echo", "Error: Not connected", true},
      {"echo", R"({"error":"workflow not found"})", true},
      {"echo", "{\n  \"error\": {\"code\": 1}\n}", true},
      {"echo", R"({"errors":[],"note":"the word \"error\" inside"})", false},
      {"echo", "error: lower case is not the prefix", false},
      // Reports describe their failed steps and attempts; they are answers, not failed calls.
      {"replay_workflow", R"({"completed_steps":0,"error":"boom","failed_step":1,"step_results":[]})", false},
      {"retry_with_alternative", R"({"attempts":[{"result":{"error":"x"}}],"success":false,"triedAttempts":1})", false},
      {"replay_workflow", R"({"error":"workflow not found"})", true},
      {"echo", R"({"error":"boom","step_results":[]})", true},
  };
  for (const auto& [tool, text, is_error] : texts) {
    SCOPED_TRACE(tool + ": " + text);
    const auto result = call(*server, "tools/call", {{"name", tool}, {"arguments", {{"text", text}}}})["result"];
    EXPECT_EQ(result, json({{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", is_error}}));
  }
  EXPECT_EQ(call(*server, "tools/call", {{"name", "echo"}})["result"]["content"][0]["text"], "none");
}

TEST_F(McpServerTest, call_and_prompt_errors_carry_the_specified_codes) {
  auto server = make_server();
  struct Case {
    std::string method;
    json params;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"tools/call", {{"name", "Echo"}}, -32602, "tool not found"},
      {"tools/call",
       {{"name", "echo"}, {"task", json::object()}},
       -32602,
       "Tool does not support task-based invocation"},
      {"tools/call", {{"name", "nope"}, {"task", json::object()}}, -32603, "Task processing not implemented"},
      {"tools/call", {{"name", "bad_args"}}, -32602, "failed to deserialize parameters: missing field `device_id`"},
      {"tools/call", {{"name", "echo"}, {"arguments", "text"}}, -32602, "Invalid params: arguments must be an object"},
      {"tools/call", json::object(), -32602, "Invalid params: missing tool name"},
      {"logging/setLevel", {{"level", "debug"}}, -32601, "logging/setLevel"},
      {"resources/subscribe", json::object(), -32601, "resources/subscribe"},
      {"tasks/cancel", json::object(), -32601, "tasks/cancel"},
      {"no/such/method", json::object(), -32601, "no/such/method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params.dump());
    const auto reply = call(*server, c.method, c.params);
    EXPECT_EQ(reply["error"], json({{"code", c.code}, {"message", c.message}}));
  }
  const auto prompt = call(*server, "prompts/get", {{"name", "nope"}});
  EXPECT_EQ(prompt["error"]["message"], "prompt 'nope' not found");
  EXPECT_EQ(prompt["error"]["data"]["available_prompts"], json({"analyze_screen_content", "server_health_check"}));
  EXPECT_EQ(call(*server, "ping", nullptr)["result"], json::object());
  EXPECT_EQ(call(*server, "completion/complete", json::object())["result"],
            json({{"completion", {{"values", json::array()}}}}));
}

TEST_F(McpServerTest, malformed_messages_get_json_rpc_errors_and_notifications_no_reply) {
  auto server = make_server();
  std::string deep(200, '[');
  deep += std::string(200, ']');
  const std::vector<std::pair<std::string, int>> cases = {
      {"{not json", -32700},
      {deep, -32700},
      {"[]", -32600},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600},
      {R"({"id":1,"method":"ping"})", -32600},
      {R"({"jsonrpc":"2.0","id":1,"method":5})", -32600},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", -32600},
      {R"({"jsonrpc":"2.0","id":1})", -32600},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":"x"})", -32602},
  };
  for (const auto& [line, code] : cases) {
    SCOPED_TRACE(line.substr(0, 60));
    EXPECT_EQ(exchange(*server, line)["error"]["code"], code);
  }
  EXPECT_TRUE(exchange(*server, R"({"jsonrpc":"2.0","method":"notifications/initialized"})").is_null());
  EXPECT_TRUE(exchange(*server, R"({"jsonrpc":"2.0","id":9,"result":{}})").is_null());
  EXPECT_TRUE(exchange(*server, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})")
                  .is_null());
  EXPECT_EQ(exchange(*server, R"({"jsonrpc":"2.0","id":"abc","method":"ping"})")["id"], "abc");
}

TEST(ResultTexts, the_pretty_form_orders_keys_escapes_controls_and_keeps_other_text) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"b", json::object()}, {"a", {1, true}}}, "{\n  \"a\": [\n    1,\n    true\n  ],\n  \"b\": {}\n}"},
      {json("q\"b\\s/\n\t\x1f\x7f \xC3\x97 \xE4\xB8\xAD"), "\"q\\\"b\\\\s/\\n\\t\\u001f\x7f \xC3\x97 \xE4\xB8\xAD\""},
      {json::array(), "[]"},
      {json{{"n", -3}, {"f", 1.5}, {"nan", std::nan("")}, {"u", 18446744073709551615u}},
       "{\n  \"f\": 1.5,\n  \"n\": -3,\n  \"nan\": null,\n  \"u\": 18446744073709551615\n}"},
      {json("bad \xFF byte"), "\"bad \xEF\xBF\xBD byte\""},  // replaced, never thrown
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(common::dump_pretty(value), text);
  // An event keeps its field order; its data follows key order.
  const BusEvent event{"clipboardChanged", json{{"text", "say \"hi\""}, {"deviceId", "42"}}, 1700000000000};
  EXPECT_EQ(event_bus::event_json_text(event),
            "{\n  \"event\": \"clipboardChanged\",\n  \"data\": {\n    \"deviceId\": \"42\",\n    \"text\": \"say "
            "\\\"hi\\\"\"\n  },\n  \"timestamp\": 1700000000000\n}");
  EXPECT_EQ(common::dump_compact(json{{"error", "workflow not found"}}), R"({"error":"workflow not found"})");
}

class LineSessionTest : public McpServerTest {
 protected:
  std::shared_ptr<LineSession> session(std::size_t max_in_flight = kMaxRequestsInFlight,
                                       std::chrono::milliseconds end_of_input_grace = std::chrono::hours(1)) {
    return std::make_shared<LineSession>(
        ioc.get_executor(), make_server(),
        [this](const ReplyText& line) { out.push_back(json::parse(line.str_copy())); }, max_in_flight,
        end_of_input_grace);
  }
  std::vector<json> out;
};

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";

// The reply pipe gets room for a megabyte where the system allows it; other outputs are left be.
TEST(StdoutPipe, a_pipe_is_widened_and_other_outputs_are_left_as_they_are) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int before = ::fcntl(fds[1], F_GETPIPE_SZ);
  prepare_stdout_pipe(fds[1]);
  int limit = kPipeBytes;
  if (std::FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
    if (std::fscanf(f, "%d", &limit) != 1) limit = kPipeBytes;
    std::fclose(f);
  }
  EXPECT_EQ(::fcntl(fds[1], F_GETPIPE_SZ), std::max(before, std::min(limit, kPipeBytes)));
  ::close(fds[0]);
  ::close(fds[1]);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  prepare_stdout_pipe(null_fd);  // not a pipe: nothing to do, nothing fails
  ::close(null_fd);
}

// Serves on the context (run by the caller) until serving ends; its outcome then lands in `status`.
void spawn_serving(boost::asio::io_context& ioc, std::shared_ptr<McpBridgeServer> server, StdioOptions options,
                   std::optional<common::Status>& status) {
  boost::asio::co_spawn(
      ioc,
      [server = std::move(server), options, &status]() -> boost::asio::awaitable<void> {
        status = co_await serve_stdio(server, options);
      },
      boost::asio::detached);
}

// Serves the lines (the input then ends) with the output on a pipe of 4 KiB that `read` drains
// on a thread of its own (it may close the pipe and set the descriptor to -1), until serving
// ends; its outcome.
common::Status serve_through_small_pipe(boost::asio::io_context& ioc, std::shared_ptr<McpBridgeServer> server,
                                        const std::string& lines, const std::function<void(int&)>& read) {
  int in[2];
  int out[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  (void)::fcntl(out[1], F_SETPIPE_SZ, 4096);
  EXPECT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ::close(in[1]);
  StdioOptions options;
  options.in_fd = in[0];
  options.out_fd = out[1];
  std::optional<common::Status> status;
  std::thread reader([&] { read(out[0]); });
  spawn_serving(ioc, std::move(server), options, status);
  ioc.run();
  ::close(out[1]);  // the reader sees the end
  reader.join();
  ::close(in[0]);
  if (out[0] >= 0) ::close(out[0]);
  return status ? *status : common::Status(common::Error{"serving did not end"});
}

const std::string kOpening =
    std::string(kInitialize) + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n";
const std::string kWideCall = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"wide"}})"
                              "\n";

// A reply in pieces reaches the reader whole and in order however the pipe takes it: a small
// pipe takes a few kilobytes a call, stops within a piece, and refuses more until it is drained.
TEST_F(McpServerTest, a_reply_in_pieces_arrives_whole_through_short_and_refused_writes) {
  std::string got;
  const auto status = serve_through_small_pipe(ioc, make_server(), kOpening + kWideCall, [&](int& fd) {
    char buffer[3000];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(status) << status.error();
  ASSERT_EQ(std::count(got.begin(), got.end(), '\n'), 2) << got.size() << " bytes";
  const json reply = json::parse(got.substr(got.find('\n') + 1));
  EXPECT_EQ(reply["id"], 5);
  EXPECT_EQ(reply["result"]["content"][0]["text"], common::json_text(wide_answer(), 2));
}

// A reader that goes away in the middle of a reply ends serving, with the reason (no signal, no
// wait for the rest).
TEST_F(McpServerTest, a_reader_that_goes_away_within_a_reply_ends_serving) {
  common::ignore_sigpipe();
  const auto status = serve_through_small_pipe(ioc, make_server(), kOpening + kWideCall, [](int& fd) {
    char buffer[1000];
    std::size_t total = 0;
    for (ssize_t n; total < 10000 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    fd = -1;
  });
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("standard output could not be written"), std::string::npos) << status.error();
}

// A reply that finds the queue empty after the input has ended starts the drain time again: a
// client that takes none of it is given up with the reason, however the queue emptied before.
TEST_F(McpServerTest, a_reply_owed_after_the_input_ended_is_given_up_when_not_taken) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  (void)::fcntl(out[1], F_SETPIPE_SZ, 4096);
  // With no room for waiting replies or lines the reader hands over one line at a time and sees
  // the input end before it takes the ping, whose reply the pipe cannot hold; nothing is read.
  const std::string input = std::string(kInitialize) + "\n" +
                            R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" +
                            R"({"jsonrpc":"2.0","id":")" + std::string(20000, 'p') + R"(","method":"ping"})" + "\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  StdioOptions options;
  options.in_fd = in[0];
  options.out_fd = out[1];
  options.max_queued_bytes = 0;
  options.drain_timeout = 0ms;
  std::promise<common::Status> served;
  auto outcome = served.get_future();
  boost::asio::co_spawn(
      ioc, [&]() -> boost::asio::awaitable<void> { served.set_value(co_await serve_stdio(make_server(), options)); },
      boost::asio::detached);
  std::thread io([&] { ioc.run(); });
  const bool ended = outcome.wait_for(20s) == std::future_status::ready;
  // Still serving: the output is taken to its end, so that serving ends after all.
  while (outcome.wait_for(0s) != std::future_status::ready) {
    pollfd ready{out[0], POLLIN, 0};
    char buffer[65536];
    if (::poll(&ready, 1, 100) > 0) (void)!::read(out[0], buffer, sizeof buffer);
  }
  io.join();
  const auto status = outcome.get();
  EXPECT_TRUE(ended) << "the reply not taken kept the server waiting";
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("standard output is not being read"), std::string::npos) << status.error();
  for (const int fd : {in[0], out[0], out[1]}) ::close(fd);
}

// Requests are answered whatever the input is: a pipe and a socket (read on the executor, the
// input's own open file left blocking for whoever shares it) and a file (read by a thread).
TEST_F(McpServerTest, every_kind_of_input_is_served_and_left_as_it_was) {
  const std::string input =
      std::string(kInitialize) + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" +
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})" + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  const auto file_path = std::filesystem::temp_directory_path() / ("tessaly-input-" + std::to_string(::getpid()));
  for (const std::string kind : {"pipe", "socket", "file"}) {
    SCOPED_TRACE(kind);
    int in = -1;
    if (kind == "pipe") {
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
      ::close(fds[1]);
      in = fds[0];
    } else if (kind == "socket") {
      int fds[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
      ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
      ::close(fds[1]);
      in = fds[0];
    } else {
      std::ofstream(file_path) << input;
      in = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(in, 0);
    }
    const int flags = ::fcntl(in, F_GETFL);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    StdioOptions options;
    options.in_fd = in;
    options.out_fd = out[1];
    std::optional<common::Status> status;
    spawn_serving(ioc, make_server(), options, status);
    ioc.run();
    ioc.restart();
    ::close(out[1]);
    ASSERT_TRUE(status && *status) << (status ? status->error() : "not ended");
    std::string replies;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
      replies.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(std::count(replies.begin(), replies.end(), '\n'), 3) << replies;
    EXPECT_NE(replies.find(R"("id":2)"), std::string::npos) << replies;
    EXPECT_EQ(::fcntl(in, F_GETFL), flags);
    ::close(in);
    ::close(out[0]);
  }
  std::filesystem::remove(file_path);
}

// Served over sockets (as a client runtime spawns its children), the input waited on for more
// and the output waited on until the client reads: the two open files are shared with the
// client, and stay blocking throughout.
TEST_F(McpServerTest, sockets_waited_on_are_left_blocking) {
  int in[2];
  int out[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
  const int in_flags = ::fcntl(in[0], F_GETFL);
  const int out_flags = ::fcntl(out[1], F_GETFL);
  StdioOptions options;
  options.in_fd = in[0];
  options.out_fd = out[1];
  std::optional<common::Status> status;
  spawn_serving(ioc, make_server(), options, status);
  std::thread io([&] { ioc.run(); });
  common::LineReader replies(out[0]);
  std::string line;
  const std::string opening = std::string(kInitialize) + "\n";
  ASSERT_EQ(::write(in[1], opening.data(), opening.size()), static_cast<ssize_t>(opening.size()));
  ASSERT_EQ(replies.next(line), common::LineReader::Status::Line);
  // The wide answer fills the output socket, which is not read until it is full.
  const std::string rest = std::string(R"({"jsonrpc":"2.0","method":"notifications/initialized"})") + "\n" +
                           R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"wide"}})" + "\n";
  ASSERT_EQ(::write(in[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  for (pollfd room{out[1], POLLOUT, 0}; ::poll(&room, 1, 0) > 0; room.revents = 0) {
    pollfd none{-1, 0, 0};
    (void)::poll(&none, 1, 1);  // a millisecond between looks at the state
  }
  EXPECT_EQ(::fcntl(in[0], F_GETFL), in_flags);
  EXPECT_EQ(::fcntl(out[1], F_GETFL), out_flags);
  ASSERT_EQ(replies.next(line), common::LineReader::Status::Line);
  EXPECT_NE(line.find(R"("id":5)"), std::string::npos);
  ::shutdown(in[1], SHUT_WR);
  io.join();
  ASSERT_TRUE(status && *status) << (status ? status->error() : "not ended");
  EXPECT_EQ(::fcntl(in[0], F_GETFL), in_flags);
  EXPECT_EQ(::fcntl(out[1], F_GETFL), out_flags);
  for (const int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
}

// Held back by a client that does not read, with requests still unread in its input, the
// server does nothing until the client reads or closes its input: the executor comes to rest.
// Closing then gives the client up.
TEST_F(McpServerTest, a_held_input_with_bytes_waiting_rests_until_it_ends) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  (void)::fcntl(out[1], F_SETPIPE_SZ, 4096);
  ASSERT_GE(::fcntl(in[1], F_SETPIPE_SZ, 256 * 1024), 256 * 1024);
  std::string input =
      std::string(kInitialize) + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n";
  // More than one read takes: some stay in the pipe once the output holds the input back.
  while (input.size() < 150000)
    input += R"({"jsonrpc":"2.0","id":")" + std::string(1000, 'p') + R"(","method":"ping"})" + "\n";
  for (std::size_t i = 0; i < 40; ++i)
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"ping"})"
             "\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  StdioOptions options;
  options.in_fd = in[0];
  options.out_fd = out[1];
  options.max_queued_bytes = 1;
  options.drain_timeout = 0ms;
  std::optional<common::Status> status;
  spawn_serving(ioc, make_server(), options, status);
  int turns = 0;
  while (turns < 100000 && ioc.poll_one() > 0) ++turns;
  EXPECT_LT(turns, 100000) << "the executor never came to rest";
  EXPECT_FALSE(status) << "serving ended while the client was still there";
  int waiting = 0;
  EXPECT_EQ(::ioctl(in[0], FIONREAD, &waiting), 0);
  EXPECT_GT(waiting, 0);
  ::close(in[1]);
  ioc.run();
  ASSERT_TRUE(status);
  ASSERT_FALSE(*status);
  EXPECT_NE(status->error().find("standard output is not being read"), std::string::npos) << status->error();
  for (const int fd : {in[0], out[0], out[1]}) ::close(fd);
}

// An input open for writing alone (a pipe's write end given as standard input) has ended.
TEST_F(McpServerTest, an_input_open_for_writing_alone_ends_serving) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  StdioOptions options;
  options.in_fd = fds[1];
  options.out_fd = fds[1];
  std::optional<common::Status> status;
  spawn_serving(ioc, make_server(), options, status);
  ioc.run();
  ASSERT_TRUE(status);
  ASSERT_FALSE(*status);
  EXPECT_NE(status->error().find("initialize"), std::string::npos) << status->error();
  ::close(fds[0]);
  ::close(fds[1]);
}

// What was asked before the input ended is answered: a client that closes its input at once
// (requests piped in from a file) still reads the replies, the initialize's among them.
TEST_F(LineSessionTest, requests_read_before_the_input_ended_are_answered) {
  auto s = session();
  s->on_line(kInitialize);
  s->on_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})");
  s->on_line(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  s->on_eof();
  EXPECT_TRUE(run_sync(ioc, s->wait()).ok());
  run_all(ioc);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]["id"], 0);
  EXPECT_EQ(out[1]["id"], 2);
  EXPECT_EQ(out[2]["id"], 1);
  EXPECT_EQ(out[2]["result"]["content"][0]["text"], "done");
}

// Calls still running when the grace after the end of input has passed end unanswered.
TEST_F(LineSessionTest, answers_each_line_and_cancels_what_runs_past_the_grace) {
  auto s = session(kMaxRequestsInFlight, std::chrono::milliseconds(0));
  s->on_line(kInitialize);
  s->on_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  s->on_line("");
  s->on_line(R"({"jsonrpc":"2.0","method":"notifications/x","params":[1]})");  // bad, but a notification: no reply
  s->on_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})");
  s->on_line(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  s->on_line(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"slow"}})");
  s->on_too_long();
  run_until(ioc, [&] { return out.size() == 3u; });  // initialize, ping and the parse error answered
  EXPECT_EQ(s->in_flight(), 2u);
  // No grace: the calls end (their waits are cancelled) and nothing more is written.
  s->on_eof();
  EXPECT_TRUE(run_sync(ioc, s->wait()).ok());
  EXPECT_EQ(s->in_flight(), 0u);
  run_all(ioc);
  ASSERT_EQ(out.size(), 3u);
  const auto count = [&](const json& id) {
    return std::count_if(out.begin(), out.end(), [&](const json& r) { return r["id"] == id; });
  };
  EXPECT_EQ(count(0), 1);
  EXPECT_EQ(count(2), 1);
  EXPECT_EQ(count(nullptr), 1);  // the over-long line's parse error
  EXPECT_EQ(count(1), 0);
}

// Calls cancelled as the grace passes still finish their tasks before the session completes: a
// skill call hands its audit and history rows over as its cancelled task ends, and serving (then
// the process) ended before that, losing them.
TEST_F(LineSessionTest, the_session_completes_once_the_calls_it_cancelled_at_the_end_have_ended) {
  static int ended = 0;
  static const std::vector<ToolEntry> tools = {
      {"held", "", json::object(),
       [](const ToolContext&, const json&) -> boost::asio::awaitable<ToolOutcome> {
         boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
         (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
         ++ended;  // where a skill call hands over its rows
         co_return std::string("late");
       }},
  };
  auto server = std::make_shared<McpBridgeServer>(nullptr, EventBus::create(500), std::vector<std::string>{},
                                                  AgentServices{}, ServerTables{&tools, &test_prompts()});
  auto s = std::make_shared<LineSession>(
      ioc.get_executor(), server, [this](const ReplyText& line) { out.push_back(json::parse(line.str_copy())); },
      kMaxRequestsInFlight, std::chrono::milliseconds(0));
  s->on_line(kInitialize);
  for (int id = 1; id <= 3; ++id) {
    s->on_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
               R"(,"method":"tools/call","params":{"name":"held"}})");
  }
  run_until(ioc, [&] { return out.size() == 1u; });  // initialize answered
  ASSERT_EQ(s->in_flight(), 3u);
  ended = 0;
  s->on_eof();
  EXPECT_TRUE(run_sync(ioc, s->wait()).ok());
  EXPECT_EQ(ended, 3);
  run_all(ioc);
  EXPECT_EQ(out.size(), 1u);  // they stay unanswered
}

TEST_F(LineSessionTest, a_cancellation_notification_ends_that_call_without_an_answer) {
  auto s = session();
  s->on_line(kInitialize);
  s->on_line(R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"slow"}})");
  s->on_line(R"({"jsonrpc":"2.0","id":"b","method":"tools/call","params":{"name":"slow"}})");
  run_until(ioc, [&] { return out.size() == 1u; });  // initialize answered
  s->on_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"a","reason":"user"}})");
  EXPECT_EQ(s->in_flight(), 1u);  // its slot is free at once
  run_all(ioc);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]["id"], "b");
  EXPECT_EQ(out[1]["result"]["content"][0]["text"], "done");
}

// A cancellation names its request as the request's id was written: the same kind (a string "1"
// is not the number 1) and the same number text, also beyond 64 bits, where two ids can share a
// double. Alone and inside a batch.
TEST_F(LineSessionTest, a_cancellation_ends_only_the_request_whose_id_it_repeats) {
  struct Case {
    const char* request_id;
    const char* cancelled_id;
    bool ends;
  };
  const Case cases[] = {
      {"18446744073709551616", "18446744073709551616", true},
      {"18446744073709551617", "18446744073709551616", false},
      {"-99999999999999999999999", "-99999999999999999999999", true},
      {"-99999999999999999999999", "-99999999999999999999998", false},
      {"1", "1", true},
      {"1", "1.0", false},
      {"100", "1e2", false},
      {"1", "\"1\"", false},
      {"\"1\"", "1", false},
      {"\"1\"", "\"1\"", true},
      {"18446744073709551615", "18446744073709551615", true},
      {"18446744073709551615", "18446744073709551615.0", false},
      {"-5", "-5", true},
  };
  for (const bool batch : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.request_id) + " cancelled as " + c.cancelled_id + (batch ? " in a batch" : ""));
      out.clear();
      auto s = session(kMaxRequestsInFlight, std::chrono::milliseconds(0));
      s->on_line(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
      run_until(ioc, [&] { return out.size() == 1u; });
      s->on_line(std::string(R"({"jsonrpc":"2.0","id":)") + c.request_id +
                 R"(,"method":"tools/call","params":{"name":"slow"}})");
      ASSERT_EQ(s->in_flight(), 1u);
      const std::string cancel =
          std::string(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)") +
          c.cancelled_id + "}}";
      s->on_line(batch ? "[" + cancel + "]" : cancel);
      EXPECT_EQ(s->in_flight(), c.ends ? 0u : 1u);
      s->on_eof();
      EXPECT_TRUE(run_sync(ioc, s->wait()).ok());
    }
  }
}

TEST_F(LineSessionTest, requests_run_concurrently) {
  auto s = session();
  s->on_line(kInitialize);
  s->on_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})");
  s->on_line(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  run_all(ioc);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.back()["id"], 1);  // the slow call answers last although it came first
  EXPECT_EQ(out.back()["result"]["content"][0]["text"], "done");
}

TEST_F(LineSessionTest, batches_only_in_the_revision_that_has_them) {
  const std::string batch = R"([{"jsonrpc":"2.0","id":5,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"},)"
                            R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"slow"}}])";
  for (const char* version : {"2025-03-26", "2025-06-18", "2024-11-05"}) {
    out.clear();
    auto s = session();
    s->on_line(std::string(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")") + version +
               "\"}}");
    run_until(ioc, [&] { return out.size() == 1u; });
    s->on_line(batch);
    run_all(ioc);
    ASSERT_EQ(out.size(), 2u) << version;
    if (std::string(version) == "2025-03-26") {
      ASSERT_TRUE(out[1].is_array());
      ASSERT_EQ(out[1].size(), 2u);  // the notification has no reply
      EXPECT_EQ(out[1][0]["id"], 5);
      EXPECT_EQ(out[1][1]["result"]["content"][0]["text"], "done");
    } else {
      EXPECT_EQ(out[1]["error"]["code"], -32600) << version;
    }
  }
  // A batch can never open a session.
  auto s = session();
  s->on_line(batch);
  const auto status = run_sync(ioc, s->wait());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "expected initialize request, got a batch");
}

TEST_F(LineSessionTest, the_session_must_open_with_initialize) {
  auto first_ping = session();
  first_ping->on_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  auto status = run_sync(ioc, first_ping->wait());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "expected initialize request, got 'ping'");
  auto closed_early = session();
  closed_early->on_eof();
  EXPECT_FALSE(run_sync(ioc, closed_early->wait()).ok());
}

TEST_F(LineSessionTest, requests_beyond_the_in_flight_limit_are_refused) {
  auto s = session(1);
  s->on_line(kInitialize);
  run_until(ioc, [&] { return out.size() == 1u; });
  s->on_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})");
  s->on_line(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  // The emergency-stop tools and waits are admitted beside a full ordinary limit.
  for (const char* tool : {"emergency_stop", "get_emergency_status", "deactivate_emergency_stop", "wait_for_event"}) {
    s->on_line(json{{"jsonrpc", "2.0"}, {"id", tool}, {"method", "tools/call"}, {"params", {{"name", tool}}}}.dump());
  }
  run_all(ioc);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[1],
            json::parse(R"({"error":{"code":-32000,"message":"Too many requests in flight"},"id":2,"jsonrpc":"2.0"})"));
  for (std::size_t i = 2; i < 6; ++i) {
    EXPECT_TRUE(out[i]["id"].is_string()) << out[i].dump();
    EXPECT_NE(out[i].dump().find("tool not found"), std::string::npos) << out[i].dump();
  }
  EXPECT_EQ(out[6]["id"], 1);
}

// A line holding one message is read member by member: the message is the one the whole parsed
// object gives, for ids of every kind (large, floating, null, of the wrong kind), members given
// twice (the last one counts), missing or wrong members, responses, params of every kind, an
// `id` deeper down, nesting at the limit and past it, a byte-order mark, and text the fast way
// cannot read (invalid bytes, a number past a double, malformed, not an object).
TEST(SingleMessage, is_the_message_of_the_whole_object) {
  const std::string deep_ok = std::string(126, '[') + std::string(126, ']');
  const std::string deep_bad = std::string(127, '[') + std::string(127, ']');
  const std::string lines[] = {
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"screenshot","arguments":{"device_id":"0"}}})",
      R"({"jsonrpc":"2.0","id":"a\"b","method":"ping"})",
      R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":1e2,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":-5,"method":"ping","id":6})",
      R"({"jsonrpc":"2.0","id":1.5e400,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":null,"method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})",
      R"({"jsonrpc":"2.0","id":2.5,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":1,"method":"a","method":"b","params":{"p":1},"params":{"q":2}})",
      R"({"jsonrpc":"2.1","id":1,"method":"ping"})",
      R"({"id":1,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":1})",
      R"({"jsonrpc":"2.0","id":1,"result":{}})",
      R"({"jsonrpc":"2.0","id":null,"error":{"code":1}})",
      R"({"jsonrpc":"2.0","id":1,"method":5})",
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1]})",
      R"({"jsonrpc":"2.0","method":"ping","params":"x"})",
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":null})",
      R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"id":1e2,"a":{"id":3}}})",
      R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"a":)" + deep_ok + "}}",
      R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"a":)" + deep_bad + "}}",
      "\xEF\xBB\xBF  {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}  ",
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\",\"params\":{\"t\":\"\xff\"}}",
      R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"n":1e400}})",
      R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)",
      R"({"jsonrpc":"2.0","id":1,"method":"ping")",
      R"({})",
      R"("just a string")",
      R"(7)",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 120));
    const jsonrpc::Message whole = jsonrpc::parse_message(line);
    jsonrpc::Incoming in = jsonrpc::parse_incoming(line);
    EXPECT_FALSE(in.batch);
    if (!common::parse_json_limited(line)) {  // unreadable: the text as a whole is refused
      EXPECT_TRUE(in.messages.empty());
      EXPECT_EQ(in.invalid_reply, whole.invalid_reply);
      continue;
    }
    EXPECT_EQ(in.invalid_reply, "");
    ASSERT_EQ(in.messages.size(), 1u);
    const jsonrpc::Message& read = in.messages.front();
    EXPECT_EQ(read.kind, whole.kind);
    EXPECT_TRUE(common::json_equal_strict(read.id, whole.id)) << read.id.dump() << " " << whole.id.dump();
    EXPECT_EQ(read.id_text, whole.id_text);
    EXPECT_EQ(read.method, whole.method);
    EXPECT_TRUE(common::json_equal_strict(read.params, whole.params)) << read.params.dump();
    EXPECT_EQ(read.invalid_reply, whole.invalid_reply);
  }
}

TEST(Admission, classes_of_requests) {
  const auto of = [](const char* text) { return jsonrpc::admission_of(jsonrpc::parse_message(text)); };
  using jsonrpc::Admission;
  EXPECT_EQ(of(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"), Admission::Always);
  EXPECT_EQ(of(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), Admission::Ordinary);
  EXPECT_EQ(of(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"emergency_stop"}})"),
            Admission::Always);
  EXPECT_EQ(of(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_for_text"}})"), Admission::Wait);
  EXPECT_EQ(of(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"skill_exec"}})"), Admission::Wait);
  EXPECT_EQ(of(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mouse_click"}})"),
            Admission::Ordinary);
  EXPECT_EQ(of(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5}})"), Admission::Ordinary);
}

}  // namespace
}  // namespace tessaly::mcp
