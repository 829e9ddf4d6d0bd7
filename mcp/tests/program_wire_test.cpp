// What the real tessaly-mcp writes on the wire: the number texts of its tool answers and error
// texts, and request ids beyond 64 bits echoed as they came, over stdio and over HTTP; and the
// error lines with which it ends.
#include "stores/stores_fixture.h"
#include "support/fake_api.h"
#include "tessaly/common/json.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/process.h"
#include "transport/stdio_transport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

namespace {

namespace common = tessaly::common;
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;

const std::string kBigId = "123456789012345678901234567890";

std::string initialize(const std::string& id, const std::string& version) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"initialize","params":{"protocolVersion":")" + version +
         R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
}
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// The batch of mixed ids and what each reply must start with, in the order they answer.
const std::string kBatch =
    "["
    R"({"jsonrpc":"2.0","id":-99999999999999999999999,"method":"ping"},)"
    R"({"jsonrpc":"2.0","id":7,"method":"ping"},)"
    R"({"jsonrpc":"2.0","id":98765432109876543210,"method":"no/such"},)"
    R"({"jsonrpc":"2.0","id":1.5,"method":"ping"},)"
    R"({"jsonrpc":"1.0","id":18446744073709551616,"method":"ping"})"
    "]";
void expect_batch_ids(const std::string& reply) {
  // Refusals are known at once and come first; the running calls answer after them.
  for (const char* part :
       {R"({"id":null,"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: bad id"}})",
        R"({"id":18446744073709551616,"jsonrpc":"2.0","error":{"code":-32600,)",
        R"({"id":-99999999999999999999999,"jsonrpc":"2.0","result":{}})", R"({"id":7,"jsonrpc":"2.0","result":{}})",
        R"({"id":98765432109876543210,"jsonrpc":"2.0","error":{"code":-32601,)"}) {
    EXPECT_NE(reply.find(part), std::string::npos) << part << "\nin " << reply;
  }
  EXPECT_TRUE(common::parse_json_limited(reply)) << reply;
}

class ProgramWire : public ::testing::Test {
 protected:
  void SetUp() override {
    common::ignore_sigpipe();
    char tmpl[] = "/tmp/tessaly-mcp-wire-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    const char* env_runtime = std::getenv("TESSALY_RUNTIME_DIR");
    runtime_ = env_runtime && *env_runtime ? fs::path(env_runtime)
                                           : fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
    ASSERT_TRUE(fs::exists(runtime_ / "tessaly-mcp")) << runtime_;
  }
  void TearDown() override {
    child_.stop();
    fs::remove_all(home_);
  }

  void spawn(std::vector<std::string> extra, bool pipe_stderr,
             std::vector<std::pair<std::string, std::string>> extra_env = {},
             const std::string& log_filter = "tessaly_mcp::http_transport=info", const std::string& shell = "") {
    common::SpawnOptions opt;
    opt.argv = {(runtime_ / "tessaly-mcp").string(), "--ws-url", api_.url()};
    opt.argv.insert(opt.argv.end(), extra.begin(), extra.end());
    // Through the shell: the program is its $0, its arguments "$@".
    if (!shell.empty()) opt.argv.insert(opt.argv.begin(), {"/bin/sh", "-c", shell});
    opt.env = {{"HOME", home_.string()},
               {"USERPROFILE", home_.string()},
               {"XDG_CONFIG_HOME", (home_ / "config").string()},
               {"XDG_DATA_HOME", (home_ / "data").string()},
               {"XDG_RUNTIME_DIR", home_.string()},
               {"TESSALY_LOG", log_filter}};
    opt.env.insert(opt.env.end(), extra_env.begin(), extra_env.end());
    opt.stderr_mode = pipe_stderr ? common::SpawnOptions::Stderr::Pipe : common::SpawnOptions::Stderr::Null;
    std::string error;
    auto child = common::ChildProcess::spawn(opt, error);
    ASSERT_TRUE(child) << error;
    child_ = std::move(*child);
  }

  void spawn_stdio() {
    spawn({}, false);
    reader_ = std::make_unique<common::LineReader>(child_.stdout_fd());
  }

