#include "tessaly/common/json.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/process.h"
#include "tessaly/common/time.h"
#include "tessaly/common/utf8.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

using namespace tessaly::common;

namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A child whose standard error is the write end of a new pipe: its pid (0 in the child, -1 when
// it could not be made); the parent gets the read end in read_end.
pid_t fork_with_stderr_pipe(int& read_end) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
  } else {
    ::close(fds[1]);
  }
  read_end = fds[0];
  return pid;
}

TEST(Json, DepthLimitAccepts127AndRefuses128) {
  EXPECT_TRUE(parse_json_limited(nested(127)));
  auto r = parse_json_limited(nested(128));
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.too_deep);
  // Far deeper input is refused the same way without exhausting the stack.
  EXPECT_TRUE(parse_json_limited(std::string(1'000'000, '[')).too_deep);
  auto objects = parse_json_limited(R"({"a":)" + nested(127) + "}");
  EXPECT_TRUE(objects.too_deep);
}

TEST(Json, ManySmallContainersParseWhole) {
  // The shape that made the callback parser quadratic: it must still come back whole and equal.
  std::string many = "[";
  for (int i = 0; i < 50'000; ++i) many += i ? ",{}" : "{}";
  many += "]";
  auto r = parse_json_limited(many);
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.value->size(), 50'000u);
  // Depth counts back down after each closed container: siblings of depth 127 are all accepted.
  EXPECT_TRUE(parse_json_limited("[" + nested(126) + "," + nested(126) + "]"));
  EXPECT_TRUE(parse_json_limited("{\"a\":" + nested(126) + ",\"b\":" + nested(127) + "}").too_deep);
}

TEST(Json, TopLevelIdNumbersAreEchoedAsTheyCame) {
  struct Case {
    const char* line;
    const char* echoed;  // dump_compact_with_id of {"id": <parsed id>, "type": "x"}
  } cases[] = {
      {R"({"id":18446744073709551616})", R"({"id":18446744073709551616,"type":"x"})"},
      {R"({"id":-99999999999999999999})", R"({"id":-99999999999999999999,"type":"x"})"},
      {R"({"id":1e2})", R"({"id":1e2,"type":"x"})"},
      {R"({"id":18446744073709551615})", R"({"id":18446744073709551615,"type":"x"})"},  // fits: no raw text
      {R"({"id":"7"})", R"({"id":"7","type":"x"})"},
      // Only the top-level member counts.
      {R"({"a":{"id":1e2},"id":3})", R"({"id":3,"type":"x"})"},
  };
  for (const auto& c : cases) {
    auto r = parse_json_limited(c.line);
    ASSERT_TRUE(r) << c.line;
    json reply = {{"id", (*r.value)["id"]}, {"type", "x"}};
    EXPECT_EQ(dump_compact_with_id(reply, r.id_text), c.echoed) << c.line;
  }
  EXPECT_FALSE(parse_json_limited(R"({"a":{"id":1e2},"id":3})").id_text);
  // In a batch, each element's own id, by index; deeper ids do not count.
  const auto batch = parse_json_limited(R"([{"id":1e2},{"id":4},{"x":{"id":2e2}},{"id":-18446744073709551617}])");
  ASSERT_TRUE(batch);
  using Texts = std::vector<std::pair<std::size_t, std::string>>;
  EXPECT_EQ(batch.element_id_texts, (Texts{{0, "1e2"}, {3, "-18446744073709551617"}}));
  EXPECT_FALSE(batch.id_text);
  // An id written twice keeps its last text, as its value does, and the later elements keep theirs.
  EXPECT_EQ(parse_json_limited(R"([{"id":1e30,"id":2e30},{"id":3e30}])").element_id_texts,
            (Texts{{0, "2e30"}, {1, "3e30"}}));
  // A cancellation's requestId, right inside a message's params only.
  const auto cancel = parse_json_limited(R"({"params":{"x":{"requestId":5e0},"requestId":1e2},"requestId":6e0})");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel.request_id_text, "1e2");
  EXPECT_FALSE(parse_json_limited(R"({"x":{"requestId":5e0},"params":[{"requestId":7e0}]})").request_id_text);
  const auto cancels =
      parse_json_limited(R"([{"params":{"requestId":1e2}},{"params":{"requestId":2}},{"params":{"requestId":-3e2}}])");
  ASSERT_TRUE(cancels);
  EXPECT_EQ(cancels.element_request_id_texts, (Texts{{0, "1e2"}, {2, "-3e2"}}));
}

TEST(Json, MalformedInputIsAnErrorNotAThrow) {
  for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "\"\xff\"", "nul"}) {
    auto r = parse_json_limited(text);
    EXPECT_FALSE(r) << text;
    EXPECT_FALSE(r.error.empty());
  }
}

