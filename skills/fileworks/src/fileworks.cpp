#include "fileworks.h"

#include "tessaly/common/files.h"
#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace fileworks {

namespace tc = tessaly::common;
namespace fs = std::filesystem;
using Outcome = tc::Result<json>;

namespace {

constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

// Descriptions of failures: the system's text for errno, or one of our own.
std::string sys_error(int err = errno) { return std::strerror(err); }

std::string quoted(const std::string& path) { return "'" + path + "'"; }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports a failed close (the last chance to see a write error).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// The required string arguments, in order; the first missing one is the failure.
std::optional<std::string> missing_field(const json& arguments, const std::vector<const char*>& names,
                                         std::vector<std::string>& values) {
  for (const char* name : names) {
    const json* value = nullptr;
    if (arguments.is_object()) {
      if (auto it = arguments.find(name); it != arguments.end() && it->is_string()) value = &*it;
    }
    if (!value) return "missing required field: " + std::string(name);
    values.push_back(value->get<std::string>());
  }
  return std::nullopt;
}

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Why the server refuses to open an object, if it does. Its own standard input and output carry
// its protocol: bytes written there reach its peer as replies, or come back to itself as calls
// nobody sent, and a read there would take the calls meant for it; its standard error is its
// log. An object without a name of its own (an anonymous pipe, a socket, an anonymous inode) is
// reached only through a descriptor link in /proc, whoever holds it, and is some program's
// channel: the skill host's input, for one, where a line is a call to another skill. The null
// device carries nothing, so it stays open to writes where a standard stream is it.
std::optional<std::string> refusal(const struct stat& st, long fs_type) {
  static const dev_t null_device = [] {
    struct stat null {};
    return ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) ? null.st_rdev : dev_t(-1);
  }();
  static constexpr const char* kStreams[] = {"input", "output", "error"};
  const bool is_null_device = S_ISCHR(st.st_mode) && st.st_rdev == null_device;
  for (int fd = 0; fd < 3 && !is_null_device; ++fd) {
    struct stat stream {};
    if (::fstat(fd, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino)
      return "refused: the path leads to this server's own standard " + std::string(kStreams[fd]);
  }
  if (fs_type == PIPEFS_MAGIC || fs_type == SOCKFS_MAGIC || fs_type == ANON_INODE_FS_MAGIC)
    return std::string("refused: the path leads to an anonymous pipe, a socket or another object without a name");
  return std::nullopt;
}

// The refusal of what the path leads to now, following every link; none where nothing is there
// (the call's own open or stat then gives its failure).
std::optional<std::string> refusal_at(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  struct statfs on {};
  return refusal(st, ::statfs(path, &on) == 0 ? static_cast<long>(on.f_type) : 0);
}

// The refusal of an opened object, before anything is read from it or written to it: the path
// may lead elsewhere than it did when it was checked.
std::optional<std::string> refusal_of(int fd, const struct stat& st) {
  struct statfs on {};
  return refusal(st, ::fstatfs(fd, &on) == 0 ? static_cast<long>(on.f_type) : 0);
}

Outcome read_file(const std::string& path) {
  auto fail = [&](const std::string& why) -> Outcome {
    return tc::Error{"failed to read " + quoted(path) + ": " + why};
  };
  if (has_nul(path)) return fail(std::string(kNulInPath));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(sys_error());
  if (auto why = refusal_at(path.c_str())) return fail(*why);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? sys_error(EISDIR) : "not a regular file");
  // O_NONBLOCK: should the path have become a FIFO since the check, opening it does not wait.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return fail(sys_error());
  if (::fstat(fd.get(), &st) != 0) return fail(sys_error());
  if (auto why = refusal_of(fd.get(), st)) return fail(*why);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const auto too_large = fail("file is larger than " + std::to_string(kMaxReadBytes) + " bytes");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) return too_large;
  auto read = tc::read_all_capped(fd.get(), kMaxReadBytes);
  if (read.too_large) return too_large;  // it grew while we read
  if (read.error != 0) return fail(sys_error(read.error));
  std::string content = std::move(read.bytes);
  if (!tc::is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
  const auto size = content.size();
  return json{{"content", std::move(content)}, {"path", path}, {"size", size}};
}

// Follows symbolic links at `path` to the name that a write would create or replace, so that
// writing through a link replaces the link's target, not the link.
tc::Result<fs::path> resolve_target(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return tc::Error{sys_error()};
    target.resize(static_cast<std::size_t>(n));
    current = fs::path(target).is_absolute() ? fs::path(target) : current.parent_path() / target;
  }
  return tc::Error{sys_error(ELOOP)};
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The longest name of one file or folder.
constexpr std::size_t kMaxNameBytes = 255;
constexpr int kWriteStallMs = 10000;

