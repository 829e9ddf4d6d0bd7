// The SKILL.md reader: YAML front matter into strict records. Any text gives the manifest or
// one of its error texts; an accepted manifest's install steps go through the start-command
// checks without harm.

#include "skill_manifest.h"
#include "support/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly::skill_host;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto meta = parse_skill_md(text);
  if (!meta) {
    const std::string& error = meta.error();
    FUZZ_CHECK(error.rfind("SKILL.md ", 0) == 0 || error.rfind("YAML parse error: ", 0) == 0);
    return 0;
  }
  if (meta->metadata.openclaw) {
    const CommandContext context{std::nullopt};
    for (const auto& step : meta->metadata.openclaw->install) {
      (void)is_pinned_npm_package(step.package);
      (void)is_pinned_uvx_package(step.package);
      // A start command is never empty, and never runs a package without a pinned version.
      auto command = resolve_command(step, "/nonexistent-skill", context);
      if (command) {
        FUZZ_CHECK(!command->empty());
        if (step.kind == "npm") FUZZ_CHECK(is_pinned_npm_package(step.package));
        if (step.kind == "uvx") FUZZ_CHECK(is_pinned_uvx_package(step.package));
      }
    }
  }
  return 0;
}