// The limited parser builds what the library's parser builds, and words failures the same way.
TEST(Json, ParsesLikeTheLibrary) {
  for (const char* text :
       {R"({"b":[1,-2,3.5,1e400,18446744073709551615,true,null],"a":{"x":"\u00e9\n"},"a":2})",
        R"([[],{},"",[{"k":[{}]}]])", " 7 ", R"("\ud83d\ude00")", "[1,]", "{\"a\" 1}", "[1] x", "",
        // numbers at the edges of their kinds
        "-0", "0", "-9223372036854775808", "-9223372036854775809", "18446744073709551616", "1e-400", "-1E+2", "0.5e1",
        "01", "-", "1.", ".5", "1e", "+1", "[1e309]", "[-1e309]",
        // strings: escapes, surrogates, UTF-8, control bytes, long plain runs
        R"("a\"b\\c\/d\b\f\n\r\t\u0000\u00FF")", R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", R"("\x")",
        "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
        "\"tab\there\"", "\"0123456789abcdefghij\"", "\"0123456789abcdef\"\"", "\"01234567\\u0041bcdefghij\"",
        "\"unterminated 0123456789", "\xef\xbb\xbf[1]", "\xef\xbb[1]", "[1]\xef\xbb\xbf",
        // literals, separators and whitespace
        "true", "tru", "nulls", "[true,false,null]", "{\"a\":1,}", "{,}", "{\"a\":}", "{1:2}", "[1 2]", " \t\r\n[ ] \n",
        "[\f]", "{\"a\":1}}", "[[]]]"}) {
    SCOPED_TRACE(text);
    auto r = parse_json_limited(text);
    try {
      const json expected = json::parse(text);
      ASSERT_TRUE(r) << r.error;
      EXPECT_EQ(*r.value, expected);
      EXPECT_EQ(r.value->dump(), expected.dump());
    } catch (const json::exception& e) {
      EXPECT_FALSE(r);
      EXPECT_EQ(r.error, e.what());
      EXPECT_FALSE(r.too_deep);
    }
  }
}

TEST(Json, DumpReplacesInvalidUtf8) {
  json v = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(dump_compact(v),
            "\"a\xEF\xBF\xBD"
            "b\"");
  EXPECT_EQ(dump_pretty(json{{"b", 1}, {"a", {1}}}), "{\n  \"a\": [\n    1\n  ],\n  \"b\": 1\n}");
}

TEST(Utf8, CutsAtCharacterBoundaries) {
  const std::string s =
      "ab\xC3\xA9"
      "cd";  // "abécd"
  EXPECT_EQ(utf8_prefix(s, 3), "ab");
  EXPECT_EQ(utf8_prefix(s, 4), "ab\xC3\xA9");
  EXPECT_EQ(cut_with_marker(s, 3), "ab...");
  EXPECT_EQ(cut_with_marker(s, 100), s);
  EXPECT_TRUE(is_valid_utf8(s));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(sanitize_utf8("x\xffy"), "x\xEF\xBF\xBDy");
}

TEST(Utf8, HexDigitReadsBothCasesAndRefusesTheRest) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const std::string digits = "0123456789abcdef";
    const auto lower = digits.find(static_cast<char>(byte >= 'A' && byte <= 'F' ? byte - 'A' + 'a' : byte));
    const int expected = lower != std::string::npos ? static_cast<int>(lower) : -1;
    EXPECT_EQ(hex_digit(c), expected) << byte;
  }
}

// How error texts and log lines show a text, and a list of them.
TEST(Utf8, DebugQuoteEscapesQuotesBackslashesAndControls) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain h\xC3\xA9", "\"plain h\xC3\xA9\""},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
  };
  std::vector<std::string> texts;
  std::string list = "[";
  for (const auto& c : cases) {
    EXPECT_EQ(debug_quote(c.text), c.quoted);
    list += (texts.empty() ? "" : ", ") + c.quoted;
    texts.push_back(c.text);
  }
  EXPECT_EQ(debug_quote_list(texts), list + "]");
  EXPECT_EQ(debug_quote_list({}), "[]");
  EXPECT_EQ(debug_quote_list({"a", "b"}), R"(["a", "b"])");
}