// The folder part of a path, by its names: trailing separators and "." parts are not names of
// their own, so "a/b/" and "a/b/." have the folder part "a", as "a/b" has. A path that ends in
// ".." names a folder above the folders it lists: nothing of it is created.
fs::path folder_part(std::string path) {
  for (;;) {
    if (path.size() > 1 && path.back() == '/') {
      path.pop_back();
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      break;
    }
  }
  if (path == ".." || path.ends_with("/..")) return {};
  return fs::path(path).parent_path();
}

// How long a write waits for a pipe or device that takes nothing; TESSALY_FILEWORKS_STALL_MS
// sets it (tests).
int write_stall_ms() {
  static const int ms = [] {
    const char* text = std::getenv("TESSALY_FILEWORKS_STALL_MS");
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 && value <= 600000 ? int(value) : kWriteStallMs;
  }();
  return ms;
}

// The bytes waiting in a pipe for its reader; -1 where the target cannot tell (a device).
int bytes_queued(int fd) {
  int queued = 0;
  return ::ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

// The least a reader must take within each wait of write_stall_ms() (or all that is left, when
// that is less): a reader that took a byte per wait would keep the write going, and the server
// from every other call, for as long as the content lasts (days for a few hundred kilobytes). At
// 64 KiB per 10 s the longest write lasts a wait per 64 KiB of its content.
constexpr std::int64_t kLeastTakenPerWait = 64 * 1024;

// Writes all of content to the non-blocking fd, waiting for room while its reader takes bytes. A
// pipe or device whose reader takes nothing, or less than kLeastTakenPerWait, within a wait of
// write_stall_ms() fails the write, instead of blocking the server, and every call behind it,
// for as long as that reader lives. A pipe shows room only once a whole page of it was read, so
// what a reader took is counted as the bytes written less those still queued. The first wait
// counts from the start of the write; each later one from the moment the one before it saw the
// least taken.
tc::Status write_waiting(int fd, std::string_view content) {
  using Clock = std::chrono::steady_clock;
  const auto total = std::int64_t(content.size());
  std::int64_t written = 0;
  // Bytes an earlier write left in the pipe count as taken once the reader takes them. What
  // another writer adds meanwhile counts against the reader: the count never says more than the
  // reader took, so a FIFO shared by writers may fail a write sooner, never hold it longer.
  const std::int64_t queued_before = std::max(bytes_queued(fd), 0);
  auto taken = [&] { return written + queued_before - std::max(bytes_queued(fd), 0); };
  const auto wait = std::chrono::milliseconds(write_stall_ms());
  std::optional<Clock::time_point> deadline;
  std::int64_t taken_before = 0;  // what the reader had taken when this wait began
  auto least = [&] { return std::min(kLeastTakenPerWait, total - taken_before); };
  // True when the reader has taken the least of this wait, which then starts the next one.
  auto next_wait_once_taken = [&] {
    const std::int64_t now_taken = taken();
    if (now_taken - taken_before < least()) return false;
    taken_before = now_taken;
    deadline = Clock::now() + wait;
    return true;
  };
  while (written < total) {
    const ssize_t n = ::write(fd, content.data() + written, std::size_t(total - written));
    if (n > 0) {
      written += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return tc::Error{sys_error()};
    if (!deadline) {
      deadline = Clock::now() + wait;
    } else {
      next_wait_once_taken();
    }
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      pollfd room{fd, POLLOUT, 0};
      const int ready = ::poll(&room, 1, int(std::max<std::int64_t>(left.count(), 0)));
      if (ready < 0 && errno != EINTR) return tc::Error{sys_error()};
      if (ready != 0) break;
      if (Clock::now() < *deadline || next_wait_once_taken()) continue;
      const std::int64_t got = taken() - taken_before;
      const std::string ms = std::to_string(write_stall_ms());
      if (got <= 0)
        return tc::Error{"Timed out: the target took nothing for " + ms +
                         " ms (a pipe or device whose reader does not read)"};
      return tc::Error{"Timed out: the target took " + std::to_string(got) + " of the " + std::to_string(least()) +
                       " bytes it must take in " + ms + " ms (a pipe or device whose reader reads too slowly)"};
    }
  }
  return tc::ok_status();
}

// The plain write: create or truncate, then write. Used where no replacement can stand in for
// the target, and for targets that are not regular files or that have several names. A regular
// file is truncated only once the opened file is known not to be refused.
tc::Status write_in_place(const fs::path& path, const std::string& content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (fd.get() < 0) return tc::Error{sys_error()};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return tc::Error{sys_error()};
  if (auto why = refusal_of(fd.get(), st)) return tc::Error{*why};
  if (S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0) return tc::Error{sys_error()};
  if (auto written = write_waiting(fd.get(), content); !written) return written;
  if (!fd.close()) return tc::Error{sys_error()};
  return tc::ok_status();
}

// Writes a temporary file beside the target and renames it over the target, so that a failed
// write leaves the old content whole. True when written; false, with nothing written, where the
// replacement could not stand in for the target: no temporary file can be created, or its owner
// and group cannot be those of the target (the new file would take away the owner's access).
tc::Result<bool> write_by_rename(const fs::path& target, const struct stat* existing, const std::string& content) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The name is cut so that the temporary one stays within a name's 255 bytes: a long name
  // would otherwise lose the rename and be written in place.
  constexpr std::string_view kSuffix = ".tmp-XXXXXX";
  const std::string name = target.filename().string();
  const std::string tmp_name =
      "." + name.substr(0, std::min(name.size(), kMaxNameBytes - 1 - kSuffix.size())) + std::string(kSuffix);
  std::string tmp = (folder / tmp_name).string();
  Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  auto fail = [&](int err) -> tc::Result<bool> {
    ::unlink(tmp.c_str());
    return tc::Error{sys_error(err)};
  };
  if (existing) {
    struct stat created {};
    if (::fstat(fd.get(), &created) != 0) return fail(errno);
    if ((created.st_uid != existing->st_uid || created.st_gid != existing->st_gid) &&
        ::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) {
      ::unlink(tmp.c_str());
      return false;
    }
    if (::fchmod(fd.get(), existing->st_mode & 07777) != 0) return fail(errno);
  } else if (::fchmod(fd.get(), 0666 & ~current_umask()) != 0) {
    return fail(errno);
  }
  if (!tc::write_all(fd.get(), content) || ::fsync(fd.get()) != 0) return fail(errno);
  if (!fd.close()) return fail(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  return true;
}

Outcome write_file(const std::string& path, const std::string& content) {
  if (has_nul(path)) return tc::Error{std::string(kNulInPath)};
  // Before anything is created: a refused target leaves no trace. A FIFO with a name stays a
  // target like any file.
  if (auto why = refusal_at(path.c_str())) return tc::Error{*why};
  const fs::path p(path);
  // A path that ends in a separator or "." names no file of its own: its folder part is what
  // comes before its last name ("a/b/" is b in a), and opening it gives the failure.
  const bool names_a_file = !p.filename().empty() && p.filename() != "." && p.filename() != "..";
  if (const fs::path folder = folder_part(path); !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return tc::Error{ec.message()};
  }
  if (!names_a_file) {
    if (auto written = write_in_place(p, content); !written) return tc::Error{written.error()};
    return json{{"bytes_written", content.size()}, {"path", path}};
  }
  auto target = resolve_target(p);
  if (!target) return tc::Error{target.error()};
  struct stat st {};
  const bool exists = ::lstat(target->c_str(), &st) == 0;
  // Replacing a file by rename needs only the folder's permission: a file its user may not write
  // is refused here, as opening it for writing would refuse it. The mode bits decide as
  // get_file_info's `readonly` does, so the answer is the same for root, whom access() lets
  // write anything.
  if (exists && S_ISREG(st.st_mode)) {
    if ((st.st_mode & 0222) == 0) return tc::Error{sys_error(EACCES)};
    if (::access(target->c_str(), W_OK) != 0) return tc::Error{sys_error()};  // a read-only file system among them
  }
  // A file with several names keeps them all only when it is written in place.
  const bool in_place = exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1);
  auto renamed = in_place ? tc::Result<bool>(false) : write_by_rename(target.value(), exists ? &st : nullptr, content);
  if (!renamed) return tc::Error{renamed.error()};
  if (!renamed.value()) {
    if (auto written = write_in_place(p, content); !written) return tc::Error{written.error()};
  }
  return json{{"bytes_written", content.size()}, {"path", path}};
}

