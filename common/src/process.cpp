/*
 * Starts child processes with chosen pipes, environment and folder, then waits for, signals and
 * stops them. A child is owned by one ChildProcess: spawn returns it only once exec has succeeded,
 * and destroying it stops a child whose end has not been seen. The wait status is kept once
 * collected, and waiting, signalling and stopping all consult it. Lookup of executables and
 * wording of wait statuses stand beside this.
 */
#include "tessaly/common/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tessaly::common {

namespace {

// Resetting to -1 makes a second close harmless; the number may by then belong to another open
// file.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Close-on-exec keeps these ends out of other programs the process starts; an inherited write end
// would hold back end of file.
bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

}  // namespace

// Applies to the whole process: writing to a pipe whose reader is gone then fails with EPIPE
// instead of killing us.
void ignore_sigpipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    // The child held so far is stopped before its pid is overwritten, so this assignment can
    // block.
    if (pid_ > 0 && !status_) stop(std::chrono::milliseconds(100));
    close_fds();
    pid_ = std::exchange(o.pid_, -1);
    group_ = o.group_;
    status_ = std::exchange(o.status_, std::nullopt);
    stdin_fd_ = std::exchange(o.stdin_fd_, -1);
    stdout_fd_ = std::exchange(o.stdout_fd_, -1);
    stderr_fd_ = std::exchange(o.stderr_fd_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) stop(std::chrono::milliseconds(100));
  close_fds();
}

void ChildProcess::close_fds() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

// Exec failure is learned through the report pipe: the child writes errno into it, while a
// successful exec closes it and the parent reads end of file. On failure error is set and nothing
// is returned.
std::optional<ChildProcess> ChildProcess::spawn(const SpawnOptions& opt, std::string& error) {
  if (opt.argv.empty()) {
    error = "empty command";
    return std::nullopt;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* p : {in, out, err, report}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if ((opt.pipe_stdin && !make_pipe(in)) || (opt.pipe_stdout && !make_pipe(out)) ||
      (opt.stderr_mode == SpawnOptions::Stderr::Pipe && !make_pipe(err)) || !make_pipe(report)) {
    error = std::strerror(errno);
    cleanup();
    return std::nullopt;
  }

  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<char*> argv;
  for (const auto& a : opt.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    bool replaced = false;
    for (const auto& [k, v] : opt.env) {
      // The '=' check keeps an override of PATH from also removing PATHS=x.
      if (kv.size() > k.size() && kv.substr(0, k.size()) == k && kv[k.size()] == '=') replaced = true;
    }
    if (!replaced) env_store.emplace_back(kv);
  }
  for (const auto& [k, v] : opt.env) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once env_store is complete, since its growth could move the strings.
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A folder given as the empty text is given all the same: it is no usable folder.
  const bool change_folder = opt.cwd.has_value();
  const std::string cwd = change_folder ? opt.cwd->string() : std::string();
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::strerror(errno);
    cleanup();
    if (devnull >= 0) ::close(devnull);
    return std::nullopt;
  }
  if (pid == 0) {
    // Done before exec, so the group exists by the time spawn returns and signal can address it.
    if (opt.new_process_group) ::setpgid(0, 0);
    // An ignored signal stays ignored across exec, so the effect of ignore_sigpipe is undone for
    // the new program.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
    // The signal mask is inherited across exec too.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(opt.pipe_stdin ? in[0] : devnull, 0);
    ::dup2(opt.pipe_stdout ? out[1] : devnull, 1);
    // ToStdout copies descriptor 1, so it has to come after stdout is in place.
    switch (opt.stderr_mode) {
      case SpawnOptions::Stderr::Pipe: ::dup2(err[1], 2); break;
      case SpawnOptions::Stderr::Null: ::dup2(devnull, 2); break;
      case SpawnOptions::Stderr::ToStdout: ::dup2(1, 2); break;
      case SpawnOptions::Stderr::Inherit: break;
    }
    // With report_fd 7, descriptors 3 to 6 and then 8 upwards are closed.
    const int report_fd = report[1];
    // Keep only 0-2 and the report pipe (close-on-exec, so a successful exec closes it).
    if (report_fd > 3) ::close_range(3, report_fd - 1, 0);
    ::close_range(report_fd + 1, ~0U, 0);
    // A folder that cannot be entered is reported like a failed exec.
    if (change_folder && ::chdir(cwd.c_str()) != 0) {
      int e = errno;
      (void)!::write(report_fd, &e, sizeof e);
      ::_exit(127);
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    int e = errno;
    (void)!::write(report_fd, &e, sizeof e);
    ::_exit(127);
  }

  if (devnull >= 0) ::close(devnull);
  // The parent's copy of the write end must go before the read below, or end of file would never
  // come.
  close_fd(report[1]);
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close_fd(report[0]);

  ChildProcess child;
  child.pid_ = pid;
  child.group_ = opt.new_process_group;
  child.stdin_fd_ = std::exchange(in[1], -1);
  child.stdout_fd_ = std::exchange(out[0], -1);
  child.stderr_fd_ = std::exchange(err[0], -1);
  // A full errno arrived, so the program never ran. The child is reaped here, and pid_ is cleared
  // so that the destructor does not try to stop it.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    error = std::strerror(child_errno);
    child.wait_for(std::chrono::seconds(5));
    child.pid_ = -1;
    return std::nullopt;
  }
  return child;
}

int ChildProcess::release_stdout() { return std::exchange(stdout_fd_, -1); }
int ChildProcess::release_stderr() { return std::exchange(stderr_fd_, -1); }
void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

// Never blocks; empty while the child runs. A child can be reaped only once, so later calls answer
// from status_.
std::optional<int> ChildProcess::try_wait() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // ECHILD means there is no such child left to wait for; its status is unknown and counts as 0.
  if (r == pid_ || (r < 0 && errno == ECHILD)) status_ = r == pid_ ? status : 0;
  return status_;
}

// Polls with pauses of 1, 2, 4, 8, 16 and then 20 ms. A zero timeout still checks once.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  while (!try_wait()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return status_;
}

void ChildProcess::signal(int sig) {
  // After the child is reaped its pid may be reused, so nothing is sent.
  if (pid_ <= 0 || status_) return;
  if (group_) {
    ::kill(-pid_, sig);
  } else {
    ::kill(pid_, sig);
  }
}

// Escalates: closes stdin, waits grace, sends SIGTERM, waits grace again, then sends SIGKILL and
// waits up to 10 seconds. With a grace of 100 ms that is at most about 10.2 seconds. Returns the
// raw wait status, or 0 if none is known.
int ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return status_.value_or(0);
  close_stdin();
  if (!wait_for(grace)) {
    signal(SIGTERM);
    if (!wait_for(grace)) {
      signal(SIGKILL);
      wait_for(std::chrono::seconds(10));
    }
  } else if (group_) {
    ::kill(-pid_, SIGKILL);  // the leader is gone; leave no member of its group behind
  }
  return status_.value_or(0);
}

// A name with a slash is taken as a path and never searched for. A null path_env means the PATH
// variable.
std::optional<std::filesystem::path> find_executable(const std::string& name, const char* path_env) {
  auto usable = [](const std::filesystem::path& p) {
    struct stat st {};
    // The regular file test matters because directories can pass the X_OK check too.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (usable(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = path_env ? path_env : std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty element means the current folder, as the first one in ":/bin".
    if (dir.empty()) dir = ".";
    const auto candidate = std::filesystem::path(dir) / name;
    if (usable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Takes a raw wait status, not an exit code. Death by signal 9 gives 137, as shells report it.
int shell_exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace tessaly::common
