// tessaly-skill-host: loads the skills of its skills folders, starts one skill server per skill
// and serves the application's requests, one JSON object per line on standard input and output.

#include "host.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/process.h"
#include "tessaly/common/utf8.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

namespace {

void install_logging() {
  using tessaly::common::LogFilter;
  const char* env = std::getenv(tessaly::common::kLogFilterEnv);
  LogFilter filter = LogFilter::parse(env ? env : "", spdlog::level::err);
  filter.rejected.clear();  // unreadable entries are ignored
  // The host's own lines always pass from info on, whatever the variable says about them.
  std::erase_if(filter.targets, [](const auto& t) { return t.first == "tessaly_skill_host"; });
  filter.targets.emplace_back("tessaly_skill_host", spdlog::level::info);
  tessaly::common::init_logging(filter);
}

}  // namespace

int main(int argc, char** argv) {
  tessaly::common::ignore_sigpipe();
  install_logging();

  CLI::App app("Tessaly skill host", "tessaly-skill-host");
  std::vector<std::string> skills_dirs;
  app.add_option("--skills-dir", skills_dirs,
                 "Directories containing skill sub-directories with SKILL.md files (can be specified multiple times)")
      ->allow_extra_args(false)  // each occurrence adds exactly one folder
      ->option_text("SKILLS_DIR");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "error: " << e.what() << "\n"
              << "Run with --help for more information.\n";
    return 2;
  }
  if (skills_dirs.empty()) skills_dirs.push_back("skills");

  tessaly::common::logger("tessaly_skill_host")
      ->info("tessaly-skill-host starting, skills_dirs={}", tessaly::common::debug_quote_list(skills_dirs));
  {
    tessaly::skill_host::SkillRegistry registry({skills_dirs.begin(), skills_dirs.end()});
    registry.load_all();
    tessaly::skill_host::serve(registry, STDIN_FILENO, STDOUT_FILENO);
  }  // the registry's clients stop their servers here
  return 0;
}