Outcome list_directory(const std::string& path) {
  auto fail = [&](const std::string& why) -> Outcome {
    return tc::Error{"failed to read directory " + quoted(path) + ": " + why};
  };
  if (has_nul(path)) return fail(std::string(kNulInPath));
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return fail(sys_error());
  struct Entry {
    json object;
    bool is_dir;
    std::string lowered;
  };
  std::vector<Entry> entries;
  while (dirent* d = ::readdir(dir.get())) {
    const std::string_view raw = d->d_name;
    if (raw == "." || raw == "..") continue;
    // A link is listed as a file even when it leads to a folder.
    bool is_dir = false;
    std::uint64_t size = 0;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      is_dir = S_ISDIR(st.st_mode);
      if (!is_dir) size = static_cast<std::uint64_t>(st.st_size);
    } else if (errno == ENOENT) {
      continue;  // gone meanwhile
    } else {
      // A folder that may be read but not searched: the listing's own type, without a size.
      is_dir = d->d_type == DT_DIR;
    }
    std::string name = tc::sanitize_utf8(raw);
    std::string lowered = tc::to_lower_unicode(name);
    entries.push_back({json{{"name", std::move(name)}, {"size", size}, {"type", is_dir ? "directory" : "file"}}, is_dir,
                       std::move(lowered)});
  }
  // Files before folders ("file" sorts after "directory", descending), then by lower-cased name.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.is_dir != b.is_dir) return !a.is_dir;
    return a.lowered < b.lowered;
  });
  json list = json::array();
  for (auto& e : entries) list.push_back(std::move(e.object));
  const auto count = list.size();
  return json{{"count", count}, {"entries", std::move(list)}, {"path", path}};
}

