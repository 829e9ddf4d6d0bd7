#pragma once
// The skill host's state: the skills found in the skills folders, each with the client of its
// running server and the tools that server announced, and the skills that failed to load.

#include "mcp_client.h"
#include "skill_manifest.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaly::skill_host {

struct LoadedSkill {
  SkillMeta meta;
  std::unique_ptr<McpClient> client;
};

struct LoadFailure {
  std::string skill;
  std::string reason;                // "missing_deps" or "start_failed"
  std::vector<std::string> missing;  // the programs not found; empty for "start_failed"
};

// What one load came to.
struct LoadOutcome {
  enum class Kind { Registered, Skipped, Error } kind;
  std::string text;  // the skill's name, or for Skipped the reason and for Error the error text
  std::string name;  // the skill's name when the manifest was read
};

struct RegistryOptions {
  McpClientOptions client;
  CommandContext command{current_program_dir()};
  // The per-user skills folder searched last on reload; default_skills_dir() when unset.
  std::optional<std::filesystem::path> user_skills_dir;
  // Replaces PATH for the dependency check (tests).
  std::optional<std::string> search_path;
};

class SkillRegistry {
 public:
  explicit SkillRegistry(std::vector<std::filesystem::path> dirs, RegistryOptions options = {});

  // Scans every skills folder in order and loads every skill found.
  void load_all();
  // Loads the skill in skill_dir from its manifest file.
  LoadOutcome load_skill(const std::filesystem::path& skill_dir, const std::filesystem::path& manifest_path);
  // Removes the loaded skill of that name (stopping its server) and its recorded failures.
  void remove_skill(const std::string& name);
  // The first skills folder (then the per-user folder) holding <name>/SKILL.md.
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> find_skill_dir(const std::string& name) const;
  // The first loaded skill whose tools include one of that name.
  LoadedSkill* find_tool(const std::string& tool);
  // Every tool of every loaded skill: skills in map order, tools in their server's order.
  std::vector<json> all_tools() const;

  const std::vector<LoadFailure>& failures() const { return failures_; }
  const std::unordered_map<std::string, LoadedSkill>& skills() const { return skills_; }

 private:
  std::vector<std::filesystem::path> dirs_;
  RegistryOptions options_;
  std::vector<LoadFailure> failures_;
  std::unordered_map<std::string, LoadedSkill> skills_;
};

}  // namespace tessaly::skill_host
