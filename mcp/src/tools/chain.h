#pragma once
// The one ordered chain every tool call runs through, after its arguments decoded:
//   1. emergency stop: while it is active, or when no trust engine is there, tools that act on a
//      remote machine are refused;
//   2. allowed devices: a call naming a device outside the session's list is refused;
//   3. trust gate (skill calls and the input tools): emergency stop, what the application refuses
//      anyway, policy block, a person's confirmation by risk (medium-risk calls while the policy
//      confirms them);
//   4. the handler;
//   5. audit row (skill calls);
//   6. workflow recording: the handler's step, after success (skill steps whatever the outcome);
//   7. device memory (skill calls).
// Handlers therefore never check a gate or write these rows themselves.

#include "tools/tool_context.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::mcp::tools {

enum class Acts { Locally, OnRemote };
// How a refusal is written: "Error: <text>", or the compact {"error": <text>} of the tools that
// answer JSON in every outcome.
enum class Form { Text, Json };

// A call of a remote skill tool: what the gate assesses and the audit, step and memory rows hold.
struct SkillCall {
  std::string device_id;
  std::string tool;
  json arguments;
};

struct CallFacts {
  std::string tool;
  Acts acts = Acts::Locally;
  Form form = Form::Text;
  std::optional<std::string> device;  // the device the call names, if any
  std::optional<SkillCall> skill;     // set for calls that pass the trust gate
  // Set for input tools (and disconnect_all): the arguments the gate judges under the tool's own name.
  std::optional<json> input;
};

// How the audit and the history record a call given up after its request was sent: whether it
// did its work is not known (it is neither a success nor a failure to remember).
inline constexpr const char* kOutcomeUnknownText = "outcome unknown: cancelled after it was sent";

using Handler = std::function<boost::asio::awaitable<ToolReply>()>;

boost::asio::awaitable<AnswerText> run_chain(const ToolContext& context, const CallFacts& facts, Handler handler);

// The trust gate for one skill call: nothing when it may run, else the refusal text (always one
// without a trust engine). Writes the audit row of every refusal it can; may wait up to 65 s for
// a person's decision. When a confirmation approved the call, *decided_by gets who gave it.
boost::asio::awaitable<std::optional<std::string>> check_trust(const ToolContext& context, const std::string& device_id,
                                                               const std::string& tool, const json& arguments,
                                                               std::string* decided_by = nullptr);

// The gate for one input call, live or replayed, judged on the name it was called by (an input
// tool's names share one risk): the trust gate of check_trust, so that medium-risk input asks the
// person while the policy's confirm_medium holds, and runs at once when it does not or the tool is
// auto-approved.
boost::asio::awaitable<std::optional<std::string>> check_input(const ToolContext& context, const std::string& device_id,
                                                               const std::string& tool, const json& arguments);

bool emergency_stopped(const ToolContext& context);
// "Device '<id>' is not in the allowed device list. Allowed: [...]", or nothing when allowed.
std::optional<std::string> device_refusal(const ToolContext& context, const std::string& device_id);

}  // namespace tessaly::mcp::tools
