#pragma once
// What a tool handler may use: the API client, the event bus, the agent services (trust engine,
// device memory, workflow store) and the allowed-device list of the calling session. Handlers get
// this narrow context instead of the whole server, and answer a ToolReply that the call chain
// (tools/chain.h) turns into the tool's text after its audit, recording and memory steps.

#include "tools/agent_services.h"

#include "tessaly/common/json_writer.h"
#include "tessaly/common/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tessaly::mcp {

namespace ws_client {
class WsClient;
}
namespace event_bus {
class EventBus;
}

using json = nlohmann::json;

// The largest message a tool answer is sent as: clients stop reading a message not far above it.
inline constexpr std::size_t kMaxAnswerBytes = 8u * 1024 * 1024;
// What the message holds beside its text (the JSON-RPC envelope with the request's id, the content
// item, the error flag, the stream's framing).
inline constexpr std::size_t kAnswerEnvelopeBytes = 4096;

// A tool's answer text: head + plain + tail. Most answers are one string (head). The answer of a
// large JSON value (a screenshot) keeps its largest string's plain run apart (common's
// JsonTextParts), so that the run reaches the client from the buffer it arrived in: `plain` lies
// inside a string literal of the text and holds only bytes a JSON string holds as they are.
// The answer of any other JSON value may stay that value (`pretty`, the three strings empty):
// its text is its pretty form, written when asked for, and the message that carries it writes
// it straight as the escaped string it is there, in one pass.
inline constexpr int kAnswerIndent = 2;

struct AnswerText {
  std::string head;
  std::string plain;
  std::string tail;
  std::optional<json> pretty;

  AnswerText() = default;
  AnswerText(std::string text) : head(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  AnswerText(common::JsonTextParts parts)                  // NOLINT(google-explicit-constructor)
      : head(std::move(parts.head)), plain(std::move(parts.plain)), tail(std::move(parts.tail)) {}
  static AnswerText pretty_of(json value) {
    AnswerText text;
    text.pretty = std::move(value);
    return text;
  }

  std::size_t size() const { return pretty ? flat().size() : head.size() + plain.size() + tail.size(); }
  // The whole text in one string (a copy of the run when there is one).
  std::string flat() const {
    if (pretty) return common::json_text(*pretty, kAnswerIndent);
    return plain.empty() && tail.empty() ? head : head + plain + tail;
  }
};

// The bytes the text takes in the sent message: JSON-escaped (a newline is two bytes, a control
// character six, an invalid UTF-8 byte at most the three of its replacement), quotes included.
std::size_t answer_text_bytes(std::string_view text);
// The same for an answer in parts; its plain run counts its length.
std::size_t answer_bytes(const AnswerText& text);
// Whether a tool answer of this text fits the message cap.
inline bool fits_answer(const AnswerText& text) { return answer_bytes(text) + kAnswerEnvelopeBytes <= kMaxAnswerBytes; }
// The error that answers in place of a text larger than kMaxAnswerBytes, saying how to ask for
// less. `bytes`: the answer's size as sent; nullopt when its rows stopped being read once they
// were known to be too many (storage::ReadBudget).
std::string oversized_answer_text(std::optional<std::size_t> bytes, const std::string& tool_name);

// When this server last asked the application to connect to each device, in Unix milliseconds
// (the clock of the event bus's timestamps): a "failed" state received since then is the outcome
// of that connect, not of an earlier one.
class ConnectAttempts {
 public:
  void mark(const std::string& device_id);
  std::optional<std::int64_t> last(const std::string& device_id) const;

 private:
  static constexpr std::size_t kMaxDevices = 1024;
  mutable std::mutex mutex_;
  std::map<std::string, std::int64_t> at_;
};

struct ToolContext {
  std::shared_ptr<ws_client::WsClient> api;  // null: no application behind this server (protocol tests)
  std::shared_ptr<event_bus::EventBus> events;
  AgentServices agent;
  std::shared_ptr<const std::vector<std::string>> allowed_devices;  // empty or null: every device
  std::shared_ptr<ConnectAttempts> connects = std::make_shared<ConnectAttempts>();
  // This MCP session's own random id, sent with confirmations and the emergency stop so that the
  // application knows which session asked: a session cannot answer its own confirmation, and a
  // stop it set is lifted by it or by the person.
  std::string session_id;

  // One request to the application with the given time-out, made for this session (the
  // application counts waits per session); the reply's result or an error text.
  boost::asio::awaitable<common::Result<json>> request(
      std::string method, json params, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  bool device_allowed(const std::string& device_id) const;
};

// Runs `work` (store work: it may wait for the disk or scan many rows) on the agent services'
// store thread and resumes the caller on its own executor with the result (or the exception).
// The caller waits, its thread does not. `work` owns what it reads.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> on_store_thread(const AgentServices& agent, Work work) {
  using Result = std::invoke_result_t<Work&>;
  using Slot = std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>>;
  auto slot = std::make_shared<Slot>();
  // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
  auto initiation = [pool = agent.store_thread, slot](auto handler, Work w) {
    auto back = boost::asio::get_associated_executor(handler);
    pool->post([handler = std::move(handler), w = std::move(w), back, slot]() mutable {
      std::exception_ptr error;
      try {
        if constexpr (std::is_void_v<Result>) {
          w();
        } else {
          slot->emplace(w());
        }
      } catch (...) {
        error = std::current_exception();
      }
      boost::asio::post(back, [handler = std::move(handler), error]() mutable { std::move(handler)(error); });
    });
  };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::exception_ptr)>(
      std::move(initiation), boost::asio::use_awaitable, std::move(work));
  if constexpr (!std::is_void_v<Result>) co_return std::move(**slot);
}

// The same, not waited for: it runs after the store work given before it.
template <class Work>
void post_to_store_thread(const AgentServices& agent, Work work) {
  agent.store_thread->post(std::move(work));
}

// Whether the calling coroutine's call was cancelled, from its `co_await
// boost::asio::this_coro::cancellation_state`: a cancelled call can await nothing more (its next
// co_await throws), so its rows are handed to the store thread with post_to_store_thread instead
// of waited for.
inline bool was_cancelled(const boost::asio::cancellation_state& state) {
  return state.cancelled() != boost::asio::cancellation_type::none;
}

// A handler's answer: the text, whether the call did its work, and what the chain records.
struct ToolReply {
  AnswerText text;
  bool ok = true;
  std::string error;         // the failure's text without "Error: " (audit and memory rows)
  std::optional<json> step;  // step arguments, recorded after a successful call while a recording runs

  static ToolReply of(AnswerText text) { return ToolReply{std::move(text), true, {}, std::nullopt}; }
  static ToolReply of(std::string text) { return of(AnswerText(std::move(text))); }
  static ToolReply failed(std::string error) { return ToolReply{"Error: " + error, false, error, std::nullopt}; }
};

}  // namespace tessaly::mcp
