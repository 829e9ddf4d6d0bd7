// The skill host program itself: command line, start-up, the input loop and its end.

#include "test_support.h"

#include "tessaly/common/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace tessaly::skill_host::testing;
namespace common = tessaly::common;

namespace {

struct Run {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string log;                 // standard error
  bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
};

std::string drain(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Runs the host with args, writes input to it, closes its input and collects everything.
Run run_host(std::vector<std::string> args, const std::string& input, const fs::path& cwd,
             std::vector<std::pair<std::string, std::string>> env = {}, bool close_stdout = false) {
  common::SpawnOptions opt;
  opt.argv = {SKILL_HOST_BIN};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.cwd = cwd;
  env.emplace_back("NO_COLOR", "1");
  opt.env = env;
  opt.stderr_mode = common::SpawnOptions::Stderr::Pipe;
  std::string error;
  auto child = common::ChildProcess::spawn(opt, error);
  Run run;
  if (!child) {
    ADD_FAILURE() << error;
    return run;
  }
  std::string out, err;
  const int out_fd = child->release_stdout(), err_fd = child->release_stderr();
  if (close_stdout) ::close(out_fd);
  std::thread out_reader([&] {
    if (!close_stdout) out = drain(out_fd);
  });
  std::thread err_reader([&] { err = drain(err_fd); });
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(child->stdin_fd(), input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  child->close_stdin();
  run.status = child->wait_for(std::chrono::seconds(60)).value_or(-1);
  out_reader.join();
  err_reader.join();
  if (!close_stdout) ::close(out_fd);
  ::close(err_fd);
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) run.lines.push_back(l);
  run.log = err;
  return run;
}

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_temp_dir("process"); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

const std::string kReady = R"({"tools":[],"type":"capabilitiesReady"})";

}  // namespace

TEST_F(HostProcess, starts_on_the_default_folder_and_ends_with_its_input) {
  auto run = run_host({}, "", root_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>{kReady});
  EXPECT_TRUE(run.logged(R"(tessaly-skill-host starting, skills_dirs=["skills"])")) << run.log;
  EXPECT_TRUE(run.logged("skills directory not found: skills"));
  EXPECT_TRUE(run.logged("tessaly-skill-host stdin closed, exiting"));

  auto two = run_host({"--skills-dir", "a", "--skills-dir", "b\"c"}, "", root_);
  EXPECT_TRUE(two.logged(R"(skills_dirs=["a", "b\"c"])")) << two.log;
}

TEST_F(HostProcess, command_line_errors_and_help) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--skills-dir"}, {"--skills-dir", "a", "b"}, {"--version"}}) {
    auto run = run_host(args, "", root_);
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << args[0];
    EXPECT_TRUE(run.lines.empty());
  }
  auto help = run_host({"--help"}, "", root_);
  EXPECT_EQ(help.status, 0);
  ASSERT_FALSE(help.lines.empty());
  EXPECT_EQ(help.lines[0], "Tessaly skill host");
  EXPECT_FALSE(help.logged("starting"));
}

TEST_F(HostProcess, input_lines_blank_crlf_broken_and_unterminated) {
  const std::string deep127 = std::string(127, '[') + std::string(127, ']');
  const std::string deep128 = std::string(128, '[') + std::string(128, ']');
  // The parser quotes a long unterminated string whole in its message: logged cut, not fatal.
  const std::string unterminated = "\"" + std::string(2 << 20, 'a');
  auto run = run_host({"--skills-dir", root_.string()},
                      "\r\n  \t \n{not json\n" + deep128 + "\n" + unterminated + "\n" + deep127 + "\n" +
                          "{\"type\":\"listTools\",\"id\":1}\r\n\xe2\x80\x83{\"type\":\"listTools\",\"id\":2}\xc2\xa0",
                      root_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{kReady, R"({"error":"unknown message type: ","id":null,"type":"error"})",
                                      R"({"id":1,"tools":[],"type":"toolResult"})",
                                      R"({"id":2,"tools":[],"type":"toolResult"})"}));
  EXPECT_TRUE(run.logged("invalid JSON from Qt: {not json — ")) << run.log;
  EXPECT_TRUE(run.logged("expected string literal at line 1 column 3")) << run.log;
  EXPECT_TRUE(run.logged("missing closing quote; last read: '\"aaa")) << run.log.substr(0, 2000);
  EXPECT_LT(run.log.size(), 64u * 1024);
}

TEST_F(HostProcess, invalid_utf8_input_ends_the_host_quietly) {
  auto run = run_host({"--skills-dir", root_.string()},
                      "{\"type\":\"listTools\",\"id\":1}\n\"\xff\"\n{\"type\":\"listTools\",\"id\":2}\n", root_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{kReady, R"({"id":1,"tools":[],"type":"toolResult"})"}));
  EXPECT_FALSE(run.logged("stdin closed"));
}

