/*
 * Checks `parse_skill_md`, `resolve_command` and `default_skills_dir` through what they return.
 * The parser tests mostly turn a parse into one string, so that success and failure compare alike,
 * and call the parser directly where the fields matter. The command tests do the same with a
 * command line, against a tree of folders built afresh for each test. The last test changes the
 * HOME of the whole process and puts it back.
 */
#include "skill_manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tessaly::skill_host;

namespace {

// The last line opens a flow sequence and never closes it, which is invalid YAML, so this text
// parses only if reading stops at the second `---`. The second install step leaves out `package`
// to cover the default.
const char* kFileworks =
    "---\n"
    "name: fileworks\n"
    "description: file operations\n"
    "metadata:\n"
    "  openclaw:\n"
    "    os: [linux, win32]\n"
    "    requires:\n"
    "      bins: [ls, cat]\n"
    "    install:\n"
    "      - id: fileworks\n"
    "        kind: binary\n"
    "        package: fileworks\n"
    "      - id: second\n"
    "        kind: npm\n"
    "---\n"
    "# Fileworks\n"
    "body: [not yaml\n";

// Gives `<ok>` or the error text, as a string of its own, so a temporary may be passed in. The
// parsed manifest is dropped.
std::string error_of(std::string_view text) {
  auto r = parse_skill_md(text);
  return r ? "<ok>" : r.error();
}

}  // namespace

TEST(SkillManifest, reads_the_records_of_a_full_manifest) {
  auto r = parse_skill_md(kFileworks);
  // ASSERT rather than EXPECT, because the lines below reach into the value, which a failed parse
  // doesn't have.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "fileworks");
  EXPECT_EQ(r->description, "file operations");
  ASSERT_TRUE(r->metadata.openclaw);
  const auto& claw = *r->metadata.openclaw;
  // The extra parentheses are needed: the preprocessor doesn't group by braces, so the comma in
  // the list would split the macro's arguments.
  EXPECT_EQ(claw.os, (std::vector<std::string>{"linux", "win32"}));
  EXPECT_EQ(claw.requires_.bins, (std::vector<std::string>{"ls", "cat"}));
  ASSERT_EQ(claw.install.size(), 2u);
  EXPECT_EQ(claw.install[0].id, "fileworks");
  EXPECT_EQ(claw.install[0].kind, "binary");
  EXPECT_EQ(claw.install[0].package, "fileworks");
  // A step without `package` is accepted and reads as empty text; it is no error.
  EXPECT_EQ(claw.install[1].package, "");
}

TEST(SkillManifest, front_matter_delimiters) {
  const std::string missing_name = "YAML parse error: missing field `name`";
  const std::string no_start = "SKILL.md does not start with ---";
  // Blanks may surround either delimiter, and the closing one may be absent: a lone `---` fails
  // for its missing name, not for its form. Two cases show that reading ends at the closing line:
  // `---\n---\nname: a` finds no name, and in the one with `name: b` after the delimiter a second
  // `name` would otherwise be a duplicate field.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", no_start},
      {"\xEF\xBB\xBF---\nname: a\n---\n", no_start},  // a byte-order mark is not white space
      {"\n---\nname: a\n", no_start},
      {"----\nname: a\n", no_start},
      {" \t---\t \nname: a\n---\n", "<ok>"},
      {"---\r\nname: a\r\n---\r\n", "<ok>"},
      {"---", missing_name},
      {"---\n", missing_name},
      {"---\n---\nname: a\n", missing_name},
      {"---\nname: a\n  ---  \nname: b\n", "<ok>"},
      {"---\nname: a\ndescription: |\n  x\n---\n  y\n", "<ok>"},  // "---" inside a block scalar still closes
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;

  auto crlf = parse_skill_md("---\r\nname: a\r\ndescription: \"d\"\r\n");
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->description, "d");
  // With no closing line the Markdown body is read as YAML too, and fails. `rfind(prefix, 0) == 0`
  // is a starts-with test: it can match at position 0 only, so the rest of the message stays open.
  EXPECT_EQ(error_of("---\nname: a\n# Markdown body\nSome text: with: colons\n").rfind("YAML parse error: ", 0), 0u);
}

