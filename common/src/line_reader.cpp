#include "tessaly/common/line_reader.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tessaly::common {

LineReader::Status LineReader::next(std::string& line) {
  char chunk[65536];
  paused_ = false;
  int reads = 0;
  while (true) {
    const auto nl = buffer_.find('\n', scanned_);
    if (nl != std::string::npos) {
      // Over the cap whether its start was already dropped or the whole line came in one read.
      const bool too_long = discarding_ || nl - start_ > max_;
      discarding_ = false;
      if (!too_long) line.assign(buffer_, start_, nl - start_);
      // The bytes taken stay until the next read: a read of many short lines moves its rest once,
      // not once a line.
      start_ = scanned_ = nl + 1;
      return too_long ? Status::TooLong : Status::Line;
    }
    scanned_ = buffer_.size();
    if (buffer_.size() - start_ > max_) {
      // Over the cap: drop what we hold and keep dropping until the line ends.
      discarding_ = true;
      buffer_.clear();
      start_ = scanned_ = 0;
    }
    if (eof_) {
      if (discarding_) {
        // The bytes held are the tail of the too-long line, not a line of their own.
        discarding_ = false;
        buffer_.clear();
        start_ = scanned_ = 0;
        return Status::TooLong;
      }
      if (start_ < buffer_.size()) {
        line.assign(buffer_, start_);
        buffer_.clear();
        start_ = scanned_ = 0;
        return Status::Line;
      }
      return Status::Eof;
    }
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    if (reads_at_once_ > 0 && reads++ == reads_at_once_) {
      paused_ = true;
      return Status::WouldBlock;
    }
    if (cancel_fd_ >= 0) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {cancel_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Status::Error;
      }
      if (fds[1].revents != 0) return Status::Error;
    }
    const ssize_t n =
        socket_unwaiting_ ? ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT) : ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Status::WouldBlock;
      return Status::Error;
    }
    if (n == 0) {
      eof_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace tessaly::common
