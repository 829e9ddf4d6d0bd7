#include "memory/memory_store.h"

#include <algorithm>
#include <array>
#include <map>
#include <thread>
#include <string_view>

#include "memory/keyword_index.h"
#include "storage/sqlite_db.h"
#include "tessaly/common/json.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/time.h"
#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

namespace tessaly::mcp::memory {

namespace {

using storage::Statement;

constexpr std::size_t kHistorySummaryBytes = 1024;
constexpr int kMaxFailures = 50;
constexpr int kMaxTools = 10;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = common::logger("tessaly_mcp::memory");
  return logger;
}

// idx_history_device serves the per-device search, idx_history_time the pruning, which deletes
// oldest first across devices.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS device_profiles ("
    " device_id TEXT PRIMARY KEY,"
    " os_name TEXT DEFAULT '',"
    " os_version TEXT DEFAULT '',"
    " hostname TEXT DEFAULT '',"
    " cpu_model TEXT DEFAULT '',"
    " memory_total_mb INTEGER DEFAULT 0,"
    " disk_total_gb INTEGER DEFAULT 0,"
    " resolution TEXT DEFAULT '',"
    " known_apps TEXT DEFAULT '[]',"
    " notes TEXT DEFAULT '',"
    " first_seen TEXT NOT NULL,"
    " last_seen TEXT NOT NULL,"
    " connection_count INTEGER DEFAULT 0,"
    " updated_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS operation_history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " session_id TEXT NOT NULL,"
    " device_id TEXT NOT NULL,"
    " timestamp TEXT NOT NULL,"
    " tool_name TEXT NOT NULL,"
    " arguments TEXT DEFAULT '{}',"
    " result_summary TEXT DEFAULT '',"
    " success INTEGER NOT NULL DEFAULT 1,"
    " duration_ms INTEGER DEFAULT 0,"
    " error_message TEXT DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS idx_history_device ON operation_history(device_id, timestamp);"
    "CREATE INDEX IF NOT EXISTS idx_history_tool ON operation_history(tool_name);"
    "CREATE INDEX IF NOT EXISTS idx_history_session ON operation_history(session_id);"
    "CREATE INDEX IF NOT EXISTS idx_history_time ON operation_history(timestamp);"
    "CREATE TABLE IF NOT EXISTS failure_memory ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " device_id TEXT NOT NULL,"
    " tool_name TEXT NOT NULL,"
    " arguments_pattern TEXT DEFAULT '',"
    " error_category TEXT DEFAULT 'unknown',"
    " error_message TEXT DEFAULT '',"
    " occurrence_count INTEGER DEFAULT 1,"
    " last_occurred TEXT NOT NULL,"
    " resolution TEXT DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS idx_failure_device ON failure_memory(device_id);"
    "CREATE INDEX IF NOT EXISTS idx_failure_tool ON failure_memory(device_id, tool_name);";

// One failure row per device, tool and argument pattern. Files written before the rule was a
// unique index may hold several rows for one key: they are merged into the oldest row (whose
// category is the one first recorded), adding up the counts and keeping the latest message.
constexpr const char* kFailureKey =
    "UPDATE failure_memory AS f SET"
    " occurrence_count = (SELECT SUM(occurrence_count) FROM failure_memory g WHERE g.device_id = f.device_id"
    "   AND g.tool_name = f.tool_name AND g.arguments_pattern IS f.arguments_pattern),"
    " last_occurred = (SELECT MAX(last_occurred) FROM failure_memory g WHERE g.device_id = f.device_id"
    "   AND g.tool_name = f.tool_name AND g.arguments_pattern IS f.arguments_pattern),"
    " error_message = (SELECT error_message FROM failure_memory g WHERE g.device_id = f.device_id"
    "   AND g.tool_name = f.tool_name AND g.arguments_pattern IS f.arguments_pattern"
    "   ORDER BY g.last_occurred DESC, g.id DESC LIMIT 1)"
    " WHERE id IN (SELECT MIN(id) FROM failure_memory GROUP BY device_id, tool_name, arguments_pattern"
    "   HAVING COUNT(*) > 1);"
    "DELETE FROM failure_memory WHERE id NOT IN"
    " (SELECT MIN(id) FROM failure_memory GROUP BY device_id, tool_name, arguments_pattern);"
    "CREATE UNIQUE INDEX idx_failure_key ON failure_memory(device_id, tool_name, arguments_pattern);";

// Per device, tool and session: how many history rows there are and how many succeeded, kept
// by triggers on insert and update (so that every writer of the file keeps them right) and by
// the pruning, the one deleter of history, batch by batch. The device summary reads these few
// rows instead of counting a history of millions.
constexpr const char* kHistoryCounts =
    "CREATE TABLE history_counts ("
    " device_id TEXT NOT NULL, tool_name TEXT NOT NULL, session_id TEXT NOT NULL,"
    " total INTEGER NOT NULL, successes INTEGER NOT NULL,"
    " PRIMARY KEY (device_id, tool_name, session_id)) WITHOUT ROWID;"
    "INSERT INTO history_counts SELECT device_id, tool_name, session_id, COUNT(*), SUM(success = 1)"
    " FROM operation_history GROUP BY device_id, tool_name, session_id;";

constexpr const char* kHistoryCountTriggers =
    "CREATE TRIGGER IF NOT EXISTS history_counts_add AFTER INSERT ON operation_history BEGIN"
    " INSERT INTO history_counts (device_id, tool_name, session_id, total, successes)"
    "  VALUES (NEW.device_id, NEW.tool_name, NEW.session_id, 1, NEW.success = 1)"
    "  ON CONFLICT (device_id, tool_name, session_id) DO UPDATE SET total = total + 1,"
    "  successes = successes + excluded.successes;"
    " END;"
    "CREATE TRIGGER IF NOT EXISTS history_counts_change"
    " AFTER UPDATE OF device_id, tool_name, session_id, success ON operation_history BEGIN"
    " UPDATE history_counts SET total = total - 1, successes = successes - (OLD.success = 1)"
    "  WHERE device_id = OLD.device_id AND tool_name = OLD.tool_name AND session_id = OLD.session_id;"
    " DELETE FROM history_counts WHERE device_id = OLD.device_id AND tool_name = OLD.tool_name"
    "  AND session_id = OLD.session_id AND total <= 0;"
    " INSERT INTO history_counts (device_id, tool_name, session_id, total, successes)"
    "  VALUES (NEW.device_id, NEW.tool_name, NEW.session_id, 1, NEW.success = 1)"
    "  ON CONFLICT (device_id, tool_name, session_id) DO UPDATE SET total = total + 1,"
    "  successes = successes + excluded.successes;"
    " END;";

// The schema, the merge of duplicate failure rows and the counts, as one transaction: two
// servers opening one file at once cannot both convert it.
common::Status init_schema(storage::Database& db) {
  storage::Transaction transaction(db);
  if (!transaction.status()) return transaction.status();
  if (auto schema = db.exec(kSchema); !schema) return schema;
  if (!db.has_schema_object("idx_failure_key")) {
    if (auto key = db.exec(kFailureKey); !key) return key;
  }
  if (!db.has_schema_object("history_counts")) {
    if (auto counts = db.exec(kHistoryCounts); !counts) return counts;
  }
  if (auto triggers = db.exec(kHistoryCountTriggers); !triggers) return triggers;
  if (auto index = KeywordIndex::create_schema(db); !index) return index;
  return transaction.commit();
}

// Pruning deletes in batches sized to hold the write lock about this long, so that the other
// writers of the file (this server's tool calls, a second server) wait a few milliseconds at most.
constexpr std::chrono::milliseconds kPruneBatchTime{10};
constexpr std::int64_t kPruneMinBatch = 100;
constexpr std::int64_t kPruneMaxBatch = 50000;
// The pruning restarts the journal itself, between two batches, once it holds this many pages:
// below kRestartPages, where the journal keepers would restart it beside the batches.
constexpr int kPruneRestartPages = storage::Database::kRestartPages / 2;

constexpr std::array<std::string_view, 6> kEditableFields{"os_name",    "os_version", "hostname",
                                                          "resolution", "notes",      "known_apps"};

std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t integer_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(value) : 0;
  }
  return it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

