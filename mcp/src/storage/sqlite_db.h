#pragma once
// A thin layer over SQLite's C API for the stores: one connection, prepared statements that
// bind every value, and typed column reads that tell a NULL or a value of the wrong kind apart.
// A connection is not thread-safe by itself; each store serialises its use under its own lock.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "tessaly/common/result.h"

namespace tessaly::mcp::storage {

class Statement {
 public:
  Statement() = default;
  // An owned statement is finalized when dropped; a borrowed one (from the connection's cache)
  // is reset and its bindings cleared, so that it never holds a read snapshot open.
  explicit Statement(sqlite3_stmt* stmt, bool owned = true) : stmt_(stmt), owned_(owned) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)), owned_(other.owned_) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Each returns false when SQLite refuses the binding.
  bool bind(int index, std::string_view text);
  bool bind(int index, std::int64_t value);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Runs the statement to its end; true when it finished without error.
  bool run();

  // The column's value when it holds a value of that kind (no NULL, no conversion).
  std::optional<std::string> text(int column) const;
  std::optional<std::int64_t> integer(int column) const;

 private:
  void release();
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = true;
};

class Database {
 public:
  // How long a statement waits for another connection's write lock before it gives up.
  static constexpr std::chrono::milliseconds kBusyTimeout{5000};
  // The journal file is cut back to this size once its content is in the database. Above the
  // size the journal reaches between two checkpoints (kCheckpointPages, about 4 MB) so that in
  // steady use it is never cut: a commit then overwrites blocks the file already has instead of
  // growing it again, which costs the file system an allocation and makes its syncs wait for them.
  static constexpr std::int64_t kJournalSizeLimit = 16 * 1024 * 1024;
  // The journal is folded into the database once it holds this many pages. This is done by a
  // thread of the connection's own on a second connection, so that no write waits for it.
  static constexpr int kCheckpointPages = 1000;
  static constexpr std::chrono::milliseconds kKeeperPause{100};
  static constexpr int kRestartPages = 4096;
  static constexpr std::chrono::milliseconds kRestartWait{20};
  // A waiter for another connection's write lock polls every 100 us for this long, then every
  // millisecond. Another connection's bulk writer (a prune) leaves the lock free for kBusyGap
  // between its transactions: several short polls long, so that a waiter finds it free.
  static constexpr std::chrono::milliseconds kShortPolls{500};
  static constexpr std::chrono::microseconds kBusyGap{600};

