#include "capability_reporter.h"
#include "host.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tessaly::skill_host;
using namespace tessaly::skill_host::testing;
using json = nlohmann::json;

namespace {

class Protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir("protocol");
    skills_ = root_ / "skills";
    make_hostile_skill(skills_, "hostile", "hostile",
                       R"(--tools '[{"name":"echo"},{"name":"content"},{"name":"raw"},{"name":"no_result"}]')");
    registry_ = std::make_unique<SkillRegistry>(std::vector<fs::path>{skills_}, test_registry_options(root_));
    registry_->load_all();
  }
  void TearDown() override {
    registry_.reset();
    fs::remove_all(root_);
  }

  // Every answer to one request line, as the compact lines the host writes.
  std::vector<std::string> ask(const std::string& request) {
    std::vector<std::string> lines;
    for (const auto& m : handle_message(*registry_, json::parse(request)))
      lines.push_back(tessaly::common::dump_compact(m));
    return lines;
  }
  std::string ask_one(const std::string& request) {
    auto lines = ask(request);
    EXPECT_EQ(lines.size(), 1u) << request;
    return lines.empty() ? "" : lines.front();
  }

  fs::path root_, skills_;
  std::unique_ptr<SkillRegistry> registry_;
};

}  // namespace

TEST_F(Protocol, requests_and_their_single_replies) {
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {R"({"type":"listTools"})",
       R"({"id":null,"tools":[{"name":"echo"},{"name":"content"},{"name":"raw"},{"name":"no_result"}],"type":"toolResult"})"},
      {R"({"type":"ToolCall","id":1})", R"({"error":"unknown message type: ToolCall","id":1,"type":"error"})"},
      {R"([1,2])", R"({"error":"unknown message type: ","id":null,"type":"error"})"},
      {R"(7)", R"({"error":"unknown message type: ","id":null,"type":"error"})"},
      {R"("toolCall")", R"({"error":"unknown message type: ","id":null,"type":"error"})"},
      {R"({"type":5,"id":{"k":[1]}})", R"({"error":"unknown message type: ","id":{"k":[1]},"type":"error"})"},
      {R"({"type":"toolCall","id":"s"})", R"({"error":"unknown tool: ","id":"s","type":"toolError"})"},
      {R"({"type":"toolCall","id":"s","tool":"missing"})",
       R"({"error":"unknown tool: missing","id":"s","type":"toolError"})"},
      {R"({"type":"toolCall","id":2,"tool":"echo"})", R"({"id":2,"result":"{}","type":"toolResult"})"},
      {R"({"type":"toolCall","id":2,"tool":"echo","args":null})", R"({"id":2,"result":"null","type":"toolResult"})"},
      {R"({"type":"toolCall","id":3,"tool":"content","args":{"content":[{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}]}})",
       R"({"id":3,"result":"a\nb","type":"toolResult"})"},
      {R"({"type":"toolCall","id":4,"tool":"content","args":{"content":[]}})",
       R"({"id":4,"result":"","type":"toolResult"})"},
      {R"({"type":"toolCall","id":5,"tool":"raw","args":{"result":{"content":"x","z":1}}})",
       R"({"id":5,"result":{"content":"x","z":1},"type":"toolResult"})"},
      {R"({"type":"toolCall","id":6,"tool":"raw","args":{"result":{"isError":true,"content":[{"type":"text","text":"boom"}]}}})",
       R"({"error":"boom","id":6,"type":"toolError"})"},
      // A skill's own failure is an error line whatever its content holds.
      {R"({"type":"toolCall","id":6,"tool":"raw","args":{"result":{"isError":true,"content":[]}}})",
       R"({"error":"tool failed","id":6,"type":"toolError"})"},
      {R"({"type":"toolCall","id":6,"tool":"raw","args":{"result":{"isError":false,"content":[{"type":"text","text":"x"}]}}})",
       R"({"id":6,"result":"x","type":"toolResult"})"},
      // Only true is a failure: a flag of another type is no failure, and never ends the host.
      {R"({"type":"toolCall","id":6,"tool":"raw","args":{"result":{"isError":"yes","content":[{"type":"text","text":"x"}]}}})",
       R"({"id":6,"result":"x","type":"toolResult"})"},
      {R"({"type":"toolCall","id":6,"tool":"raw","args":{"result":{"isError":null,"content":[{"type":"text","text":"x"}]}}})",
       R"({"id":6,"result":"x","type":"toolResult"})"},
      {R"({"type":"toolCall","id":6,"tool":"raw","args":{"result":{"isError":1,"content":[{"type":"text","text":"x"}]}}})",
       R"({"id":6,"result":"x","type":"toolResult"})"},
      {R"({"type":"toolCall","id":7,"tool":"no_result"})", R"({"id":7,"result":null,"type":"toolResult"})"},
      {R"({"type":"reloadSkill","id":8,"skill":"hostile"})", R"({"id":8,"result":"ok","type":"toolResult"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask_one(c.request), c.reply) << c.request;
}

TEST_F(Protocol, reload_names_that_are_not_plain_folder_names_touch_nothing) {
  for (const std::string name : {"", ".", "..", "a/b", "../skills/hostile", "a\\b", "c:d", "hostile\\u0000x"}) {
    const auto lines = ask(R"({"type":"reloadSkill","id":1,"skill":")" + name + "\"}");
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_EQ(json::parse(lines[0])["type"], "toolError") << name;
    EXPECT_EQ(json::parse(lines[0])["error"].get<std::string>().rfind("skill '", 0), 0u);
  }
  EXPECT_EQ(ask_one(R"({"type":"reloadSkill","id":1,"skill":7})"),
            R"({"error":"skill '' not found","id":1,"type":"toolError"})");
  EXPECT_EQ(registry_->skills().size(), 1u);
}