void warn_failed(const char* what, const storage::Database& db) { log()->warn("{} failed: {}", what, db.last_error()); }

constexpr const char* kNoProfile = "no profile found";

std::optional<FailureRecord> failure_from_row(const Statement& row) {
  auto id = row.integer(0);
  auto device = row.text(1);
  auto tool = row.text(2);
  auto pattern = row.text(3);
  auto category = row.text(4);
  auto message = row.text(5);
  auto count = row.integer(6);
  auto last = row.text(7);
  auto resolution = row.text(8);
  if (!id || !device || !tool || !pattern || !category || !message || !count || !last || !resolution) {
    return std::nullopt;
  }
  return FailureRecord{
      *id,    std::move(*device), std::move(*tool),      std::move(*pattern), std::move(*category), std::move(*message),
      *count, std::move(*last),   std::move(*resolution)};
}

// `text_bytes`, when given, is set to the length of the row's texts as stored.
std::optional<OperationRecord> operation_from_row(const Statement& row, std::size_t* text_bytes = nullptr) {
  auto id = row.integer(0);
  auto session = row.text(1);
  auto device = row.text(2);
  auto timestamp = row.text(3);
  auto tool = row.text(4);
  auto arguments = row.text(5);
  auto summary = row.text(6);
  auto success = row.integer(7);
  auto duration = row.integer(8);
  auto error = row.text(9);
  if (!id || !session || !device || !timestamp || !tool || !arguments || !summary || !success || !duration || !error) {
    return std::nullopt;
  }
  if (text_bytes) {
    *text_bytes = session->size() + device->size() + timestamp->size() + tool->size() + arguments->size() +
                  summary->size() + error->size();
  }
  auto parsed = common::parse_json_limited(*arguments);
  return OperationRecord{*id,
                         std::move(*session),
                         std::move(*device),
                         std::move(*timestamp),
                         std::move(*tool),
                         parsed ? std::move(*parsed.value) : nlohmann::json(),
                         std::move(*summary),
                         *success != 0,
                         *duration,
                         std::move(*error)};
}

}  // namespace

