#pragma once
// The skill host's client of one skill server: starts the server, speaks JSON-RPC 2.0 to it one
// JSON text per line over its standard input and output, and matches replies to requests by id.

#include "tessaly/common/json.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/process.h"
#include "tessaly/common/result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tessaly::skill_host {

using common::json;
class WarningLimiter;

struct McpClientOptions {
  // How long one request may take, its write included. Below the application's 120 s wait for a
  // remote skill and above cmdrun's longest command (100 s), so each layer reports its own cause.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(110)};
  // Grace of each stage when the client stops its server (end of input, then SIGTERM, then SIGKILL).
  std::chrono::milliseconds stop_grace{std::chrono::milliseconds(500)};
};

class McpClient {
 public:
  McpClient(std::string name, std::vector<std::string> command, McpClientOptions options = {});
  // Closes the server's input and stops it in stages, so no server outlives its client.
  ~McpClient();
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;

  // Starts the server, sends initialize and then notifications/initialized.
  common::Status start();
  // Asks for tools/list and keeps the tools array of the result.
  common::Status list_tools();
  // One request: its result (null when the reply has none), or an error text.
  common::Result<json> request(const std::string& method, json params);
  // One JSON value as one line to the server.
  common::Status write_line(const json& value);

  const std::string& name() const { return name_; }
  const std::vector<std::string>& command() const { return command_; }
  const std::vector<json>& tools() const { return tools_; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // Requests that still wait for their reply.
  std::size_t pending_count();

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    std::optional<json> reply;
    std::optional<std::string> failure;  // the request failed before a reply could come
    std::atomic<bool> settled{false};    // reply or failure set (both written under mutex_)
  };

  common::Status write_line(const json& value, Clock::time_point deadline);
  // The reader thread: waits for output and hands it to pump_locked.
  void read_responses();
  // Reads and handles every line the server has written so far (under read_mutex_); false once
  // its output has ended.
  bool pump_locked();
  void handle_reply_line(std::string& line);
  // The output has ended: nothing can answer any more (under read_mutex_).
  void end_locked(const std::string& why);
  // Fails every waiting request with text (under mutex_).
  void fail_pending_locked(const std::string& text);

  std::string name_;
  std::vector<std::string> command_;
  McpClientOptions options_;
  std::vector<json> tools_;
  std::optional<common::ChildProcess> child_;
  std::optional<std::string> broken_;  // set when a cut-off write left a partial line in the pipe
  std::uint64_t next_id_ = 1;

  std::mutex mutex_;  // guards pending_
  std::condition_variable replied_;
  std::unordered_map<std::uint64_t, std::shared_ptr<Slot>> pending_;
  std::optional<std::string> gone_;  // set once the reader has ended: why nothing can answer any more

  // The server's output is read by whoever holds read_mutex_: the reader thread, or a request
  // that watches for its own reply before it sleeps.
  std::mutex read_mutex_;
  std::unique_ptr<common::LineReader> line_reader_;
  std::unique_ptr<WarningLimiter> warnings_;
  bool ended_ = false;

  int wake_read_ = -1;  // written on destruction to end a reader that waits on a quiet server
  int wake_write_ = -1;
  int exit_fd_ = -1;  // a pidfd of the server: its exit ends the reader even when a leftover holds the pipe
  std::thread reader_;
};

// The text of one content item of a tools/call result: its `text` when `type` is "text".
std::optional<std::string> content_text(const json& item);

}  // namespace tessaly::skill_host
