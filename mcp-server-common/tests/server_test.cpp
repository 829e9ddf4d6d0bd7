/*
 * Drives the server program at TEST_SERVER_PATH through its real standard input and output and
 * compares the replies, mostly byte for byte. Each test starts a process of its own, so no state
 * passes between tests. That a line gets no reply is shown without waiting for a timeout: another
 * request follows, and its reply must be the next line read. This works because the server handles
 * its input strictly in order.
 */
#include "pipe_client.h"

#include "mcp_server_common/server.h"
#include "tessaly/common/line_reader.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using mcp_server_common::testing::PipeClient;

namespace {

struct Exchange {
  std::string request;
  std::string reply;  // empty: no reply expected
};

// Replays the table through one server process; a request without reply is followed by a
// tools/list probe so that "no reply" is checked by what comes next.
void run_table(const std::vector<Exchange>& table) {
  // One process serves the whole table, so a row that is dropped must also leave the server fit
  // for the rows after it.
  PipeClient server(TEST_SERVER_PATH);
  const std::string probe = R"({"id":"probe","method":"nosuch"})";
  const std::string probe_reply =
      R"({"error":{"code":-32601,"message":"method not found: nosuch"},"id":"probe","jsonrpc":"2.0"})";
  for (const auto& [request, reply] : table) {
    SCOPED_TRACE(request);
    server.send_raw(request + "\n");
    // An unexpected reply to the request would be read here in place of the probe's and fail the
    // comparison.
    if (reply.empty()) {
      EXPECT_EQ(server.exchange(probe), probe_reply);
    } else {
      EXPECT_EQ(server.read_line(), reply);
    }
  }
  // End of input is the server's normal way out: run returns success and the process exits with 0.
  server.close_input();
  EXPECT_EQ(server.wait_exit(), 0);
}

}  // namespace

TEST(SkillServer, AnswersTheProtocolTable) {
  // Starts at the result key because id and jsonrpc sort before it in the compact reply; each row
  // puts its own id in front.
  const std::string init_result =
      R"("result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"testsrv","version":"0.1.0"}}})";
  run_table({
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", R"({"id":1,"jsonrpc":"2.0",)" + init_result},
      {R"({"id":"s-1","method":"initialize","params":{"protocolVersion":"1999"}})",
       R"({"id":"s-1","jsonrpc":"2.0",)" + init_result},
      {R"({"method":"initialize"})", R"({"id":null,"jsonrpc":"2.0",)" + init_result},
      {R"({"id":{"x":[1]},"method":"initialize"})"
       "\r",
       R"({"id":{"x":[1]},"jsonrpc":"2.0",)" + init_result},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"id":5,"method":"notifications/initialized"})", ""},
      {R"({"id":7,"method":"ping"})",
       R"({"error":{"code":-32601,"message":"method not found: ping"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":8,"method":"Initialize"})",
       R"({"error":{"code":-32601,"message":"method not found: Initialize"},"id":8,"jsonrpc":"2.0"})"},
      {R"({"id":9,"method":42})", R"({"error":{"code":-32601,"message":"method not found: "},"id":9,"jsonrpc":"2.0"})"},
      {R"([{"id":1,"method":"initialize"}])",
       R"({"error":{"code":-32601,"message":"method not found: "},"id":null,"jsonrpc":"2.0"})"},
      {"42", R"({"error":{"code":-32601,"message":"method not found: "},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"initialize"} stray)", ""},
      {R"({"id":1,"method":"initialize"}{})", ""},
      {"{\"id\":1,", ""},
      {"   \t ", ""},
      {"", ""},
      {"\xEF\xBB\xBF{\"id\":1,\"method\":\"initialize\"}", ""},
      {"\xC2\xA0 {\"id\":2,\"method\":\"ping\"} \xE3\x80\x80",
       R"({"error":{"code":-32601,"message":"method not found: ping"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":"p\u00e9\t"})",
       "{\"error\":{\"code\":-32601,\"message\":\"method not found: p\xC3\xA9\\t\"},\"id\":3,\"jsonrpc\":\"2.0\"}"},
      {R"({"id":3,"method":"\u0001\"\\"})",
       R"({"error":{"code":-32601,"message":"method not found: \u0001\"\\"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tools/call","params":{"name":"nosuch"}})",
       R"({"error":{"code":-32602,"message":"unknown tool: nosuch"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tools/call"})",
       R"({"error":{"code":-32602,"message":"unknown tool: "},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tools/call","params":{"name":["text"]}})",
       R"({"error":{"code":-32602,"message":"unknown tool: "},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":10,"method":"tools/call","params":{"name":"text"}})",
       R"({"id":10,"jsonrpc":"2.0","result":{"content":[{"text":"line \"one\"\nline two","type":"text"}]}})"},
      {R"({"id":11,"method":"tools/call","params":{"name":"object"}})",
       R"({"id":11,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"a\": [],\n  \"b\": 1\n}","type":"text"}]}})"},
      {R"({"id":12,"method":"tools/call","params":{"name":"fail","arguments":{}}})",
       R"({"id":12,"jsonrpc":"2.0","result":{"content":[{"text":"it broke: 'fail'","type":"text"}],"isError":true}})"},
      {R"({"id":13,"method":"tools/call","params":{"name":"args"}})",
       R"({"id":13,"jsonrpc":"2.0","result":{"content":[{"text":"{}","type":"text"}]}})"},
      {R"({"id":14,"method":"tools/call","params":{"name":"args","arguments":{"z":1,"a":[true,null,-2,1.5,18446744073709551615]}}})",
       R"({"id":14,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"a\": [\n    true,\n    null,\n    -2,\n    1.5,\n    18446744073709551615\n  ],\n  \"z\": 1\n}","type":"text"}]}})"},
      {R"({"id":15,"method":"tools/call","params":{"name":"args","arguments":"plain"}})",
       R"({"id":15,"jsonrpc":"2.0","result":{"content":[{"text":"plain","type":"text"}]}})"},
      // Ids come back as they came, also beyond 64 bits.
      {R"({"id":18446744073709551616,"method":"x"})",
       R"({"error":{"code":-32601,"message":"method not found: x"},"id":18446744073709551616,"jsonrpc":"2.0"})"},
  });
}

