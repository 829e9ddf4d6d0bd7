#pragma once
// Shared by the store tests: a temporary folder that stands for the per-user .tessaly folder, a
// settable clock, and a second SQLite connection for looking at (or tampering with) a store's
// file behind its back.

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::mcp::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-stores-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A clock that stands still until the test moves it.
struct ManualClock {
  std::shared_ptr<std::chrono::system_clock::time_point> now = std::make_shared<std::chrono::system_clock::time_point>(
      std::chrono::sys_days(std::chrono::year{2025} / 6 / 1) + std::chrono::hours(8));
  std::function<std::chrono::system_clock::time_point()> fn() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::nanoseconds d) {
    *now += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  }
};

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat info {};
  if (::stat(p.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

// The user a store's folder or file is handed to in the tests of foreign stores ("nobody").
constexpr uid_t kOtherUser = 65534;

// Hands the folder or file (and, with `whole_tree`, all below it) to kOtherUser, open to all, as
// another local user would leave a store for this one to pick up. Only root can: false otherwise.
inline bool give_to_other_user(const std::filesystem::path& p, bool whole_tree = false) {
  if (::geteuid() != 0) return false;
  const auto give = [](const std::filesystem::path& each) {
    return ::lchown(each.c_str(), kOtherUser, kOtherUser) == 0 && ::chmod(each.c_str(), 0777) == 0;
  };
  if (!give(p)) return false;
  if (whole_tree) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(p)) {
      if (!give(entry.path())) return false;
    }
  }
  return true;
}

inline uid_t owner_of(const std::filesystem::path& p) {
  struct stat info {};
  return ::lstat(p.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_all(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A raw connection to a database file, for checks and for setting up old or broken files.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    sqlite3_busy_timeout(db_, 2000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "";
      sqlite3_free(message);
      throw std::runtime_error(sql + ": " + text);
    }
  }

  // All rows of a query, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = sqlite3_column_text(stmt, i);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::string scalar(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? std::string("<none>") : r[0][0];
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace tessaly::mcp::test
