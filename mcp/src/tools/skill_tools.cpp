// The skill tools. skill_exec stands behind the trust gate, and its audit, memory and step rows
// are written by the call chain; a skill result holding an error counts as a failure there.
#include "api/ws_client.h"
#include "tools/handlers.h"
#include "trust/skill_outcome.h"

#include "tessaly/common/json.h"
#include "tessaly/common/json_writer.h"

namespace tessaly::mcp::tools {

json readable_skill_result(json result) {
  if (!result.is_object()) return result;
  const auto inner = result.find("result");
  if (inner == result.end() || !inner->is_string()) return result;
  const auto& text = inner->get_ref<const std::string&>();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return result;
  auto parsed = common::parse_json_limited(text);
  if (parsed) *inner = std::move(*parsed.value);
  return result;
}

awaitable<ToolReply> skill_exec(const ToolContext& c, const r::SkillExecParam& p) {
  const json args = p.args.value_or(json::object());
  json params = {{"args", args}, {"deviceId", p.device_id}, {"tool", p.tool}};
  auto reply = co_await c.request("skillExec", std::move(params), ws_client::kSkillExecTimeout);
  if (!reply) co_return ToolReply::failed(reply.error());
  const auto outcome = trust::skill_outcome(reply.value());
  json shown = readable_skill_result(std::move(reply).value());
  // A failure always carries a top-level error, so that the reply says so (isError) too.
  if (!outcome.success && shown.is_object() && !shown.contains("error")) shown["error"] = outcome.error_text;
  ToolReply out = ToolReply::of(common::json_text(shown, 2));
  out.ok = outcome.success;
  out.error = outcome.error_text;
  co_return out;
}

// Nested in the application's 120 s wait for the remote skill host, as skill_exec is.
awaitable<ToolReply> skill_list_tools(const ToolContext& c, const r::SkillListToolsParam& p) {
  std::string method = "skillListTools";
  json params = {{"deviceId", p.device_id}};
  co_return pass_through(co_await c.request(std::move(method), std::move(params), ws_client::kSkillExecTimeout));
}

}  // namespace tessaly::mcp::tools
