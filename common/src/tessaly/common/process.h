#pragma once
// Child processes of the companion programs (skill servers, shell commands).
//
// Pipes are close-on-exec in this process, and the child closes every descriptor above 2 before
// it runs the program, so no child inherits another child's pipe: a server whose pipes we close
// sees end of input. Stopping happens in stages with a bounded wait.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::common {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is searched on PATH when it has no slash
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the inherited environment
  bool new_process_group = false;                        // the child leads a group of its own
  bool pipe_stdin = true;                                // otherwise /dev/null
  bool pipe_stdout = true;                               // otherwise /dev/null
  enum class Stderr { Pipe, Inherit, Null, ToStdout } stderr_mode = Stderr::Inherit;
};

// Ignores SIGPIPE for the whole process: a peer that closed its end makes write() fail with EPIPE
// instead of killing us. Companion programs call it first thing in main.
void ignore_sigpipe();

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // stops a running child (stop with a short grace) and reaps it

  // Starts the program. On failure returns nullopt and sets error to a text such as
  // "No such file or directory" (the errno text of the failed exec).
  static std::optional<ChildProcess> spawn(const SpawnOptions& options, std::string& error);

  pid_t pid() const { return pid_; }
  int stdin_fd() const { return stdin_fd_; }
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }

  // Gives up ownership of a descriptor (the caller closes it), or closes it.
  int release_stdout();
  int release_stderr();
  void close_stdin();

  // Non-blocking check; the exit status (as from waitpid) once the child has ended.
  std::optional<int> try_wait();
  // Waits up to timeout; the status once ended.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  bool running() { return pid_ > 0 && !try_wait(); }

  // Sends a signal to the child, or to its whole group when it leads one.
  void signal(int sig);

  // Staged stop: close its input and wait grace; SIGTERM and wait grace; SIGKILL and reap.
  // Returns the exit status. Works without any event loop.
  int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

 private:
  void close_fds();
  pid_t pid_ = -1;
  bool group_ = false;
  std::optional<int> status_;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
};

// Searches PATH (or the given list) for a regular, executable file; a folder of the same name
// does not count. Names with a slash are checked as they are.
std::optional<std::filesystem::path> find_executable(const std::string& name, const char* path_env = nullptr);

// Exit status text for logs: "exit code 3", "signal 9".
std::string describe_status(int status);

// The exit code of an ended child as a shell shows it: its own code, or 128 + the signal that
// ended it (137 for SIGKILL); -1 for a status that is neither (a stopped child).
int shell_exit_code(int status);

}  // namespace tessaly::common
