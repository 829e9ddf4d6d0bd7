// Latency of the stores: log_audit and record_operation from 1 and 8 threads, and history
// search, device summary and pruning over a history of 100,000 rows. Runs in a temporary folder.
//
//   mcp_bench_stores_bench [rows-per-thread]   (default 500)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "memory/memory_store.h"
#include "stores/stores_fixture.h"
#include "trust/trust_engine.h"
#include "tessaly/bench_support.h"

using namespace tessaly::mcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

struct Stats {
  std::vector<double> micros;
  void report(const char* what) {
    auto at = [&](double q) { return tessaly::bench::percentile(micros, q); };
    std::printf("%-44s n=%-6zu p50=%9.1f us  p90=%9.1f us  p99=%9.1f us  max=%9.1f us\n", what, micros.size(),
                at(0.5), at(0.9), at(0.99), at(1));
    tessaly::bench::figure("mcp_bench_stores_bench", std::string(what) + " p50", at(0.5), "us");
    tessaly::bench::figure("mcp_bench_stores_bench", std::string(what) + " p99", at(0.99), "us");
  }
};

double time_us(const std::function<void()>& fn) { return tessaly::bench::time_us(fn); }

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

}  // namespace

int main(int argc, char** argv) {
  const int per_thread = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  test::TempDir dir;
  auto trust_engine = trust::TrustEngine::open(dir.path()).value();
  auto memory_store = memory::MemoryStore::open(dir.path()).value();
  const json args = {{"command", "dir C:\\Users"}, {"timeout_secs", 30}};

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
    raw.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows - 1) +
        ") INSERT INTO operation_history (session_id, device_id, timestamp, tool_name, arguments, result_summary,"
        " success, duration_ms, error_message) SELECT 'session-big-' || (i % 20), 'big-' || (i % 20),"
        " CASE WHEN i % 2 = 0 THEN '2020-01-01T00:00:00.' || printf('%06d', i) || '+00:00'"
        " ELSE strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now') END,"
        " 'tool-' || (i % 15), '{\"path\":\"/tmp/file-' || i || '\"}', 'result ' || i || CASE WHEN i % 97 = 0"
        " THEN ' error' ELSE '' END, i % 5 != 0, i % 100, '' FROM n");
    raw.exec("COMMIT");
  }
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
  return 0;
}
