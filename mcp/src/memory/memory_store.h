#pragma once
// The device memory: what the MCP server remembers about remote devices across runs, in
// <tessaly_dir>/memory/device_memory.db. One profile per device, one history row per recorded
// tool operation, one failure row per device, tool and argument key set. One connection under one
// lock; every operation holds the lock for all of its statements, never across a wait.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "memory/memory_records.h"
#include "storage/commit_queue.h"
#include "storage/read_budget.h"
#include "tessaly/common/result.h"

namespace tessaly::mcp::storage {
class Database;
}

namespace tessaly::mcp::memory {

class KeywordIndex;

using SystemClock = std::function<std::chrono::system_clock::time_point()>;

// "timeout", "not_found", "permission" or "unknown", from the lower-cased error message.
std::string error_category(std::string_view error_message);
// "{key1,key2}" for an argument text holding an object (keys in ascending byte order); else "".
std::string arguments_pattern(std::string_view arguments_text);

class MemoryStore {
 public:
  static common::Result<std::shared_ptr<MemoryStore>> open(const std::filesystem::path& tessaly_dir,
                                                           SystemClock clock = {});
  ~MemoryStore();

  // Profiles.
  void record_connection(const std::string& device_id, const nlohmann::json& connect_result);
  // "no profile found" when the device has none; a profile that cannot be read is an error that
  // says so.
  common::Result<DeviceProfile> get_profile(const std::string& device_id);
  // Changes one of os_name, os_version, hostname, resolution, notes, known_apps; creates the
  // profile when missing. An error for any other field name or when nothing was changed.
  common::Status update_profile_field(const std::string& device_id, const std::string& field, const std::string& value);
  // Deletes operation history older than the given number of days, in small batches that each
  // hold the write lock a few milliseconds, then folds the journal back into the file.
  void prune_history(unsigned days);
  // The same on a thread of the store's own, so that start-up does not wait for it; the store's
  // destruction stops it after the batch in progress.
  void start_pruning(unsigned days);
  // For tests: called by the pruning between two batches, when it holds no lock. Set it before
  // pruning.
  void set_prune_pause(std::function<void()> pause) { prune_pause_ = std::move(pause); }

  // Operation history and failure memory. `outcome_known` false: the call was sent and then
  // given up, so nobody knows whether it did its work: it is not a success, nor a failure to
  // remember (success stays 0, and the summary and error texts say that the outcome is unknown).
  void record_operation(const std::string& session_id, const std::string& device_id, const std::string& tool_name,
                        const nlohmann::json& arguments, const std::string& result_summary, bool success,
                        std::int64_t duration_ms, const std::string& error_message, bool outcome_known = true);
  std::vector<FailureRecord> get_failures(const std::string& device_id, const std::optional<std::string>& tool_name);
  // Newest first; a negative limit means no limit. With a budget, the rows read stop at the one
  // whose texts take it past its bound (storage::ReadBudget).
  std::vector<OperationRecord> search_history(const std::string& device_id, const std::optional<std::string>& tool_name,
                                              const std::optional<std::string>& keyword, bool success_only,
                                              std::int64_t limit, storage::ReadBudget* budget = nullptr);
  DeviceSummary device_summary(const std::string& device_id);
  // Waits until every operation recorded so far is committed to the file (the store's own
  // reads do this themselves; it is for readers of the file behind the store's back).
  void flush();
  // How long a write waits for another connection's lock before its rows are kept for later.
  void set_busy_timeout(std::chrono::milliseconds timeout);

  // Keeps the keyword index up to date on a thread of the store's own: new rows are added in
  // small batches shortly after they are written, and pruned rows leave it. Searches are right
  // whether or not it runs (rows not yet indexed are scanned); the store's destruction stops it.
  void start_search_indexing();
  // Brings the keyword index up to date now, in small batches; the number of changes made.
  std::int64_t update_search_index(const std::function<bool()>& stop = {});
  // History rows that the keyword index does not hold yet.
  std::int64_t unindexed_rows();