TEST(SkillManifest, scalars_become_texts_and_keys_are_strict) {
  // A scalar gives its source text, not its YAML value: `true` and `~` stay as written, and only
  // quotes are removed. In the last case `Name` and `extra` are unknown keys and are skipped,
  // whatever they hold.
  const struct {
    std::string yaml;
    std::string name;
  } names[] = {{"name: 42", "42"}, {"name: true", "true"}, {"name: ~", "~"},
               {"name:", ""},      {"name: 'q'", "q"},     {"Name: x\nname: y\nextra: {deep: [1, {a: b}]}", "y"}};
  for (const auto& c : names) {
    auto r = parse_skill_md("---\n" + c.yaml + "\n---\n");
    ASSERT_TRUE(r) << c.yaml << ": " << r.error();
    EXPECT_EQ(r->name, c.name);
  }
  EXPECT_EQ(error_of("---\nName: x\n"), "YAML parse error: missing field `name`");
  EXPECT_EQ(error_of("---\nname: a\nname: b\n"), "YAML parse error: duplicate field `name`");
  // Duplicates are refused inside nested records as well, not just at the top level.
  EXPECT_EQ(error_of("---\nname: a\nmetadata:\n  openclaw:\n    install:\n      - id: x\n        id: y\n"),
            "YAML parse error: duplicate field `id`");
  EXPECT_NE(error_of("---\nname: [a]\n").find("expected a string"), std::string::npos);
  // The key here is itself a sequence. Unknown keys are skipped, but one that isn't a scalar fails
  // the parse even though `name` is present.
  EXPECT_NE(error_of("---\n? [a]\n: b\nname: c\n").find("expected field identifier"), std::string::npos);
}

