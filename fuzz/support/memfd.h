#pragma once
// Input and output descriptors in memory, for targets that drive a reader of descriptors.

#include "support/fuzz_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz_support {

// A descriptor that reads the given bytes, then the end of input.
inline int input_fd(std::string_view bytes) {
  const int fd = ::memfd_create("fuzz-input", 0);
  FUZZ_CHECK(fd >= 0);
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    FUZZ_CHECK(n > 0);
    at += static_cast<std::size_t>(n);
  }
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

// An empty descriptor to write to; read_all gives what was written.
inline int output_fd() {
  const int fd = ::memfd_create("fuzz-output", 0);
  FUZZ_CHECK(fd >= 0);
  return fd;
}

inline std::string read_all(int fd) {
  std::string out;
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    FUZZ_CHECK(n >= 0);
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace fuzz_support