TEST_F(HostProcess, closed_output_is_logged_and_serving_goes_on) {
  auto run =
      run_host({"--skills-dir", root_.string()}, "{\"type\":\"listTools\"}\n{\"type\":\"listTools\"}\n", root_, {},
               /*close_stdout=*/true);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.logged("failed to write to stdout: Broken pipe")) << run.log;
  EXPECT_TRUE(run.logged("tessaly-skill-host stdin closed, exiting"));
}

TEST_F(HostProcess, announces_tools_then_load_failures_and_keeps_its_own_log_level) {
  const auto skills = root_ / "skills";
  make_hostile_skill(skills, "good", "good");
  write_file(skills / "needs" / "SKILL.md", manifest("needs", "npm", "needs@1.0.0", "[no-such-program-x, sh]"));
  auto run = run_host({"--skills-dir", skills.string()}, "", root_,
                      {{"TESSALY_LOG", "tessaly_skill_host=error,tessaly_skill_host::mcp_client=debug,bogus"}});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(
      run.lines[0],
      R"({"tools":[{"description":"echoes","inputSchema":{"type":"object"},"name":"echo"}],"type":"capabilitiesReady"})");
  EXPECT_EQ(run.lines[1],
            R"({"missing":["no-such-program-x"],"reason":"missing_deps","skill":"needs","type":"skillLoadFailed"})");
  EXPECT_TRUE(run.logged("tessaly-skill-host starting"));
  EXPECT_TRUE(run.logged("McpClient: skill 'good' started"));
  EXPECT_TRUE(run.logged("Loaded skill: good"));  // the forced directive covers every target of the host
}

TEST_F(HostProcess, many_small_objects_a_byte_order_mark_and_ids_as_they_came) {
  // 1 MB of small objects beside the members the request reads: answered without a stall.
  std::string many = R"({"type":"listTools","id":3,"x":[{})";
  while (many.size() < 1'000'000) many += ",{}";
  many += "]}\n";
  auto run = run_host({"--skills-dir", root_.string()},
                      many +
                          "\xEF\xBB\xBF{\"type\":\"listTools\",\"id\":0}\n"
                          "{\"type\":\"listTools\",\"id\":18446744073709551616}\n"
                          "{\"type\":\"bogus\",\"id\":-1.5e300}\n"
                          "{\"type\":\"listTools\",\"id\":{\"n\":1e2}}\n",
                      root_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{kReady, R"({"id":3,"tools":[],"type":"toolResult"})",
                                      R"({"id":18446744073709551616,"tools":[],"type":"toolResult"})",
                                      R"({"error":"unknown message type: bogus","id":-1.5e300,"type":"error"})",
                                      R"({"id":{"n":100.0},"tools":[],"type":"toolResult"})"}));
  EXPECT_TRUE(run.logged("byte-order mark before the value")) << run.log;
}

TEST_F(HostProcess, dead_servers_fail_at_once_at_start_up_and_in_calls) {
  const auto skills = root_ / "skills";
  make_hostile_skill(skills, "dies", "dies", "--exit-now");
  make_hostile_skill(skills, "leaves", "leaves", "--leak-stdout " + (root_ / "leak.pid").string() + " --exit-now");
  make_hostile_skill(skills, "good", "good", R"(--tools '[{"name":"exit"}]')");
  const auto t0 = std::chrono::steady_clock::now();
  // The host's own 110 s limit: any wait on a dead server would show far beyond these seconds.
  auto run = run_host({"--skills-dir", skills.string()},
                      "{\"type\":\"toolCall\",\"id\":1,\"tool\":\"exit\"}\n"
                      "{\"type\":\"toolCall\",\"id\":2,\"tool\":\"exit\"}\n",
                      root_);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 5u) << run.log;
  EXPECT_EQ(run.lines[0], R"({"tools":[{"name":"exit"}],"type":"capabilitiesReady"})");
  std::vector<std::string> failed(run.lines.begin() + 1, run.lines.begin() + 3);
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed,
            (std::vector<std::string>{R"({"reason":"start_failed","skill":"dies","type":"skillLoadFailed"})",
                                      R"({"reason":"start_failed","skill":"leaves","type":"skillLoadFailed"})"}));
  EXPECT_EQ(run.lines[3], R"({"error":"skill server exited","id":1,"type":"toolError"})");
  EXPECT_EQ(run.lines[4], R"({"error":"skill server exited","id":2,"type":"toolError"})");
  EXPECT_TRUE(run.logged("/dies: skill server exited")) << run.log;
}

