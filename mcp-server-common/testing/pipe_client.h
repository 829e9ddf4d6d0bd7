#pragma once
// Test helper: runs a skill server program with its standard input and output as pipes and
// exchanges lines with it, as the skill host does.

#include "tessaly/common/process.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp_server_common::testing {

class PipeClient {
 public:
  // Starts the program; throws std::runtime_error when it cannot be started.
  explicit PipeClient(const std::string& program, std::optional<std::string> cwd = std::nullopt)
      : PipeClient(std::vector<std::string>{program}, std::move(cwd)) {}
  // The same with a whole command line (for example the server started through a wrapper).
  explicit PipeClient(std::vector<std::string> argv, std::optional<std::string> cwd = std::nullopt);

  // Writes the bytes as they are (add the line end yourself with send_line).
  void send_raw(std::string_view bytes);
  void send_line(std::string_view line) { send_raw(std::string(line) + "\n"); }

  // The next reply line without its LF, or nothing when none arrives within the wait or the
  // output ended. The wait only guards against a hang; it is no assertion on speed.
  std::optional<std::string> read_line(std::chrono::milliseconds wait = std::chrono::seconds(30));

  // Sends the line and reads one reply.
  std::optional<std::string> exchange(std::string_view line) {
    send_line(line);
    return read_line();
  }

  void close_input() { child_.close_stdin(); }
  // The exit code after the input has been closed (-1 when it did not end in time).
  int wait_exit(std::chrono::milliseconds wait = std::chrono::seconds(30));
  pid_t pid() const { return child_.pid(); }

 private:
  tessaly::common::ChildProcess child_;
  std::string buffer_;
};

}  // namespace mcp_server_common::testing
