#include "sessions_common.h"

#include "peer_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessaly::sim {

std::string randomText(std::size_t n, const char* alphabet) {
  std::random_device rd;
  const std::size_t k = std::strlen(alphabet);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[rd() % k];
  return out;
}

bool sameSecret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0 && !a.empty();
}

std::string safeFileName(const std::string& name) {
  std::string base = name;
  const auto slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string out;
  for (char c : base)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  if (out == "." || out == "..") return {};
  if (out.size() > 200) out = out.substr(out.size() - 200);
  return out;
}

int createUniqueFile(const std::string& dir, const std::string& name, std::string& createdPath) {
  const auto dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (int i = 0; i < 1000; ++i) {
    const std::string path = dir + "/" + (i == 0 ? name : stem + " (" + std::to_string(i) + ")" + ext);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      createdPath = path;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::string downloadDir() {
  if (const char* d = std::getenv("XDG_DOWNLOAD_DIR"); d && *d) return d;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/Downloads";
}

int openRegularFile(const std::string& path, std::uint64_t& size, bool& notRegular) {
  notRegular = false;
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    notRegular = true;
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size = std::uint64_t(st.st_size);
  return fd;
}

std::uint64_t sendFileChunks(PeerLink& link, int fd, std::uint64_t total, const char* chunkType,
                             const std::string& transferId, const std::function<bool()>& stop,
                             const std::function<void(std::uint64_t)>& afterChunk) {
  constexpr std::size_t kChunk = 256 * 1024;
  constexpr std::size_t kMaxQueued = 8 * 1024 * 1024;
  std::uint64_t sent = 0;
  while (sent < total && !stop() && !link.closed()) {
    while (link.queuedBytes() > kMaxQueued && !stop() && !link.closed())
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto chunk = std::make_shared<std::vector<unsigned char>>(std::min<std::uint64_t>(kChunk, total - sent));
    const ssize_t r = ::read(fd, chunk->data(), chunk->size());
    if (r <= 0) break;
    chunk->resize(std::size_t(r));
    sent += std::uint64_t(r);
    link.send({{"type", chunkType}, {"transferId", transferId}}, std::move(chunk));
    if (afterChunk) afterChunk(sent);
  }
  return sent;
}

}  // namespace tessaly::sim
