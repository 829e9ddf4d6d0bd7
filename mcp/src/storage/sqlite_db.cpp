#include "storage/sqlite_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "tessaly/common/logging.h"
#include "tessaly/common/utf8.h"

namespace tessaly::mcp::storage {

namespace {

const std::shared_ptr<spdlog::logger>& store_log() {
  static const auto logger = common::logger("tessaly_mcp::storage");
  return logger;
}

// The file's identity, so that a file another server has already replaced is not moved aside.
std::optional<std::pair<dev_t, ino_t>> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
}

// "20260102T030405Z": the time a damaged file was moved aside, for its new name.
std::string aside_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

}  // namespace

bool is_corruption_text(std::string_view error) {
  return error.find(sqlite3_errstr(SQLITE_NOTADB)) != std::string_view::npos ||
         error.find(sqlite3_errstr(SQLITE_CORRUPT)) != std::string_view::npos;
}

common::Result<std::unique_ptr<Database>> open_store_db(const std::filesystem::path& path, const std::string& what,
                                                        const std::function<common::Status(Database&)>& init) {
  for (int attempt = 0;; ++attempt) {
    const auto identity = file_identity(path);
    std::string failure;
    {
      auto db = Database::open(path);
      if (!db) return common::Error{"cannot open " + what + " " + path.string() + ": " + db.error()};
      auto status = init(*db.value());
      if (status) return std::move(db).value();
      failure = status.error();
    }  // closed before the file is moved
    if (!is_corruption_text(failure) || attempt > 0) {
      return common::Error{"cannot open " + what + " " + path.string() + ": " + failure};
    }
    // Another server may have set the same damaged file aside and started afresh meanwhile:
    // then its new file is opened, not moved.
    if (identity && identity == file_identity(path)) {
      const std::filesystem::path aside = path.string() + ".corrupt-" + aside_stamp();
      if (::rename(path.c_str(), aside.c_str()) != 0) {
        return common::Error{"cannot open " + what + " " + path.string() + ": " + failure +
                             " (and it could not be moved aside: " + std::system_category().message(errno) + ")"};
      }
      for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string journal = path.string() + suffix;
        if (::rename(journal.c_str(), (aside.string() + suffix).c_str()) != 0 && errno != ENOENT) {
          ::unlink(journal.c_str());
        }
      }
      store_log()->warn("{} {} is damaged ({}): moved aside to {}; starting with an empty store", what,
                        log_text(path.string()), log_text(failure), log_text(aside.string()));
    }
  }
}

void Statement::release() {
  if (!stmt_) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    owned_ = other.owned_;
  }
  return *this;
}

Statement::~Statement() { release(); }

bool Statement::bind(int index, std::string_view text) {
  return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

bool Statement::bind(int index, std::int64_t value) {
  return sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value)) == SQLITE_OK;
}

int Statement::step() { return sqlite3_step(stmt_); }

bool Statement::run() {
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

std::optional<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::string(data ? data : "", static_cast<std::size_t>(size));
}

std::optional<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::nullopt;
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

