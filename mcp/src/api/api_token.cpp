/*
 * Locates and reads the token file. The path is built purely from the environment lookup passed
 * in, without touching the disk; reading gives the trimmed token or nothing, and does not tell the
 * reasons for nothing apart.
 */
#include "api/api_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "tessaly/common/files.h"

namespace tessaly::mcp::ws_client {
namespace {

constexpr std::size_t kMaxTokenFileBytes = 4096;

}  // namespace

std::filesystem::path default_token_file(const std::function<std::optional<std::string>(const std::string&)>& env) {
  const auto data = env("XDG_DATA_HOME");
  std::filesystem::path base;
  if (data && !data->empty()) {
    base = *data;
  } else {
    const auto home = env("HOME");
    // Without a usable HOME the path becomes relative to the working directory.
    base = std::filesystem::path(home && !home->empty() ? *home : ".") / ".local" / "share";
  }
  return base / "Tessaly" / "api-token";
}

std::optional<std::string> read_token_file(const std::filesystem::path& path) {
  // Not through a link, and never blocking on a FIFO put in its place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  // The type is checked on the open descriptor, so the file tested is the file read. A failed
  // check or read leaves text empty, which ends as nullopt below.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    common::CappedRead read = common::read_all_capped(fd, kMaxTokenFileBytes);
    if (read.ok()) text = std::move(read.bytes);
  }
  ::close(fd);
  text = text.substr(0, text.find_first_of("\r\n"));
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace tessaly::mcp::ws_client
