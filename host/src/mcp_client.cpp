#include "mcp_client.h"

#include "text.h"
#include "tessaly/common/jsonrpc.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessaly::skill_host {

using common::Error;
using common::Result;
using common::Status;

namespace {

constexpr std::size_t kLoggedLineBytes = 4096;

// How long a request watches for its reply before it sleeps on the condition variable.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);

}  // namespace

// A server that prints junk gets a few warnings per interval, then one line counting the rest:
// its output cannot flood the host's standard error.
constexpr int kWarningsPerInterval = 5;
constexpr auto kWarningInterval = std::chrono::seconds(10);

class WarningLimiter {
 public:
  // Whether this warning may be logged; logs how many were held back before it.
  bool allow(const std::string& name) {
    const auto now = std::chrono::steady_clock::now();
    if (now - window_start_ >= kWarningInterval) {
      if (suppressed_ > 0) {
        log_suppressed(name);
      }
      window_start_ = now;
      logged_ = 0;
    }
    if (logged_ < kWarningsPerInterval) {
      ++logged_;
      return true;
    }
    ++suppressed_;
    return false;
  }
  void flush(const std::string& name) {
    if (suppressed_ > 0) log_suppressed(name);
  }

 private:
  void log_suppressed(const std::string& name);
  std::chrono::steady_clock::time_point window_start_{};
  int logged_ = 0;
  std::uint64_t suppressed_ = 0;
};

std::shared_ptr<spdlog::logger> log() { return common::logger("tessaly_skill_host::mcp_client"); }

// now + span, saturating instead of overflowing.
std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds span) {
  const auto now = std::chrono::steady_clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
  return span >= room ? std::chrono::steady_clock::time_point::max() : now + span;
}

void WarningLimiter::log_suppressed(const std::string& name) {
  log()->warn("McpClient[{}]: {} more bad line(s) from server not logged", name, suppressed_);
  suppressed_ = 0;
}

McpClient::McpClient(std::string name, std::vector<std::string> command, McpClientOptions options)
    : name_(std::move(name)),
      command_(std::move(command)),
      options_(options),
      warnings_(std::make_unique<WarningLimiter>()) {}

McpClient::~McpClient() {
  if (child_) {
    child_->close_stdin();
    child_->stop(options_.stop_grace);
  }
  if (reader_.joinable()) {
    // The server is gone; a process it left behind may still hold its output open.
    (void)!::write(wake_write_, "x", 1);
    reader_.join();
  }
  for (int fd : {wake_read_, wake_write_, exit_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

Status McpClient::start() {
  if (command_.empty()) return Error{"empty command for skill '" + name_ + "'"};
  if (command_.front().find('/') == std::string::npos && !common::find_executable(command_.front())) {
    return Error{"program not found"};
  }
  common::SpawnOptions spawn;
  spawn.argv = command_;
  spawn.stderr_mode = common::SpawnOptions::Stderr::Inherit;
  // A group of its own, so that stopping the server also stops what it started.
  spawn.new_process_group = true;
  std::string error;
  auto child = common::ChildProcess::spawn(spawn, error);
  if (!child) return Error{error};
  child_ = std::move(child);
  // Writes wait with poll() against their deadline instead of blocking on a full pipe.
  const int in = child_->stdin_fd();
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);

  // Read without blocking: the reader thread and a waiting request both take what is there.
  const int out = child_->stdout_fd();
  ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
  line_reader_ = std::make_unique<common::LineReader>(out);
  exit_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, child_->pid(), 0));  // -1 on old kernels: not watched
  if (exit_fd_ >= 0) ::fcntl(exit_fd_, F_SETFD, FD_CLOEXEC);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return Error{std::strerror(errno)};
  wake_read_ = wake[0];
  wake_write_ = wake[1];
  reader_ = std::thread([this] { read_responses(); });

  json params = {{"capabilities", json::object()},
                 {"clientInfo", {{"name", "tessaly-skill-host"}, {"version", "0.1.0"}}},
                 {"protocolVersion", "2024-11-05"}};
  auto init = request("initialize", std::move(params));
  if (!init) return Error{init.error()};
  json note = common::jsonrpc::notification("notifications/initialized", json::object());
  if (auto st = write_line(note); !st) return st;
  log()->info("McpClient: skill '{}' started", name_);
  return common::ok_status();
}

