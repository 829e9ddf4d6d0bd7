#include "skill_registry.h"

#include "dep_checker.h"
#include "tessaly/common/files.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaly::skill_host {

namespace fs = std::filesystem;
using common::Error;
using common::Result;

namespace {

std::shared_ptr<spdlog::logger> log() { return common::logger("tessaly_skill_host::skill_registry"); }

// A manifest larger than this is refused: it is read whole, and its aliases may stand for at
// most as much again.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// The whole file as UTF-8 text, or the system's description of what went wrong. Only a regular
// file is read: a FIFO would block the host for ever, a link to a device would never end.
Result<std::string> read_text_file(const fs::path& path) {
  // Non-blocking, so that opening a FIFO with no writer returns at once instead of waiting.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error{std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"SKILL.md is not a regular file"};
  }
  const std::string too_large = "SKILL.md is larger than " + std::to_string(kMaxManifestBytes >> 20) + " MiB";
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxManifestBytes) {
    ::close(fd);
    return Error{too_large};
  }
  auto read = common::read_all_capped(fd, kMaxManifestBytes);
  ::close(fd);
  if (read.too_large) return Error{too_large};  // grew while we read it
  if (read.error != 0) return Error{std::strerror(read.error)};
  std::string text = std::move(read.bytes);
  if (!common::is_valid_utf8(text)) return Error{"stream did not contain valid UTF-8"};
  return text;
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

}  // namespace

SkillRegistry::SkillRegistry(std::vector<fs::path> dirs, RegistryOptions options)
    : dirs_(std::move(dirs)), options_(std::move(options)) {}

void SkillRegistry::load_all() {
  for (const auto& dir : dirs_) {
    std::error_code ec;
    const auto st = fs::status(dir, ec);
    if (!fs::exists(st)) {
      log()->warn("skills directory not found: {}", dir.string());
      continue;
    }
    fs::directory_iterator it(dir, ec);
    if (ec) {
      log()->warn("cannot read skills directory {}: {}", dir.string(), ec.message());
      continue;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path path = dir / it->path().filename();
      std::error_code kind_ec;
      if (!fs::is_directory(path, kind_ec) || !entry_exists(path / "SKILL.md")) continue;
      const std::string name = common::sanitize_utf8(it->path().filename().string());
      if (skills_.count(name)) continue;
      const auto outcome = load_skill(path, path / "SKILL.md");
      if (outcome.kind == LoadOutcome::Kind::Registered) {
        log()->info("Loaded skill: {}", outcome.name);
      } else if (outcome.kind == LoadOutcome::Kind::Error) {
        log()->warn("Failed to load skill at {}: {}", path.string(), outcome.text);
      }
    }
  }
}

LoadOutcome SkillRegistry::load_skill(const fs::path& skill_dir, const fs::path& manifest_path) {
  using Kind = LoadOutcome::Kind;
  auto content = read_text_file(manifest_path);
  if (!content) return {Kind::Error, content.error(), ""};
  auto parsed = parse_skill_md(content.value());
  if (!parsed) return {Kind::Error, parsed.error(), ""};
  SkillMeta meta = std::move(parsed.value());
  const std::string name = meta.name;
  if (!meta.metadata.openclaw) return {Kind::Error, "no openclaw metadata", name};
  const OpenClawMeta& claw = *meta.metadata.openclaw;

  if (!claw.os.empty() && std::find(claw.os.begin(), claw.os.end(), kPlatformName) == claw.os.end()) {
    log()->info("Skill '{}' does not support OS '{}', skipping", name, kPlatformName);
    return {Kind::Skipped, "Skill '" + name + "' does not support OS '" + std::string(kPlatformName) + "'", name};
  }
  if (claw.install.empty()) return {Kind::Error, "no install step", name};
  const InstallStep& step = claw.install.front();

  if (step.kind != "binary" && !claw.requires_.bins.empty()) {
    const auto missing = dep_checker::missing_binaries(claw.requires_.bins,
                                                       options_.search_path ? options_.search_path->c_str() : nullptr);
    if (!missing.empty()) {
      failures_.push_back({name, "missing_deps", missing});
      const std::string text = "Skill '" + name + "' missing dependencies: " + common::debug_quote_list(missing);
      log()->warn("{}", text);
      return {Kind::Skipped, text, name};
    }
  }

  auto command = resolve_command(step, skill_dir, options_.command);
  if (!command) return {Kind::Error, command.error(), name};

  auto client = std::make_unique<McpClient>(name, std::move(command.value()), options_.client);
  if (auto st = client->start(); !st) {
    failures_.push_back({name, "start_failed", {}});
    return {Kind::Error, st.error(), name};
  }
  if (auto st = client->list_tools(); !st) return {Kind::Error, st.error(), name};

  // A skill of the same manifest name is replaced; its client stops the old server.
  skills_.insert_or_assign(name, LoadedSkill{std::move(meta), std::move(client)});
  return {Kind::Registered, name, name};
}

void SkillRegistry::remove_skill(const std::string& name) {
  skills_.erase(name);
  std::erase_if(failures_, [&](const LoadFailure& f) { return f.skill == name; });
}

std::optional<std::pair<fs::path, fs::path>> SkillRegistry::find_skill_dir(const std::string& name) const {
  auto folders = dirs_;
  folders.push_back(options_.user_skills_dir ? *options_.user_skills_dir : default_skills_dir());
  for (const auto& dir : folders) {
    const fs::path candidate = dir / name;
    if (entry_exists(candidate / "SKILL.md")) return std::make_pair(candidate, candidate / "SKILL.md");
  }
  return std::nullopt;
}

LoadedSkill* SkillRegistry::find_tool(const std::string& tool) {
  for (auto& [name, skill] : skills_) {
    for (const auto& def : skill.client->tools()) {
      if (!def.is_object()) continue;
      auto it = def.find("name");
      if (it != def.end() && it->is_string() && *it == tool) return &skill;
    }
  }
  return nullptr;
}

std::vector<json> SkillRegistry::all_tools() const {
  std::vector<json> out;
  for (const auto& [name, skill] : skills_) {
    const auto& tools = skill.client->tools();
    out.insert(out.end(), tools.begin(), tools.end());
  }
  return out;
}

}  // namespace tessaly::skill_host
