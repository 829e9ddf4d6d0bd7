#include "frame_io.h"

#include "tessaly/common/files.h"

#include <cerrno>
#include <unistd.h>

namespace tessaly::sim {
namespace {

// Reads exactly n bytes. 0: done; 1: end of input; 2: interrupted before the first byte.
int readExact(int fd, char* out, std::size_t n, bool interruptible) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r > 0) {
      got += std::size_t(r);
    } else if (r == 0) {
      return 1;
    } else if (errno == EINTR) {
      if (interruptible && got == 0) return 2;
    } else {
      return 1;
    }
  }
  return 0;
}

}  // namespace

FrameRead readFrame(int fd) {
  FrameRead result;
  unsigned char len[4];
  const int r = readExact(fd, reinterpret_cast<char*>(len), 4, true);
  if (r == 2) {
    result.outcome = ReadOutcome::Interrupted;
    return result;
  }
  if (r != 0) return result;
  const std::uint32_t n = std::uint32_t(len[0]) | (std::uint32_t(len[1]) << 8) | (std::uint32_t(len[2]) << 16) |
                          (std::uint32_t(len[3]) << 24);
  if (n > kMaxFrameLength) {
    char skip[65536];
    std::uint64_t left = n;
    while (left > 0) {
      const std::size_t chunk = left < sizeof skip ? std::size_t(left) : sizeof skip;
      if (readExact(fd, skip, chunk, false) != 0) return result;
      left -= chunk;
    }
    result.outcome = ReadOutcome::TooLarge;
    return result;
  }
  result.payload.resize(n);
  if (readExact(fd, result.payload.data(), n, false) != 0) return result;
  result.outcome = ReadOutcome::Frame;
  return result;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  return tessaly::common::write_all(fd, std::string_view(static_cast<const char*>(data), size));
}

bool writeFrame(int fd, const std::string& payload) {
  const auto n = std::uint32_t(payload.size());
  const unsigned char len[4] = {static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>((n >> 8) & 0xFF),
                                static_cast<unsigned char>((n >> 16) & 0xFF),
                                static_cast<unsigned char>((n >> 24) & 0xFF)};
  return writeAll(fd, len, 4) && writeAll(fd, payload.data(), payload.size());
}

}  // namespace tessaly::sim