Outcome create_directory(const std::string& path) {
  if (has_nul(path)) return tc::Error{std::string(kNulInPath)};
  // Something other than a folder at the path itself: mkdir's own answer, "File exists".
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return tc::Error{sys_error(EEXIST)};
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return tc::Error{ec.message()};
  return json{{"created", true}, {"path", path}};
}

Outcome move_file(const std::string& source, const std::string& destination) {
  auto fail = [&](const std::string& why) -> Outcome {
    return tc::Error{"failed to move " + quoted(source) + " to " + quoted(destination) + ": " + why};
  };
  if (has_nul(source) || has_nul(destination)) return fail(std::string(kNulInPath));
  if (::rename(source.c_str(), destination.c_str()) != 0) return fail(sys_error());
  return json{{"destination", destination}, {"moved", true}, {"source", source}};
}

Outcome get_file_info(const std::string& path) {
  auto fail = [&](const std::string& why) -> Outcome {
    return tc::Error{"failed to get info for " + quoted(path) + ": " + why};
  };
  if (has_nul(path)) return fail(std::string(kNulInPath));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(sys_error());
  struct stat link {};
  const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  json info{{"path", path},
            {"readonly", (st.st_mode & 0222) == 0},
            {"size", static_cast<std::uint64_t>(st.st_size)},
            {"type", is_link               ? "symlink"
                     : S_ISDIR(st.st_mode) ? "directory"
                                           : "file"}};
  if (st.st_mtim.tv_sec >= 0) info["modified_unix"] = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  return info;
}

json path_schema(const char* description) {
  return json{{"type", "object"},
              {"properties", json{{"path", json{{"type", "string"}, {"description", description}}}}},
              {"required", json::array({"path"})}};
}

}  // namespace

std::vector<mcp_server_common::ToolDef> tool_definitions() {
  return {
      {"read_file", "Read the contents of a file. Returns the text content.", path_schema("Absolute path to the file")},
      {"write_file", "Write content to a file. Creates the file if it doesn't exist, overwrites if it does.",
       json{{"type", "object"},
            {"properties", json{{"path", json{{"type", "string"}, {"description", "Absolute path to the file"}}},
                                {"content", json{{"type", "string"}, {"description", "Content to write"}}}}},
            {"required", json::array({"path", "content"})}}},
      {"list_directory", "List files and directories at a given path", path_schema("Absolute path to the directory")},
      {"create_directory", "Create a directory (and parent directories if needed)",
       path_schema("Absolute path of the directory to create")},
      {"move_file", "Move or rename a file or directory",
       json{{"type", "object"},
            {"properties", json{{"source", json{{"type", "string"}, {"description", "Source path"}}},
                                {"destination", json{{"type", "string"}, {"description", "Destination path"}}}}},
            {"required", json::array({"source", "destination"})}}},
      {"get_file_info", "Get file metadata: size, modification time, permissions, type",
       path_schema("Absolute path to the file or directory")},
  };
}

Outcome handle_tool(const std::string& name, const json& arguments) {
  using Tool = std::function<Outcome(const std::vector<std::string>&)>;
  struct Entry {
    std::string_view name;
    std::vector<const char*> required;
    Tool run;
  };
  static const Entry table[] = {
      {"read_file", {"path"}, [](const auto& a) { return read_file(a[0]); }},
      {"write_file", {"path", "content"}, [](const auto& a) { return write_file(a[0], a[1]); }},
      {"list_directory", {"path"}, [](const auto& a) { return list_directory(a[0]); }},
      {"create_directory", {"path"}, [](const auto& a) { return create_directory(a[0]); }},
      {"move_file", {"source", "destination"}, [](const auto& a) { return move_file(a[0], a[1]); }},
      {"get_file_info", {"path"}, [](const auto& a) { return get_file_info(a[0]); }},
  };
  for (const auto& tool : table) {
    if (tool.name != name) continue;
    std::vector<std::string> values;
    if (auto missing = missing_field(arguments, tool.required, values)) return tc::Error{*missing};
    return tool.run(values);
  }
  return tc::Error{"unknown tool: " + name};
}

}  // namespace fileworks
