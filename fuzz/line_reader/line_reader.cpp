// The capped line reader over a descriptor whose reads return fuzzer-chosen chunks (a
// sequenced-packet socket returns one written packet per read). The lines it returns must be
// exactly those of the text: every "\n"-terminated piece and a non-empty unterminated tail, each
// either whole or, when longer than the cap, reported as too long.

#include "support/fuzz_check.h"
#include "tessaly/common/line_reader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using tessaly::common::LineReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0: the cap (1..64); byte 1: a seed for the chunk sizes and the reads a call may make;
  // the rest is the stream.
  if (size < 2 || size > 32 * 1024) return 0;
  const std::size_t cap = 1 + data[0] % 64;
  unsigned chunk_seed = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  int fds[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
  int sndbuf = 1 << 20;
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  for (std::size_t at = 0; at < text.size();) {
    chunk_seed = chunk_seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + (chunk_seed >> 16) % 97);
    FUZZ_CHECK(::write(fds[1], text.data() + at, n) == static_cast<ssize_t>(n));
    at += n;
  }
  ::close(fds[1]);

  struct Item {
    LineReader::Status status;
    std::string line;
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> expected;
  for (std::size_t at = 0; at < text.size();) {
    const auto nl = text.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    const std::string_view piece = text.substr(at, end - at);
    if (piece.size() > cap) {
      expected.push_back({LineReader::Status::TooLong, {}});
    } else {
      expected.push_back({LineReader::Status::Line, std::string(piece)});
    }
    at = nl == std::string_view::npos ? text.size() : nl + 1;
  }

  LineReader reader(fds[0], cap);
  reader.set_reads_at_once(data[1] % 3);  // 0: no bound
  std::vector<Item> got;
  std::string line;
  while (true) {
    const auto status = reader.next(line);
    FUZZ_CHECK(status != LineReader::Status::Error);
    if (status == LineReader::Status::WouldBlock) {  // its reads taken: it goes on where it stopped
      FUZZ_CHECK(reader.paused());
      continue;
    }
    if (status == LineReader::Status::Eof) break;
    got.push_back({status, status == LineReader::Status::Line ? line : std::string()});
    FUZZ_CHECK(got.size() <= expected.size());
  }
  FUZZ_CHECK(got == expected);
  // Once at the end, it stays there.
  FUZZ_CHECK(reader.next(line) == LineReader::Status::Eof);
  ::close(fds[0]);
  return 0;
}