TEST(SkillManifest, records_lists_and_nulls) {
  auto openclaw_of = [](const std::string& metadata) {
    auto r = parse_skill_md("---\nname: a\n" + metadata + "\n");
    // This has to be EXPECT: ASSERT expands to a plain `return;`, which a lambda returning bool
    // can't contain. The next line therefore guards the access itself.
    EXPECT_TRUE(r) << metadata << ": " << r.error();
    return r ? r->metadata.openclaw.has_value() : false;
  };
  EXPECT_FALSE(openclaw_of(""));
  EXPECT_FALSE(openclaw_of("metadata:"));
  EXPECT_FALSE(openclaw_of("metadata:\n  openclaw: ~"));
  EXPECT_FALSE(openclaw_of("metadata:\n  openclaw: null"));
  EXPECT_FALSE(openclaw_of("metadata:\n  openclaw: NULL"));
  EXPECT_FALSE(openclaw_of("metadata:\n  openclaw:"));
  // The `!!null` tag decides here, so even the word `x` counts as null.
  EXPECT_FALSE(openclaw_of("metadata:\n  openclaw: !!null x"));
  // An empty record is present, with empty lists, unlike a null one.
  EXPECT_TRUE(openclaw_of("metadata:\n  openclaw: {}"));

  auto empty = parse_skill_md("---\nname: a\nmetadata:\n  openclaw: {}\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->metadata.openclaw->os.empty());
  EXPECT_TRUE(empty->metadata.openclaw->install.empty());

  // Null is not treated alike everywhere: `openclaw: ~` means absent, but `metadata: ~` and
  // `requires: ~` are type errors, while `metadata:` with nothing after it passes. Numbers are
  // named as they were written, `0x1F` and not 31, and `1.2.3` is no number, so it is named as a
  // string.
  const struct {
    std::string yaml;
    std::string expected;  // the record or form the error names
  } type_errors[] = {
      {"metadata: ~", "expected struct SkillMetadata"},
      {"metadata: null", "expected struct SkillMetadata"},
      {"metadata: [a]", "expected struct SkillMetadata"},
      {"metadata:\n  openclaw: word", "expected struct OpenClawMeta"},
      {"metadata:\n  openclaw:\n    requires: ~", "expected struct OpenClawRequires"},
      {"metadata:\n  openclaw:\n    os: win32", "expected a sequence"},
      {"metadata:\n  openclaw:\n    install: [word]", "expected struct InstallStep"},
      {"metadata:\n  openclaw:\n    requires:\n      bins: {a: b}", "expected a sequence"},
      {"metadata: 42", "integer `42`, expected struct SkillMetadata"},
      {"metadata: -1.5e3", "floating point `-1.5e3`, expected struct SkillMetadata"},
      {"metadata: 0x1F", "integer `0x1F`"},
      {"metadata: 1.2.3", "string \"1.2.3\""},
      // A long scalar in the wrong place is named without overflowing the stack.
      {"metadata: " + std::string(300000, '1') + "x", "expected struct SkillMetadata"},
  };
  for (const auto& c : type_errors) {
    const auto e = error_of("---\nname: a\n" + c.yaml + "\n");
    EXPECT_EQ(e.rfind("YAML parse error: invalid type: ", 0), 0u) << c.yaml << " -> " << e;
    EXPECT_NE(e.find(c.expected), std::string::npos) << c.yaml << " -> " << e;
  }
  EXPECT_EQ(error_of("---\nname: [\n"), error_of("---\nname: [\n"));  // syntax errors are reported, not thrown
  EXPECT_EQ(error_of("---\nname: [\n").rfind("YAML parse error: ", 0), 0u);
  EXPECT_EQ(error_of("---\nname: a\n---\n"), "<ok>");
  EXPECT_EQ(error_of("---\nname: 42\nkind: x\n"), "<ok>");
  // `...` ends the first YAML document and `--- [b]` starts another. That line doesn't close the
  // front matter, since it has more than dashes and blanks on it.
  EXPECT_EQ(error_of("---\nname: a\n...\n--- [b]\n")
                .rfind("YAML parse error: deserializing from YAML containing more than one document", 0),
            0u);
}

TEST(SkillManifest, install_step_required_fields) {
  auto step_error = [](const std::string& step) {
    return error_of("---\nname: a\nmetadata:\n  openclaw:\n    install:\n      - " + step + "\n");
  };
  EXPECT_EQ(step_error("kind: npm"), "YAML parse error: missing field `id`");
  // Both `id` and `kind` are missing here, and `id` is the one reported.
  EXPECT_EQ(step_error("package: p"), "YAML parse error: missing field `id`");
  EXPECT_EQ(step_error("id: x"), "YAML parse error: missing field `kind`");
  EXPECT_EQ(step_error("{id: x, kind: npm, extra: [1]}"), "<ok>");
}

TEST(SkillManifest, deep_nesting_and_aliases_are_refused_or_resolved_safely) {
  std::string deep = "---\nname: a\nextra: ";
  deep += std::string(200, '[') + std::string(200, ']') + "\n";
  const auto e = error_of(deep);
  EXPECT_EQ(e.rfind("YAML parse error: recursion limit exceeded", 0), 0u) << e;

  // The anchor sits under a key the manifest doesn't know, yet `name` can still refer to it.
  auto alias = parse_skill_md("---\nbase: &n skill\nname: *n\n");
  ASSERT_TRUE(alias) << alias.error();
  EXPECT_EQ(alias->name, "skill");
  EXPECT_EQ(error_of("---\nname: *missing\n").rfind("YAML parse error: ", 0), 0u);
  // The alias lies inside the very sequence its anchor names, so resolving it would never end.
  EXPECT_EQ(error_of("---\nx: &a [*a]\nname: b\n").rfind("YAML parse error: ", 0), 0u);
}

TEST(SkillManifest, aliases_stand_for_no_more_than_the_manifest) {
  // Puts the anchored value under an unknown key and the aliases into `bins`, so they are read as
  // real list entries.
  auto with_bins = [](const std::string& anchored, const std::string& uses) {
    return "---\nname: s\nbig: &a " + anchored + "\nmetadata:\n  openclaw:\n    requires:\n      bins: [" + uses +
           "]\n    install: [{id: s, kind: binary, package: s}]\n";
  };
  // `uses(3, "*a")` gives `*a, *a, *a`.
  auto uses = [](int n, const std::string& alias) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ", " : "") + alias;
    return out;
  };
  // A 100 KB scalar used 10,000 times would stand for 1 GB: refused where the budget runs out.
  const auto bomb = error_of(with_bins(std::string(100'000, 'x'), uses(10'000, "*a")));
  EXPECT_EQ(bomb.rfind("YAML parse error: aliases expand beyond the size of the manifest at line ", 0), 0u) << bomb;
  // Nested aliases multiply: each level of ten uses of the last one.
  std::string laughs = "---\nname: s\nl0: &l0 [x]\n";
  // `l1` stands for 10 copies of `x`, `l2` for 100, and `l9` for 1,000,000,000, from a text of a
  // few hundred bytes. All the levels are unknown keys, so aliases count against the budget even
  // where no field takes their value.
  for (int level = 1; level <= 9; ++level) {
    laughs += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [" +
              uses(10, "*l" + std::to_string(level - 1)) + "]\n";
  }
  EXPECT_EQ(error_of(laughs).rfind("YAML parse error: aliases expand beyond the size of the manifest", 0), 0u);
  // Aliases within the budget still read as their values.
  auto fine = parse_skill_md(with_bins("tool", uses(50, "*a")));
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->metadata.openclaw->requires_.bins, std::vector<std::string>(50, "tool"));
}

