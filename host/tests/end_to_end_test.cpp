// The skill host with the real skill servers: capabilities, one call of each, reloads, and no
// server left behind.

#include "test_support.h"

#include "tessaly/common/json.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace tessaly::skill_host::testing;
namespace common = tessaly::common;
using json = nlohmann::json;

namespace {

const char* kSkills[] = {"sysprobe", "cmdrun", "fileworks"};

fs::path runtime_dir() {
  const char* env = std::getenv("TESSALY_RUNTIME_DIR");
  return env && *env ? fs::path(env) : fs::path(SKILL_HOST_BIN).parent_path();
}

// The processes whose parent is pid.
std::set<pid_t> children_of(pid_t pid) {
  std::set<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid && ppid == pid && state != 'Z') out.insert(std::stoi(name));
  }
  return out;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* skill : kSkills) {
      if (!fs::exists(runtime_dir() / "skills" / skill / skill)) {
        GTEST_SKIP() << "skill server '" << skill << "' is not built in " << runtime_dir() / "skills";
      }
    }
    root_ = make_temp_dir("e2e");
    skills_ = root_ / "skills";
    for (const char* skill : kSkills) {
      fs::create_directories(skills_ / skill);
      fs::copy_file(runtime_dir() / "skills" / skill / "SKILL.md", skills_ / skill / "SKILL.md");
      fs::create_symlink(runtime_dir() / "skills" / skill / skill, skills_ / skill / skill);
    }
    common::SpawnOptions opt;
    opt.argv = {SKILL_HOST_BIN, "--skills-dir", skills_.string()};
    opt.env = {{"NO_COLOR", "1"}};
    std::string error;
    auto child = common::ChildProcess::spawn(opt, error);
    ASSERT_TRUE(child) << error;
    host_ = std::move(child);
    reader_ = std::make_unique<common::LineReader>(host_->stdout_fd());
  }
  void TearDown() override {
    reader_.reset();
    host_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  json next() {
    pollfd p{host_->stdout_fd(), POLLIN, 0};
    if (!reader_->has_buffered_line() && ::poll(&p, 1, 60000) <= 0) {
      ADD_FAILURE() << "no line from the skill host";
      return nullptr;
    }
    std::string line;
    if (reader_->next(line) != common::LineReader::Status::Line) return nullptr;
    auto parsed = common::parse_json_limited(line);
    return parsed ? *parsed.value : json(line);
  }
  json ask(const json& request) {
    const std::string line = request.dump() + "\n";
    EXPECT_EQ(::write(host_->stdin_fd(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    return next();
  }
  static std::set<std::string> tool_names(const json& tools) {
    std::set<std::string> names;
    for (const auto& t : tools) names.insert(t.value("name", ""));
    return names;
  }

  fs::path root_, skills_;
  std::optional<common::ChildProcess> host_;
  std::unique_ptr<common::LineReader> reader_;
};

}  // namespace

TEST_F(EndToEnd, real_skills_answer_reload_and_leave_no_server_behind) {
  const json ready = next();
  ASSERT_EQ(ready["type"], "capabilitiesReady") << ready;
  const auto names = tool_names(ready["tools"]);
  for (const char* tool : {"get_system_info", "list_processes", "run_command", "read_file", "list_directory"}) {
    EXPECT_TRUE(names.count(tool)) << tool << " missing from " << ready;
  }
  const auto servers = children_of(host_->pid());
  EXPECT_EQ(servers.size(), 3u);

  json r = ask({{"type", "toolCall"}, {"id", "skill-1"}, {"tool", "run_command"}, {"args", {{"command", "echo hi"}}}});
  EXPECT_EQ(r["type"], "toolResult") << r;
  EXPECT_EQ(r["id"], "skill-1");
  EXPECT_NE(r["result"].get<std::string>().find("hi"), std::string::npos) << r;

  r = ask({{"type", "toolCall"}, {"id", "skill-2"}, {"tool", "get_system_info"}, {"args", json::object()}});
  EXPECT_EQ(r["type"], "toolResult") << r;
  EXPECT_TRUE(r["result"].is_string() && !r["result"].get<std::string>().empty()) << r;

  r = ask(
      {{"type", "toolCall"}, {"id", "skill-3"}, {"tool", "list_directory"}, {"args", {{"path", skills_.string()}}}});
  EXPECT_EQ(r["type"], "toolResult") << r;
  EXPECT_NE(r["result"].get<std::string>().find("fileworks"), std::string::npos) << r;

  // A skill's own failure (isError) is an error line carrying the skill's text, not a result.
  r = ask({{"type", "toolCall"}, {"id", "skill-3b"}, {"tool", "read_file"}, {"args", {{"path", "/nonexistent/file"}}}});
  EXPECT_EQ(r["type"], "toolError") << r;
  EXPECT_FALSE(r.contains("result")) << r;
  EXPECT_TRUE(r["error"].is_string() && !r["error"].get<std::string>().empty()) << r;

  // Reloading an unchanged skill: only "ok", and a fresh server in place of the old one.
  r = ask({{"type", "reloadSkill"}, {"id", "skill-4"}, {"skill", "cmdrun"}});
  EXPECT_EQ(r, (json{{"id", "skill-4"}, {"result", "ok"}, {"type", "toolResult"}}));
  r = ask({{"type", "toolCall"}, {"id", "skill-5"}, {"tool", "run_command"}, {"args", {{"command", "echo again"}}}});
  EXPECT_NE(r["result"].get<std::string>().find("again"), std::string::npos) << r;
  const auto after_reload = children_of(host_->pid());
  EXPECT_EQ(after_reload.size(), 3u);

  // A skill whose folder is gone: removed, reported, and its server ends.
  fs::rename(skills_ / "fileworks", root_ / "fileworks-moved");
  r = ask({{"type", "reloadSkill"}, {"id", "skill-6"}, {"skill", "fileworks"}});
  EXPECT_EQ(r, (json{{"error", "skill 'fileworks' not found"}, {"id", "skill-6"}, {"type", "toolError"}}));
  const json changed = next();
  EXPECT_EQ(changed["type"], "capabilitiesChanged");
  EXPECT_TRUE(tool_names(changed["removed"]).count("read_file")) << changed;
  r = ask({{"type", "listTools"}, {"id", 7}});
  EXPECT_FALSE(tool_names(r["tools"]).count("read_file"));
  EXPECT_TRUE(tool_names(r["tools"]).count("run_command"));
  EXPECT_EQ(children_of(host_->pid()).size(), 2u);

  std::set<pid_t> all = servers;
  all.insert(after_reload.begin(), after_reload.end());
  host_->close_stdin();
  const auto status = host_->wait_for(std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  for (pid_t pid : all) EXPECT_FALSE(process_exists(pid)) << "skill server " << pid << " outlived the host";
}