std::string error_category(std::string_view error_message) {
  const std::string lower = common::to_lower_unicode(error_message);
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  // A call its client cancelled is no time-out of the device.
  if (lower == "cancelled") return "cancelled";
  if (has("timeout") || has("timed out")) return "timeout";
  if (has("not found") || has("no such")) return "not_found";
  if (has("permission") || has("denied") || has("access")) return "permission";
  return "unknown";
}

std::string arguments_pattern(std::string_view arguments_text) {
  auto parsed = common::parse_json_limited(arguments_text);
  if (!parsed || !parsed.value->is_object()) return {};
  std::string pattern = "{";
  bool first = true;
  for (const auto& [key, value] : parsed.value->items()) {
    if (!first) pattern += ',';
    pattern += key;
    first = false;
  }
  return pattern + "}";
}

common::Result<std::shared_ptr<MemoryStore>> MemoryStore::open(const std::filesystem::path& tessaly_dir,
                                                               SystemClock clock) {
  const auto dir = tessaly_dir / "memory";
  const auto path = dir / "device_memory.db";
  if (auto made = storage::create_private_dirs(dir, tessaly_dir); !made) {
    return common::Error{"cannot create memory dir: " + made.error()};
  }
  auto db = storage::open_store_db(path, "memory db", [](storage::Database& opened) -> common::Status {
    if (auto pragma = opened.exec_when_free("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !pragma) {
      return common::Error{"pragma: " + pragma.error()};
    }
    if (auto schema = init_schema(opened); !schema) return common::Error{"init tables: " + schema.error()};
    return common::ok_status();
  });
  if (!db) return common::Error{db.error()};
  log()->info("MemoryStore opened at {}", path.string());
  return std::shared_ptr<MemoryStore>(new MemoryStore(std::move(db).value(), path, std::move(clock)));
}

MemoryStore::MemoryStore(std::unique_ptr<storage::Database> db, std::filesystem::path path, SystemClock clock)
    : db_(std::move(db)), path_(std::move(path)), clock_(std::move(clock)) {
  index_ = std::make_unique<KeywordIndex>(*db_, mutex_);
  history_writer_ = std::thread([this] { write_pending_rows(); });
}

MemoryStore::~MemoryStore() {
  // The rows still queued are written before the store goes.
  {
    std::lock_guard lock(pending_mutex_);
    writer_stop_ = true;
  }
  pending_wake_.notify_one();
  if (history_writer_.joinable()) history_writer_.join();
  {
    std::lock_guard lock(prune_mutex_);
    stop_pruning_ = true;
  }
  stop_wake_.notify_all();
  if (pruner_.joinable()) pruner_.join();
  index_->stop();
}

std::chrono::system_clock::time_point MemoryStore::now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

void MemoryStore::record_connection(const std::string& device_id, const nlohmann::json& connect_result) {
  const std::string timestamp = common::format_rfc3339(now());
  std::lock_guard lock(mutex_);
  // One statement: two servers connecting a new device at once give one row and two counts.
  auto stmt = db_->cached(
      "INSERT INTO device_profiles (device_id, os_name, os_version, hostname, cpu_model, memory_total_mb,"
      " disk_total_gb, resolution, first_seen, last_seen, updated_at, connection_count)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?9, 1)"
      " ON CONFLICT (device_id) DO UPDATE SET"
      " os_name = CASE WHEN ?2 <> '' THEN ?2 ELSE os_name END,"
      " os_version = CASE WHEN ?3 <> '' THEN ?3 ELSE os_version END,"
      " hostname = CASE WHEN ?4 <> '' THEN ?4 ELSE hostname END,"
      " cpu_model = CASE WHEN ?5 <> '' THEN ?5 ELSE cpu_model END,"
      " memory_total_mb = CASE WHEN ?6 > 0 THEN ?6 ELSE memory_total_mb END,"
      " disk_total_gb = CASE WHEN ?7 > 0 THEN ?7 ELSE disk_total_gb END,"
      " resolution = CASE WHEN ?8 <> '' THEN ?8 ELSE resolution END,"
      " last_seen = ?9, updated_at = ?9, connection_count = connection_count + 1");
  const bool done = stmt && stmt->bind(1, device_id) && stmt->bind(2, text_member(connect_result, "os_name")) &&
                    stmt->bind(3, text_member(connect_result, "os_version")) &&
                    stmt->bind(4, text_member(connect_result, "hostname")) &&
                    stmt->bind(5, text_member(connect_result, "cpu_model")) &&
                    stmt->bind(6, integer_member(connect_result, "memory_total_mb")) &&
                    stmt->bind(7, integer_member(connect_result, "disk_total_gb")) &&
                    stmt->bind(8, text_member(connect_result, "resolution")) && stmt->bind(9, timestamp) && stmt->run();
  if (!done) warn_failed("recording the connection", *db_);
}

common::Result<DeviceProfile> MemoryStore::get_profile(const std::string& device_id) {
  std::lock_guard lock(mutex_);
  auto stmt = db_->prepare(
      "SELECT device_id, os_name, os_version, hostname, cpu_model, memory_total_mb, disk_total_gb, resolution,"
      " known_apps, notes, first_seen, last_seen, connection_count FROM device_profiles WHERE device_id = ?1");
  if (!stmt || !stmt->bind(1, device_id)) return common::Error{"cannot read the profile: " + db_->last_error()};
  if (const int rc = stmt->step(); rc != SQLITE_ROW) {
    if (rc == SQLITE_DONE) return common::Error{kNoProfile};
    return common::Error{"cannot read the profile: " + db_->last_error()};
  }
  const auto& row = stmt.value();
  auto id = row.text(0);
  auto os_name = row.text(1);
  auto os_version = row.text(2);
  auto hostname = row.text(3);
  auto cpu = row.text(4);
  auto memory_mb = row.integer(5);
  auto disk_gb = row.integer(6);
  auto resolution = row.text(7);
  auto apps = row.text(8);
  auto notes = row.text(9);
  auto first = row.text(10);
  auto last = row.text(11);
  auto connections = row.integer(12);
  if (!id || !os_name || !os_version || !hostname || !cpu || !memory_mb || !disk_gb || !resolution || !apps || !notes ||
      !first || !last || !connections) {
    return common::Error{"the stored profile is corrupt"};
  }
  auto known_apps = json_from_text(*apps);
  return DeviceProfile{std::move(*id),
                       std::move(*os_name),
                       std::move(*os_version),
                       std::move(*hostname),
                       std::move(*cpu),
                       *memory_mb,
                       *disk_gb,
                       std::move(*resolution),
                       known_apps ? std::move(known_apps).value() : std::vector<std::string>{},
                       std::move(*notes),
                       std::move(*first),
                       std::move(*last),
                       *connections};
}

common::Status MemoryStore::update_profile_field(const std::string& device_id, const std::string& field,
                                                 const std::string& value) {
  bool allowed = false;
  for (auto name : kEditableFields) allowed = allowed || name == field;
  if (!allowed) return common::Error{"not a profile field that can be changed"};
  const std::string timestamp = common::format_rfc3339(now());
  std::lock_guard lock(mutex_);
  const auto failed = [this](const char* what) -> common::Status {
    warn_failed(what, *db_);
    return common::Error{std::string(what) + " failed: " + db_->last_error()};
  };
  storage::Transaction transaction(*db_);
  if (!transaction.status()) return failed("updating the profile");
  if (auto insert = db_->cached("INSERT OR IGNORE INTO device_profiles (device_id, first_seen, last_seen, updated_at)"
                                " VALUES (?1, ?2, ?2, ?2)");
      insert) {
    if (!insert->bind(1, device_id) || !insert->bind(2, timestamp) || !insert->run()) {
      warn_failed("creating the profile", *db_);
    }
  }
  // The column name is one of the fixed names checked above; every value is bound.
  auto update = db_->cached("UPDATE device_profiles SET " + field + " = ?1, updated_at = ?2 WHERE device_id = ?3");
  if (!update || !update->bind(1, value) || !update->bind(2, timestamp) || !update->bind(3, device_id) ||
      !update->run()) {
    return failed("updating the profile");
  }
  const bool changed = db_->changes() > 0;
  if (auto committed = transaction.commit(); !committed) return failed("updating the profile");
  if (!changed) return common::Error{"no profile was changed"};
  return common::ok_status();
}

std::optional<std::string> MemoryStore::prune_cutoff(unsigned days) const {
  using namespace std::chrono;
  const auto current = now();
  // The clock reaches back to 1677; no row of the store is older than a cut-off before that.
  const std::int64_t earliest = duration_cast<seconds>(system_clock::time_point::min().time_since_epoch()).count() + 1;
  const std::int64_t current_secs = duration_cast<seconds>(current.time_since_epoch()).count();
  const std::int64_t span = static_cast<std::int64_t>(days) * 86400;
  if (current_secs - span < earliest) return std::nullopt;
  // From whole seconds, so that a long span never overflows the clock's nanoseconds.
  const auto fraction = current.time_since_epoch() - seconds(current_secs);
  return common::format_rfc3339(system_clock::time_point(seconds(current_secs - span)) + fraction);
}

std::int64_t MemoryStore::prune_batch(const std::string& cutoff, std::int64_t batch, bool* failed) {
  storage::Transaction transaction(*db_);
  if (!transaction.status()) {
    *failed = true;
    return 0;
  }
  // The batch is the oldest `batch` rows and every other row stamped as the last of them: a
  // range of idx_history_time up to a timestamp. It is read first, along that index, for what
  // the counts must lose, and then deleted by the range, which SQLite does in one pass over the
  // index. This takes about a fifth fewer instructions than selecting the rows' ids and deleting
  // them with RETURNING: RETURNING takes every row through a trigger program and a temporary
  // table, and a delete by a list of ids looks each row's time index entry up again instead of
  // removing it in passing.
  // The write lock is held from the read to the delete, so the two see the same rows; a delete
  // of any other number of rows fails the batch (rolled back) instead of leaving wrong counts.
  std::map<std::array<std::string, 3>, std::pair<std::int64_t, std::int64_t>> lost;
  std::int64_t removed = 0;
  std::int64_t lowest = INT64_MAX, highest = INT64_MIN;
  std::string upto;  // the batch's newest timestamp
  {
    auto oldest = db_->cached(
        "SELECT timestamp, device_id, tool_name, session_id, success, id FROM operation_history"
        " WHERE timestamp < ?1 ORDER BY timestamp");
    if (!oldest || !oldest->bind(1, cutoff)) {
      *failed = true;
      return 0;
    }
    int rc;
    while ((rc = oldest->step()) == SQLITE_ROW) {
      // Only text is older than a text cut-off: a timestamp of any other kind is never selected.
      auto stamp = oldest->text(0).value_or("");
      if (removed >= batch && stamp != upto) break;
      upto = std::move(stamp);
      const std::int64_t id = oldest->integer(5).value_or(0);
      lowest = std::min(lowest, id);
      highest = std::max(highest, id);
      auto& [total, successes] =
          lost[{oldest->text(1).value_or(""), oldest->text(2).value_or(""), oldest->text(3).value_or("")}];
      ++total;
      successes += oldest->integer(4) == std::optional<std::int64_t>(1) ? 1 : 0;
      ++removed;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      *failed = true;
      return 0;
    }
  }
  if (removed == 0) return 0;  // nothing older than the cut-off: the transaction ends unused
  // `upto` is older than the cut-off, so the range needs no second bound.
  auto remove = db_->cached("DELETE FROM operation_history WHERE timestamp <= ?1");
  if (!remove || !remove->bind(1, upto) || !remove->run() || db_->changes() != removed) {
    *failed = true;
    return 0;
  }
  for (const auto& [key, counts] : lost) {
    auto uncount = db_->cached(
        "UPDATE history_counts SET total = total - ?4, successes = successes - ?5"
        " WHERE device_id = ?1 AND tool_name = ?2 AND session_id = ?3");
    if (!uncount || !uncount->bind(1, key[0]) || !uncount->bind(2, key[1]) || !uncount->bind(3, key[2]) ||
        !uncount->bind(4, counts.first) || !uncount->bind(5, counts.second) || !uncount->run()) {
      *failed = true;
      return 0;
    }
  }
  auto drop_empty = db_->cached("DELETE FROM history_counts WHERE total <= 0");
  if (!drop_empty || !drop_empty->run()) {
    *failed = true;
    return 0;
  }
  if (auto noted = index_->note_pruned(lowest, highest); !noted) {
    *failed = true;
    return 0;
  }
  if (auto committed = transaction.commit(); !committed) {
    *failed = true;
    return 0;
  }
  return removed;
}

std::int64_t MemoryStore::prune_batches(const std::string& cutoff, const std::function<bool()>& stop) {
  flush();  // the operations recorded before the prune are subject to it
  // The keyword index waits while this store prunes: both would hold the write lock by turns,
  // and the writers would wait for the two.
  pruning_ = true;
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{pruning_};
  std::int64_t deleted = 0;
  std::int64_t batch = kPruneMinBatch;  // grows to the batch time from a small first one
  int restart_at = kPruneRestartPages;  // journal pages
  for (;;) {
    std::int64_t removed = 0;
    {
      std::lock_guard lock(mutex_);
      const auto started = std::chrono::steady_clock::now();
      bool failed = false;
      removed = prune_batch(cutoff, batch, &failed);
      if (failed) {
        warn_failed("pruning the history", *db_);
        break;
      }
      deleted += removed;
      // Size the next batch so that it holds the write lock about kPruneBatchTime.
      const auto took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      const double scale = static_cast<double>(std::chrono::microseconds(kPruneBatchTime).count()) /
                           static_cast<double>(std::max<std::int64_t>(took.count(), 1));
      batch = std::clamp(static_cast<std::int64_t>(static_cast<double>(batch) * std::min(scale, 2.0)), kPruneMinBatch,
                         kPruneMaxBatch);
    }
    if (removed == 0 || (stop && stop())) break;
    // The batches' pages are folded into the database by the journal keeper's thread, which
    // every commit past storage::Database::kCheckpointPages wakes, beside the batches that
    // follow: copying them and syncing both files took over a quarter of the prune's time when it
    // waited for that itself once per journal's worth. Every kPruneRestartPages the pruning
    // restarts the journal itself between two batches (see restart_journal), so that it stays
    // a few megabytes and no keeper restarts it while a batch is being written: such a restart
    // held every writer back for 50 ms and more, copying what the batches wrote meanwhile.
    // Then the lock is left free long enough for a waiting writer's busy poll, this store's or
    // another connection's, to find it so: a history row would otherwise wait behind batch
    // after batch.
    if (prune_pause_) prune_pause_();
    if (const int pages = db_->journal_pages(); pages >= restart_at && !db_->keeping_journal()) {
      // A reader's snapshot can keep the journal from restarting: then not at every batch.
      restart_at = db_->restart_journal() ? kPruneRestartPages : pages + kPruneRestartPages;
    }
    std::this_thread::sleep_for(storage::Database::kBusyGap);
  }
  if (deleted > 0) {
    // The deleted pages went through the journal: fold it into the database and cut it back.
    // The passive pass does the copying and syncing beside the writers, so that the truncating
    // one, which holds them back while it runs, finds little left to copy.
    (void)db_->checkpoint(SQLITE_CHECKPOINT_PASSIVE);
    common::Status truncated = common::Error{"not tried"};
    for (int attempt = 0; attempt < 3 && !(truncated = db_->checkpoint(SQLITE_CHECKPOINT_TRUNCATE)); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Writers kept at it: the journal is cut back to its size limit when the next one restarts it.
    if (!truncated) log()->info("journal not truncated after pruning: {}", truncated.error());
  }
  return deleted;
}

void MemoryStore::prune_history(unsigned days) {
  const auto cutoff = prune_cutoff(days);
  if (!cutoff) return;
  const auto deleted = prune_batches(*cutoff, {});
  if (deleted > 0) log()->info("pruned {} history rows older than {} days", deleted, days);
}

void MemoryStore::start_pruning(unsigned days) {
  std::lock_guard lock(prune_mutex_);
  if (pruner_.joinable() || stop_pruning_) return;
  pruner_ = std::thread([this, days] {
    const auto cutoff = prune_cutoff(days);
    if (!cutoff) return;
    const auto deleted = prune_batches(*cutoff, [this] {
      std::lock_guard stop_lock(prune_mutex_);
      return stop_pruning_;
    });
    if (deleted > 0) log()->info("pruned {} history rows older than {} days", deleted, days);
  });
}

void MemoryStore::record_operation(const std::string& session_id, const std::string& device_id,
                                   const std::string& tool_name, const nlohmann::json& arguments,
                                   const std::string& result_summary, bool success, std::int64_t duration_ms,
                                   const std::string& error_message, bool outcome_known) {
  OperationRow row;
  row.session_id = session_id;
  row.device_id = device_id;
  row.timestamp = common::format_rfc3339(now());
  row.tool_name = tool_name;
  row.arguments = common::dump_compact(arguments);
  row.summary = std::string(common::utf8_prefix(result_summary, kHistorySummaryBytes));
  row.success = success;
  row.duration_ms = duration_ms;
  row.error_message = error_message;
  if (!success && outcome_known) {
    row.category = error_category(error_message);
    row.pattern = arguments_pattern(row.arguments);
    row.failed_at = common::format_rfc3339(now());
  }
  // Queued for the store's writer; the call waits only while the queue is at one of its bounds.
  std::unique_lock lock(pending_mutex_);
  const auto at_bound = [&] {
    if (pending_.size() >= kPendingRows || pending_bytes_ >= kPendingBytes) return true;
    const auto oldest =
        writing_since_ ? writing_since_ : (pending_.empty() ? std::nullopt : std::optional(pending_.front().queued));
    return oldest && std::chrono::steady_clock::now() - *oldest >= kPendingAge;
  };
  // Only a commit lifts a bound, and every commit wakes the callers.
  while (at_bound()) pending_done_.wait(lock);
  pending_bytes_ += row.arguments.size() + row.summary.size() + row.error_message.size() + row.session_id.size() +
                    row.device_id.size() + row.tool_name.size();
  pending_.push_back(PendingRow{std::move(row), std::chrono::steady_clock::now()});
  ++recorded_;
  lock.unlock();
  pending_wake_.notify_one();
}

void MemoryStore::write_pending_rows() {
  std::unique_lock lock(pending_mutex_);
  for (;;) {
    const auto woken = [&] { return !pending_.empty() || writer_stop_; };
    if (unwritten_.empty()) {
      pending_wake_.wait(lock, woken);
    } else {
      pending_wake_.wait_for(lock, kRetryPause, woken);
    }
    // Stopping, and nothing left to write (the kept rows are tried once more).
    if (pending_.empty() && unwritten_.empty()) return;
    const bool last_try = writer_stop_ && pending_.empty();
    // Every row queued so far goes in one transaction, the calls of a burst sharing its commit,
    // after the rows kept while the file was locked.
    std::vector<OperationRow> batch = std::move(unwritten_);
    unwritten_.clear();
    batch.reserve(batch.size() + pending_.size());
    if (!pending_.empty()) writing_since_ = pending_.front().queued;
    for (auto& pending : pending_) batch.push_back(std::move(pending.row));
    pending_.clear();
    pending_bytes_ = 0;
    const std::uint64_t upto = recorded_;
    lock.unlock();
    const bool written = write_operations(batch);
    lock.lock();
    if (!written) {
      // Kept for the next try; past the bound the newest rows go.
      const std::size_t dropped = batch.size() > kPendingRows ? batch.size() - kPendingRows : 0;
      if (dropped > 0) batch.resize(kPendingRows);
      if (dropped > 0)
        log()->warn("{} history row(s) dropped: {} already wait for the locked file", dropped, kPendingRows);
      if (last_try) {
        log()->warn("{} history row(s) not written: the file is still locked as the store closes", batch.size());
      } else {
        log()->warn("{} history row(s) wait to be written: the file is locked", batch.size());
        unwritten_ = std::move(batch);
      }
    }
    writing_since_.reset();
    committed_ = upto;
    pending_done_.notify_all();
    if (last_try) return;
  }
}

void MemoryStore::set_busy_timeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  db_->set_busy_timeout(timeout);
}

void MemoryStore::flush() {
  std::unique_lock lock(pending_mutex_);
  const std::uint64_t target = recorded_;
  pending_done_.wait(lock, [&] { return committed_ >= target; });
}

void MemoryStore::write_operation(const OperationRow& row) {
  auto insert = db_->cached(
      "INSERT INTO operation_history (session_id, device_id, timestamp, tool_name, arguments, result_summary,"
      " success, duration_ms, error_message) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!insert || !insert->bind(1, row.session_id) || !insert->bind(2, row.device_id) ||
      !insert->bind(3, row.timestamp) || !insert->bind(4, row.tool_name) || !insert->bind(5, row.arguments) ||
      !insert->bind(6, row.summary) || !insert->bind(7, std::int64_t{row.success ? 1 : 0}) ||
      !insert->bind(8, row.duration_ms) || !insert->bind(9, row.error_message) || !insert->run()) {
    warn_failed("recording the operation", *db_);
  }
  if (row.success || row.failed_at.empty()) return;  // a success, or an outcome nobody knows
  auto upsert = db_->cached(
      "INSERT INTO failure_memory (device_id, tool_name, arguments_pattern, error_category, error_message,"
      " last_occurred) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
      " ON CONFLICT (device_id, tool_name, arguments_pattern) DO UPDATE SET"
      " occurrence_count = occurrence_count + 1, last_occurred = excluded.last_occurred,"
      " error_message = excluded.error_message");
  if (!upsert || !upsert->bind(1, row.device_id) || !upsert->bind(2, row.tool_name) || !upsert->bind(3, row.pattern) ||
      !upsert->bind(4, row.category) || !upsert->bind(5, row.error_message) || !upsert->bind(6, row.failed_at) ||
      !upsert->run()) {
    warn_failed("recording the failure", *db_);
  }
}

bool MemoryStore::write_operations(const std::vector<OperationRow>& rows) {
  last_write_ = std::chrono::steady_clock::now().time_since_epoch().count();
  std::lock_guard lock(mutex_);
  // Each operation's history row and failure count are one change, and the operations of
  // concurrent calls share it.
  storage::Transaction transaction(*db_);
  if (!transaction.status()) {
    if (db_->failed_busy()) return false;
    warn_failed("recording the operation", *db_);
    return true;
  }
  for (const auto& row : rows) write_operation(row);
  if (auto committed = transaction.commit(); !committed) {
    if (db_->failed_busy()) return false;
    warn_failed("recording the operation", *db_);
  }
  return true;
}

std::vector<FailureRecord> MemoryStore::get_failures(const std::string& device_id,
                                                     const std::optional<std::string>& tool_name) {
  flush();  // the failures of the operations recorded before this call
  std::vector<FailureRecord> failures;
  std::lock_guard lock(mutex_);
  std::string sql =
      "SELECT id, device_id, tool_name, arguments_pattern, error_category, error_message, occurrence_count,"
      " last_occurred, resolution FROM failure_memory WHERE device_id = ?1";
  if (tool_name) sql += " AND tool_name = ?2";
  sql += " ORDER BY occurrence_count DESC LIMIT " + std::to_string(kMaxFailures);
  auto stmt = db_->cached(sql);
  if (!stmt || !stmt->bind(1, device_id) || (tool_name && !stmt->bind(2, *tool_name))) return failures;
  while (stmt->step() == SQLITE_ROW) {
    if (auto record = failure_from_row(stmt.value())) failures.push_back(std::move(*record));
  }
  return failures;
}

namespace {

constexpr const char* kOperationColumns =
    "id, session_id, device_id, timestamp, tool_name, arguments, result_summary, success, duration_ms, error_message";

// The work (SQLite steps, about a millisecond) a search spends scanning the newest rows before it
// asks the index: a keyword found often is answered by them, and its many index entries are
// never read.
constexpr int kRecentSteps = 100000;

}  // namespace

std::vector<OperationRecord> MemoryStore::search_history(const std::string& device_id,
                                                         const std::optional<std::string>& tool_name,
                                                         const std::optional<std::string>& keyword, bool success_only,
                                                         std::int64_t limit, storage::ReadBudget* budget) {
  flush();
  std::vector<OperationRecord> records;
  // ?1 device, ?2 tool, ?3 keyword pattern, ?4 limit, ?5 index query, ?6 highest indexed id, ?7 rows.
  std::string filters;
  if (tool_name) filters += " AND tool_name = ?2";
  if (success_only) filters += " AND success = 1";
  if (keyword) filters += " AND (result_summary LIKE ?3 OR arguments LIKE ?3)";
  const std::string pattern = keyword ? "%" + *keyword + "%" : std::string();
  // Runs a query into `records`; SQLITE_DONE when it ran to its end.
  auto run = [&](const std::string& sql, const std::string& query = {}, std::int64_t indexed = 0) {
    records.clear();
    if (budget) *budget = storage::ReadBudget{budget->bytes};
    auto stmt = db_->cached(sql);
    if (!stmt || !stmt->bind(1, device_id) || (tool_name && !stmt->bind(2, *tool_name)) ||
        (keyword && !stmt->bind(3, pattern)) || !stmt->bind(4, limit) ||
        (!query.empty() && (!stmt->bind(5, query) || !stmt->bind(6, indexed)))) {
      return SQLITE_ERROR;
    }
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW) {
      std::size_t bytes = 0;
      if (auto record = operation_from_row(stmt.value(), &bytes)) records.push_back(std::move(*record));
      if (budget && !budget->take(bytes)) break;
    }
    return rc;
  };
  const std::string scan = std::string("SELECT ") + kOperationColumns + " FROM operation_history WHERE device_id = ?1" +
                           filters + " ORDER BY timestamp DESC, id DESC LIMIT ?4";
  std::lock_guard lock(mutex_);
  const auto query = keyword && index_->available() ? KeywordIndex::query_for(*keyword) : std::nullopt;
  if (!query) {
    run(scan);
    return records;
  }
  // The scan first, for a bounded amount of work: it reads the newest rows first, so when it
  // finds `limit` matches (or comes to the end) in that time, they are the answer.
  if (limit >= 0) {
    db_->limit_steps(kRecentSteps);
    const int rc = run(scan);
    db_->limit_steps(0);
    if (rc == SQLITE_DONE || static_cast<std::int64_t>(records.size()) >= limit || (budget && budget->exceeded)) {
      return records;
    }
  }
  // One snapshot for the index, its mark and the rows.
  const bool snapshot = static_cast<bool>(db_->exec("BEGIN"));
  const std::int64_t device_rows =
      count("SELECT IFNULL(SUM(total), 0) FROM history_counts WHERE device_id = ?1", device_id);
  // When the index offers more rows than a quarter of the device's own, reading them costs more
  // than the scan (as does an index that cannot answer).
  const std::int64_t most = std::max<std::int64_t>(1000, device_rows / 4);
  const std::int64_t indexed = index_->indexed_upto();
  if (index_->offered(*query, most) > most) {
    run(scan);
  } else {
    // The rows the index offers, and those after its mark, found by row id (NOT INDEXED keeps the
    // planner from walking a whole index in timestamp order for them).
    run(std::string("SELECT ") + kOperationColumns +
            " FROM (SELECT h.* FROM history_search s CROSS JOIN operation_history h ON h.id = s.rowid"
            " WHERE s.history_search MATCH ?5) WHERE device_id = ?1" +
            filters + " UNION ALL SELECT " + kOperationColumns +
            " FROM operation_history NOT INDEXED WHERE id > ?6 AND device_id = ?1" + filters +
            " ORDER BY 4 DESC, 1 DESC LIMIT ?4",
        *query, indexed);
  }
  if (snapshot) (void)db_->exec("COMMIT");
  return records;
}

