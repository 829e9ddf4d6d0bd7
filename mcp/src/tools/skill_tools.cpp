// The skill tools. skill_exec stands behind the trust gate, and its audit, memory and step rows
// are written by the call chain; a skill result holding an error counts as a failure there.
#include "api/ws_client.h"
#include "protocol/json_writer.h"
#include "tools/handlers.h"
#include "trust/skill_outcome.h"

#include "tessaly/common/json.h"

namespace tessaly::mcp::tools {

awaitable<ToolReply> skill_exec(const ToolContext& c, const r::SkillExecParam& p) {
  const json args = p.args.value_or(json::object());
  json params = {{"args", args}, {"deviceId", p.device_id}, {"tool", p.tool}};
  auto reply = co_await c.request("skillExec", std::move(params), ws_client::kSkillExecTimeout);
  if (!reply) co_return ToolReply::failed(reply.error());
  const auto outcome = trust::skill_outcome(reply.value());
  ToolReply out = ToolReply::of(protocol::json_text(reply.value(), 2));
  out.ok = outcome.success;
  out.error = outcome.error_text;
  co_return out;
}

awaitable<ToolReply> skill_list_tools(const ToolContext& c, const r::SkillListToolsParam& p) {
  return ask(c, "skillListTools", json{{"deviceId", p.device_id}});
}

}  // namespace tessaly::mcp::tools
