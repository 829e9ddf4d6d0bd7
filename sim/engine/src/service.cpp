#include "service.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine.h"
#include "host_side.h"

namespace tessaly::sim {
namespace {

int listenAt(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Accepts one connection from a process of this user (or root); others are closed.
// -1 when interrupted by a stop signal.
int acceptSameUser(int listener) {
  while (!stopRequested()) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && (cred.uid == ::getuid() || cred.uid == 0))
      return fd;
    std::fprintf(stderr, "stand-in service: refused a peer of uid %u\n", unsigned(cred.uid));
    ::close(fd);
  }
  return -1;
}

// Waits until either the "_out" listener has a connection (true) or the "_in" peer has gone (false).
// The "_in" peer is looked at first: a probe closes its connection before the application opens
// its real pair, so when "_out" is pending, a closed "_in" is a probe and must not be paired.
bool waitForOutOrProbeEnd(int outListener, int inConn) {
  while (!stopRequested()) {
    char c;
    const ssize_t r = ::recv(inConn, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    pollfd fds[2] = {{outListener, POLLIN, 0}, {inConn, POLLIN, 0}};
    // Once data waits on "_in", only "_out" is watched.
    const nfds_t watched = r > 0 ? 1 : 2;
    if (::poll(fds, watched, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents & POLLIN) {
      // Look once more: "_in" may have ended while "_out" became ready.
      const ssize_t again = ::recv(inConn, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      return !(again == 0 || (again < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR));
    }
  }
  return false;
}

}  // namespace

std::string defaultSocketDir() {
  if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d) return d;
  const passwd* pw = ::getpwuid(::getuid());
  return std::string("/tmp/runtime-") + (pw ? pw->pw_name : std::to_string(::getuid()));
}

std::string defaultBaseName() {
  const char* session = std::getenv("XDG_SESSION_ID");
  return std::string("tessaly_host_") + (session && *session ? std::string(session) : std::to_string(::getuid()));
}

int runHostService(const ServiceOptions& options, const Behaviour& behaviour) {
  const std::string dir = options.socketDir.empty() ? defaultSocketDir() : options.socketDir;
  const std::string base = options.baseName.empty() ? defaultBaseName() : options.baseName;
  const std::string inPath = dir + "/" + base + "_in";
  const std::string outPath = dir + "/" + base + "_out";
  const int inListener = listenAt(inPath);
  const int outListener = listenAt(outPath);
  if (inListener < 0 || outListener < 0) {
    std::fprintf(stderr, "stand-in service: cannot listen on %s and %s\n", inPath.c_str(), outPath.c_str());
    return 1;
  }
  std::fprintf(stderr, "stand-in service: listening on %s\n", inPath.c_str());
  long served = 0;
  while (!stopRequested() && (options.maxSessions < 0 || served < options.maxSessions)) {
    const int inConn = acceptSameUser(inListener);
    if (inConn < 0) break;
    if (!waitForOutOrProbeEnd(outListener, inConn)) {
      ::close(inConn);
      continue;
    }
    const int outConn = acceptSameUser(outListener);
    if (outConn < 0) {
      ::close(inConn);
      break;
    }
    {
      Engine engine(Role::Host, behaviour, inConn, outConn);
      HostSide host(engine, options.configDir);
      engine.run();
    }
    ::close(outConn);
    ::close(inConn);
    ++served;
  }
  ::close(inListener);
  ::close(outListener);
  ::unlink(inPath.c_str());
  ::unlink(outPath.c_str());
  return 0;
}

}  // namespace tessaly::sim
