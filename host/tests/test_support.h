#pragma once
// Shared helpers of the skill host's tests: temporary folders and skill folders whose server is
// the hostile test server started with chosen flags.

#include "skill_registry.h"
#include "tessaly/common/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace tessaly::skill_host::testing {

// The host ignores SIGPIPE in main; the test programs must too, or a write to a server that has
// exited ends the test program instead of failing with EPIPE.
inline const bool kSigpipeIgnored = (common::ignore_sigpipe(), true);

inline std::filesystem::path make_temp_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("skillhost_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void write_file(const std::filesystem::path& path, const std::string& text, bool executable = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

// A manifest with one install step; bins and os as YAML flow lists.
inline std::string manifest(const std::string& name, const std::string& kind, const std::string& package,
                            const std::string& bins = "[]", const std::string& os = "[linux]") {
  return "---\nname: " + name + "\ndescription: test skill\nmetadata:\n  openclaw:\n    os: " + os +
         "\n    requires:\n      bins: " + bins + "\n    install:\n      - id: " + name + "\n        kind: " + kind +
         "\n        package: " + package + "\n---\n# " + name + "\n";
}

// skills_dir/<folder>/ with a SKILL.md named `name` whose binary runs the hostile server with flags.
inline void make_hostile_skill(const std::filesystem::path& skills_dir, const std::string& folder,
                               const std::string& name, const std::string& flags = "") {
  const auto dir = skills_dir / folder;
  write_file(dir / "SKILL.md", manifest(name, "binary", "server"));
  write_file(dir / "server", "#!/bin/sh\nexec '" + std::string(HOSTILE_SERVER) + "' " + flags + "\n", true);
}

// Registry options for tests under root: short limits, programs searched only in root/bin, the
// per-user folder root/user, nothing beside the test program.
inline RegistryOptions test_registry_options(const std::filesystem::path& root) {
  RegistryOptions o;
  o.client.request_timeout = std::chrono::milliseconds(3000);
  o.client.stop_grace = std::chrono::milliseconds(200);
  o.command.program_dir.reset();
  o.user_skills_dir = root / "user";
  o.search_path = (root / "bin").string();
  return o;
}

inline bool process_exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

}  // namespace tessaly::skill_host::testing
