#include "mcp_client.h"

#include "test_support.h"
#include "tessaly/common/line_reader.h"

#include <gtest/gtest.h>

#include <chrono>

#include <fstream>

using namespace tessaly::skill_host;
using namespace tessaly::skill_host::testing;
using json = nlohmann::json;

namespace {

McpClientOptions short_limits() {
  McpClientOptions o;
  o.request_timeout = std::chrono::milliseconds(2000);
  o.stop_grace = std::chrono::milliseconds(200);
  return o;
}

std::unique_ptr<McpClient> started(std::vector<std::string> flags = {}, McpClientOptions options = short_limits()) {
  std::vector<std::string> command{HOSTILE_SERVER};
  command.insert(command.end(), flags.begin(), flags.end());
  auto client = std::make_unique<McpClient>("hostile", command, options);
  auto st = client->start();
  EXPECT_TRUE(st) << st.error();
  return client;
}

std::string call(McpClient& client, const std::string& tool, json args = json::object()) {
  auto r = client.request("tools/call", {{"arguments", std::move(args)}, {"name", tool}});
  return r ? tessaly::common::dump_compact(r.value()) : "error: " + r.error();
}

}  // namespace

TEST(McpClient, writes_the_handshake_and_numbers_requests_from_one) {
  const auto dir = make_temp_dir("record");
  const auto record = dir / "lines";
  auto client = started({"--record", record.string()});
  ASSERT_TRUE(client->list_tools());
  EXPECT_EQ(call(*client, "echo", {{"b", 1}, {"a", 2}}), R"({"content":[{"text":"{\"a\":2,\"b\":1}","type":"text"}]})");
  client.reset();

  std::ifstream in(record);
  std::string lines[4];
  for (auto& l : lines) std::getline(in, l);
  EXPECT_EQ(
      lines[0],
      R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"tessaly-skill-host","version":"0.1.0"},"protocolVersion":"2024-11-05"}})");
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
  EXPECT_EQ(lines[2], R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})");
  EXPECT_EQ(lines[3],
            R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"a":2,"b":1},"name":"echo"}})");
  std::filesystem::remove_all(dir);
}

TEST(McpClient, banner_and_tool_lists_of_every_shape) {
  auto client = started({"--banner"});
  ASSERT_TRUE(client->list_tools());
  ASSERT_EQ(client->tools().size(), 1u);
  EXPECT_EQ(client->tools()[0]["name"], "echo");

  auto no_tools = started({"--no-tools"});
  EXPECT_TRUE(no_tools->list_tools());
  EXPECT_TRUE(no_tools->tools().empty());
  auto object_tools = started({"--tools", R"({"name":"x"})"});
  EXPECT_TRUE(object_tools->list_tools());
  EXPECT_TRUE(object_tools->tools().empty());
  auto failing = started({"--fail-list"});
  auto st = failing->list_tools();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), R"(MCP error: {"code":-32603,"message":"no list"})");
}

TEST(McpClient, reply_shapes) {
  auto client = started();
  EXPECT_EQ(call(*client, "error_and_result"), R"(error: MCP error: {"code":-1,"message":"both"})");
  EXPECT_EQ(call(*client, "error_null"), "error: MCP error: null");
  EXPECT_EQ(call(*client, "no_result"), "null");
  EXPECT_EQ(call(*client, "raw", {{"result", {{"z", 1}, {"a", "\xc3\xa9"}}}}), R"({"a":"é","z":1})");
}

TEST(McpClient, unmatched_and_late_replies_time_out_and_leave_no_pending_entry) {
  auto client = started();
  EXPECT_EQ(call(*client, "string_id"), "error: MCP request timed out: tools/call");
  EXPECT_EQ(client->pending_count(), 0u);
  // The late reply comes while the next request waits: it must not be taken for that one's.
  EXPECT_EQ(call(*client, "late", {{"ms", 2600}}), "error: MCP request timed out: tools/call");
  EXPECT_EQ(client->pending_count(), 0u);
  EXPECT_EQ(call(*client, "echo", {{"n", 7}}), R"({"content":[{"text":"{\"n\":7}","type":"text"}]})");
}

TEST(McpClient, server_that_exits_fails_its_requests_at_once) {
  auto client = started();
  const pid_t pid = client->pid();
  // Well inside the 3 s request limit of the test options: nothing waits for the deadline.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(call(*client, "exit"), "error: skill server exited");
  EXPECT_EQ(call(*client, "echo"), "error: skill server exited");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  EXPECT_EQ(client->pending_count(), 0u);
  client.reset();
  EXPECT_FALSE(process_exists(pid));  // reaped, not left as a zombie
}

