#pragma once
// Reads newline-terminated lines from a file descriptor with a cap on the line length.
// A line longer than the cap is reported as too long and its remaining bytes are discarded as
// they arrive, so memory stays bounded; reading goes on with the next line.

#include <cstddef>
#include <string>

namespace tessaly::common {

inline constexpr std::size_t kMaxLineBytes = 32u * 1024 * 1024;

class LineReader {
 public:
  // WouldBlock: the descriptor is non-blocking and holds no more bytes for now.
  enum class Status { Line, TooLong, Eof, Error, WouldBlock };

  explicit LineReader(int fd, std::size_t max_bytes = kMaxLineBytes) : fd_(fd), max_(max_bytes) {}

  // Blocks until a whole line (without its "\n"; a trailing "\r" is kept), the end of a too-long
  // line, end of input or a read error. At end of input an unterminated last line is returned
  // as a Line first.
  Status next(std::string& line);

  // Whether next() can answer from what is already buffered, without reading: callers that
  // poll the descriptor first must ask this, since one read may have taken several lines.
  bool has_buffered_line() const {
    return buffer_.find('\n', scanned_) != std::string::npos || (eof_ && (start_ < buffer_.size() || discarding_));
  }

  // When set, a wait for input also watches this descriptor: once it is readable (or closed),
  // next() returns Error, so another thread can end a reader that blocks on a quiet peer.
  void set_cancel_fd(int fd) { cancel_fd_ = fd; }

  // When set, the descriptor is a socket read by receives that do not wait (WouldBlock when it
  // holds nothing), whatever the mode of its open file, which stays as it is.
  void set_socket_unwaiting(bool unwaiting) { socket_unwaiting_ = unwaiting; }

  // When set, a call reads at most this many times. One that stops so returns WouldBlock with
  // paused() true: bytes may be waiting, so the caller calls again (from a turn of its own)
  // instead of waiting for the descriptor. A reader on a shared thread is thus never held for
  // long by a peer that writes one endless line.
  void set_reads_at_once(int reads) { reads_at_once_ = reads; }
  bool paused() const { return paused_; }

 private:
  int fd_;
  std::size_t max_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins: what comes before is taken
  std::size_t scanned_ = 0;  // where the search for its end goes on
  bool discarding_ = false;
  bool eof_ = false;
  int cancel_fd_ = -1;
  bool socket_unwaiting_ = false;
  int reads_at_once_ = 0;  // 0: no bound
  bool paused_ = false;
};

}  // namespace tessaly::common
