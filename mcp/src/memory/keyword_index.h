#pragma once
// The device memory's keyword index: a trigram index of each history row's result summary and
// arguments, kept in batches by a thread of its own (never by the tool calls that write the
// rows), with the highest row id it holds in history_search_state. A search takes the rows the
// index offers, up to that id, and scans the rows after it directly; every row offered is
// checked with the search's own LIKE, so that the index needs only to offer every row that can
// match (its case folding covers more than LIKE's, never less). The pruning notes the id ranges
// it deleted in history_search_gone; the indexing thread then drops those rows from the index.
//
// The index shares the store's connection and the store's lock: the methods that say so expect
// the caller to hold it, the others take it themselves.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tessaly/common/result.h"

namespace tessaly::mcp::storage {
class Database;
}

namespace tessaly::mcp::memory {

class KeywordIndex {
 public:
  // Creates the index's tables in the transaction in progress. Without the full-text module
  // (another build of SQLite) there is no index, which is no failure: searches scan, as they
  // always could.
  static common::Status create_schema(storage::Database& db);
  // The index query that offers every row whose texts can match `LIKE %keyword%`: each run of
  // three or more characters between the keyword's wildcards must occur in the row (after case
  // folding). Nothing when the keyword has no such run, or is not UTF-8 text.
  static std::optional<std::string> query_for(const std::string& keyword);

  KeywordIndex(storage::Database& db, std::mutex& lock);
  // Stops the indexing thread after the batch in progress.
  ~KeywordIndex();
  KeywordIndex(const KeywordIndex&) = delete;
  KeywordIndex& operator=(const KeywordIndex&) = delete;

  // Whether the file has the index.
  bool available() const { return available_; }

  // Runs on a thread of the index's own: every kPause it asks `due` whether to bring the index
  // up to date now (due settles first what the batches must see) and does, until stop().
  void start(std::function<bool()> due);
  void stop();
  // Brings the index up to date now, in small batches, taking the lock for each; the number of
  // changes made.
  std::int64_t update(const std::function<bool()>& stop = {});

  // Notes that the pruning deleted the rows lo..hi, in the caller's transaction (lock held).
  common::Status note_pruned(std::int64_t lo, std::int64_t hi);
  // The highest row id the index holds (lock held).
  std::int64_t indexed_upto();
  // How many rows the index offers for the query, counting no further than most + 1; most + 1
  // also when the index cannot answer (lock held).
  std::int64_t offered(const std::string& query, std::int64_t most);
  // About how many rows the index lacks (from the ids: cheap, an upper bound).
  std::int64_t backlog();
  // History rows the index does not hold yet.
  std::int64_t unindexed_rows();

  static constexpr std::chrono::milliseconds kPause{250};

 private:
  // Adds up to `rows` new rows to the index, or drops as many pruned ones, in one transaction
  // (lock held).
  std::int64_t batch(std::int64_t rows);

  storage::Database& db_;
  std::mutex& lock_;
  bool available_ = false;

  std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessaly::mcp::memory