  const std::filesystem::path& database_path() const { return path_; }

 private:
  MemoryStore(std::unique_ptr<storage::Database> db, std::filesystem::path path, SystemClock clock);
  std::chrono::system_clock::time_point now() const;
  struct OperationRow {
    std::string session_id, device_id, timestamp, tool_name, arguments, summary;
    bool success = true;
    std::int64_t duration_ms = 0;
    std::string error_message, category, pattern, failed_at;
  };
  // One operation's history row and failure count, in the transaction in progress.
  void write_operation(const OperationRow& row);
  // False when nothing was written because another process held the file locked past the busy
  // time-out: the rows may be written later.
  bool write_operations(const std::vector<OperationRow>& rows);
  std::int64_t count(const char* sql, const std::string& device_id);
  std::optional<std::string> prune_cutoff(unsigned days) const;
  std::int64_t prune_batches(const std::string& cutoff, const std::function<bool()>& stop);
  // Deletes the `batch` oldest rows older than the cut-off (fewer when fewer are left, more when
  // later rows share the last one's timestamp), with their counts, in one transaction; the
  // caller holds the lock. Sets *failed when the batch was not written.
  std::int64_t prune_batch(const std::string& cutoff, std::int64_t batch, bool* failed);
  // While this store's tool calls keep writing, the index waits for them to pause (kIndexQuiet)
  // unless the rows it lacks, which every keyword search scans, pass kIndexBacklog.
  static constexpr std::chrono::milliseconds kIndexQuiet{200};
  static constexpr std::int64_t kIndexBacklog = 5000;
  std::chrono::steady_clock::time_point last_write() const;

  std::mutex mutex_;
  std::unique_ptr<storage::Database> db_;
  std::filesystem::path path_;
  SystemClock clock_;

  // The history rows of the tool calls are committed by a thread of the store's own, so that a
  // call does not wait for that commit: at most kPendingRows rows (or kPendingBytes of their
  // texts) wait to be written, and a new
  // row waits (its call with it) while the oldest row not yet written is kPendingAge old, so a
  // crash of the process loses at most the rows of the calls of the last kPendingAge (or that
  // many rows). The store's own reads first wait for the rows recorded before them.
  static constexpr std::size_t kPendingRows = 1024;
  static constexpr std::size_t kPendingBytes = 16 * 1024 * 1024;  // rows may carry large arguments
  static constexpr std::chrono::milliseconds kPendingAge{100};
  // Rows of a batch that found the file locked are kept, at most kPendingRows, and written
  // before the next rows, or tried again after kRetryPause when no row comes.
  static constexpr std::chrono::milliseconds kRetryPause{1000};
  void write_pending_rows();
  struct PendingRow {
    OperationRow row;
    std::chrono::steady_clock::time_point queued;
  };
  std::mutex pending_mutex_;
  std::condition_variable pending_wake_;  // the writer: rows queued, or stop
  std::condition_variable pending_done_;  // callers: a batch committed
  std::deque<PendingRow> pending_;
  std::vector<OperationRow> unwritten_;  // kept while the file was locked, oldest first (the writer's)
  std::size_t pending_bytes_ = 0;
  std::optional<std::chrono::steady_clock::time_point> writing_since_;  // oldest row of the batch being written
  std::uint64_t recorded_ = 0;
  std::uint64_t committed_ = 0;
  bool writer_stop_ = false;
  std::thread history_writer_;

  std::unique_ptr<KeywordIndex> index_;  // on db_, under mutex_
  std::atomic<bool> pruning_{false};
  std::atomic<std::chrono::steady_clock::rep> last_write_{0};  // of write_operations

  std::function<void()> prune_pause_;
  std::mutex prune_mutex_;
  std::condition_variable stop_wake_;
  bool stop_pruning_ = false;
  std::thread pruner_;
};

}  // namespace tessaly::mcp::memory
