#include "trust/skill_outcome.h"

#include "tessaly/common/json.h"

namespace tessaly::mcp::trust {

namespace {

// The joined texts of an MCP tool result's content items.
std::string content_text(const nlohmann::json& result) {
  std::string text;
  const auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return text;
  for (const auto& item : *content) {
    if (!item.is_object() || !item.contains("text") || !item["text"].is_string()) continue;
    if (!text.empty()) text += '\n';
    text += item["text"].get_ref<const std::string&>();
  }
  return text;
}

}  // namespace

SkillOutcome skill_outcome(const nlohmann::json& result) {
  if (!result.is_object()) return {};
  auto error = result.find("error");
  if (error == result.end() || error->is_null()) {
    // A skill's own failure passed through as it came: {"content": [...], "isError": true}.
    if (const auto flag = result.find("isError"); flag != result.end() && *flag == true) {
      std::string text = content_text(result);
      return {false, text.empty() ? std::string("tool failed") : std::move(text)};
    }
    if (const auto type = result.find("type"); type != result.end() && *type == "toolError") {
      return {false, "tool failed"};
    }
    return {};
  }
  // A failure always names its error, so that its audit and memory rows say something.
  auto failed = [](std::string text) { return SkillOutcome{false, text.empty() ? "tool failed" : std::move(text)}; };
  if (error->is_string()) return failed(error->get<std::string>());
  if (error->is_object()) {
    auto message = error->find("message");
    if (message != error->end() && message->is_string()) return failed(message->get<std::string>());
  }
  return failed(common::dump_compact(*error));
}

}  // namespace tessaly::mcp::trust
