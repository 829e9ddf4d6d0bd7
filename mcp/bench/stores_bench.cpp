// Latency of the stores: log_audit and record_operation from 1 and 8 threads, the audit row and
// history row that every tool call adds, history search, device summary and pruning over a
// history of 100,000 rows in 20 devices, and the reads of one device holding 100,000 and
// 1,000,000 rows, and a prune of 1,000,000 rows while two other writers go on. The keyword index
// runs on its thread as in the server; the time it takes to take in each fill (and to drop the
// pruned rows) is reported, and the searches are timed once it has. Runs in a temporary folder.
//
// The floor is a bare SQLite commit of one small row, on a file of its own in the same folder
// with the stores' settings, sampled in turns with what it is compared to, and by a thread of its
// own while the 8 threads and the large prune run (so that a stall of the disk lands on both).
// The disk of a shared machine stalls any commit now and then: a write's longest wait is held to
// the longest bare commit measured in the same run. Goals: a tool call's audit and history rows
// at most 4x two bare commits at p50; with 8 threads p99 at most 5 ms; a prune of the largest
// device's old rows at least 100,000 rows a second; no tool call of the 8 threads, no write
// during the prune and no sampled history row's commit during it waiting over 2x the longest
// bare commit.
//
//   mcp_bench_stores_bench [rows-per-thread] [largest-device-rows]   (defaults 500, 1000000)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "memory/memory_store.h"
#include "storage/sqlite_db.h"
#include "stores/stores_fixture.h"
#include "trust/trust_engine.h"
#include "tessaly/bench_support.h"

using namespace tessaly::mcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

constexpr const char* kProgram = "mcp_bench_stores_bench";

struct Stats {
  std::vector<double> micros;
  double at(double q) const { return tessaly::bench::percentile(micros, q); }
  void report(const char* what) {
    std::printf("%-44s n=%-6zu p50=%9.1f us  p90=%9.1f us  p99=%9.1f us  max=%9.1f us\n", what, micros.size(), at(0.5),
                at(0.9), at(0.99), at(1));
    tessaly::bench::figure(kProgram, std::string(what) + " p50", at(0.5), "us");
    tessaly::bench::figure(kProgram, std::string(what) + " p99", at(0.99), "us");
  }
};