TEST(Time, FormatsWithFewestFractionDigitsAndSortsAsText) {
  using namespace std::chrono;
  const auto base = sys_days{2025y / 6 / 1} + 8h + 30min + 5s;
  EXPECT_EQ(format_rfc3339(base), "2025-06-01T08:30:05+00:00");
  EXPECT_EQ(format_rfc3339(base + 120ms), "2025-06-01T08:30:05.120+00:00");
  EXPECT_EQ(format_rfc3339(base + 123456us), "2025-06-01T08:30:05.123456+00:00");
  EXPECT_EQ(format_rfc3339(base + 123456700ns), "2025-06-01T08:30:05.123456700+00:00");

  std::vector<system_clock::time_point> times = {base,      base + 1ns,     base + 1us, base + 1ms, base + 999999999ns,
                                                 base + 1s, base + 1s + 5ms};
  for (std::size_t i = 0; i + 1 < times.size(); ++i) {
    EXPECT_LT(format_rfc3339(times[i]), format_rfc3339(times[i + 1])) << i;
  }
  for (auto t : times) EXPECT_EQ(parse_rfc3339(format_rfc3339(t)), t);
  EXPECT_EQ(parse_rfc3339("2025-06-01T10:30:05+02:00"), base);
  EXPECT_EQ(parse_rfc3339("2025-06-01T08:30:05Z"), base);
  EXPECT_FALSE(parse_rfc3339("2025-02-30T00:00:00Z"));
  EXPECT_FALSE(parse_rfc3339("yesterday"));
}

TEST(Logging, FilterDirectives) {
  auto f = LogFilter::parse("warn,tessaly_mcp=debug,tessaly_mcp::ws_client=trace,bogus=loud,??");
  EXPECT_EQ(f.level_for("other"), spdlog::level::warn);
  EXPECT_EQ(f.level_for("tessaly_mcp"), spdlog::level::debug);
  EXPECT_EQ(f.level_for("tessaly_mcp::http_transport"), spdlog::level::debug);
  EXPECT_EQ(f.level_for("tessaly_mcp::ws_client"), spdlog::level::trace);
  EXPECT_EQ(f.level_for("tessaly_mcpx"), spdlog::level::warn);
  EXPECT_EQ(f.rejected, (std::vector<std::string>{"bogus=loud", "??"}));
  EXPECT_EQ(LogFilter::parse("").level_for("x"), spdlog::level::err);
}

// A log line never waits for a reader that has stopped reading standard error (a pipe): it is
// dropped, and the next line that goes out says how many were. In a child of its own, whose
// standard error is a pipe filled to the last byte.
TEST(Logging, AFullStandardErrorDropsLinesAndCountsThemInsteadOfWaiting) {
  int read_end = -1;
  const pid_t pid = fork_with_stderr_pipe(read_end);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Full pages until the pipe takes nothing more, not even one byte.
    (void)::fcntl(STDERR_FILENO, F_SETFL, O_NONBLOCK);
    const std::string page(4096, 'x');
    while (::write(STDERR_FILENO, page.data(), page.size()) > 0) {
    }
    (void)::fcntl(STDERR_FILENO, F_SETFL, 0);
    tessaly::common::write_stderr("lost\n");
    tessaly::common::write_stderr("lost too\n");
    char buffer[65536];
    (void)::fcntl(read_end, F_SETFL, O_NONBLOCK);
    while (::read(read_end, buffer, sizeof buffer) > 0) {
    }
    tessaly::common::write_stderr("seen\n");
    std::string text;
    for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    const auto notice = text.find("2 log line(s) dropped: standard error was not being read\nseen\n");
    std::_Exit(notice != std::string::npos && text.find("lost") == std::string::npos ? 0 : 3);
  }
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) {
      pollfd none{-1, 0, 0};
      (void)::poll(&none, 0, 100);
    }
  }
  if (!ended) ::kill(pid, SIGKILL), (void)::waitpid(pid, &status, 0);
  ::close(read_end);
  EXPECT_TRUE(ended) << "a log line waited for the reader";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A message is one line whatever it holds: texts from outside cannot forge lines, move the