TEST_F(Protocol, reload_reports_what_changed_and_every_failure) {
  // Missing at start-up, present now: ok, then its tools as added.
  make_hostile_skill(skills_, "late", "late", R"(--tools '[{"name":"late_tool","v":1}]')");
  EXPECT_EQ(ask(R"({"type":"reloadSkill","id":1,"skill":"late"})"),
            (std::vector<std::string>{
                R"({"id":1,"result":"ok","type":"toolResult"})",
                R"({"added":[{"name":"late_tool","v":1}],"removed":[],"type":"capabilitiesChanged"})"}));

  // A number that became a floating-point number is a changed definition.
  make_hostile_skill(skills_, "late", "late", R"(--tools '[{"name":"late_tool","v":1.0}]')");
  EXPECT_EQ(
      ask(R"({"type":"reloadSkill","id":1,"skill":"late"})"),
      (std::vector<std::string>{
          R"({"id":1,"result":"ok","type":"toolResult"})",
          R"({"added":[{"name":"late_tool","v":1.0}],"removed":[{"name":"late_tool","v":1}],"type":"capabilitiesChanged"})"}));

  // The server no longer starts: the start error, then exactly one start_failed.
  make_hostile_skill(skills_, "late", "late", "--silent-init");
  EXPECT_EQ(ask(R"({"type":"reloadSkill","id":2,"skill":"late"})"),
            (std::vector<std::string>{
                R"({"error":"MCP request timed out: initialize","id":2,"type":"toolError"})",
                R"({"reason":"start_failed","skill":"late","type":"skillLoadFailed"})",
                R"({"added":[],"removed":[{"name":"late_tool","v":1.0}],"type":"capabilitiesChanged"})"}));

  // Required programs missing: reported as the failure it is, not as "ok".
  write_file(skills_ / "late" / "SKILL.md", manifest("late", "npm", "late@1.0.0", "[nowhere-to-be-found]"));
  EXPECT_EQ(
      ask(R"({"type":"reloadSkill","id":3,"skill":"late"})"),
      (std::vector<std::string>{
          R"({"error":"Skill 'late' missing dependencies: [\"nowhere-to-be-found\"]","id":3,"type":"toolError"})",
          R"({"missing":["nowhere-to-be-found"],"reason":"missing_deps","skill":"late","type":"skillLoadFailed"})"}));

  // Not for this system: nothing loaded, so no "ok" either; nothing recorded.
  write_file(skills_ / "late" / "SKILL.md", manifest("late", "binary", "server", "[]", "[win32]"));
  EXPECT_EQ(
      ask(R"({"type":"reloadSkill","id":3,"skill":"late"})"),
      (std::vector<std::string>{R"({"error":"Skill 'late' does not support OS 'linux'","id":3,"type":"toolError"})"}));

  // Loaded under a manifest name that no folder bears: removed, then not found.
  make_hostile_skill(skills_, "folder", "by-manifest", R"(--tools '[{"name":"m"}]')");
  ASSERT_EQ(ask(R"({"type":"reloadSkill","id":4,"skill":"folder"})").size(), 2u);
  const pid_t pid = registry_->skills().at("by-manifest").client->pid();
  EXPECT_EQ(ask(R"({"type":"reloadSkill","id":5,"skill":"by-manifest"})"),
            (std::vector<std::string>{R"({"error":"skill 'by-manifest' not found","id":5,"type":"toolError"})",
                                      R"({"added":[],"removed":[{"name":"m"}],"type":"capabilitiesChanged"})"}));
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(registry_->find_tool("m"), nullptr);
}

