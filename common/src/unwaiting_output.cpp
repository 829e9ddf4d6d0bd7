/*
 * Chooses a way to write to a descriptor without waiting: sockets get flags on each call, pipes a
 * non-blocking descriptor of their own, and other files a plain writev.
 */
#include "tessaly/common/unwaiting_output.h"

#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::common {

UnwaitingOutput unwaiting_output(int fd) {
  UnwaitingOutput out;
  out.fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return out;
  if (S_ISSOCK(st.st_mode)) {
    out.socket = true;
  } else if (S_ISFIFO(st.st_mode)) {
    out.pipe = true;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Opening through /proc makes a new open file description, so O_NONBLOCK does not affect
    // others sharing the original.
    if (const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); own >= 0) {
      out.fd = own;
      out.own = true;
    }
  }
  return out;
}

ssize_t write_unwaiting(const UnwaitingOutput& out, const iovec* parts, std::size_t count) {
  if (!out.socket) return ::writev(out.fd, parts, static_cast<int>(count));
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = count;
  return ::sendmsg(out.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace tessaly::common
