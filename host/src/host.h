#pragma once
// The skill host around its registry: the answer to one request line from the application, and
// the whole conversation over the host's standard input and output.

#include "skill_registry.h"
#include "tessaly/common/result.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaly::skill_host {

// The messages that answer one request, the reply first. Never fails: every problem is a message.
// Takes the request by value so that a tool call's arguments move on to the skill uncopied.
std::vector<json> handle_message(SkillRegistry& registry, json request);

// Writes one message as one compact line (serve logs a failed write and goes on: the message is
// lost). id_text, when set, is the request id's raw text, written in place of the double it was
// read as.
common::Status write_message(int fd, const json& message, const std::optional<std::string>& id_text = std::nullopt);

// Announces the loaded skills on out, then answers each request line of in until in ends.
void serve(SkillRegistry& registry, int in, int out);

}  // namespace tessaly::skill_host