TEST(SkillServer, ListsToolsInTableOrderBeforeAnyInitialize) {
  PipeClient server(TEST_SERVER_PATH);
  // The very first request: handle_message keeps no handshake state, so the list does not depend
  // on initialize.
  auto reply = server.exchange(R"({"id":1,"method":"tools/list"})");
  ASSERT_TRUE(reply);
  const auto v = mcp_server_common::json::parse(*reply);
  // Stops the test on a wrong count, since the checks below index into the array.
  ASSERT_EQ(v["result"]["tools"].size(), 6u);
  EXPECT_EQ(
      v["result"]["tools"][0].dump(),
      R"({"description":"Returns a string","inputSchema":{"properties":{},"required":[],"type":"object"},"name":"text"})");
  EXPECT_EQ(v["result"]["tools"][4]["name"], "slow");
}

TEST(SkillServer, NestingLimitIs127Levels) {
  PipeClient server(TEST_SERVER_PATH);
  auto nested = [](int levels) {
    // The message is level 1 and params level 2; the arrays take levels 3 to `levels`.
    return R"({"id":1,"method":"tools/call","params":{"name":"args","arguments":)" + std::string(levels - 2, '[') +
           std::string(levels - 2, ']') + "}}";
  };
  // 125 arrays fill levels 3 to 127, the deepest nesting that is still accepted.
  auto reply = server.exchange(nested(127));
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("\"id\":1"), std::string::npos);
  // With 126 arrays the innermost is at level 128, so the first line is dropped and the one reply
  // read belongs to id 2.
  reply = server.exchange(nested(128) + "\n" + R"({"id":2,"method":"x"})");
  ASSERT_TRUE(reply);
  // The expected reply is exactly 80 characters, so the cut keeps it whole and only shortens a
  // wrong, longer one in the failure output.
  EXPECT_EQ(reply->substr(0, 80),
            R"({"error":{"code":-32601,"message":"method not found: x"},"id":2,"jsonrpc":"2.0"})");
}

TEST(SkillServer, RequestsAreServedOneAtATimeInOrder) {
  PipeClient server(TEST_SERVER_PATH);
  // Both requests go out in one write, so the second is already waiting while the slow tool
  // sleeps. A server that ran them side by side would answer id 2 first.
  server.send_raw(R"({"id":1,"method":"tools/call","params":{"name":"slow"}})"
                  "\n"
                  R"({"id":2,"method":"tools/list"})"
                  "\n");
  auto first = server.read_line();
  auto second = server.read_line();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->find("slow done"), std::string::npos);
  EXPECT_NE(second->find("\"id\":2"), std::string::npos);
}