std::int64_t MemoryStore::update_search_index(const std::function<bool()>& stop) {
  flush();
  return index_->update(stop);
}

std::chrono::steady_clock::time_point MemoryStore::last_write() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_write_.load()));
}

std::int64_t MemoryStore::unindexed_rows() {
  flush();
  return index_->unindexed_rows();
}

void MemoryStore::start_search_indexing() {
  {
    std::lock_guard lock(prune_mutex_);
    if (stop_pruning_) return;
  }
  // While this store's tool calls keep writing, the index waits for them to pause (kIndexQuiet)
  // unless the rows it lacks, which every keyword search scans, pass kIndexBacklog; the batches
  // see every operation recorded before them.
  index_->start([this] {
    if (pruning_ ||
        (std::chrono::steady_clock::now() - last_write() <= kIndexQuiet && index_->backlog() <= kIndexBacklog)) {
      return false;
    }
    flush();
    return true;
  });
}

std::int64_t MemoryStore::count(const char* sql, const std::string& device_id) {
  auto stmt = db_->cached(sql);
  if (!stmt || !stmt->bind(1, device_id) || stmt->step() != SQLITE_ROW) return 0;
  return stmt->integer(0).value_or(0);
}

DeviceSummary MemoryStore::device_summary(const std::string& device_id) {
  flush();
  DeviceSummary summary;
  summary.device_id = device_id;
  std::int64_t successes = 0;
  {
    std::lock_guard lock(mutex_);
    // The counts come from history_counts (a few rows per device), read in one snapshot.
    const bool snapshot = static_cast<bool>(db_->exec("BEGIN"));
    summary.total_operations =
        count("SELECT IFNULL(SUM(total), 0) FROM history_counts WHERE device_id = ?1", device_id);
    successes = count("SELECT IFNULL(SUM(successes), 0) FROM history_counts WHERE device_id = ?1", device_id);
    summary.sessions = count("SELECT COUNT(DISTINCT session_id) FROM history_counts WHERE device_id = ?1", device_id);
    if (auto stmt = db_->cached("SELECT tool_name, SUM(total) AS uses FROM history_counts WHERE device_id = ?1"
                                " GROUP BY tool_name ORDER BY uses DESC LIMIT " +
                                std::to_string(kMaxTools));
        stmt && stmt->bind(1, device_id)) {
      while (stmt->step() == SQLITE_ROW) {
        auto tool = stmt->text(0);
        auto uses = stmt->integer(1);
        if (tool && uses) summary.most_used_tools.push_back({std::move(*tool), *uses});
      }
    }
    if (snapshot) (void)db_->exec("COMMIT");
  }
  summary.common_failures = get_failures(device_id, std::nullopt);
  summary.success_rate = summary.total_operations > 0
                             ? static_cast<double>(successes) / static_cast<double>(summary.total_operations)
                             : 0.0;
  return summary;
}

}  // namespace tessaly::mcp::memory