  // Sends one line and reads one reply line; "<no reply>" past the hang guard.
  std::string exchange(const std::string& line) {
    send_line(line);
    return read_line(*reader_, child_.stdout_fd());
  }
  void send_line(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(child_.stdin_fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  static std::string read_line(common::LineReader& reader, int fd) {
    pollfd p{fd, POLLIN, 0};
    if (!reader.has_buffered_line() && ::poll(&p, 1, 10'000) <= 0) return "<no reply>";
    std::string reply;
    return reader.next(reply) == common::LineReader::Status::Line ? reply : "<no reply>";
  }

  // Starts the HTTP mode on a free port and returns the port from its log line.
  std::uint16_t spawn_http() {
    spawn({"--transport", "http", "--port", "0"}, true);
    common::LineReader log(child_.stderr_fd());
    const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+))");
    for (int i = 0; i < 50; ++i) {
      const auto line = read_line(log, child_.stderr_fd());
      if (line == "<no reply>") break;
      std::smatch m;
      if (std::regex_search(line, m, listening)) return static_cast<std::uint16_t>(std::stoi(m[1]));
    }
    ADD_FAILURE() << "no listening line";
    return 0;
  }

  struct Reply {
    int status = 0;
    std::string session;
    std::string body;
  };
  static Reply post(std::uint16_t port, const std::string& body, const std::string& session = "",
                    const std::string& accept = "application/json") {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{http::verb::post, "/mcp", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::accept, accept);
    req.set(http::field::content_type, "application/json");
    if (!session.empty()) req.set("Mcp-Session-Id", session);
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return {static_cast<int>(res.result_int()), std::string(res["Mcp-Session-Id"]), res.body()};
  }

  tessaly::mcp::testing::FakeApi api_;
  fs::path home_;
  fs::path runtime_;
  common::ChildProcess child_;
  std::unique_ptr<common::LineReader> reader_;
};

TEST_F(ProgramWire, tool_texts_write_floats_in_their_shortest_positional_form) {
  struct Case {
    json value;  // as the application sends it
    std::string text;
  };
  const std::vector<Case> cases = {
      {1e300, "1" + std::string(300, '0') + ".0"},
      {1e-7, "0.0000001"},
      {18446744073709551616.0, "18446744073709552000.0"},  // 2^64: the shortest digits, then zeros
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {5.0, "5.0"},
      {-3.0, "-3.0"},
      {123.456, "123.456"},
      {1e21, "1" + std::string(21, '0') + ".0"},
      {1.5e-300, "0." + std::string(299, '0') + "15"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {DBL_MAX, "17976931348623157" + std::string(292, '0') + ".0"},
      {42, "42"},
      {-7, "-7"},
      {18446744073709551615u, "18446744073709551615"},
  };
  json values = json::array();
  for (const auto& c : cases) values.push_back(c.value);
  api_.on_request([values](tessaly::mcp::testing::FakeApi::Peer& peer, const json& request) {
    peer.reply(request["id"], json{{"values", values}});
  });
  spawn_stdio();
  ASSERT_NE(exchange(initialize("1", "2025-06-18")).find("\"result\""), std::string::npos);
  send_line(kInitialized);
  const auto reply =
      exchange(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_host_info","arguments":{}}})");
  auto parsed = common::parse_json_limited(reply);
  ASSERT_TRUE(parsed) << reply.substr(0, 300);
  const std::string text = (*parsed.value)["result"]["content"][0]["text"];
  std::string expected = "{\n  \"values\": [";
  for (std::size_t i = 0; i < cases.size(); ++i) expected += (i ? ",\n    " : "\n    ") + cases[i].text;
  expected += "\n  ]\n}";
  EXPECT_EQ(text, expected);
  // Each text reads back to the very double that was sent.
  for (const auto& c : cases) {
    if (!c.value.is_number_float()) continue;
    const double back = std::strtod(c.text.c_str(), nullptr);
    const double sent = c.value.get<double>();
    EXPECT_EQ(std::memcmp(&back, &sent, sizeof back), 0) << c.text;
  }

  // An error text names a float argument the same way.
  const auto refused = exchange(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_recent_events","arguments":{"limit":1e300}}})");
  EXPECT_NE(refused.find("floating point `1" + std::string(300, '0') + ".0`"), std::string::npos) << refused;
}

TEST_F(ProgramWire, ids_beyond_64_bits_are_echoed_as_they_came_over_stdio) {
  spawn_stdio();
  // 2025-03-26: the revision whose sessions may send batches.
  const auto first = exchange(initialize(kBigId, "2025-03-26"));
  EXPECT_EQ(first.rfind(R"({"id":)" + kBigId + R"(,"jsonrpc":"2.0","result":)", 0), 0u) << first;
  send_line(kInitialized);
  const auto unknown = exchange(R"({"jsonrpc":"2.0","id":-)" + kBigId + R"(,"method":"no/such"})");
  EXPECT_EQ(unknown.rfind(R"({"id":-)" + kBigId + R"(,"jsonrpc":"2.0","error":{"code":-32601)", 0), 0u) << unknown;
  expect_batch_ids(exchange(kBatch));
}

TEST_F(ProgramWire, ids_beyond_64_bits_are_echoed_as_they_came_over_http) {
  const auto port = spawn_http();
  ASSERT_NE(port, 0);
  const auto opened = post(port, initialize(kBigId, "2025-03-26"));
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.body.rfind(R"({"id":)" + kBigId + R"(,"jsonrpc":"2.0","result":)", 0), 0u) << opened.body;
  ASSERT_FALSE(opened.session.empty());
  EXPECT_EQ(post(port, kInitialized, opened.session).status, 202);
  // The event-stream form carries the same text.
  const auto streamed = post(port, R"({"jsonrpc":"2.0","id":)" + kBigId + R"(,"method":"ping"})", opened.session,
                             "application/json, text/event-stream");
  EXPECT_NE(streamed.body.find(R"(data: {"id":)" + kBigId + R"(,"jsonrpc":"2.0","result":{}})"), std::string::npos)
      << streamed.body;
  const auto batch = post(port, kBatch, opened.session);
  EXPECT_EQ(batch.status, 200);
  expect_batch_ids(batch.body);
}

}  // namespace

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A client that stops reading its replies: they wait in a bounded queue and the server takes no
// more input meanwhile (the client's writes block; nothing is dropped), while it goes on serving
// its link to the application. A client that reads again gets every reply, in order; one that
// closes its input and still does not read is given up after the drain time, with the reason.
TEST_F(ProgramWire, a_client_that_stops_reading_holds_its_input_back_and_is_given_up_once_its_input_ends) {
  spawn({}, true, {{"TESSALY_STDOUT_TIMEOUT_MS", "0"}}, "tessaly_mcp::stdio=debug");
  reader_ = std::make_unique<common::LineReader>(child_.stdout_fd());
  ASSERT_TRUE(api_.wait_open(1));
  ASSERT_NE(exchange(initialize("0", "2025-06-18")).find("\"result\""), std::string::npos);
  const int in = child_.stdin_fd();
  const int err = child_.stderr_fd();
  ASSERT_EQ(::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK), 0);
  common::LineReader log(err);
  std::string log_text;
  // The log lines written so far, without waiting for more.
  const auto read_log = [&] {
    pollfd p{err, POLLIN, 0};
    while (log.has_buffered_line() || ::poll(&p, 1, 0) > 0) {
      std::string line;
      if (log.next(line) != common::LineReader::Status::Line) break;
      log_text += line + "\n";
    }
  };
  // Each reply carries its request's kilobyte-long id.
  const std::string pad(1000, 'p');
  const auto id_of = [&](std::size_t n) { return std::to_string(n) + "-" + pad; };
  std::size_t next_id = 1;
  std::size_t lines_taken = 0;
  std::string unsent;
  // Sends pings until the server logs that it takes no more input and the input pipe is full.
  // Returns whether it did, and the bytes the input took.
  const auto fill = [&] {
    log_text.clear();
    std::size_t taken = 0;
    bool paused = false;
    while (taken < (64u << 20)) {
      if (unsent.empty()) {
        for (int i = 0; i < 64; ++i)
          unsent += R"({"jsonrpc":"2.0","id":")" + id_of(next_id++) + R"(","method":"ping"})" + "\n";
      }
      const auto n = ::write(in, unsent.data(), unsent.size());
      if (n > 0) {
        lines_taken += static_cast<std::size_t>(std::count(unsent.begin(), unsent.begin() + n, '\n'));
        taken += static_cast<std::size_t>(n);
        unsent.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN) {
        ADD_FAILURE() << std::strerror(errno);
        break;
      }
      if (paused) break;  // held back, and the pipe is full
      pollfd fds[2] = {{in, POLLOUT, 0}, {err, POLLIN, 0}};
      if (!log.has_buffered_line() && ::poll(fds, 2, 10'000) <= 0) break;  // hang guard
      read_log();
      paused = contains(log_text, "input paused");
    }
    return std::make_pair(paused, taken);
  };

  const auto [paused, taken] = fill();
  EXPECT_TRUE(paused) << taken << " bytes taken\n" << log_text;
  // The queue's few megabytes, the pipes and what one read holds, not whatever the client sends.
  EXPECT_LT(taken, 16u << 20);
  // Meanwhile the link to the application is served.
  api_.ping_all();
  EXPECT_TRUE(api_.wait_pongs(1));
  if (HasFailure()) return;

  // Read again: every request taken is answered once (requests run concurrently, so in the order
  // they end), and the rest of the input is taken.
  std::vector<int> answers(lines_taken + 1, 0);
  for (std::size_t i = 1; i <= lines_taken; ++i) {
    const auto reply = read_line(*reader_, child_.stdout_fd());
    const auto dash = reply.find('-');
    ASSERT_TRUE(reply.rfind(R"({"id":")", 0) == 0 && dash != std::string::npos) << reply.substr(0, 60);
    const auto id = std::stoul(reply.substr(7, dash - 7));
    ASSERT_TRUE(id >= 1 && id <= lines_taken) << reply.substr(0, 60);
    ASSERT_EQ(reply.substr(dash + 1 + pad.size(), 2), "\",") << reply.substr(0, 60);
    ++answers[id];
    if (i % 256 == 0) read_log();  // the log pipe never fills
  }
  EXPECT_EQ(std::count(answers.begin() + 1, answers.end(), 1), static_cast<std::ptrdiff_t>(lines_taken));

  // Held back again, then the input ends and nothing is read: the server gives up and says why.
  read_log();
  EXPECT_TRUE(fill().first) << log_text;
  child_.close_stdin();
  const auto status = child_.wait_for(std::chrono::seconds(20));
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  read_log();  // to the end: the program has gone
  EXPECT_TRUE(contains(log_text, "standard output is not being read")) << log_text;
}

// Skill calls still running when the session ends (its input closed, or SIGTERM or SIGHUP, which
// end it the same way) are cancelled past the grace and recorded as of unknown outcome, in the
// audit log and the history alike: the process wrote neither before it exited (and SIGTERM, then
// SIGHUP, killed it).
TEST_F(ProgramWire, skill_calls_cancelled_as_the_session_ends_keep_their_audit_and_history_rows) {
  // The application takes the skill calls and never answers them; a confirmation is approved.
  api_.on_request([](tessaly::mcp::testing::FakeApi::Peer& peer, const json& request) {
    const std::string method = request.value("method", "");
    if (method == "skillExec") return;
    peer.reply(request["id"], method == "requestConfirmation" ? json{{"approved", true}} : json::object());
  });
  struct Ending {
    const char* name;
    int signal;  // 0: the input is closed
  };
  for (const Ending ending : {Ending{"the end of input", 0}, Ending{"SIGTERM", SIGTERM}, Ending{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(std::string("ended by ") + ending.name);
    fs::remove_all(home_ / ".tessaly");
    const auto seen_before = api_.methods().size();
    spawn_stdio();
    ASSERT_NE(exchange(initialize("0", "2025-06-18")).find("\"result\""), std::string::npos);
    send_line(kInitialized);
    constexpr int kCalls = 3;
    for (int id = 1; id <= kCalls; ++id) {
      send_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                R"(,"method":"tools/call","params":{"name":"skill_exec","arguments":{"device_id":"d1",)"
                R"("tool":"slow","args":{"n":)" +
                std::to_string(id) + "}}}}");
    }
    const auto skill_calls = [&] {
      const auto methods = api_.methods();
      return std::count(methods.begin() + static_cast<std::ptrdiff_t>(std::min(seen_before, methods.size())),
                        methods.end(), std::string("skillExec"));
    };
    for (int i = 0; i < 10 && skill_calls() < kCalls; ++i) api_.wait_received(api_.received().size() + 1);
    ASSERT_EQ(skill_calls(), kCalls);
    if (ending.signal != 0) {
      child_.signal(ending.signal);
    } else {
      child_.close_stdin();
    }
    const auto status = child_.wait_for(std::chrono::seconds(20));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::vector<std::vector<std::string>> unknown(
        kCalls, std::vector<std::string>{"outcome unknown: cancelled after it was sent"});
    tessaly::mcp::test::RawDb audit(home_ / ".tessaly" / "trust" / "audit.db");
    EXPECT_EQ(audit.rows("SELECT outcome FROM audit_log WHERE tool_name = 'slow'"), unknown);
    tessaly::mcp::test::RawDb history(home_ / ".tessaly" / "memory" / "device_memory.db");
    EXPECT_EQ(history.rows("SELECT error_message FROM operation_history WHERE tool_name = 'slow' AND success = 0"),
              unknown);
  }
}

namespace {

// The open-file flags of a process's descriptor, as /proc shows them (the "flags:" line, octal).
long fd_flags(const std::string& fdinfo_text) {
  const auto at = fdinfo_text.find("flags:");
  if (at == std::string::npos) return -1;
  return std::strtol(fdinfo_text.c_str() + at + 6, nullptr, 8);
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

// Standard output's non-blocking mode is a flag of the open pipe, which the shell and the commands
// after this program share: it is given back as it was when serving ends, and never taken where
// standard error writes to the same pipe (a log line would be refused there).
TEST_F(ProgramWire, standard_output_is_left_blocking_for_whoever_shares_it) {
  // The program in the background, with the shell's input, so that the test knows its process;
  // after it, the flags of the same standard output, as the next command sees them.
  const std::string script = R"(exec 3<&0; "$0" "$@" <&3 3<&- & echo "pid $!"; wait; cat /proc/self/fdinfo/1)";
  for (const bool terminated : {false, true}) {
    SCOPED_TRACE(terminated ? "ended by SIGTERM" : "ended by the end of input");
    spawn({}, false, {}, "tessaly_mcp::http_transport=info", script);
    reader_ = std::make_unique<common::LineReader>(child_.stdout_fd());
    const auto pid_line = read_line(*reader_, child_.stdout_fd());
    ASSERT_EQ(pid_line.rfind("pid ", 0), 0u) << pid_line;
    ASSERT_NE(exchange(initialize("1", "2025-06-18")).find("\"result\""), std::string::npos);
    if (terminated) {
      ASSERT_EQ(::kill(std::stoi(pid_line.substr(4)), SIGTERM), 0);
    } else {
      child_.close_stdin();
    }
    std::string after;
    for (std::string line; (line = read_line(*reader_, child_.stdout_fd())) != "<no reply>";) after += line + "\n";
    ASSERT_TRUE(child_.wait_for(std::chrono::seconds(20))) << "still running";
    ASSERT_GE(fd_flags(after), 0) << after;
    EXPECT_EQ(fd_flags(after) & O_NONBLOCK, 0) << after;
  }

  // While it serves too: a command beside it on the same output, or its own standard error there,
  // would find the output refusing writes.
  for (const char* shell : {R"(exec "$0" "$@")", R"(exec "$0" "$@" 2>&1)"}) {
    SCOPED_TRACE(shell);
    spawn({}, false, {}, "tessaly_mcp::http_transport=info", shell);
    reader_ = std::make_unique<common::LineReader>(child_.stdout_fd());
    ASSERT_NE(exchange(initialize("1", "2025-06-18")).find("\"result\""), std::string::npos);
    const int info = ::open(("/proc/" + std::to_string(child_.pid()) + "/fdinfo/1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(info, 0);
    const auto serving = read_all(info);
    ::close(info);
    ASSERT_GE(fd_flags(serving), 0) << serving;
    EXPECT_EQ(fd_flags(serving) & O_NONBLOCK, 0) << serving;
    child_.close_stdin();
    ASSERT_TRUE(child_.wait_for(std::chrono::seconds(20))) << "still running";
  }
}

// A client that reads both outputs through one pipe (2>&1) and stops reading is given up after
// the drain time like any other: the line that says why must not wait for it either.
TEST_F(ProgramWire, a_client_reading_both_outputs_on_one_pipe_that_stops_is_given_up) {
  spawn({}, false, {{"TESSALY_STDOUT_TIMEOUT_MS", "0"}}, "off", R"(exec "$0" "$@" 2>&1)");
  reader_ = std::make_unique<common::LineReader>(child_.stdout_fd());
  ASSERT_NE(exchange(initialize("0", "2025-06-18")).find("\"result\""), std::string::npos);
  // Pings with kilobyte ids, their replies a quarter megabyte more than the pipe holds: fewer
  // than the server queues before it holds its input back, so it reads them all, and some of
  // their replies wait for a reader that never comes.
  const int pipe_bytes = ::fcntl(child_.stdout_fd(), F_GETPIPE_SZ);
  ASSERT_GT(pipe_bytes, 0);
  const std::string ping = R"({"jsonrpc":"2.0","id":")" + std::string(1000, 'p') + R"(","method":"ping"})" + "\n";
  std::string pings;
  while (pings.size() < static_cast<std::size_t>(pipe_bytes) + (256u << 10)) pings += ping;
  ASSERT_LT(pings.size(), tessaly::mcp::kMaxQueuedReplyBytes);
  for (std::size_t at = 0; at < pings.size();) {
    const ssize_t n = ::write(child_.stdin_fd(), pings.data() + at, pings.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<std::size_t>(n);
  }
  child_.close_stdin();
  const auto status = child_.wait_for(std::chrono::seconds(20));
  EXPECT_TRUE(status) << "still running: the error line waited for the reader";
  if (!status) {
    child_.signal(SIGKILL);
    (void)child_.wait_for(std::chrono::seconds(20));
    return;
  }
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
}

// Replies that cannot be written end the session with one error line naming why and exit status
// 1, while the client's input is still open: output to a full device, no output at all, or a
// reader that has gone.
TEST_F(ProgramWire, replies_that_cannot_be_written_end_the_session_with_an_error) {
  struct Case {
    std::string shell;
    bool close_reader;
    std::string why;
  };
  const Case cases[] = {
      {R"(exec "$0" "$@" >/dev/full)", false, "No space left on device"},
      {R"(exec "$0" "$@" >&-)", false, "Bad file descriptor"},
      {"", true, "Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    spawn({}, true, {}, "tessaly_mcp::http_transport=info", c.shell);
    if (c.close_reader) ::close(child_.release_stdout());
    send_line(initialize("1", "2025-06-18"));
    const auto status = child_.wait_for(std::chrono::seconds(20));
    if (!status) {
      ADD_FAILURE() << "still running";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    const auto log = read_all(child_.stderr_fd());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_TRUE(contains(log, "Error: ") && contains(log, c.why)) << log;
  }
}

// Started without HOME, the program keeps its stores in .tessaly of the working folder. In a
// shared folder that .tessaly may be another user's, left open to all with a trust policy of
// their choosing: the start fails with the folder's full path, and nothing is used or made there.
TEST_F(ProgramWire, a_store_folder_of_another_user_in_the_working_folder_fails_the_start) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const fs::path shared = home_ / "shared";
  fs::create_directories(shared / ".tessaly");
  ASSERT_EQ(::chown((shared / ".tessaly").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((shared / ".tessaly").c_str(), 0777), 0);
  spawn({}, true, {{"HOME", ""}, {"SHARED", shared.string()}}, "off", R"(cd "$SHARED" && exec "$0" "$@")");
  child_.close_stdin();
  const auto status = child_.wait_for(std::chrono::seconds(20));
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  const auto log = read_all(child_.stderr_fd());
  EXPECT_TRUE(contains(log, "Error: ") &&
              contains(log, "refusing " + (shared / ".tessaly").string() + ": it belongs to another user (uid 65534)"))
      << log;
  EXPECT_TRUE(fs::is_empty(shared / ".tessaly"));
}
