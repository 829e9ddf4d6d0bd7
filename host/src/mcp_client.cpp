#include "mcp_client.h"

#include "text.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

#include <fcntl.h>
#include <poll.h>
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

std::shared_ptr<spdlog::logger> log() { return common::logger("tessaly_skill_host::mcp_client"); }

// now + span, saturating instead of overflowing.
std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds span) {
  const auto now = std::chrono::steady_clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
  return span >= room ? std::chrono::steady_clock::time_point::max() : now + span;
}

}  // namespace

McpClient::McpClient(std::string name, std::vector<std::string> command, McpClientOptions options)
    : name_(std::move(name)), command_(std::move(command)), options_(options) {}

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
  for (int fd : {wake_read_, wake_write_}) {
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
  std::string error;
  auto child = common::ChildProcess::spawn(spawn, error);
  if (!child) return Error{error};
  child_ = std::move(child);
  // Writes wait with poll() against their deadline instead of blocking on a full pipe.
  const int in = child_->stdin_fd();
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);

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
  json note = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", json::object()}};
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
    pending_[id] = slot;
  }
  auto forget = [&] {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
  };
  json message = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (auto st = write_line(message, deadline); !st) {
    forget();
    return Error{st.error()};
  }
  std::unique_lock lock(mutex_);
  if (!replied_.wait_until(lock, deadline, [&] { return slot->reply.has_value(); })) {
    pending_.erase(id);  // a late reply then finds no entry and is dropped
    return Error{"MCP request timed out: " + method};
  }
  lock.unlock();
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
  const std::string line = common::dump_compact(value) + "\n";
  const int fd = child_->stdin_fd();
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Error{std::strerror(errno)};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLOUT, 0};
    const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) : 0;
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

void McpClient::read_responses() {
  common::LineReader reader(child_->stdout_fd());
  reader.set_cancel_fd(wake_read_);
  std::string line;
  while (true) {
    const auto status = reader.next(line);
    if (status == common::LineReader::Status::TooLong) {
      log()->warn("McpClient[{}]: line from server too long, dropped", name_);
      continue;
    }
    if (status != common::LineReader::Status::Line) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!common::is_valid_utf8(line)) break;  // ends the stream as its end would
    const auto text = common::trim_unicode_space(line);
    if (text.empty()) continue;
    auto parsed = common::parse_json_limited(text);
    if (!parsed) {
      log()->warn("McpClient[{}]: invalid JSON from server: {} — {}", name_,
                  common::cut_with_marker(text, kLoggedLineBytes), parse_error_text(parsed.error));
      continue;
    }
    json& value = *parsed.value;
    if (!value.is_object()) continue;
    auto id = value.find("id");
    // Replies carry our own ids: non-negative integers. Strings, fractions and negatives match nothing.
    if (id == value.end() || !id->is_number_integer() || (!id->is_number_unsigned() && id->get<std::int64_t>() < 0)) {
      continue;
    }
    const auto key = id->get<std::uint64_t>();
    std::lock_guard lock(mutex_);
    auto entry = pending_.find(key);
    if (entry == pending_.end()) continue;
    entry->second->reply = std::move(value);
    pending_.erase(entry);
    replied_.notify_all();
  }
  log()->info("McpClient[{}]: stdout closed", name_);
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