TEST(McpClient, server_that_closes_its_output_fails_its_requests_at_once) {
  auto client = started();
  EXPECT_EQ(call(*client, "close_stdout"), "error: skill server closed its output");
  EXPECT_EQ(call(*client, "echo"), "error: skill server closed its output");
}

TEST(McpClient, invalid_utf8_from_the_server_ends_its_reader) {
  auto client = started();
  EXPECT_EQ(call(*client, "bad_utf8"), "error: skill server sent invalid UTF-8");
  EXPECT_EQ(call(*client, "echo"), "error: skill server sent invalid UTF-8");
}

TEST(McpClient, server_that_stops_reading_cannot_block_the_host) {
  auto client = started();
  const pid_t pid = client->pid();
  EXPECT_EQ(call(*client, "stop_reading"), "error: MCP request timed out: tools/call");
  // Far more than a pipe holds: the write gives up at the deadline instead of blocking forever.
  EXPECT_EQ(call(*client, "echo", {{"blob", std::string(4 << 20, 'x')}}), "error: timed out writing to skill server");
  EXPECT_EQ(call(*client, "echo"), "error: skill server stopped reading its input");
  EXPECT_EQ(client->pending_count(), 0u);
  client.reset();
  EXPECT_FALSE(process_exists(pid));
}

TEST(McpClient, a_request_past_the_line_cap_fails_at_once_and_is_never_written) {
  const auto dir = make_temp_dir("record");
  const auto record = dir / "lines";
  auto client = started({"--record", record.string()});
  // The servers drop a line past the cap unanswered: written, it would wait out the deadline.
  EXPECT_EQ(call(*client, "echo", {{"blob", std::string(tessaly::common::kMaxLineBytes, 'x')}}),
            "error: request too large for the skill server (over 32 MiB)");
  EXPECT_EQ(call(*client, "echo", {{"n", 7}}), R"({"content":[{"text":"{\"n\":7}","type":"text"}]})");
  client.reset();
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) EXPECT_LT(line.size(), 4096u);
  std::filesystem::remove_all(dir);
}

TEST(McpClient, start_failures) {
  const struct {
    std::vector<std::string> command;
    std::string error;
  } cases[] = {
      {{}, "empty command for skill 'x'"},
      {{"tessaly-no-such-program-anywhere"}, "program not found"},
      {{"/nonexistent/server"}, "No such file or directory"},
      {{HOSTILE_SERVER, "--silent-init"}, "MCP request timed out: initialize"},
  };
  for (const auto& c : cases) {
    McpClient client("x", c.command, short_limits());
    auto st = client.start();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), c.error);
  }
  McpClient never_started("x", {HOSTILE_SERVER});
  auto r = never_started.request("tools/list", json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "MCP server not started");
}

TEST(McpClient, destroying_the_client_stops_its_server) {
  auto polite = started();
  auto stubborn = started({"--ignore-eof"});
  const pid_t a = polite->pid(), b = stubborn->pid();
  ASSERT_TRUE(process_exists(a) && process_exists(b));
  polite.reset();
  stubborn.reset();  // ignores end of input: terminated after the grace
  EXPECT_FALSE(process_exists(a));
  EXPECT_FALSE(process_exists(b));
}

TEST(McpClient, a_process_left_holding_the_servers_output_does_not_hang_the_client) {
  const auto dir = make_temp_dir("holder");
  auto client = started({"--leak-stdout", (dir / "pid").string()});
  ASSERT_TRUE(client->list_tools());
  client.reset();  // the server is gone, its output is not closed: the reader must still end
  pid_t holder = 0;
  std::ifstream(dir / "pid") >> holder;
  ASSERT_GT(holder, 0);
  EXPECT_EQ(::kill(holder, SIGKILL), 0);  // it was still there, holding the pipe
  std::filesystem::remove_all(dir);
}

TEST(McpClient, content_text_takes_only_text_items) {
  EXPECT_EQ(content_text(json{{"type", "text"}, {"text", "a"}}), "a");
  EXPECT_EQ(content_text(json{{"type", "Text"}, {"text", "a"}}), std::nullopt);
  EXPECT_EQ(content_text(json{{"type", "text"}, {"text", 5}}), std::nullopt);
  EXPECT_EQ(content_text(json{{"type", "image"}, {"data", "..."}}), std::nullopt);
  EXPECT_EQ(content_text(json("text")), std::nullopt);
}