namespace {

std::string errno_text(int error) { return std::system_category().message(error); }

// A store's folder or file must be this user's and writable by this user alone: another user
// who owns it, or who can write to it, could put a trust policy, history or workflows of their
// choosing in it, and read or change what this user's server writes there. One of this user's
// that is open to others is made owner-only; one that is not this user's, or that others can
// write to and that cannot be made owner-only, is refused with an error naming it.
// `change_mode` is given the owner's part of the mode and returns as chmod does.
common::Status check_owner(const std::filesystem::path& path, const struct stat& info,
                           const std::function<int(mode_t)>& change_mode) {
  if (info.st_uid != ::geteuid()) {
    return common::Error{"refusing " + path.string() + ": it belongs to another user (uid " +
                         std::to_string(info.st_uid) + ")"};
  }
  if ((info.st_mode & 077) == 0 || change_mode(info.st_mode & 0700) == 0) return common::ok_status();
  const int error = errno;
  if ((info.st_mode & 022) == 0) return common::ok_status();  // others may read it, as before: nothing worse
  return common::Error{"refusing " + path.string() +
                       ": group or others can write to it, and it could not be made owner-only: " + errno_text(error)};
}

// Opens path without following a link and checks that it is a regular file of this user's; the
// file is created owner-only when `create` is set, and an existing one open to others becomes
// owner-only. ENOENT is returned as such for an optional file.
common::Status check_own_file(const std::filesystem::path& path, bool create, bool* missing = nullptr) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT && missing) {
      *missing = true;
      return common::ok_status();
    }
    if (error == ELOOP) return common::Error{"refusing a symbolic link: " + path.string()};
    return common::Error{"unable to open database file: " + errno_text(error)};
  }
  struct stat info {};
  common::Status status = common::ok_status();
  if (::fstat(fd, &info) != 0) {
    status = common::Error{"unable to open database file: " + errno_text(errno)};
  } else if (!S_ISREG(info.st_mode)) {
    status = common::Error{"not a regular file: " + path.string()};
  } else {
    status = check_owner(path, info, [fd](mode_t) { return ::fchmod(fd, 0600); });
  }
  ::close(fd);
  return status;
}

// Every connection of the stores: WAL (readers never wait for the writer), commits without a
// sync of their own (a crash of the process loses nothing; only a power cut can lose the last
// commits, never consistency), and a journal cut back after checkpoints.
constexpr const char* kConnectionSettings =
    "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; PRAGMA journal_size_limit=";

}  // namespace

int Database::on_busy(void* self, int attempts) {
  // Short polls instead of SQLite's growing sleeps: another process's write transactions last
  // a few milliseconds at most, and a waiter should get in as soon as one ends. A pruning
  // connection leaves the lock free for kBusyGap between its batches, a few polls long, so the
  // polls stay short while a waiter may still be behind a prune or a checkpoint (a coarser poll
  // would keep missing those gaps, and the wait would grow by a batch each time it missed).
  auto* db = static_cast<Database*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempts == 0) db->busy_since_ = now;
  if (now - db->busy_since_ >= db->busy_timeout_) return 0;
  ::usleep(now - db->busy_since_ < kShortPolls ? 100 : 1000);
  return 1;
}

int Database::on_commit(void* self, sqlite3*, const char*, int pages) {
  auto* db = static_cast<Database*>(self);
  db->journal_pages_ = pages;
  if (pages >= kCheckpointPages) {
    {
      std::lock_guard lock(db->keeper_mutex_);
      db->keeper_due_ = true;
    }
    db->keeper_wake_.notify_one();
  }
  return SQLITE_OK;
}

void Database::keep_journal() {
  std::unique_lock lock(keeper_mutex_);
  for (;;) {
    keeper_wake_.wait(lock, [&] { return keeper_due_ || keeper_stop_; });
    if (keeper_stop_) return;
    keeper_due_ = false;
    lock.unlock();
    keep_journal_small();
    lock.lock();
    // Under a steady stream of commits the journal stays over the mark until a checkpoint
    // completes between two of them: pause between checkpoints instead of syncing all along.
    keeper_wake_.wait_for(lock, kKeeperPause, [&] { return keeper_stop_; });
  }
}

