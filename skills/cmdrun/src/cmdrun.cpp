#include "cmdrun.h"

#include "tessaly/common/process.h"
#include "tessaly/common/utf8.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

namespace cmdrun {

namespace tc = tessaly::common;
using Clock = std::chrono::steady_clock;

namespace {

// One output pipe: keeps the first bytes up to its cap and drains the rest, so a command that
// prints without end costs no more memory than the cap.
struct Capture {
  int fd = -1;
  bool open = true;
  std::string kept;

  // A few bytes past the limit, so that the character at the cut is decoded whole.
  static constexpr std::size_t kKeep = kOutputLimit + 8;

  void read_some() {
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      const std::size_t room = kKeep - std::min(kKeep, kept.size());
      kept.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      open = false;
    }
  }
};

// The process group of the command being run, for the signal handler below.
std::atomic<pid_t> running_group{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// The command's deadline is kept by this server alone: a server ended by a signal takes the
// command's whole group with it, then ends as the signal asks.
// The signals that end the server (and the command with it).
constexpr int kEndSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR};

void end_with_the_command(int signo) {
  const pid_t group = running_group.load(std::memory_order_relaxed);
  if (group > 0) ::kill(-group, SIGKILL);
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

// Names the running command's group for as long as it lives.
struct RunningGroup {
  explicit RunningGroup(pid_t group) { running_group.store(group, std::memory_order_relaxed); }
  ~RunningGroup() { running_group.store(0, std::memory_order_relaxed); }
  RunningGroup(const RunningGroup&) = delete;
  RunningGroup& operator=(const RunningGroup&) = delete;
};

// Holds the ending signals back while the command starts: one that came between the fork and
// the naming of its group would end the server and leave the command running without its
// deadline. A signal held back is taken once the group is named. (The server has one thread.)
class EndSignalsHeld {
 public:
  EndSignalsHeld() {
    sigset_t held;
    ::sigemptyset(&held);
    for (const int signo : kEndSignals) ::sigaddset(&held, signo);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~EndSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

void end_commands_with_the_server() {
  struct sigaction action {};
  action.sa_handler = end_with_the_command;
  ::sigemptyset(&action.sa_mask);
  // Every signal that ends a process by default and is sent to it rather than raised by a fault
  // of its own (SIGPIPE stays ignored: a reader gone is an error to answer, not an end).
  for (const int signo : kEndSignals) ::sigaction(signo, &action, nullptr);
}

std::vector<mcp_server_common::ToolDef> tool_definitions() {
  return {
      {"run_command", "Execute a shell command on the remote host. Returns stdout, stderr, and exit code.",
       json{{"type", "object"},
            {"required", json::array({"command"})},
            {"properties",
             json{{"command", json{{"type", "string"}, {"description", "The shell command to execute"}}},
                  {"working_dir", json{{"type", "string"},
                                       {"description", "Working directory for the command. Default: system default"}}},
                  {"timeout_secs", json{{"type", "integer"}, {"description", "Timeout in seconds. Default: 60"}}}}}}}};
}

tc::Result<json> handle_tool(const std::string& name, const json& arguments) {
  if (name == "run_command") return run_command(arguments);
  return tc::Error{"unknown tool: " + name};
}

std::uint64_t read_timeout_secs(const json& arguments) {
  if (!arguments.is_object()) return kDefaultTimeoutSecs;
  const auto it = arguments.find("timeout_secs");
  if (it == arguments.end()) return kDefaultTimeoutSecs;
  std::uint64_t value;
  if (it->is_number_unsigned()) {
    value = it->get<std::uint64_t>();
  } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    value = static_cast<std::uint64_t>(it->get<std::int64_t>());
  } else {
    return kDefaultTimeoutSecs;
  }
  return std::min(value, kMaxTimeoutSecs);
}

std::pair<std::string, bool> output_text(std::string_view bytes) {
  std::string text = tc::sanitize_utf8(bytes);
  if (text.size() <= kOutputLimit) return {std::move(text), false};
  std::string cut(tc::utf8_prefix(text, kOutputLimit));
  cut += kTruncationNote;
  return {std::move(cut), true};
}

tc::Result<json> run_command(const json& arguments) {
  const json* command = nullptr;
  if (arguments.is_object()) {
    if (auto it = arguments.find("command"); it != arguments.end() && it->is_string()) command = &*it;
  }
  if (!command) return tc::Error{"missing required field: command"};
  const std::string& text = command->get_ref<const std::string&>();
  const std::uint64_t timeout_secs = read_timeout_secs(arguments);

  tc::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", text};
  options.pipe_stdin = false;  // the null device: never our protocol stream
  options.stderr_mode = tc::SpawnOptions::Stderr::Pipe;
  options.new_process_group = true;  // so that a time-out ends the command's children too
  if (auto it = arguments.find("working_dir"); it != arguments.end() && it->is_string()) {
    options.cwd = it->get<std::string>();
    if (it->get_ref<const std::string&>().find('\0') != std::string::npos) {
      return tc::Error{"failed to execute command: nul byte found in provided data"};
    }
  }
  if (text.find('\0') != std::string::npos)
    return tc::Error{"failed to execute command: nul byte found in provided data"};

  std::string error;
  std::optional<tc::ChildProcess> spawned;
  std::optional<RunningGroup> running;
  {
    const EndSignalsHeld held;
    spawned = tc::ChildProcess::spawn(options, error);
    if (spawned) running.emplace(spawned->pid());
  }
  if (!spawned) return tc::Error{"failed to execute command: " + error};
  tc::ChildProcess& child = *spawned;
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_secs);

  Capture out{child.stdout_fd()}, err{child.stderr_fd()};
  std::optional<int> status;
  std::optional<Clock::time_point> exited_at;
  while (true) {
    if (!status) status = child.try_wait();
    const auto now = Clock::now();
    if (status && !exited_at) exited_at = now;
    if (status && !out.open && !err.open) break;
    if (status && now >= *exited_at + kExitGrace) break;  // a background child holds the pipes
    if (now >= deadline) {
      // A shell that ended in time has its answer, even while a background child holds the pipes.
      if (status && *exited_at < deadline) break;
      if (status) {
        ::kill(-child.pid(), SIGKILL);  // the shell is reaped; what is left of its group
      } else {
        child.signal(SIGKILL);  // the whole process group
      }
      child.wait_for(std::chrono::seconds(5));
      return tc::Error{"command timed out after " + std::to_string(timeout_secs) + " seconds"};
    }
    if (!out.open && !err.open) {
      // Output is complete; only the shell's exit is missing.
      status = child.wait_for(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      continue;
    }
    // Until the shell has ended, wake up now and then to look for its exit.
    auto wake = status ? *exited_at + kExitGrace : now + std::chrono::milliseconds(20);
    wake = std::min(wake, deadline);
    const int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
    pollfd fds[2];
    nfds_t count = 0;
    for (Capture* c : {&out, &err}) {
      if (c->open) fds[count++] = pollfd{c->fd, POLLIN, 0};
    }
    const int ready = ::poll(fds, count, std::max(wait_ms, 0));
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Capture& c = fds[i].fd == out.fd ? out : err;
      c.read_some();
    }
  }

  auto [stdout_text, stdout_cut] = output_text(out.kept);
  auto [stderr_text, stderr_cut] = output_text(err.kept);
  return json{{"exit_code", tc::shell_exit_code(*status)},
              {"stderr", std::move(stderr_text)},
              {"stderr_truncated", stderr_cut},
              {"stdout", std::move(stdout_text)},
              {"stdout_truncated", stdout_cut}};
}

}  // namespace cmdrun
