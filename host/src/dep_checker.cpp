/*
 * Looks up each name separately through the common executable search.
 */
#include "dep_checker.h"

#include "tessaly/common/process.h"

namespace tessaly::skill_host::dep_checker {

bool is_missing(const std::string& name, const char* path_env) {
  return !common::find_executable(name, path_env).has_value();
}

std::vector<std::string> missing_binaries(const std::vector<std::string>& names, const char* path_env) {
  std::vector<std::string> missing;
  for (const auto& name : names) {
    // The loop does not stop at the first miss, so one call reports all missing programs.
    if (is_missing(name, path_env)) missing.push_back(name);
  }
  return missing;
}

}  // namespace tessaly::skill_host::dep_checker