common::Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& given) {
  // A link among the folders above the file (a home or dot-folder kept elsewhere) is the user's
  // own arrangement: the file is opened in the folder it leads to, since SQLite refuses a path
  // with a link anywhere in it.
  std::error_code resolve_error;
  const auto folder =
      std::filesystem::canonical(given.parent_path().empty() ? "." : given.parent_path(), resolve_error);
  const std::filesystem::path path = resolve_error ? given : folder / given.filename();
  // Create the file ourselves so that it is owner-only from its first byte; SQLite gives its
  // journal files the database file's mode. Links are refused for the file and its journals:
  // they would put the history somewhere else, or keep it readable through another name.
  if (auto own = check_own_file(path, true); !own) return common::Error{own.error()};
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    bool missing = false;
    if (auto own = check_own_file(path.string() + suffix, false, &missing); !own) return common::Error{own.error()};
  }
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return common::Error{message};
  }
  sqlite3_extended_result_codes(db, 1);
  std::unique_ptr<Database> database(new Database(db));
  // Another process (a second MCP server of the same user) may hold the write lock briefly.
  sqlite3_busy_handler(db, &Database::on_busy, database.get());
  (void)database->exec(std::string(kConnectionSettings) + std::to_string(kJournalSizeLimit) + ";");
  // Commits never checkpoint themselves (that would stall the write that crosses the limit):
  // the keeper does it beside them.
  database->path_ = path;
  sqlite3_wal_hook(db, &Database::on_commit, database.get());
  database->keeper_ = std::thread([raw = database.get()] { raw->keep_journal(); });
  return database;
}

Database::~Database() {
  if (keeper_.joinable()) {
    {
      std::lock_guard lock(keeper_mutex_);
      keeper_stop_ = true;
    }
    keeper_wake_.notify_one();
    keeper_.join();
  }
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
  sqlite3_close(keeper_db_);
}

common::Status Database::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return common::Error{text};
  }
  return common::ok_status();
}

common::Status Database::exec_when_free(const std::string& sql) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  for (;;) {
    auto done = exec(sql);
    const int code = sqlite3_errcode(db_) & 0xFF;
    if (done || (code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline) {
      return done;
    }
    ::usleep(1000);
  }
}

common::Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return common::Error{sqlite3_errmsg(db_)};
  }
  return Statement(stmt);
}

common::Result<Statement> Database::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(stmt);
      return common::Error{sqlite3_errmsg(db_)};
    }
    it = cache_.emplace(sql, stmt).first;
  }
  return Statement(it->second, false);
}

namespace {
bool busy_code(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xFF;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}
}  // namespace

common::Status Database::begin_immediate() {
  failed_busy_ = false;
  auto stmt = cached("BEGIN IMMEDIATE");
  if (!stmt) return common::Error{stmt.error()};
  if (!stmt->run()) {
    failed_busy_ = busy_code(db_);
    return common::Error{last_error()};
  }
  return common::ok_status();
}

common::Status Database::commit() {
  failed_busy_ = false;
  auto stmt = cached("COMMIT");
  if (stmt && stmt->run()) return common::ok_status();
  failed_busy_ = busy_code(db_);
  std::string error = last_error();
  rollback();
  return common::Error{error};
}

void Database::rollback() {
  if (sqlite3_get_autocommit(db_)) return;  // nothing open (SQLite may have rolled back itself)
  if (auto stmt = cached("ROLLBACK")) (void)stmt->run();
}

void Database::keep_journal_small() {
  keeping_ = true;
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{keeping_};
  int pages = 0;
  if (checkpoint(SQLITE_CHECKPOINT_PASSIVE, &pages) && pages > kRestartPages) {
    (void)checkpoint(SQLITE_CHECKPOINT_RESTART);
  }
}

common::Status Database::restart_journal() {
  (void)checkpoint(SQLITE_CHECKPOINT_PASSIVE);
  return checkpoint(SQLITE_CHECKPOINT_RESTART);
}