TEST(SkillManifest, long_scalars_are_cut_in_error_texts) {
  const std::string huge(1'000'000, 'o');
  // The long text appears as a plain scalar, as a quoted one, and as a key used twice.
  for (const std::string& text : {"---\nname: s\nmetadata:\n  openclaw:\n    os: " + huge + "\n",
                                  "---\nname: s\nmetadata:\n  openclaw:\n    os: \"" + huge + "\"\n",
                                  "---\n" + huge + ": 1\n" + huge + ": 2\nname: s\n"}) {
    const auto e = error_of(text);
    EXPECT_EQ(e.rfind("YAML parse error: ", 0), 0u) << e.substr(0, 200);
    // Allows 4096 characters of quoted text plus 200 for the words around it. The printed text is
    // cut as well, so a failure doesn't flood the log.
    EXPECT_LT(e.size(), 4096u + 200) << e.substr(0, 200);
  }
  EXPECT_NE(error_of("---\nname: s\nmetadata:\n  openclaw:\n    os: " + huge + "\n")
                .find("invalid type: string \"" + std::string(4096, 'o') + "...\", expected a sequence"),
            std::string::npos);
}

// Two places can hold a binary: the skill's own folder `skills/tool`, and `program`, which stands
// for the skill host's folder.
class ResolveCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders.
    // Removing the folder first clears what an aborted run with the same id may have left.
    root_ = fs::temp_directory_path() / ("skillhost_resolve_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "skills" / "tool");
    fs::create_directories(root_ / "program" / "skills" / "tool");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Sets the permissions outright, so a second call on the same path can switch the execute bit
  // on. The temporary stream is closed at the end of its statement, before the permissions change.
  void make_executable(const fs::path& p, bool exec = true) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, exec ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }
  // Joins the arguments with single spaces, so the result doesn't show whether a space lies inside
  // an argument or between two.
  std::string resolve(const InstallStep& step) {
    auto r = resolve_command(step, root_ / "skills" / "tool", CommandContext{root_ / "program"});
    if (!r) return "error: " + r.error();
    std::string joined;
    for (const auto& a : r.value()) joined += (joined.empty() ? "" : " ") + a;
    return joined;
  }
  fs::path root_;
};

