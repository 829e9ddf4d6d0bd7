#pragma once
// How a skill call ended, for the reply, the audit row, the device memory and replay: a reply
// whose result object carries a top-level `error`, `isError: true` or the skill host's
// `toolError` type is a failure, not a success, whatever transport-level status the reply had.

#include <nlohmann/json.hpp>

#include <string>

namespace tessaly::mcp::trust {

struct SkillOutcome {
  bool success = true;
  std::string error_text;  // empty on success
};

// The outcome of a successful skillExec reply's result.
SkillOutcome skill_outcome(const nlohmann::json& result);

}  // namespace tessaly::mcp::trust