common::Status Database::checkpoint(int mode, int* journal_pages) {
  std::lock_guard lock(checkpoint_mutex_);
  if (!keeper_db_) {
    if (sqlite3_open_v2(path_.c_str(), &keeper_db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
      std::string error = keeper_db_ ? sqlite3_errmsg(keeper_db_) : "out of memory";
      sqlite3_close(keeper_db_);
      keeper_db_ = nullptr;
      return common::Error{error};
    }
    sqlite3_exec(keeper_db_, (std::string(kConnectionSettings) + std::to_string(kJournalSizeLimit) + ";").c_str(),
                 nullptr, nullptr, nullptr);
    sqlite3_busy_handler(
        keeper_db_,
        [](void* self, int attempts) {
          auto* db = static_cast<Database*>(self);
          const auto now = std::chrono::steady_clock::now();
          if (attempts == 0) db->keeper_busy_since_ = now;
          if (now - db->keeper_busy_since_ >= db->keeper_busy_limit_) return 0;
          ::usleep(50);
          return 1;
        },
        this);
  }
  keeper_busy_limit_ = mode == SQLITE_CHECKPOINT_PASSIVE ? std::chrono::milliseconds(0) : kRestartWait;
  int pages = 0;
  const int rc = sqlite3_wal_checkpoint_v2(keeper_db_, nullptr, mode, &pages, nullptr);
  if (journal_pages) *journal_pages = pages;
  if (rc != SQLITE_OK) {
    return common::Error{sqlite3_errmsg(keeper_db_)};
  }
  return common::ok_status();
}

void Database::limit_steps(int steps) {
  constexpr int kStepUnit = 1000;
  if (steps <= 0) {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return;
  }
  steps_left_ = std::max(1, steps / kStepUnit);
  sqlite3_progress_handler(
      db_, kStepUnit, [](void* self) { return --static_cast<Database*>(self)->steps_left_ <= 0 ? 1 : 0; }, this);
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

bool Database::has_schema_object(std::string_view name) {
  auto stmt = prepare("SELECT 1 FROM sqlite_master WHERE name = ?1");
  return stmt && stmt->bind(1, name) && stmt->step() == SQLITE_ROW;
}

std::string Database::last_error() const { return sqlite3_errmsg(db_); }

common::Status create_private_dirs(const std::filesystem::path& dir, const std::filesystem::path& own_root) {
  // The folders that exist are checked, from own_root down (a refusal names the outermost one
  // that is not ours), before anything is made in them.
  const auto root = own_root.lexically_normal();
  std::vector<std::filesystem::path> folders;
  for (auto p = dir.lexically_normal(); !p.empty(); p = p.parent_path()) {
    folders.push_back(p);
    if (p == root || p == p.parent_path()) break;
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    const auto& p = *it;
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) break;  // made below, or not a folder
    if (auto own = check_owner(p, info, [&p](mode_t mode) { return ::chmod(p.c_str(), mode); }); !own) return own;
  }
  return create_private_dirs(dir);
}

common::Status make_owner_only(const std::filesystem::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return common::ok_status();  // none, or a link
  return check_owner(file, info, [&file](mode_t mode) {
    return ::fchmodat(AT_FDCWD, file.c_str(), mode, AT_SYMLINK_NOFOLLOW);  // never through a link put there since
  });
}

std::string log_text(std::string_view text) {
  const std::string valid = common::is_valid_utf8(text) ? std::string(text) : common::sanitize_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto u = static_cast<unsigned char>(valid[i]);
    unsigned code = u;
    if (u == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      code = static_cast<unsigned char>(valid[++i]);  // a C1 control character, U+0080 to U+009F
    } else if (u >= 0x20 && u != 0x7F) {
      out += valid[i];
      continue;
    }
    switch (code) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\u{%x}", code);
        out += buf;
      }
    }
  }
  return out;
}

common::Status create_private_dirs(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (auto p = dir; !p.empty(); p = p.parent_path()) {
    if (std::filesystem::exists(p, ec)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return common::Error{std::system_category().message(errno)};
    }
  }
  if (!std::filesystem::is_directory(dir, ec)) {
    return common::Error{ec ? ec.message() : std::system_category().message(ENOTDIR)};
  }
  return common::ok_status();
}

}  // namespace tessaly::mcp::storage
