#include "tools/tool_context.h"

#include "api/ws_client.h"
#include "tools/handlers.h"

#include "tessaly/common/json.h"
#include "tessaly/common/json_plain_run.h"
#include "tessaly/common/json_writer.h"
#include "tessaly/common/number_text.h"
#include "tessaly/common/time.h"
#include "tessaly/common/utf8.h"

#include <algorithm>
#include <cmath>

namespace tessaly::mcp {

namespace asio = boost::asio;

namespace {
// Built outside the coroutine: g++ 12 destroys an aggregate temporary in a coroutine body twice.
common::Result<json> not_connected() { return common::Error{"Not connected to the application"}; }
asio::awaitable<common::Result<json>> not_connected_reply() { co_return not_connected(); }

// What to ask for instead of an answer that is too large.
std::string smaller_request(const std::string& tool_name) {
  if (tool_name == "screenshot") return "a smaller max_width or a lower quality";
  if (tool_name == "skill_exec" || tool_name == "replay_workflow") {
    return "a shorter file or a command with less output (read part of a file, filter the output)";
  }
  if (tool_name == "keyboard_type" || tool_name == "set_clipboard") return "a shorter text, sent in parts";
  return "fewer items (a smaller limit or a narrower filter)";
}

}  // namespace

std::string oversized_answer_text(std::optional<std::size_t> bytes, const std::string& tool_name) {
  const std::string size = bytes ? "is " + std::to_string(*bytes) + " bytes, more than" : std::string("is more than");
  return "Error: the answer of " + tool_name + " " + size + " the " + std::to_string(kMaxAnswerBytes) +
         " bytes (8 MiB) a tool answer may hold; ask for less: " + smaller_request(tool_name);
}

// The client's own task, handed back: a request costs no task of its own here.
asio::awaitable<common::Result<json>> ToolContext::request(std::string method, json params,
                                                           std::chrono::milliseconds timeout) const {
  if (!api) return not_connected_reply();
  return api->request(std::move(method), std::move(params), timeout, session_id);
}

void ConnectAttempts::mark(const std::string& device_id) {
  std::lock_guard lock(mutex_);
  if (at_.size() >= kMaxDevices && !at_.contains(device_id)) at_.clear();  // bounded; old marks only help a wait
  at_[device_id] = common::unix_millis_now();
}

std::optional<std::int64_t> ConnectAttempts::last(const std::string& device_id) const {
  std::lock_guard lock(mutex_);
  const auto it = at_.find(device_id);
  if (it == at_.end()) return std::nullopt;
  return it->second;
}

bool ToolContext::device_allowed(const std::string& device_id) const {
  if (!allowed_devices || allowed_devices->empty()) return true;
  return std::find(allowed_devices->begin(), allowed_devices->end(), device_id) != allowed_devices->end();
}

std::size_t answer_text_bytes(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::size_t bytes = 2;
  while (p < end) {
    // A run that needs no escape counts its length: a screenshot's Base64 is one such run.
    const auto* run = p;
    p = reinterpret_cast<const unsigned char*>(
        common::json_plain_run_end(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end)));
    bytes += static_cast<std::size_t>(p - run);
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      bytes += c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ? 2
               : c < 0x20                                                                             ? 6
                                                                                                      : 1;
      ++p;
      continue;
    }
    const std::size_t n = common::utf8_sequence(p, end);
    if (n == 0) {
      bytes += 3;
      ++p;
    } else {
      bytes += n;
      p += n;
    }
  }
  return bytes;
}

std::size_t answer_bytes(const AnswerText& text) {
  if (text.pretty) {
    std::string literal;
    common::write_json_as_string(literal, *text.pretty, kAnswerIndent);
    return literal.size();
  }
  if (text.plain.empty() && text.tail.empty()) return answer_text_bytes(text.head);
  // Each count holds the two quotes once; the parts meet at whole characters (the writer's
  // text is valid UTF-8 and the run is ASCII), so their escapes are those of the whole.
  return answer_text_bytes(text.head) + text.plain.size() + answer_text_bytes(text.tail) - 2;
}

namespace tools {

double whole(double value) { return std::round(value); }

std::string number_text(double value) { return common::decimal_text(value, false); }

std::string compact(const json& value) { return common::json_text(value); }

std::string error_object(const std::string& message) { return compact(json{{"error", message}}); }

ToolReply pass_through(const common::Result<json>& reply) {
  if (!reply) return ToolReply::failed(reply.error());
  return ToolReply::of(common::json_text(reply.value(), 2));
}

ToolReply pass_through(common::Result<json>&& reply) {
  if (!reply) return ToolReply::failed(reply.error());
  json value = std::move(reply).value();
  if (auto parts = common::json_text_split(value, kAnswerIndent)) return ToolReply::of(std::move(*parts));
  return ToolReply::of(AnswerText::pretty_of(std::move(value)));
}

asio::awaitable<ToolReply> ask(const ToolContext& c, std::string method, json params) {
  co_return pass_through(co_await c.request(std::move(method), std::move(params)));
}

}  // namespace tools
}  // namespace tessaly::mcp
