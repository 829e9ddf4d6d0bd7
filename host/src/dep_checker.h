#pragma once
// Which of a skill's required programs cannot be found: a search of PATH for a regular,
// executable file of that name.

#include <string>
#include <vector>

namespace tessaly::skill_host::dep_checker {

// True when no regular executable file of that name lies on the search path. path_env replaces
// the PATH variable when given (tests).
bool is_missing(const std::string& name, const char* path_env = nullptr);

// The names that are missing, in input order; a name listed twice is tested (and returned) twice.
std::vector<std::string> missing_binaries(const std::vector<std::string>& names, const char* path_env = nullptr);

}  // namespace tessaly::skill_host::dep_checker