Status McpClient::list_tools() {
  auto result = request("tools/list", json::object());
  if (!result) return Error{result.error()};
  const json& value = result.value();
  if (value.is_object()) {
    auto it = value.find("tools");
    if (it != value.end() && it->is_array()) {
      tools_.assign(it->begin(), it->end());
      log()->info("McpClient: skill '{}' has {} tool(s)", name_, tools_.size());
    }
  }
  return common::ok_status();
}

Result<json> McpClient::request(const std::string& method, json params) {
  const std::uint64_t id = next_id_++;
  // One deadline for writing and waiting, so a server that stops reading cannot hold us longer.
  const auto deadline = deadline_after(options_.request_timeout);
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    // Nothing reads the server's output any more: no reply can come.
    if (gone_) return Error{*gone_};
    pending_[id] = slot;
  }
  auto forget = [&] {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
  };
  json message = common::jsonrpc::request(id, method, std::move(params));
  if (auto st = write_line(message, deadline); !st) {
    forget();
    return Error{st.error()};
  }
  // Most skills answer within tens of microseconds: watch for the reply briefly before sleeping,
  // which spares the wake-up of a blocked thread on every call.
  // It reads the reply itself meanwhile, so the reader thread's wake-up is off the call's path.
  const auto spin_until = std::min(deadline, Clock::now() + kSpinBeforeSleep);
  // A poll with no timeout looks at the pipe without taking its lock, so the watching does not
  // slow the server's write; only output that is there gets read.
  const int out = child_->stdout_fd();
  while (!slot->settled.load(std::memory_order_acquire) && Clock::now() < spin_until) {
    pollfd ready{out, POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0 && read_mutex_.try_lock()) {
      pump_locked();
      read_mutex_.unlock();
    }
  }
  std::unique_lock lock(mutex_);
  if (!replied_.wait_until(lock, deadline, [&] { return slot->reply || slot->failure; })) {
    pending_.erase(id);  // a late reply then finds no entry and is dropped
    return Error{"MCP request timed out: " + method};
  }
  lock.unlock();
  if (!slot->reply) return Error{*slot->failure};
  const json& reply = *slot->reply;
  if (reply.is_object()) {
    if (auto err = reply.find("error"); err != reply.end()) return Error{"MCP error: " + common::dump_compact(*err)};
    if (auto res = reply.find("result"); res != reply.end()) return *res;
  }
  return json(nullptr);
}

Status McpClient::write_line(const json& value) { return write_line(value, deadline_after(options_.request_timeout)); }

Status McpClient::write_line(const json& value, Clock::time_point deadline) {
  if (!child_ || child_->stdin_fd() < 0) {
    if (broken_) return Error{*broken_};
    return Error{"MCP server not started"};
  }
  std::string line = common::dump_compact(value);
  // A line past the cap that every reader of ours holds to would be dropped unanswered, and the
  // call would wait out its whole deadline, holding every other call of the host meanwhile. The
  // text written can be longer than what came in (1e9 is written 1000000000.0).
  if (line.size() > common::kMaxLineBytes) {
    return Error{"request too large for the skill server (over " + std::to_string(common::kMaxLineBytes >> 20) +
                 " MiB)"};
  }
  line += '\n';
  const int fd = child_->stdin_fd();
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE) {
      // The server's input is closed: usually because it has ended, which is what to report (an
      // ending process closes its files a moment before it counts as exited: allow for that).
      pollfd exited{exit_fd_, POLLIN, 0};
      const bool alive = exit_fd_ >= 0 && ::poll(&exited, 1, 100) == 0;
      return Error{alive ? "skill server closed its input" : "skill server exited"};
    }
    if (errno != EAGAIN) return Error{std::strerror(errno)};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLOUT, 0};
    const int ready =
        left.count() > 0 ? ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (done > 0) {
        // Part of a line is in the pipe: nothing written after it could be read correctly.
        broken_ = "skill server stopped reading its input";
        child_->close_stdin();
      }
      return Error{"timed out writing to skill server"};
    }
  }
  return common::ok_status();
}