// The floor: one small row committed on its own (autocommit) into a file of its own with the
// stores' settings (WAL, synchronous=NORMAL, the same journal keeper).
class BareCommit {
 public:
  explicit BareCommit(const std::filesystem::path& path) : db_(storage::Database::open(path).value()) {
    (void)db_->exec_when_free("PRAGMA journal_mode=WAL");
    (void)db_->exec("CREATE TABLE IF NOT EXISTS floor (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  }
  void commit_one() {
    auto stmt = db_->cached("INSERT INTO floor (v) VALUES (?1)");
    if (!stmt || !stmt->bind(1, std::string_view("small row")) || !stmt->run()) std::abort();
  }

 private:
  std::unique_ptr<storage::Database> db_;
};

double time_us(const std::function<void()>& fn) { return tessaly::bench::time_us(fn); }

// Bare commits one after another (500 us apart) on a thread of its own while something else is
// measured: the longest is what the disk made any commit wait at the same time.
class BareCommitsMeanwhile {
 public:
  explicit BareCommitsMeanwhile(BareCommit& bare) {
    thread_ = std::thread([this, &bare] {
      while (!stop_) {
        stats_.micros.push_back(time_us([&] { bare.commit_one(); }));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  Stats finish() {
    stop_ = true;
    thread_.join();
    return std::move(stats_);
  }

 private:
  std::atomic<bool> stop_{false};
  Stats stats_;
  std::thread thread_;
};

// Runs op(thread, i) `per_thread` times on each of `threads` threads and collects every latency.
Stats run_threads(int threads, int per_thread, const std::function<void(int, int)>& op) {
  std::vector<std::vector<double>> samples(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) samples[static_cast<std::size_t>(t)].push_back(time_us([&] { op(t, i); }));
    });
  }
  for (auto& w : workers) w.join();
  Stats stats;
  for (auto& s : samples) stats.micros.insert(stats.micros.end(), s.begin(), s.end());
  return stats;
}

// Rows of one device written behind the store's back in one transaction: `rows` history rows and
// as many audit rows, timestamps spread over `days` days ending now (every tenth row a failure).
void fill_device(const std::filesystem::path& memory_db, const std::filesystem::path& audit_db,
                 const std::string& device, int rows, int first, const char* age) {
  const std::string n = "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
                        " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(first + rows - 1) + ") ";
  const std::string stamp = std::string("strftime('%Y-%m-%dT%H:%M:%S', 'now', '") + age +
                            "') || '.' || printf('%06d', i % 1000000) || '+00:00'";
  {
    test::RawDb raw(memory_db);
    raw.exec("BEGIN");
    raw.exec(n +
             "INSERT INTO operation_history (session_id, device_id, timestamp, tool_name, arguments, result_summary,"
             " success, duration_ms, error_message) SELECT 'session-" +
             device + "', '" + device + "', " + stamp +
             ", 'tool-' || (i % 15), '{\"command\":\"dir C:\\\\Users\\\\file-' || i || '\",\"timeout_secs\":30}',"
             " 'exit code 0, ' || i || ' lines', i % 10 != 0, i % 100, CASE WHEN i % 10 = 0 THEN 'command timed out'"
             " ELSE '' END FROM n");
    raw.exec("COMMIT");
    raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  test::RawDb raw(audit_db);
  raw.exec("BEGIN");
  raw.exec(n +
           "INSERT INTO audit_log (timestamp, device_id, tool_name, arguments_summary, risk_level, action, outcome,"
           " user_decision) SELECT " +
           stamp + ", '" + device +
           "', 'run_command', '{\"i\":' || i || '}', 'high',"
           " 'executed', 'success', '' FROM n");
  raw.exec("COMMIT");
  raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // The fill's pages are written back before anything is timed, so that the kernel's
  // write-back of them does not stall the writes being measured.
  ::sync();
}

}  // namespace

int main(int argc, char** argv) {
  const int per_thread = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const int largest = argc > 2 ? std::max(100000, std::atoi(argv[2])) : 1000000;
  test::TempDir dir;
  auto trust_engine = trust::TrustEngine::open(dir.path()).value();
  auto memory_store = memory::MemoryStore::open(dir.path()).value();
  memory_store->start_search_indexing();  // as the server does
  // The keyword index takes in rows written behind the store's back on its own thread; the
  // searches are timed once it has (before that they scan the rows it lacks).
  auto wait_for_index = [&](const char* what) {
    const auto rows = memory_store->unindexed_rows();
    Stats catch_up;
    catch_up.micros.push_back(time_us([&] {
      while (memory_store->unindexed_rows() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }));
    catch_up.report((std::string("keyword index takes in ") + std::to_string(rows / 1000) + "k rows " + what).c_str());
  };
  const json args = {{"command", "dir C:\\Users"}, {"timeout_secs", 30}};

  std::printf("load %.1f\n", tessaly::bench::load_average());
  BareCommit bare(dir.path() / "floor.db");
  double longest_bare = 0;  // of every bare commit timed in the run
  const auto note_bare = [&](const Stats& floor) { longest_bare = std::max(longest_bare, floor.at(1)); };
  for (int i = 0; i < 200; ++i) bare.commit_one();  // warm up
  for (int threads : {1, 8}) {
    const std::string label = "log_audit, " + std::to_string(threads) + " thread(s)";
    run_threads(threads, per_thread, [&](int t, int) {
      trust_engine->log_audit("dev-" + std::to_string(t), "run_command", args, records::RiskLevel::High, "executed",
                              "success", "");
    }).report(label.c_str());
  }
  for (int threads : {1, 8}) {
    const std::string label = "record_operation, " + std::to_string(threads) + " thread(s)";
    run_threads(threads, per_thread, [&](int t, int i) {
      const bool ok = i % 4 != 0;
      memory_store->record_operation("session-dev-" + std::to_string(t), "dev-" + std::to_string(t), "run_command",
                                     args, "exit code 0", ok, 12, ok ? "" : "command timed out");
    }).report(label.c_str());
  }

  // 100,000 history rows over 20 devices, half of them older than 90 days, written in one
  // transaction behind the store's back.
  constexpr int kRows = 100000;
  {
    test::RawDb raw(memory_store->database_path());
    raw.exec("BEGIN");
    raw.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows - 1) +
             ") INSERT INTO operation_history (session_id, device_id, timestamp, tool_name, arguments, result_summary,"
             " success, duration_ms, error_message) SELECT 'session-big-' || (i % 20), 'big-' || (i % 20),"
             " CASE WHEN i % 2 = 0 THEN '2020-01-01T00:00:00.' || printf('%06d', i) || '+00:00'"
             " ELSE strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now') END,"
             " 'tool-' || (i % 15), '{\"path\":\"/tmp/file-' || i || '\"}', 'result ' || i || CASE WHEN i % 97 = 0"
             " THEN ' error' ELSE '' END, i % 5 != 0, i % 100, '' FROM n");
    raw.exec("COMMIT");
  }
  wait_for_index("(20 devices)");
  Stats search, keyword, summary;
  for (int i = 0; i < 50; ++i) {
    const std::string device = "big-" + std::to_string(i % 20);
    search.micros.push_back(
        time_us([&] { (void)memory_store->search_history(device, std::string("tool-3"), std::nullopt, false, 50); }));
    keyword.micros.push_back(
        time_us([&] { (void)memory_store->search_history(device, std::nullopt, std::string("error"), true, 50); }));
    summary.micros.push_back(time_us([&] { (void)memory_store->device_summary(device); }));
  }
  search.report("search_history by tool (100k rows)");
  keyword.report("search_history by keyword (100k rows)");
  summary.report("device_summary (100k rows)");
  Stats prune;
  prune.micros.push_back(time_us([&] { memory_store->prune_history(90); }));
  prune.report("prune_history 90 days (deletes 50k of 100k)");
  Stats prune_again;
  prune_again.micros.push_back(time_us([&] { memory_store->prune_history(90); }));
  prune_again.report("prune_history again (nothing to delete)");

  // What every tool call adds: one audit row and one history row; one thread in turns with the
  // floor, then 8 threads. The slowest audit part and history part tell which a tail is in.
  std::atomic<double> slowest_audit{0}, slowest_history{0};
  const auto keep_max = [](std::atomic<double>& slot, double us) {
    double seen = slot.load();
    while (us > seen && !slot.compare_exchange_weak(seen, us)) {
    }
  };
  auto tool_call = [&](int t, int i) {
    const std::string device = "call-" + std::to_string(t);
    const bool ok = i % 10 != 0;
    keep_max(slowest_audit, time_us([&] {
               trust_engine->log_audit(device, "run_command", args, records::RiskLevel::High, "executed",
                                       ok ? "success" : "Error: command timed out", "");
             }));
    keep_max(slowest_history, time_us([&] {
               memory_store->record_operation("session-" + device, device, "run_command", args, "exit code 0", ok, 12,
                                              ok ? "" : "command timed out");
             }));
  };
  {
    Stats call, floor;
    tessaly::bench::interleave(2, per_thread * 4, [&](int path, int i) {
      if (path == 0)
        call.micros.push_back(time_us([&] { tool_call(0, i); }));
      else
        floor.micros.push_back(time_us([&] { bare.commit_one(); }));
    });
    call.report("tool call: audit + history rows, 1 thread");
    floor.report("floor: bare commit of one small row");
    note_bare(floor);
    tessaly::bench::at_most(kProgram, "tool call p50 / two bare commits p50", call.at(0.5) / (2 * floor.at(0.5)), "x",
                            4);
  }
  double longest_eight = 0;
  {
    slowest_audit = 0;
    slowest_history = 0;
    BareCommitsMeanwhile meanwhile(bare);
    Stats eight = run_threads(8, per_thread * 4, tool_call);
    Stats bare_meanwhile = meanwhile.finish();
    eight.report("tool call: audit + history rows, 8 threads");
    bare_meanwhile.report("floor: bare commits meanwhile");
    tessaly::bench::at_most(kProgram, "tool call, 8 threads: p99", eight.at(0.99) / 1000, "ms", 5);
    tessaly::bench::figure(kProgram, "tool call, 8 threads: max", eight.at(1) / 1000, "ms");
    tessaly::bench::figure(kProgram, "floor: bare commits meanwhile: max", bare_meanwhile.at(1) / 1000, "ms");
    note_bare(bare_meanwhile);
    longest_eight = eight.at(1);
    tessaly::bench::figure(kProgram, "  slowest audit part", slowest_audit / 1000, "ms");
    tessaly::bench::figure(kProgram, "  slowest history part", slowest_history / 1000, "ms");
    // The same 8 threads committing bare rows one at a time on the floor's file: the tails that
    // the machine's disk gives any commit here.
    std::mutex one_connection;
    Stats bare8 = run_threads(8, per_thread * 4, [&](int, int) {
      std::lock_guard lock(one_connection);
      bare.commit_one();
    });
    bare8.report("floor: bare commits, 8 threads");
    note_bare(bare8);
    tessaly::bench::figure(kProgram, "floor: bare commits, 8 threads: max", bare8.at(1) / 1000, "ms");
  }

  // One device holding 100,000 and then 1,000,000 rows of history and of audit.
  int filled = 0;
  for (int rows : {100000, largest}) {
    fill_device(memory_store->database_path(), trust_engine->database_path(), "one", rows - filled, filled, "-1 days");
    filled = rows;
    wait_for_index("(one device)");
    const std::string at = " (" + std::to_string(rows / 1000) + "k rows)";
    Stats summary1, keyword_none, keyword_hit, by_tool, audit;
    for (int i = 0; i < 20; ++i) {
      summary1.micros.push_back(time_us([&] { (void)memory_store->device_summary("one"); }));
      keyword_none.micros.push_back(time_us(
          [&] { (void)memory_store->search_history("one", std::nullopt, std::string("no such text"), false, 50); }));
      keyword_hit.micros.push_back(
          time_us([&] { (void)memory_store->search_history("one", std::nullopt, std::string("Users"), false, 50); }));
      by_tool.micros.push_back(
          time_us([&] { (void)memory_store->search_history("one", std::string("tool-3"), std::nullopt, false, 50); }));
      audit.micros.push_back(time_us([&] { (void)trust_engine->query_audit_log(std::string("one"), 50); }));
    }
    summary1.report(("device_summary, one device" + at).c_str());
    keyword_none.report(("search_history keyword, no match" + at).c_str());
    keyword_hit.report(("search_history keyword, matches" + at).c_str());
    by_tool.report(("search_history by tool" + at).c_str());
    audit.report(("query_audit_log, one device" + at).c_str());
  }

  // A prune of `largest` old rows while this store's tool calls and a second store on the same
  // file (as a second server would) go on writing.
  fill_device(memory_store->database_path(), trust_engine->database_path(), "old", largest, 0, "-200 days");
  wait_for_index("(old rows, before the prune)");
  auto second = memory::MemoryStore::open(dir.path()).value();
  std::atomic<bool> pruning{true};
  Stats same_store, other_store;
  const auto prune_start = Clock::now();
  Stats same_commit, other_commit;
  auto writer = [&](const std::shared_ptr<memory::MemoryStore>& store, Stats& stats, Stats& commits,
                    const std::string& device) {
    for (int i = 0; pruning; ++i) {
      const auto at = std::chrono::duration<double, std::milli>(Clock::now() - prune_start).count();
      stats.micros.push_back(time_us([&] {
        store->record_operation("session-" + device, device, "run_command", args, "exit code 0", i % 10 != 0, 12,
                                i % 10 != 0 ? "" : "command timed out");
      }));
      if (stats.micros.back() > 50000)
        std::printf("  write waited over 50 ms, %.0f ms into the prune: %.0f us\n", at, stats.micros.back());
      // The calls do not wait for their history rows' commit: how long a row takes to reach
      // the file is timed for one call in 20.
      if (i % 20 == 0) commits.micros.push_back(time_us([&] { store->flush(); }));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  };
  std::thread w1(writer, memory_store, std::ref(same_store), std::ref(same_commit), "writer-1");
  std::thread w2(writer, second, std::ref(other_store), std::ref(other_commit), "writer-2");
  BareCommitsMeanwhile meanwhile(bare);
  Stats prune_big;
  prune_big.micros.push_back(time_us([&] { memory_store->prune_history(90); }));
  pruning = false;
  w1.join();
  w2.join();
  Stats bare_meanwhile = meanwhile.finish();
  prune_big.report(("prune_history of " + std::to_string(largest / 1000) + "k old rows").c_str());
  same_store.report("  meanwhile record_operation, same store");
  other_store.report("  meanwhile record_operation, second store");
  same_commit.report("  meanwhile a history row reaches the file, same store");
  other_commit.report("  meanwhile a history row reaches the file, second store");
  tessaly::bench::at_least(kProgram, "prune: rows a second", largest / (prune_big.at(1) / 1e6), "rows/s", 100000);
  bare_meanwhile.report("  meanwhile a bare commit");
  note_bare(bare_meanwhile);
  const auto over_50ms = [](const Stats& s) {
    return static_cast<double>(std::count_if(s.micros.begin(), s.micros.end(), [](double us) { return us > 50000; }));
  };
  tessaly::bench::figure(kProgram, "prune: concurrent writes over 50 ms",
                         over_50ms(same_store) + over_50ms(other_store), "writes");
  tessaly::bench::figure(kProgram, "prune: slowest concurrent write",
                         std::max(same_store.at(1), other_store.at(1)) / 1000, "ms");
  tessaly::bench::figure(kProgram, "prune: sampled history rows committed over 50 ms after their call",
                         over_50ms(same_commit) + over_50ms(other_commit), "rows");
  // Every wait against the longest bare commit of the run.
  tessaly::bench::figure(kProgram, "floor: longest bare commit of the run", longest_bare / 1000, "ms");
  tessaly::bench::at_most(kProgram, "tool call, 8 threads: max / longest bare commit", longest_eight / longest_bare,
                          "x", 2);
  tessaly::bench::at_most(kProgram, "prune: slowest concurrent write / longest bare commit",
                          std::max(same_store.at(1), other_store.at(1)) / longest_bare, "x", 2);
  tessaly::bench::at_most(kProgram, "prune: slowest sampled history row's commit / longest bare commit",
                          std::max(same_commit.at(1), other_commit.at(1)) / longest_bare, "x", 2);
  tessaly::bench::figure(kProgram, "prune: slowest history row to reach the file, same store", same_commit.at(1) / 1000,
                         "ms");
  tessaly::bench::figure(kProgram, "prune: slowest history row to reach the file, second store",
                         other_commit.at(1) / 1000, "ms");
  // The pruned rows leave the keyword index on its own thread afterwards.
  Stats cleanup;
  cleanup.micros.push_back(time_us([&] {
    while (memory_store->update_search_index() > 0) {
    }
  }));
  cleanup.report("keyword index drops the pruned rows");
  std::error_code ec;
  std::printf("journal after the prune: %ju bytes\n", static_cast<std::uintmax_t>(std::filesystem::file_size(
                                                          memory_store->database_path().string() + "-wal", ec)));
  return 0;
}