TEST_F(Protocol, a_misbehaving_skill_fails_alone) {
  make_hostile_skill(skills_, "sick", "sick", R"(--tools '[{"name":"string_id"},{"name":"exit"}]')");
  ASSERT_EQ(ask(R"({"type":"reloadSkill","id":0,"skill":"sick"})").size(), 2u);
  EXPECT_EQ(ask_one(R"({"type":"toolCall","id":1,"tool":"string_id"})"),
            R"({"error":"MCP request timed out: tools/call","id":1,"type":"toolError"})");
  EXPECT_EQ(ask_one(R"({"type":"toolCall","id":2,"tool":"echo","args":{"x":1}})"),
            R"({"id":2,"result":"{\"x\":1}","type":"toolResult"})");
  EXPECT_EQ(ask_one(R"({"type":"toolCall","id":3,"tool":"exit"})"),
            R"({"error":"skill server exited","id":3,"type":"toolError"})");
  EXPECT_EQ(ask_one(R"({"type":"toolCall","id":4,"tool":"string_id"})"),
            R"({"error":"skill server exited","id":4,"type":"toolError"})");
  EXPECT_EQ(ask_one(R"({"type":"toolCall","id":5,"tool":"echo"})"), R"({"id":5,"result":"{}","type":"toolResult"})");
}

TEST(CapabilityReporter, members_in_key_order) {
  using namespace capability_reporter;
  EXPECT_EQ(tessaly::common::dump_compact(skill_load_failed({"s", "missing_deps", {"a", "b"}})),
            R"({"missing":["a","b"],"reason":"missing_deps","skill":"s","type":"skillLoadFailed"})");
  EXPECT_EQ(tessaly::common::dump_compact(skill_load_failed({"s", "start_failed", {}})),
            R"({"reason":"start_failed","skill":"s","type":"skillLoadFailed"})");
  EXPECT_EQ(tessaly::common::dump_compact(capabilities_ready({})), R"({"tools":[],"type":"capabilitiesReady"})");
  EXPECT_EQ(tessaly::common::dump_compact(capabilities_ready({json{{"z", 1}, {"a", {{"y", 1}, {"b", 2}}}}})),
            R"({"tools":[{"a":{"b":2,"y":1},"z":1}],"type":"capabilitiesReady"})");
}
