#include "rendezvous.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "peer_link.h"

namespace tessaly::sim {
namespace {

// Makes sure the folder exists, is a real folder of ours and closed to others.
bool prepareDir(const std::string& dir, std::string& error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create the rendezvous folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    error = "the rendezvous folder " + dir + " is not a folder of this user";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    error = "cannot make the rendezvous folder " + dir + " private";
    return false;
  }
  return true;
}

bool socketAddress(const std::string& path, sockaddr_un& addr) {
  addr = {};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string socketPath(const std::string& deviceId) { return rendezvousDir() + "/" + deviceId + ".sock"; }

int connectPath(const std::string& path) {
  sockaddr_un addr;
  if (!socketAddress(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string rendezvousDir() {
  if (const char* d = std::getenv("TESSALY_RENDEZVOUS_DIR"); d && *d) return d;
  return "/tmp/tessaly-rendezvous-" + std::to_string(::getuid());
}

bool validDeviceId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'))
      return false;
  return true;
}

Registration registerDevice(const std::string& deviceId) {
  Registration r;
  if (!validDeviceId(deviceId)) {
    r.error = "invalid device ID";
    return r;
  }
  if (!prepareDir(rendezvousDir(), r.error)) return r;
  r.path = socketPath(deviceId);
  sockaddr_un addr;
  if (!socketAddress(r.path, addr)) {
    r.error = "the rendezvous path is too long: " + r.path;
    return r;
  }
  struct stat st {};
  if (::lstat(r.path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      r.error = "not a socket: " + r.path;
      return r;
    }
    const int live = connectPath(r.path);
    if (live >= 0) {
      ::close(live);
      r.error = "device ID " + deviceId + " is in use by another host";
      return r;
    }
    ::unlink(r.path.c_str());  // left by a host that ended without unregistering
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(r.path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    r.error = "cannot listen on " + r.path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return r;
  }
  struct stat bound {};
  if (::lstat(r.path.c_str(), &bound) == 0) r.inode = bound.st_ino;
  r.listener = fd;
  return r;
}

void unregisterDevice(Registration& r) {
  if (r.listener < 0) return;
  // Remove the name only when it is still our socket (same inode), not a successor's.
  struct stat there {};
  if (::lstat(r.path.c_str(), &there) == 0 && there.st_ino == r.inode) ::unlink(r.path.c_str());
  ::shutdown(r.listener, SHUT_RDWR);
  ::close(r.listener);
  r.listener = -1;
}

int connectToDevice(const std::string& deviceId, std::string& error) {
  if (!validDeviceId(deviceId)) {
    error = "invalid device ID";
    return -1;
  }
  const int fd = connectPath(socketPath(deviceId));
  if (fd < 0) {
    error = "host " + deviceId + " is not online";
    return -1;
  }
  if (!peerIsSameUser(fd)) {
    ::close(fd);
    error = "the host's socket belongs to another user";
    return -1;
  }
  return fd;
}

}  // namespace tessaly::sim
