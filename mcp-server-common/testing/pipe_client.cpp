/*
 * Runs a child program and speaks to it in lines over its pipes. Bytes read from the child's
 * output collect in buffer_, and read_line cuts one line at a time off the front, so replies that
 * arrive together are handed out by successive calls. A program that waits for end of input exits
 * only after close_input, so that call comes before wait_exit.
 */
#include "pipe_client.h"

#include "tessaly/common/files.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace mcp_server_common::testing {

PipeClient::PipeClient(std::vector<std::string> argv, std::optional<std::string> cwd) {
  tessaly::common::SpawnOptions options;
  // Copied before argv is moved away, because the error text below still needs it.
  const std::string program = argv.empty() ? std::string() : argv.front();
  options.argv = std::move(argv);
  if (cwd) options.cwd = *cwd;
  std::string error;
  auto child = tessaly::common::ChildProcess::spawn(options, error);
  if (!child) throw std::runtime_error("cannot start " + program + ": " + error);
  child_ = std::move(*child);
}

void PipeClient::send_raw(std::string_view bytes) {
  if (!tessaly::common::write_all(child_.stdin_fd(), bytes)) throw std::runtime_error("write to server failed");
}

std::optional<std::string> PipeClient::read_line(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions of a millisecond, so 0.6 ms left counts as 0 and ends the wait.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{child_.stdout_fd(), POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = ::read(child_.stdout_fd(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // At end of output a last piece without LF stays in buffer_ and is not returned.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

int PipeClient::wait_exit(std::chrono::milliseconds wait) {
  const auto status = child_.wait_for(wait);
  if (!status) return -1;
  return tessaly::common::shell_exit_code(*status);
}

}  // namespace mcp_server_common::testing