  // Opens (creating when missing, as an owner-only file) the database file for reading and
  // writing, without SQLite's own per-connection mutex. A path that is a symbolic link, or whose
  // -wal or -shm file is one, is refused, and so is a file (or journal file) of another user's;
  // an existing file (and its journal files) readable by others is made owner-only.
  static common::Result<std::unique_ptr<Database>> open(const std::filesystem::path& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements without parameters.
  common::Status exec(const std::string& sql);
  // The same outside a transaction, tried again while another connection holds a lock, up to
  // kBusyTimeout: changing the journal mode of a new file waits for no busy handler, so two
  // servers opening one new file at once would otherwise fail.
  common::Status exec_when_free(const std::string& sql);
  common::Result<Statement> prepare(std::string_view sql);
  // A statement kept prepared by the connection for the next use of the same text. The result
  // borrows it: use one at a time per text, and drop it before the next call for that text.
  common::Result<Statement> cached(const std::string& sql);

  // BEGIN IMMEDIATE: takes the write lock at once (waiting for another process as any write
  // does), so that a transaction that reads and then writes cannot be refused half-way.
  common::Status begin_immediate();
  common::Status commit();
  void rollback();
  // Whether the latest begin_immediate or commit failed because another connection held the file
  // locked past the busy time-out (what was not written may be written once it is free).
  bool failed_busy() const { return failed_busy_; }
  // How long a statement waits for another connection's lock (kBusyTimeout unless changed).
  void set_busy_timeout(std::chrono::milliseconds timeout) { busy_timeout_ = timeout; }
  std::chrono::milliseconds busy_timeout() const { return busy_timeout_; }

  // SQLITE_CHECKPOINT_PASSIVE, _RESTART or _TRUNCATE, run on the connection of the journal
  // keeper (not this one: the caller need not hold the store's lock). A passive checkpoint never
  // waits and never holds anyone back. The other two take the write lock and wait for the
  // transactions in progress to end, at most kRestartWait, holding the writers back meanwhile;
  // after them the next writer starts the journal afresh. `journal_pages`, when given, receives
  // the number of pages the journal held.
  common::Status checkpoint(int mode, int* journal_pages = nullptr);
  // A passive checkpoint, followed by a restarting one when the journal still holds more than
  // kRestartPages: under a steady stream of transactions (another process writing without a
  // pause) a passive checkpoint never finds the moment to let the journal start afresh.
  void keep_journal_small();
  // For a bulk writer, between two of its transactions: a passive checkpoint, which copies its
  // pages while the other writers go on, then a restarting one, which holds them back only for
  // what they wrote meanwhile (the bulk writer waits). Done often enough, the journal never
  // reaches kRestartPages, where the journal keepers (this one's, another process's) would
  // restart it while the bulk writer goes on, holding every writer back for the copying of all
  // that it wrote during their passive pass.
  common::Status restart_journal();
  // Whether keep_journal_small is at work (the keeper's, most of all): a bulk writer then goes on
  // instead of waiting for it, and restarts the journal between two later transactions.
  bool keeping_journal() const { return keeping_.load(); }
  // Pages in the journal after this connection's latest commit.
  int journal_pages() const { return journal_pages_.load(); }
  // Interrupts this connection's statements (SQLITE_INTERRUPT) once they have run about `steps`
  // virtual machine steps from now; 0 lifts the limit.
  void limit_steps(int steps);
  // Rows changed by the latest INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Whether the schema has a table, index, view or trigger of that name.
  bool has_schema_object(std::string_view name);
  std::string last_error() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  static int on_busy(void* self, int attempts);
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void keep_journal();

  sqlite3* db_;
  std::atomic<int> journal_pages_{0};
  std::atomic<bool> keeping_{false};
  std::chrono::steady_clock::time_point busy_since_{};
  std::chrono::milliseconds busy_timeout_{kBusyTimeout};
  bool failed_busy_ = false;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  int steps_left_ = 0;  // in units of kStepUnit

  // The journal keeper: its own connection and thread, woken when the journal has grown.
  std::filesystem::path path_;
  std::mutex keeper_mutex_;
  std::condition_variable keeper_wake_;
  bool keeper_due_ = false;
  bool keeper_stop_ = false;
  std::thread keeper_;
  std::mutex checkpoint_mutex_;  // guards keeper_db_
  sqlite3* keeper_db_ = nullptr;
  std::chrono::steady_clock::time_point keeper_busy_since_{};
  std::chrono::milliseconds keeper_busy_limit_{0};
};

// One write transaction (BEGIN IMMEDIATE); rolled back when dropped without commit().
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db), status_(db.begin_immediate()) {}
  ~Transaction() {
    if (status_ && !done_) db_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Whether the transaction began, and the error when it did not.
  const common::Status& status() const { return status_; }
  common::Status commit() {
    done_ = true;
    return db_.commit();
  }

 private:
  Database& db_;
  common::Status status_;
  bool done_ = false;
};

// Whether an error text of SQLite says that the file is damaged or is not a database.
bool is_corruption_text(std::string_view error);

// Opens a store's database file and runs `init` on it (its pragmas and schema). A file that is
// damaged or not a database is moved aside, with its journal files, as
// "<file>.corrupt-<UTC time>", with a warning naming both paths, and the store starts afresh in
// a new file. Any other failure (a file that another process keeps busy past the busy time-out,
// a folder that cannot be written) is never replaced: it fails with the file's path in the text.
// `what` names the store in the texts ("memory db").
common::Result<std::unique_ptr<Database>> open_store_db(const std::filesystem::path& path, const std::string& what,
                                                        const std::function<common::Status(Database&)>& init);

// Creates the folder and every missing parent, each new one readable by the owner only.
common::Status create_private_dirs(const std::filesystem::path& dir);
// The same, for the folders of a store: every existing folder from own_root down to dir must
// belong to this user, and one open to others becomes owner-only (folders above own_root are the
// user's, not ours). A folder of another user's, or one that others can write to and that cannot
// be made owner-only, is refused with an error naming it, before anything is created.
common::Status create_private_dirs(const std::filesystem::path& dir, const std::filesystem::path& own_root);

// Makes an existing file of ours owner-only when it is open to others (not through a link). A
// file of another user's, or one that others can write to and that cannot be made owner-only,
// is refused with an error naming it; a link, or no file, is left alone.
common::Status make_owner_only(const std::filesystem::path& file);

// A text for a log line: control characters (C0, DEL, C1) escaped as \n, \r, \t or \u{..}
// and invalid UTF-8 replaced, so that an agent-supplied text cannot forge or break a line.
std::string log_text(std::string_view text);

}  // namespace tessaly::mcp::storage
