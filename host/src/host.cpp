#include "host.h"

#include "capability_reporter.h"
#include "text.h"
#include "tessaly/common/files.h"
#include "tessaly/common/json.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessaly::skill_host {

namespace {

constexpr std::size_t kLoggedLineBytes = 4096;

std::shared_ptr<spdlog::logger> log() { return common::logger("tessaly_skill_host"); }

json member_or(const json& request, const char* key, json fallback) {
  if (!request.is_object()) return fallback;
  auto it = request.find(key);
  return it == request.end() ? fallback : *it;
}

std::string text_member(const json& request, const char* key) {
  if (!request.is_object()) return {};
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json reply(const char* type, const json& id, const char* key, json value) {
  return {{"id", id}, {key, std::move(value)}, {"type", type}};
}

// The definitions of `of` that equal none of `in`, in the order of `of`.
std::vector<json> not_in(const std::vector<json>& of, const std::vector<json>& in) {
  std::vector<json> out;
  for (const auto& def : of) {
    if (std::none_of(in.begin(), in.end(), [&](const json& other) { return common::json_equal_strict(def, other); }))
      out.push_back(def);
  }
  return out;
}

// The tools/call result as the application sees it: the joined texts of its content items, or
// the whole result when it has no content array.
json tool_result_value(const json& result) {
  if (!result.is_object()) return result;
  auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return result;
  std::string joined;
  bool first = true;
  for (const auto& item : *content) {
    if (auto text = content_text(item)) {
      if (!first) joined += '\n';
      joined += *text;
      first = false;
    }
  }
  return joined;
}

std::vector<json> tool_call(SkillRegistry& registry, const json& id, json& request) {
  const std::string tool = text_member(request, "tool");
  // Moved, not copied, into the request to the skill.
  json args = json::object();
  if (request.is_object()) {
    if (auto it = request.find("args"); it != request.end()) args = std::move(*it);
  }
  std::string failure;
  if (LoadedSkill* skill = registry.find_tool(tool)) {
    auto result = skill->client->request("tools/call", {{"arguments", std::move(args)}, {"name", tool}});
    if (result) {
      // A skill that reports its own failure (isError) answers an error, never a result, so
      // that the caller's reply, audit and memory see the failure.
      const json& value = result.value();
      // Only true counts: a flag of another type from a skill is no failure (and no exception).
      const auto flag = value.is_object() ? value.find("isError") : value.end();
      if (value.is_object() && flag != value.end() && *flag == true) {
        json text = tool_result_value(value);
        failure = text.is_string() && !text.get_ref<const std::string&>().empty() ? text.get<std::string>()
                                                                                  : std::string("tool failed");
        log()->warn("tool reported an error: tool={}, error={}", tool, failure);
        return {reply("toolError", id, "error", failure)};
      }
      return {reply("toolResult", id, "result", tool_result_value(value))};
    }
    failure = result.error();
  } else {
    failure = "unknown tool: " + tool;
  }
  log()->error("tool call failed: tool={}, error={}", tool, failure);
  return {reply("toolError", id, "error", failure)};
}

bool is_plain_folder_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::vector<json> reload_skill(SkillRegistry& registry, const json& id, const json& request) {
  const std::string name = text_member(request, "skill");
  log()->info("reloading skill: {}", name);
  const auto before = registry.all_tools();
  const std::string not_found = "skill '" + name + "' not found";
  if (!is_plain_folder_name(name)) return {reply("toolError", id, "error", not_found)};

  registry.remove_skill(name);
  std::vector<json> messages;
  if (auto found = registry.find_skill_dir(name)) {
    const auto outcome = registry.load_skill(found->first, found->second);
    // A skill that was skipped did not load: that is a failure to report, not "ok".
    if (outcome.kind == LoadOutcome::Kind::Registered) {
      messages.push_back(reply("toolResult", id, "result", "ok"));
    } else {
      messages.push_back(reply("toolError", id, "error", outcome.text));
    }
  } else {
    messages.push_back(reply("toolError", id, "error", not_found));
  }
  if (messages.front()["type"] == "toolError") {
    for (const auto& failure : registry.failures()) {
      if (failure.skill == name) messages.push_back(capability_reporter::skill_load_failed(failure));
    }
  }
  const auto after = registry.all_tools();
  auto added = not_in(after, before);
  auto removed = not_in(before, after);
  if (!added.empty() || !removed.empty()) {
    messages.push_back(capability_reporter::capabilities_changed(added, removed));
  }
  return messages;
}

}  // namespace

std::vector<json> handle_message(SkillRegistry& registry, json request) {
  const json id = member_or(request, "id", nullptr);
  const std::string type = text_member(request, "type");
  if (type == "toolCall") return tool_call(registry, id, request);
  if (type == "listTools") return {reply("toolResult", id, "tools", json(registry.all_tools()))};
  if (type == "reloadSkill") return reload_skill(registry, id, request);
  log()->warn("unknown message type from Qt: {}", type);
  return {reply("error", id, "error", "unknown message type: " + type)};
}

common::Status write_message(int fd, const json& message, const std::optional<std::string>& id_text) {
  const std::string line = common::dump_compact_with_id(message, id_text) + "\n";
  if (!common::write_all(fd, line)) return common::Error{std::strerror(errno)};
  return common::ok_status();
}

void serve(SkillRegistry& registry, int in, int out) {
  const auto send = [out](const json& message, const std::optional<std::string>& id_text = std::nullopt) {
    if (auto written = write_message(out, message, id_text); !written) {
      log()->error("failed to write to stdout: {}", written.error());
    }
  };
  send(capability_reporter::capabilities_ready(registry.all_tools()));
  for (const auto& failure : registry.failures()) send(capability_reporter::skill_load_failed(failure));

  common::LineReader reader(in);
  std::string line;
  while (true) {
    const auto status = reader.next(line);
    if (status == common::LineReader::Status::Eof) {
      log()->info("tessaly-skill-host stdin closed, exiting");
      return;
    }
    if (status == common::LineReader::Status::Error) return;
    if (status == common::LineReader::Status::WouldBlock) {
      // Standard input was handed to us non-blocking: wait for it instead of ending.
      pollfd p{in, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (status == common::LineReader::Status::TooLong) {
      log()->warn("line from Qt too long, dropped");
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!common::is_valid_utf8(line)) return;
    const auto text = common::trim_unicode_space(line);
    if (text.empty()) continue;
    // The JSON reader would skip a byte-order mark; a line that starts with one is not a JSON text.
    if (text.starts_with("\xEF\xBB\xBF")) {
      log()->warn("invalid JSON from Qt: {} — byte-order mark before the value at line 1 column 1",
                  common::cut_with_marker(text, kLoggedLineBytes));
      continue;
    }
    auto parsed = common::parse_json_limited(text);
    if (!parsed) {
      log()->warn("invalid JSON from Qt: {} — {}", common::cut_with_marker(text, kLoggedLineBytes),
                  parse_error_text(parsed.error));
      continue;
    }
    // Replies carry the request's id as it came, also a number no double holds exactly.
    for (const auto& message : handle_message(registry, std::move(*parsed.value))) send(message, parsed.id_text);
  }
}

}  // namespace tessaly::skill_host