TEST(SkillServer, HugeLineIsDroppedAndServingGoesOn) {
  PipeClient server(TEST_SERVER_PATH);
  // Over the 32 MiB line cap: the line is discarded as it arrives.
  const std::string chunk(1 << 20, 'x');
  // 33 chunks of 1 MiB without an LF make one line of 33 MiB.
  for (int i = 0; i < 33; ++i) server.send_raw(chunk);
  // The LF ends the oversized line; without it the next request would be discarded as part of the
  // same line.
  server.send_raw("\n");
  EXPECT_EQ(server.exchange(R"({"id":3,"method":"x"})"),
            R"({"error":{"code":-32601,"message":"method not found: x"},"id":3,"jsonrpc":"2.0"})");
}

TEST(SkillServer, UnterminatedLastLineIsServedThenExitZero) {
  PipeClient server(TEST_SERVER_PATH);
  server.send_raw(R"({"id":1,"method":"x"})");
  // With no LF sent, only the end of input tells the server that the line is complete. The output
  // pipe stays open, so the reply can still be read.
  server.close_input();
  EXPECT_EQ(server.read_line(), R"({"error":{"code":-32601,"message":"method not found: x"},"id":1,"jsonrpc":"2.0"})");
  EXPECT_EQ(server.wait_exit(), 0);
}

TEST(SkillServer, InvalidUtf8LineIsDroppedAndServingGoesOn) {
  PipeClient server(TEST_SERVER_PATH);
  // A normal exchange first, so the server is known to be serving before the bad line arrives.
  EXPECT_TRUE(server.exchange(R"({"id":1,"method":"x"})"));
  // The byte FF occurs nowhere in valid UTF-8, so run drops the line before handle_line sees it.
  server.send_raw("{\"id\":2,\"method\":\"\xFF\"}\n");
  EXPECT_EQ(server.exchange(R"({"id":3,"method":"x"})"),
            R"({"error":{"code":-32601,"message":"method not found: x"},"id":3,"jsonrpc":"2.0"})");
  server.close_input();
  EXPECT_EQ(server.wait_exit(), 0);
}

TEST(SkillServer, ClosedOutputLosesRepliesButNotTheServer) {
  // Spawned directly, since PipeClient offers no way to close the output side alone.
  tessaly::common::SpawnOptions options;
  options.argv = {TEST_SERVER_PATH};
  std::string error;
  auto child = tessaly::common::ChildProcess::spawn(options, error);
  ASSERT_TRUE(child) << error;
  ::close(child->release_stdout());  // the reader is gone: writes fail with EPIPE
  const std::string lines = R"({"id":1,"method":"initialize"})"
                            "\n"
                            R"({"id":2,"method":"tools/list"})"
                            "\n";
  // The requests are sent after the reader has gone, so both replies meet a closed pipe.
  ASSERT_EQ(::write(child->stdin_fd(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  child->close_stdin();
  const auto status = child->wait_for(std::chrono::seconds(30));
  ASSERT_TRUE(status);
  // A server killed by SIGPIPE would end by signal here. run_skill_server ignores that signal, so
  // the write fails with an error instead, and run discards it and reads on.
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(SkillServer, AReplyOverTheHostsLineCapBecomesAToolFailure) {
  PipeClient server(TEST_SERVER_PATH);
  // 5 MiB of control characters escape to 30 MiB: still one line the host takes.
  auto fits = server.exchange(R"({"id":1,"method":"tools/call","params":{"name":"big","arguments":{"mb":5}}})");
  ASSERT_TRUE(fits);
  // 5 MiB times 6 bytes per escaped character is 31457280 bytes, which with the short JSON around
  // it stays below the cap of 33554432.
  EXPECT_LE(fits->size(), tessaly::common::kMaxLineBytes);
  EXPECT_EQ(fits->find("isError"), std::string::npos);
  // 6 MiB escape to 36 MiB: answered with a failure instead of a line the host would drop.
  auto over = server.exchange(R"({"id":2,"method":"tools/call","params":{"name":"big","arguments":{"mb":6}}})");
  ASSERT_TRUE(over);
  // The size named is that of the reply given up: 6291456 characters times 6 is 37748736, plus 73
  // bytes of JSON around the text.
  EXPECT_EQ(
      *over,
      R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"reply of 'big' too large: 37748809 bytes, over the 32 MiB line limit","type":"text"}],"isError":true}})");
}
