#pragma once
// File-descriptor helpers the companion programs share: a whole write and a capped whole read
// that survive signals, and a file replaced in one step.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "tessaly/common/result.h"

namespace tessaly::common {

// Writes all of data to fd, again after a partial write or one interrupted by a signal. False
// when a write fails otherwise (errno tells why); what was written until then stays written.
bool write_all(int fd, std::string_view data);

// What read_all_capped read.
struct CappedRead {
  std::string bytes;       // what was read (up to max_bytes + 1 when too_large)
  int error = 0;           // errno of a failed read
  bool too_large = false;  // more than max_bytes were there
  bool ok() const { return error == 0 && !too_large; }
};
// Reads fd to its end, retrying reads interrupted by a signal, and stops as soon as more than
// max_bytes have come (a file that grows while it is read, a stream that never ends). A
// non-blocking fd with nothing to read yet is a failure (EAGAIN), not a wait.
CappedRead read_all_capped(int fd, std::size_t max_bytes);

// Replaces path by a file holding data, in one step: the data is written to a new file beside it
// (created with mode less the umask, never through a link) and renamed over path, so that a reader sees the old
// file or the new one, never a part; on failure path is left as it was and the new file is
// removed. The error is the system's text.
Status replace_file(const std::string& path, std::string_view data, mode_t mode = 0600);

}  // namespace tessaly::common