void McpClient::fail_pending_locked(const std::string& text) {
  for (auto& [id, slot] : pending_) {
    slot->failure = text;
    slot->settled.store(true, std::memory_order_release);
  }
  pending_.clear();
  replied_.notify_all();
}

void McpClient::read_responses() {
  const int out = child_->stdout_fd();
  while (true) {
    pollfd fds[3] = {{out, POLLIN, 0}, {wake_read_, POLLIN, 0}, {exit_fd_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0 && errno != EINTR) break;
    std::lock_guard lock(read_mutex_);
    if (!pump_locked()) return;
    // Destroyed, or the server has exited and nothing more is waiting: a process it left
    // behind holding the pipe open does not keep its requests waiting.
    if (fds[1].revents != 0 || fds[2].revents != 0) break;
  }
  std::lock_guard lock(read_mutex_);
  end_locked("skill server exited");
}

bool McpClient::pump_locked() {
  if (ended_) return false;
  std::string line;
  while (true) {
    switch (line_reader_->next(line)) {
      case common::LineReader::Status::WouldBlock: return true;
      case common::LineReader::Status::Eof:
      case common::LineReader::Status::Error: {
        // Usually the server has ended; one that only closed its output is told apart. An
        // ending process closes its files a moment before it counts as exited: allow for that.
        pollfd exited{exit_fd_, POLLIN, 0};
        const bool alive = exit_fd_ >= 0 && ::poll(&exited, 1, 100) == 0;
        end_locked(alive ? "skill server closed its output" : "skill server exited");
        return false;
      }
      case common::LineReader::Status::TooLong: {
        if (warnings_->allow(name_)) log()->warn("McpClient[{}]: line from server too long, dropped", name_);
        // Requests go one at a time: the line that cannot be taken is the waiting request's reply.
        std::lock_guard lock(mutex_);
        fail_pending_locked("skill server reply too large (over " + std::to_string(common::kMaxLineBytes >> 20) +
                            " MiB)");
        continue;
      }
      case common::LineReader::Status::Line: break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!common::is_valid_utf8(line)) {  // ends the stream as its end would
      end_locked("skill server sent invalid UTF-8");
      return false;
    }
    handle_reply_line(line);
  }
}

void McpClient::handle_reply_line(std::string& line) {
  const auto text = common::trim_unicode_space(line);
  if (text.empty()) return;
  auto parsed = common::parse_json_limited(text);
  if (!parsed) {
    if (warnings_->allow(name_)) {
      log()->warn("McpClient[{}]: invalid JSON from server: {} — {}", name_,
                  common::cut_with_marker(text, kLoggedLineBytes), parse_error_text(parsed.error));
    }
    return;
  }
  json& value = *parsed.value;
  if (!value.is_object()) return;
  auto id = value.find("id");
  // Replies carry our own ids: non-negative integers. Strings, fractions and negatives match nothing.
  if (id == value.end() || !id->is_number_integer() || (!id->is_number_unsigned() && id->get<std::int64_t>() < 0)) {
    return;
  }
  const auto key = id->get<std::uint64_t>();
  std::lock_guard lock(mutex_);
  auto entry = pending_.find(key);
  if (entry == pending_.end()) return;
  entry->second->reply = std::move(value);
  entry->second->settled.store(true, std::memory_order_release);
  pending_.erase(entry);
  replied_.notify_all();
}

void McpClient::end_locked(const std::string& why) {
  if (ended_) return;
  ended_ = true;
  warnings_->flush(name_);
  log()->info("McpClient[{}]: stdout closed", name_);
  // No reply can come any more: waiting requests fail now instead of at their deadline.
  std::lock_guard lock(mutex_);
  gone_ = why;
  fail_pending_locked(why);
}

std::size_t McpClient::pending_count() {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::optional<std::string> content_text(const json& item) {
  if (!item.is_object()) return std::nullopt;
  auto type = item.find("type");
  auto text = item.find("text");
  if (type == item.end() || !type->is_string() || *type != "text") return std::nullopt;
  if (text == item.end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

}  // namespace tessaly::skill_host
