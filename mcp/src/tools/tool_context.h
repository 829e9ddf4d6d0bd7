#pragma once
// What a tool handler may use: the API client, the event bus, the agent services (trust engine,
// device memory, workflow store) and the allowed-device list of the calling session. Handlers get
// this narrow context instead of the whole server, and answer a ToolReply that the call chain
// (tools/chain.h) turns into the tool's text after its audit, recording and memory steps.

#include "tools/agent_services.h"

#include "tessaly/common/result.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::mcp {

namespace ws_client {
class WsClient;
}
namespace event_bus {
class EventBus;
}

using json = nlohmann::json;

// The largest text a tool answers: clients stop reading a message not far above it.
inline constexpr std::size_t kMaxAnswerBytes = 8u * 1024 * 1024;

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

// A handler's answer: the text, whether the call did its work, and what the chain records.
struct ToolReply {
  std::string text;
  bool ok = true;
  std::string error;         // the failure's text without "Error: " (audit and memory rows)
  std::optional<json> step;  // step arguments, recorded after a successful call while a recording runs

  static ToolReply of(std::string text) { return ToolReply{std::move(text), true, {}, std::nullopt}; }
  static ToolReply failed(std::string error) { return ToolReply{"Error: " + error, false, error, std::nullopt}; }
};

}  // namespace tessaly::mcp
