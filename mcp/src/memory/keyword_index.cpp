#include "memory/keyword_index.h"

#include <algorithm>
#include <array>

#include "storage/sqlite_db.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/utf8.h"

namespace tessaly::mcp::memory {

namespace {

// The store's log, looked up each time: it is written only when the index is missing or a batch fails.
std::shared_ptr<spdlog::logger> log() { return common::logger("tessaly_mcp::memory"); }

constexpr const char* kSchema =
    "CREATE VIRTUAL TABLE IF NOT EXISTS history_search USING fts5(text, tokenize = 'trigram case_sensitive 0');"
    "CREATE TABLE IF NOT EXISTS history_search_state (id INTEGER PRIMARY KEY CHECK (id = 1),"
    " indexed_upto INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO history_search_state (id, indexed_upto) VALUES (1, 0);"
    "CREATE TABLE IF NOT EXISTS history_search_gone (lo INTEGER NOT NULL, hi INTEGER NOT NULL);";

// The batches run all along beside the tool calls, whose writes wait for them: each is sized to
// hold the write lock about kBatchTime, from a small first one.
constexpr std::chrono::milliseconds kBatchTime{2};
constexpr std::int64_t kFirstBatch = 20;
constexpr std::int64_t kMinBatch = 100;
constexpr std::int64_t kMaxBatch = 50000;

}  // namespace

common::Status KeywordIndex::create_schema(storage::Database& db) {
  const bool new_index = !db.has_schema_object("history_search");
  if (auto index = db.exec(kSchema); !index) {
    log()->info("keyword index unavailable: {}", index.error());
    return common::ok_status();
  }
  if (!new_index) return common::ok_status();
  // The index takes rows in many small batches, each a segment of its own: merging segments
  // once eight of a size have gathered costs the batches less than half of the default's work,
  // and the merge of a whole level at once (which can hold the write lock for seconds) waits
  // for 64 of them, which the gradual merging never lets gather.
  return db.exec(
      "INSERT INTO history_search (history_search, rank) VALUES ('automerge', 8);"
      "INSERT INTO history_search (history_search, rank) VALUES ('crisismerge', 64);");
}

std::optional<std::string> KeywordIndex::query_for(const std::string& keyword) {
  if (!common::is_valid_utf8(keyword)) return std::nullopt;
  std::string query;
  std::string run;
  int characters = 0;
  auto end_run = [&] {
    if (characters >= 3) {
      if (!query.empty()) query += " AND ";
      query += '"';
      for (char c : run) query += c == '"' ? std::string("\"\"") : std::string(1, c);
      query += '"';
    }
    run.clear();
    characters = 0;
  };
  for (char c : keyword) {
    if (c == '%' || c == '_') {
      end_run();
      continue;
    }
    run += c;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  end_run();
  if (query.empty()) return std::nullopt;
  return query;
}

KeywordIndex::KeywordIndex(storage::Database& db, std::mutex& lock)
    : db_(db), lock_(lock), available_(db.has_schema_object("history_search")) {}

KeywordIndex::~KeywordIndex() { stop(); }

void KeywordIndex::start(std::function<bool()> due) {
  std::lock_guard lock(stop_mutex_);
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this, due = std::move(due)] {
    auto stopping = [this] {
      std::lock_guard stop_lock(stop_mutex_);
      return stopping_;
    };
    for (;;) {
      if (due()) (void)update(stopping);
      std::unique_lock wait_lock(stop_mutex_);
      if (stop_wake_.wait_for(wait_lock, kPause, [this] { return stopping_; })) return;
    }
  });
}

