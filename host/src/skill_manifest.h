#pragma once
// SKILL.md manifests: the YAML front matter read into strict records, the start command of the
// first install step, and the per-user skills folder.

#include "tessaly/common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::skill_host {

// The name a manifest's `os` list must hold for the skill to load on this system.
inline constexpr std::string_view kPlatformName = "linux";

struct InstallStep {
  std::string id;
  std::string kind;  // "npm", "uvx", "binary" or any other text
  std::string package;
};

struct OpenClawRequires {
  std::vector<std::string> bins;
};

struct OpenClawMeta {
  std::vector<std::string> os;
  OpenClawRequires requires_;
  std::vector<InstallStep> install;
};

struct SkillMetadata {
  std::optional<OpenClawMeta> openclaw;
};

struct SkillMeta {
  std::string name;
  std::string description;
  SkillMetadata metadata;
};

// Parses the whole text of one SKILL.md. Errors: "SKILL.md does not start with ---", or
// "YAML parse error: " and the cause ("missing field `name`", "duplicate field `name`",
// "invalid type: ..., expected struct InstallStep at line 4 column 9", ...).
common::Result<SkillMeta> parse_skill_md(std::string_view content);

// Where the start command looks for things outside the skill folder.
struct CommandContext {
  // The folder of the running skill-host program; unset when it cannot be found.
  std::optional<std::filesystem::path> program_dir;
};

// The folder of the running program, from /proc/self/exe.
std::optional<std::filesystem::path> current_program_dir();

// The start command of an install step: program, then its arguments (no shell).
// Packages run through npx or uvx must pin an exact version (name@1.2.3, @scope/name@1.2.3).
common::Result<std::vector<std::string>> resolve_command(const InstallStep& step,
                                                         const std::filesystem::path& skill_dir,
                                                         const CommandContext& context);

// True when the text is name@1.2.3 (or @scope/name@1.2.3 for npm) with an exact version.
bool is_pinned_npm_package(std::string_view spec);
bool is_pinned_uvx_package(std::string_view spec);

// $HOME/.tessaly-skill-host/skills, or the relative ".tessaly-skill-host/skills" without HOME.
std::filesystem::path default_skills_dir();

}  // namespace tessaly::skill_host
