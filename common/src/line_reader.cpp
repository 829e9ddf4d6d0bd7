#include "tessaly/common/line_reader.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tessaly::common {

LineReader::Status LineReader::next(std::string& line) {
  char chunk[65536];
  while (true) {
    const auto nl = buffer_.find('\n', scanned_);
    if (nl != std::string::npos) {
      // Over the cap whether its start was already dropped or the whole line came in one read.
      const bool too_long = discarding_ || nl > max_;
      discarding_ = false;
      if (too_long) {
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        return Status::TooLong;
      }
      line.assign(buffer_, 0, nl);
      buffer_.erase(0, nl + 1);
      scanned_ = 0;
      return Status::Line;
    }
    scanned_ = buffer_.size();
    if (buffer_.size() > max_) {
      // Over the cap: drop what we hold and keep dropping until the line ends.
      discarding_ = true;
      buffer_.clear();
      scanned_ = 0;
    }
    if (eof_) {
      if (discarding_) {
        // The bytes held are the tail of the too-long line, not a line of their own.
        discarding_ = false;
        buffer_.clear();
        scanned_ = 0;
        return Status::TooLong;
      }
      if (!buffer_.empty()) {
        line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return Status::Line;
      }
      return Status::Eof;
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
