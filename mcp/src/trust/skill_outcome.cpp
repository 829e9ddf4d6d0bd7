#include "trust/skill_outcome.h"

#include "tessaly/common/json.h"

namespace tessaly::mcp::trust {

SkillOutcome skill_outcome(const nlohmann::json& result) {
  if (!result.is_object()) return {};
  auto error = result.find("error");
  if (error == result.end() || error->is_null()) return {};
  if (error->is_string()) return {false, error->get<std::string>()};
  if (error->is_object()) {
    auto message = error->find("message");
    if (message != error->end() && message->is_string()) return {false, message->get<std::string>()};
  }
  return {false, common::dump_compact(*error)};
}

}  // namespace tessaly::mcp::trust
