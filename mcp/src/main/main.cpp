// tessaly-mcp: the MCP server that drives Tessaly's remote sessions through its local API.
#include "main/config.h"
#include "main/startup.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/process.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  // A standard descriptor left closed is held by /dev/null opened the other way round: using it
  // fails as on a closed one (EBADF), and no file or socket opened later takes its number, where
  // replies and log lines would land.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  tessaly::common::ignore_sigpipe();
  tessaly::common::init_logging_from_env("");  // without a filter only errors are shown

  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = tessaly::mcp::parse_command_line(args, tessaly::mcp::process_env());
  if (auto* exit = std::get_if<tessaly::mcp::CommandLineExit>(&parsed)) {
    std::fputs(exit->out.c_str(), stdout);
    std::fputs(exit->err.c_str(), stderr);
    return exit->status;
  }
  int status = tessaly::mcp::run_server(std::get<tessaly::mcp::AppConfig>(parsed));
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips the leak check of the sanitizer build; run it here, once serving has ended and
  // the runtime with its pending tasks is gone.
  if (__lsan_do_recoverable_leak_check() != 0 && status == 0) status = 1;
#endif
  // Threads still blocked on standard input and tasks still pending end with the process.
  _exit(status);
}