// terminal or fill the log.
TEST(Logging, AMessageIsOneLineWithItsControlCharactersEscaped) {
  using tessaly::common::kMaxLogMessageBytes;
  using tessaly::common::log_message_text;
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, a tab\tand \xc3\xa9", "plain text, a tab\tand \xc3\xa9"},
      {"path=/x\n2026-01-01T00:00:00Z error forged: line", "path=/x\\n2026-01-01T00:00:00Z error forged: line"},
      {"a\rb\x1b[31mred\x7f", "a\\rb\\x1b[31mred\\x7f"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"c1 \xc2\x9b"
       "2J and \xc2\xa0 (no-break space stays)",
       "c1 \\u009b2J and \xc2\xa0 (no-break space stays)"},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9rlo\xe2\x80\xae"
       "pdi\xe2\x81\xa9 dash\xe2\x80\x94 ok",
       "ls\\u2028ps\\u2029rlo\\u202epdi\\u2069 dash\xe2\x80\x94 ok"},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(log_message_text(message), shown);
  const std::string huge(20 << 20, 'x');
  EXPECT_EQ(log_message_text(huge), std::string(kMaxLogMessageBytes, 'x') + "...");

  // Through a logger, in a child whose standard error is a pipe.
  int read_end = -1;
  const pid_t pid = fork_with_stderr_pipe(read_end);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    tessaly::common::logger("forgery")->error("tool={}", "x\nFORGED LINE");
    std::_Exit(0);
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(read_end);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_NE(text.find("tool=x\\nFORGED LINE\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(LineReader, SplitsLinesCapsLongOnesAndKeepsGoing) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"one\r\ntwo\n" + std::string(5000, 'x') + "\nthree\n" + std::string(1001, 'y') + "\nlast",
       {"one\r", "two", "<too long>", "three", "<too long>", "last"}},
      // A too-long last line without its line feed: its tail is no line of its own.
      {"a\n" + std::string(1500, 'z'), {"a", "<too long>"}},
  };
  // In small pieces (the long lines span many reads) and all at once (one read holds them whole);
  // with calls that may read without bound, and with calls that read once and pause.
  for (const auto& [data, expected] : cases)
    for (const std::size_t piece : {std::size_t{7}, data.size()})
      for (const int reads_at_once : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << piece << " " << reads_at_once);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&, w = fds[1]] {
          for (std::size_t off = 0; off < data.size(); off += piece) {
            (void)!write(w, data.data() + off, std::min(piece, data.size() - off));
          }
          close(w);
        });
        if (piece == data.size()) writer.join();  // everything is in the pipe before the first read
        LineReader reader(fds[0], 1000);
        reader.set_reads_at_once(reads_at_once);
        std::string line;
        std::vector<std::string> got;
        for (LineReader::Status s; (s = reader.next(line)) != LineReader::Status::Eof;) {
          if (s == LineReader::Status::WouldBlock) {  // paused: it goes on where it stopped
            EXPECT_TRUE(reader.paused());
            continue;
          }
          got.push_back(s == LineReader::Status::TooLong ? "<too long>" : line);
        }
        if (writer.joinable()) writer.join();
        close(fds[0]);
        EXPECT_EQ(got, expected);
      }
}

TEST(Process, RunsPipesAndReportsExecFailure) {
  std::string error;
  auto child = ChildProcess::spawn({.argv = {"sh", "-c", "read x; echo got:$x; exit 3"}}, error);
  ASSERT_TRUE(child) << error;
  ASSERT_EQ(write(child->stdin_fd(), "hi\n", 3), 3);
  child->close_stdin();
  LineReader reader(child->stdout_fd());
  std::string line;
  ASSERT_EQ(reader.next(line), LineReader::Status::Line);
  EXPECT_EQ(line, "got:hi");
  auto status = child->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(status);
  EXPECT_EQ(describe_status(*status), "exit code 3");

  EXPECT_FALSE(ChildProcess::spawn({.argv = {"/nonexistent/program"}}, error));
  EXPECT_EQ(error, "No such file or directory");
}

TEST(Process, ShellExitCodeIsTheCodeOr128PlusTheSignal) {
  const struct {
    const char* script;
    int code;
    const char* text;
  } cases[] = {
      {"exit 0", 0, "exit code 0"},       {"exit 3", 3, "exit code 3"},        {"exit 255", 255, "exit code 255"},
      {"kill -KILL $$", 137, "signal 9"}, {"kill -TERM $$", 143, "signal 15"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto child = ChildProcess::spawn({.argv = {"sh", "-c", c.script}}, error);
    ASSERT_TRUE(child) << error;
    const auto status = child->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(status) << c.script;
    EXPECT_EQ(shell_exit_code(*status), c.code) << c.script;
    EXPECT_EQ(describe_status(*status), c.text) << c.script;
  }
  EXPECT_EQ(shell_exit_code(W_STOPCODE(SIGSTOP)), -1);  // stopped, not ended
}

TEST(Process, StopEndsAChildThatIgnoresItsInputAndTerm) {
  std::string error;
  auto child =
      ChildProcess::spawn({.argv = {"sh", "-c", "trap '' TERM; sleep 30 & wait"}, .new_process_group = true}, error);
  ASSERT_TRUE(child) << error;
  const auto start = std::chrono::steady_clock::now();
  child->stop(std::chrono::milliseconds(100));
  EXPECT_FALSE(child->running());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Process, FindExecutableWantsARegularExecutableFile) {
  EXPECT_TRUE(find_executable("sh"));
  EXPECT_FALSE(find_executable("definitely-not-a-program-here"));
  EXPECT_FALSE(find_executable("/tmp"));  // a folder is not a program
  EXPECT_FALSE(find_executable("tmp", "/"));
}

}  // namespace
