#include "sessions_common.h"

#include "peer_link.h"
#include "tessaly/common/utf8.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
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

namespace {

// Characters that change how a name reads without showing: C1 controls and the Unicode format
// characters (general category Cf), among them the bidi embeddings, overrides and isolates.
bool hiddenCharacter(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  if (cp == 0x00AD || (cp >= 0x0600 && cp <= 0x0605) || cp == 0x061C || cp == 0x06DD || cp == 0x070F || cp == 0x0890 ||
      cp == 0x0891 || cp == 0x08E2 || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
      (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x206F) ||
      cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0x110BD || cp == 0x110CD ||
      (cp >= 0x13430 && cp <= 0x1343F) || (cp >= 0x1BCA0 && cp <= 0x1BCA3) || (cp >= 0x1D173 && cp <= 0x1D17A) ||
      cp == 0xE0001 || (cp >= 0xE0020 && cp <= 0xE007F))
    return true;
  return false;
}

std::uint32_t decode(const unsigned char* p, std::size_t n) {
  if (n == 1) return p[0];
  std::uint32_t cp = p[0] & (0xFF >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return cp;
}

constexpr const char* kPartPrefix = ".tessaly-download-";
constexpr const char* kPartSuffix = ".part";

std::string numberedName(const std::string& name, int i) {
  if (i == 0) return name;
  const auto dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  return stem + " (" + std::to_string(i) + ")" + ext;
}

}  // namespace

std::string safeFileName(const std::string& name) {
  std::string base = name;
  const auto slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(base.data());
  const auto* end = p + base.size();
  while (p < end) {
    const std::size_t n = common::utf8_sequence(p, end);
    if (n == 0) {
      out += '_';
      ++p;
      continue;
    }
    if (!hiddenCharacter(decode(p, n))) out.append(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  if (out == "." || out == "..") return {};
  if (out.size() > 200) {
    std::size_t from = out.size() - 200;
    while (from < out.size() && (static_cast<unsigned char>(out[from]) & 0xC0) == 0x80) ++from;
    out = out.substr(from);
  }
  if (!out.empty() && out[0] == '.') out = "_" + out;
  return out;
}

namespace {

// Opens the first of up to 1,000 names in `dir` that does not exist yet, never through a link.
template <typename NameOf>
int createExclusive(const std::string& dir, NameOf nameOf, std::string& createdPath) {
  for (int i = 0; i < 1000; ++i) {
    const std::string path = dir + "/" + nameOf(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      createdPath = path;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

int createPartFile(const std::string& dir, std::string& partPath) {
  static std::atomic<unsigned long> counter{0};
  return createExclusive(
      dir, [](int) { return kPartPrefix + std::to_string(::getpid()) + "-" + std::to_string(++counter) + kPartSuffix; },
      partPath);
}

bool publishPartFile(const std::string& partPath, const std::string& dir, const std::string& name,
                     std::string& finalPath) {
  for (int i = 0; i < 1000; ++i) {
    const std::string path = dir + "/" + numberedName(name, i);
    if (::renameat2(AT_FDCWD, partPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      finalPath = path;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL) return false;
    // A file system without the no-replace rename: a hard link is as exclusive.
    if (::link(partPath.c_str(), path.c_str()) == 0) {
      ::unlink(partPath.c_str());
      finalPath = path;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

int sweepPartFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  const std::string prefix = kPartPrefix, suffix = kPartSuffix;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() <= prefix.size() + suffix.size() || n.compare(0, prefix.size(), prefix) != 0 ||
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string middle = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
    const auto dash = middle.find('-');
    if (dash == std::string::npos || dash == 0) continue;
    char* stop = nullptr;
    const long pid = std::strtol(middle.c_str(), &stop, 10);
    if (stop != middle.c_str() + dash || pid <= 0) continue;
    if (pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

void sweepPartFilesOnce(const std::string& dir) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(dir).second) return;
  }
  if (const int n = sweepPartFiles(dir))
    std::fprintf(stderr, "stand-in: removed %d unfinished transfer(s) left in %s\n", n, dir.c_str());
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