TEST_F(ResolveCommand, package_runners_need_an_exact_version) {
  // npm packages run through `npx` with `--stdio` added; `uvx` gets the package alone.
  EXPECT_EQ(resolve({"i", "npm", "pkg@1.2.3"}), "npx pkg@1.2.3 --stdio");
  EXPECT_EQ(resolve({"i", "npm", "@scope/pkg@10.0.1-rc.1"}), "npx @scope/pkg@10.0.1-rc.1 --stdio");
  EXPECT_EQ(resolve({"i", "uvx", "mcp-tool@0.4.0"}), "uvx mcp-tool@0.4.0");
  EXPECT_EQ(resolve({"i", "npm", "a-b.c_d@0.0.1+build.7"}), "npx a-b.c_d@0.0.1+build.7 --stdio");
  const std::string long_name = std::string(300000, 'a') + "@1.0.0";
  EXPECT_EQ(resolve({"i", "npm", long_name}), "npx " + long_name + " --stdio");
  // A name with a leading hyphen would reach npx as an option of its own, not as a package.
  for (const char* bad :
       {"pkg", "pkg@latest", "pkg@^1.2.3", "pkg@1.2", "pkg@1.2.x", "@scope/pkg", "pkg@1.2.3 --x",
        "--registry=http://evil@1.2.3", "https://x/pkg@1.2.3", "", "-p@1.2.3", "--yes@1.2.3", "@scope/-p@1.2.3",
        "pkg@01.2.3", "pkg@1.2.3-", "pkg@1.2.3-a..b", "pkg@1.2.3.4", "@/pkg@1.2.3"}) {
    EXPECT_EQ(resolve({"i", "npm", bad}).rfind("error: npm package '", 0), 0u) << bad;
  }
  // The uvx rules differ from npm's: no scope is allowed, and a name may not end in a hyphen
  // either.
  for (const char* bad : {"tool", "tool==1.2.3", "@scope/tool@1.2.3", "tool@>=1", "-tool@1.2.3", "tool-@1.2.3"}) {
    EXPECT_EQ(resolve({"i", "uvx", bad}).rfind("error: uvx package '", 0), 0u) << bad;
  }
}

TEST_F(ResolveCommand, binary_lookup_takes_only_regular_executables_in_order) {
  const std::string not_found =
      "error: binary 'tool' not found in '" + (root_ / "skills" / "tool").string() + "' or skill-host directory";
  // The program folder's skills/tool is a folder: it never counts.
  EXPECT_EQ(resolve({"i", "binary", "tool"}), not_found);
  // Files are added from the last place searched to the first, so each new executable must take
  // over from the one before.
  make_executable(root_ / "program" / "tool");
  EXPECT_EQ(resolve({"i", "binary", "tool"}), (root_ / "program" / "tool").string());
  make_executable(root_ / "program" / "skills" / "tool" / "tool");
  EXPECT_EQ(resolve({"i", "binary", "tool"}), (root_ / "program" / "skills" / "tool" / "tool").string());
  make_executable(root_ / "skills" / "tool" / "tool", false);  // not executable: skipped
  EXPECT_EQ(resolve({"i", "binary", "tool"}), (root_ / "program" / "skills" / "tool" / "tool").string());
  // The same path as before, now with the execute bit: that bit alone makes it win.
  make_executable(root_ / "skills" / "tool" / "tool");
  EXPECT_EQ(resolve({"i", "binary", "tool"}), (root_ / "skills" / "tool" / "tool").string());

  EXPECT_EQ(resolve({"i", "Binary", "x y"}), "x y");  // unknown kinds run the package as the command
  // Kinds are matched by case, so `NPM` is an unknown kind and `pkg` passes without a version,
  // which `npm` would refuse.
  EXPECT_EQ(resolve({"i", "NPM", "pkg"}), "pkg");

  // Calls the function directly because the helper fills in the fixture's folders, and this case
  // needs both left empty.
  auto relative = resolve_command({"i", "binary", "t"}, "", CommandContext{});
  EXPECT_FALSE(relative);
}

TEST(DefaultSkillsDir, follows_home) {
  const char* saved = std::getenv("HOME");
  // Copied because `setenv` may invalidate the text `getenv` points to. Afterwards `saved` serves
  // only to tell whether HOME was set.
  const std::string keep = saved ? saved : "";
  ::setenv("HOME", "/home/someone", 1);
  // EXPECT, so that a failed check still reaches the line that restores HOME.
  EXPECT_EQ(default_skills_dir(), fs::path("/home/someone/.tessaly-skill-host/skills"));
  ::unsetenv("HOME");
  EXPECT_EQ(default_skills_dir(), fs::path(".tessaly-skill-host/skills"));
  // If HOME was unset at the start, the `unsetenv` above has already restored that state.
  if (saved) ::setenv("HOME", keep.c_str(), 1);
}