TEST_F(HostProcess, junk_output_and_oversized_replies_are_bounded) {
  const auto skills = root_ / "skills";
  make_hostile_skill(skills, "bad", "bad", R"(--tools '[{"name":"junk"},{"name":"huge"}]')");
  auto run = run_host({"--skills-dir", skills.string()},
                      "{\"type\":\"toolCall\",\"id\":1,\"tool\":\"junk\",\"args\":{\"lines\":20000}}\n"
                      "{\"type\":\"toolCall\",\"id\":2,\"tool\":\"huge\",\"args\":{\"mb\":33}}\n"
                      "{\"type\":\"toolCall\",\"id\":3,\"tool\":\"junk\",\"args\":{\"lines\":1}}\n",
                      root_);
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 4u) << run.log.substr(0, 4000);
  EXPECT_EQ(run.lines[1], R"({"id":1,"result":"after junk","type":"toolResult"})");
  EXPECT_EQ(run.lines[2], R"x({"error":"skill server reply too large (over 32 MiB)","id":2,"type":"toolError"})x");
  EXPECT_EQ(run.lines[3], R"({"id":3,"result":"after junk","type":"toolResult"})");
  // A few warnings and one count of the rest, not one line per junk line.
  EXPECT_LT(run.log.size(), 16u * 1024) << run.log.substr(0, 4000);
  EXPECT_TRUE(run.logged("more bad line(s) from server not logged")) << run.log;
}

TEST_F(HostProcess, a_servers_children_end_with_it) {
  const auto skills = root_ / "skills";
  make_hostile_skill(skills, "parent", "parent", R"(--tools '[{"name":"spawn"}]')");
  const auto pidfile = root_ / "sleeper.pid";
  auto run = run_host(
      {"--skills-dir", skills.string()},
      "{\"type\":\"toolCall\",\"id\":1,\"tool\":\"spawn\",\"args\":{\"pidfile\":\"" + pidfile.string() + "\"}}\n",
      root_);
  ASSERT_EQ(run.lines.size(), 2u) << run.log;
  EXPECT_EQ(run.lines[1], R"({"id":1,"result":"spawned","type":"toolResult"})");
  pid_t sleeper = 0;
  std::ifstream(pidfile) >> sleeper;
  ASSERT_GT(sleeper, 0);
  // Its group was stopped with the server: the orphan is gone once init has reaped it.
  for (int i = 0; i < 200 && process_exists(sleeper); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(process_exists(sleeper));
}

TEST_F(HostProcess, hostile_manifests_are_refused_at_once_with_short_reasons) {
  const auto skills = root_ / "skills";
  fs::create_directories(skills / "fifo");
  ASSERT_EQ(::mkfifo((skills / "fifo" / "SKILL.md").c_str(), 0600), 0);
  fs::create_directories(skills / "zero");
  fs::create_symlink("/dev/zero", skills / "zero" / "SKILL.md");
  write_file(skills / "big" / "SKILL.md", manifest("big", "binary", "server") + std::string(1100 * 1024, '#'));
  // A 100 KB scalar used 10,000 times would stand for 1 GB; a 1 MB scalar where a list belongs.
  std::string bomb = "---\nname: bomb\nbig: &a " + std::string(100'000, 'x') + "\nuses: [*a";
  for (int i = 1; i < 10'000; ++i) bomb += ", *a";
  write_file(skills / "bomb" / "SKILL.md", bomb + "]\n---\n");
  write_file(skills / "long" / "SKILL.md",
             "---\nname: long\nmetadata:\n  openclaw:\n    os: " + std::string(1'000'000, 'o') + "\n---\n");
  make_hostile_skill(skills, "good", "good");
  const auto t0 = std::chrono::steady_clock::now();
  auto run =
      run_host({"--skills-dir", skills.string()}, "{\"type\":\"reloadSkill\",\"id\":1,\"skill\":\"fifo\"}\n", root_);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u) << run.log;
  EXPECT_EQ(
      run.lines[0],
      R"({"tools":[{"description":"echoes","inputSchema":{"type":"object"},"name":"echo"}],"type":"capabilitiesReady"})");
  EXPECT_EQ(run.lines[1], R"({"error":"SKILL.md is not a regular file","id":1,"type":"toolError"})");
  EXPECT_TRUE(run.logged("/fifo: SKILL.md is not a regular file")) << run.log;
  EXPECT_TRUE(run.logged("/zero: SKILL.md is not a regular file")) << run.log;
  EXPECT_TRUE(run.logged("/big: SKILL.md is larger than 1 MiB")) << run.log;
  EXPECT_TRUE(run.logged("/bomb: YAML parse error: aliases expand beyond the size of the manifest at line "))
      << run.log;
  EXPECT_TRUE(run.logged("/long: YAML parse error: invalid type: string \"" + std::string(4096, 'o') +
                         "...\", expected a sequence"));
  EXPECT_LT(run.log.size(), 32u * 1024);
}
