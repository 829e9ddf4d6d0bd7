#include "skill_registry.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tessaly::skill_host;
using namespace tessaly::skill_host::testing;

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir("registry");
    fs::create_directories(root_ / "bin");
    write_file(root_ / "bin" / "present", "#!/bin/sh\n", true);
    write_file(root_ / "bin" / "not-executable", "data");
    fs::create_directories(root_ / "bin" / "folder");
  }
  void TearDown() override { fs::remove_all(root_); }

  SkillRegistry registry(std::vector<fs::path> dirs) {
    return SkillRegistry(std::move(dirs), test_registry_options(root_));
  }

  fs::path root_;
};

std::vector<std::string> names(const SkillRegistry& r) {
  std::vector<std::string> out;
  for (const auto& [name, skill] : r.skills()) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(Registry, scan_skips_what_is_not_a_skill_and_keeps_the_first_of_a_folder_name) {
  const auto a = root_ / "a", b = root_ / "b";
  make_hostile_skill(a, "alpha", "alpha");
  make_hostile_skill(b, "alpha", "alpha-from-b");  // same folder name in a later skills folder
  make_hostile_skill(b, "beta", "beta");
  fs::create_directories(a / "no-manifest");
  write_file(a / "plain-file", "x");
  write_file(root_ / "a-file", "x");
  auto reg = registry({root_ / "missing", root_ / "a-file", a, b});
  reg.load_all();
  EXPECT_EQ(names(reg), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_TRUE(reg.failures().empty());
  EXPECT_EQ(reg.all_tools().size(), 2u);
}

TEST_F(Registry, a_later_skill_of_the_same_manifest_name_replaces_the_earlier) {
  const auto dir = root_ / "skills";
  make_hostile_skill(dir, "one", "same");
  make_hostile_skill(dir, "two", "same");
  auto reg = registry({dir});
  ASSERT_EQ(reg.load_skill(dir / "one", dir / "one" / "SKILL.md").kind, LoadOutcome::Kind::Registered);
  const pid_t first = reg.skills().at("same").client->pid();
  ASSERT_EQ(reg.load_skill(dir / "two", dir / "two" / "SKILL.md").kind, LoadOutcome::Kind::Registered);
  EXPECT_EQ(reg.skills().size(), 1u);
  EXPECT_NE(reg.skills().at("same").client->pid(), first);
  EXPECT_FALSE(process_exists(first));
}

TEST_F(Registry, load_outcomes) {
  const auto dir = root_ / "skills";
  auto put = [&](const std::string& folder, const std::string& text) { write_file(dir / folder / "SKILL.md", text); };
  put("os-other", manifest("os-other", "binary", "server", "[]", "[win32, Linux]"));
  // The missing names are shown as error texts show any text: quotes and controls escaped.
  put("npm-missing", manifest("npm-missing", "npm", "pkg@1.0.0",
                              R"([present, gone, not-executable, folder, gone, 'q"t', "nul\0x\t"])"));
  put("npm-unpinned", manifest("npm-unpinned", "npm", "pkg"));
  put("no-openclaw", "---\nname: no-openclaw\nmetadata:\n  other: 1\n---\n");
  put("no-install", "---\nname: no-install\nmetadata:\n  openclaw:\n    os: []\n---\n");
  put("bad-yaml", "---\nname: [\n---\n");
  write_file(dir / "binary-with-bins" / "SKILL.md", manifest("binary-with-bins", "binary", "server", "[gone]"));
  write_file(dir / "binary-with-bins" / "server", "#!/bin/sh\nexec '" + std::string(HOSTILE_SERVER) + "'\n", true);
  make_hostile_skill(dir, "silent", "silent", "--silent-init");
  make_hostile_skill(dir, "fail-list", "fail-list", "--fail-list");
  make_hostile_skill(dir, "no-tools", "no-tools", "--no-tools");
  write_file(dir / "not-utf8" / "SKILL.md", "---\nname: \xff\n---\n");

  auto reg = registry({dir});
  using K = LoadOutcome::Kind;
  const struct {
    std::string folder;
    K kind;
    std::string text;
  } cases[] = {
      {"os-other", K::Skipped, "Skill 'os-other' does not support OS 'linux'"},
      {"npm-missing", K::Skipped,
       R"(Skill 'npm-missing' missing dependencies: ["gone", "not-executable", "folder", "gone", "q\"t", "nul\0x\t"])"},
      {"npm-unpinned", K::Error, "npm package 'pkg' must pin an exact version (name@1.2.3 or @scope/name@1.2.3)"},
      {"no-openclaw", K::Error, "no openclaw metadata"},
      {"no-install", K::Error, "no install step"},
      {"bad-yaml", K::Error, ""},
      {"not-utf8", K::Error, "stream did not contain valid UTF-8"},
      {"binary-with-bins", K::Registered, "binary-with-bins"},  // binaries skip the dependency check
      {"silent", K::Error, "MCP request timed out: initialize"},
      {"fail-list", K::Error, R"(MCP error: {"code":-32603,"message":"no list"})"},
      {"no-tools", K::Registered, "no-tools"},
      {"absent", K::Error, "No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto out = reg.load_skill(dir / c.folder, dir / c.folder / "SKILL.md");
    EXPECT_EQ(out.kind, c.kind) << c.folder;
    if (!c.text.empty()) {
      EXPECT_EQ(out.text, c.text) << c.folder;
    }
  }
  EXPECT_EQ(names(reg), (std::vector<std::string>{"binary-with-bins", "no-tools"}));
  EXPECT_TRUE(reg.skills().at("no-tools").client->tools().empty());
  // Only missing programs and failed starts are recorded.
  ASSERT_EQ(reg.failures().size(), 2u);
  EXPECT_EQ(reg.failures()[0].skill, "npm-missing");
  EXPECT_EQ(reg.failures()[0].reason, "missing_deps");
  EXPECT_EQ(reg.failures()[0].missing,
            (std::vector<std::string>{"gone", "not-executable", "folder", "gone", "q\"t", std::string("nul\0x\t", 6)}));
  EXPECT_EQ(reg.failures()[1].skill, "silent");
  EXPECT_EQ(reg.failures()[1].reason, "start_failed");
  EXPECT_TRUE(reg.failures()[1].missing.empty());

  reg.remove_skill("npm-missing");
  ASSERT_EQ(reg.failures().size(), 1u);
  EXPECT_EQ(reg.failures()[0].skill, "silent");
}

TEST_F(Registry, tool_lookup_and_skill_folders) {
  const auto dir = root_ / "skills";
  make_hostile_skill(dir, "x", "x", R"(--tools '[{"name":"shared","v":1},{"name":"only-x"}]')");
  make_hostile_skill(dir, "y", "y", R"(--tools '[{"name":"shared","v":2},{"name":5}]')");
  make_hostile_skill(root_ / "user", "personal", "personal");
  auto reg = registry({dir});
  reg.load_all();
  ASSERT_EQ(reg.skills().size(), 2u);
  EXPECT_EQ(reg.all_tools().size(), 4u);
  EXPECT_EQ(reg.find_tool("only-x")->meta.name, "x");
  EXPECT_EQ(reg.find_tool("5"), nullptr);
  EXPECT_EQ(reg.find_tool("Shared"), nullptr);
  // The same skill answers a shared name every time while the registry is unchanged.
  const auto* owner = reg.find_tool("shared");
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(reg.find_tool("shared"), owner);
  EXPECT_EQ(reg.all_tools().front()["name"], "shared");  // tools follow their skill's order

  EXPECT_EQ(reg.find_skill_dir("x")->first, dir / "x");
  EXPECT_EQ(reg.find_skill_dir("personal")->first, root_ / "user" / "personal");
  EXPECT_FALSE(reg.find_skill_dir("nothing"));
}
