/*
 * Reads and writes whole contents over raw descriptors, retrying calls a signal interrupted; file
 * replacement runs the write loop on a temporary, then renames it into place.
 */
#include "tessaly/common/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

namespace tessaly::common {

// On false, errno still holds the failed write's error, and part of the data may already be
// written.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

CappedRead read_all_capped(int fd, std::size_t max_bytes) {
  CappedRead result;
  char chunk[65536];
  while (true) {
    // One byte more than allowed is enough to know the input is too large.
    const std::size_t room = std::min(sizeof chunk, max_bytes + 1 - result.bytes.size());
    const ssize_t n = ::read(fd, chunk, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      return result;
    }
    if (n == 0) return result;
    result.bytes.append(chunk, static_cast<std::size_t>(n));
    // With max_bytes 10, ten bytes leave room for 1: end of input then means it fits, an eleventh
    // byte means too large.
    if (result.bytes.size() > max_bytes) {
      result.too_large = true;
      return result;
    }
  }
}

Status replace_file(const std::string& path, std::string_view data, mode_t mode) {
  const auto system_text = [](int error) { return Error{std::system_category().message(error)}; };
  thread_local std::mt19937_64 random{std::random_device{}()};
  // Same directory as path, because rename cannot cross filesystems.
  const std::string temporary = path + ".tmp-" + std::to_string(random());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return system_text(errno);
  const bool written = write_all(fd, data);
  // Taken before close can overwrite errno; the first error is the one reported.
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return system_text(error);
  }
  return ok_status();
}

}  // namespace tessaly::common