void KeywordIndex::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::int64_t KeywordIndex::update(const std::function<bool()>& stop) {
  std::int64_t total = 0;
  std::int64_t rows = kFirstBatch;
  for (;;) {
    std::int64_t done = 0;
    {
      std::lock_guard lock(lock_);
      if (!available_) return total;
      const auto started = std::chrono::steady_clock::now();
      done = batch(rows);
      const auto took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      const double scale = static_cast<double>(std::chrono::microseconds(kBatchTime).count()) /
                           static_cast<double>(std::max<std::int64_t>(took.count(), 1));
      if (done >= rows || scale < 1.0) {
        rows = std::clamp(static_cast<std::int64_t>(static_cast<double>(rows) * std::min(scale, 2.0)), kMinBatch,
                          kMaxBatch);
      }
    }
    total += done;
    if (done == 0 || (stop && stop())) return total;
    if (db_.journal_pages() >= storage::Database::kCheckpointPages) db_.keep_journal_small();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::int64_t KeywordIndex::batch(std::int64_t rows) {
  storage::Transaction transaction(db_);
  if (!transaction.status()) return 0;
  std::int64_t indexed = 0;
  if (auto mark = db_.cached("SELECT indexed_upto FROM history_search_state WHERE id = 1");
      !mark || mark->step() != SQLITE_ROW || !(indexed = mark->integer(0).value_or(-1), indexed >= 0)) {
    return 0;
  }
  std::int64_t done = 0;
  // New rows, in id order: every row written later has a higher id (the ids are AUTOINCREMENT).
  auto add = db_.cached(
      "INSERT INTO history_search (rowid, text) SELECT id, IFNULL(result_summary, '') || char(10) ||"
      " IFNULL(arguments, '') FROM operation_history WHERE id > ?1 ORDER BY id LIMIT ?2");
  if (!add || !add->bind(1, indexed) || !add->bind(2, rows) || !add->run()) return 0;
  done += db_.changes();
  if (done > 0) {
    auto mark = db_.cached(
        "UPDATE history_search_state SET indexed_upto = (SELECT MAX(id) FROM (SELECT id FROM operation_history"
        " WHERE id > ?1 ORDER BY id LIMIT ?2)) WHERE id = 1");
    if (!mark || !mark->bind(1, indexed) || !mark->bind(2, rows) || !mark->run()) return 0;
  }
  // Rows the pruning deleted leave the index, a range at a time.
  if (done < rows) {
    std::optional<std::array<std::int64_t, 3>> next;
    if (auto gone = db_.cached("SELECT rowid, lo, hi FROM history_search_gone LIMIT 1");
        gone && gone->step() == SQLITE_ROW) {
      next = {gone->integer(0).value_or(0), gone->integer(1).value_or(0), gone->integer(2).value_or(0)};
    }
    if (next) {
      const auto [range, lo, hi] = *next;
      const std::int64_t room = rows - done;
      auto drop = db_.cached(
          "DELETE FROM history_search WHERE rowid IN (SELECT s.rowid FROM history_search s WHERE s.rowid >= ?1"
          " AND s.rowid <= ?2 AND NOT EXISTS (SELECT 1 FROM operation_history h WHERE h.id = s.rowid)"
          " ORDER BY s.rowid LIMIT ?3)");
      if (!drop || !drop->bind(1, lo) || !drop->bind(2, hi) || !drop->bind(3, room) || !drop->run()) return 0;
      const std::int64_t dropped = db_.changes();
      done += dropped;
      if (dropped < room) {
        auto forget = db_.cached("DELETE FROM history_search_gone WHERE rowid = ?1");
        if (!forget || !forget->bind(1, range) || !forget->run()) return 0;
        ++done;  // the range itself: the next batch looks at the next one
      }
    }
  }
  if (auto committed = transaction.commit(); !committed) {
    log()->warn("updating the keyword index failed: {}", db_.last_error());
    return 0;
  }
  return done;
}

common::Status KeywordIndex::note_pruned(std::int64_t lo, std::int64_t hi) {
  if (!available_) return common::ok_status();
  auto gone = db_.cached("INSERT INTO history_search_gone (lo, hi) VALUES (?1, ?2)");
  if (!gone) return common::Error{gone.error()};
  if (!gone->bind(1, lo) || !gone->bind(2, hi) || !gone->run()) return common::Error{db_.last_error()};
  return common::ok_status();
}

std::int64_t KeywordIndex::indexed_upto() {
  auto mark = db_.cached("SELECT indexed_upto FROM history_search_state WHERE id = 1");
  if (!mark || mark->step() != SQLITE_ROW) return 0;
  return mark->integer(0).value_or(0);
}

std::int64_t KeywordIndex::offered(const std::string& query, std::int64_t most) {
  auto offers = db_.cached("SELECT rowid FROM history_search WHERE history_search MATCH ?1");
  if (!offers || !offers->bind(1, query)) return most + 1;
  std::int64_t count = 0;
  int rc;
  while ((rc = offers->step()) == SQLITE_ROW && count <= most) ++count;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return most + 1;
  return count;
}

std::int64_t KeywordIndex::backlog() {
  std::lock_guard lock(lock_);
  auto stmt = db_.cached(
      "SELECT IFNULL((SELECT MAX(id) FROM operation_history), 0) -"
      " IFNULL((SELECT indexed_upto FROM history_search_state WHERE id = 1), 0)");
  if (!stmt || stmt->step() != SQLITE_ROW) return 0;
  return stmt->integer(0).value_or(0);
}

std::int64_t KeywordIndex::unindexed_rows() {
  std::lock_guard lock(lock_);
  if (!available_) return 0;
  auto stmt = db_.cached(
      "SELECT COUNT(*) FROM operation_history WHERE id > (SELECT indexed_upto FROM history_search_state WHERE id = 1)");
  if (!stmt || stmt->step() != SQLITE_ROW) return 0;
  return stmt->integer(0).value_or(0);
}

}  // namespace tessaly::mcp::memory
