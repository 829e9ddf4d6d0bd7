// Several processes of one user writing the same stores, as two MCP servers do: no row lost,
// no key doubled, nothing half-written when a writer is killed, and a prune that no writer
// notices. Each writer is a forked child that opens the stores itself.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "memory/memory_store.h"
#include "stores/stores_fixture.h"
#include "trust/trust_engine.h"

namespace tessaly::mcp {
namespace {

using nlohmann::json;
using test::RawDb;

// A forked child running body(report_fd); it ends with status 0 unless body throws. The
// child writes to report_fd whatever it wants the parent to know.
struct Child {
  pid_t pid = -1;
  int reports = -1;  // the parent's end of the child's report pipe
  int control = -1;  // the parent's end of a pipe the child may poll (closed: stop)

  static Child start(const std::function<void(int report_fd, int control_fd)>& body) {
    int report[2], ctl[2];
    if (::pipe(report) != 0 || ::pipe(ctl) != 0) throw std::runtime_error("pipe");
    Child child;
    child.pid = ::fork();
    if (child.pid < 0) throw std::runtime_error("fork");
    if (child.pid == 0) {
      ::close(report[0]);
      ::close(ctl[1]);
      int status = 0;
      try {
        body(report[1], ctl[0]);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    ::close(report[1]);
    ::close(ctl[0]);
    child.reports = report[0];
    child.control = ctl[1];
    return child;
  }

  // The exit status, or -1 when the child did not exit normally.
  int wait() {
    if (control >= 0) ::close(std::exchange(control, -1));
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (reports >= 0) ::close(std::exchange(reports, -1));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

void write_int(int fd, std::int32_t value) {
  if (::write(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) throw std::runtime_error("write");
}

// The next number the child reported, or nothing at the end of its reports.
std::optional<std::int32_t> read_int(int fd) {
  std::int32_t value = 0;
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&value) + got, sizeof value - got);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return value;
}

bool told_to_stop(int control_fd) {
  pollfd p{control_fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;  // readable means closed: nothing is ever written to it
}

std::int64_t number(RawDb& raw, const std::string& sql) { return std::stoll(raw.scalar(sql)); }

class StoresAcrossProcesses : public ::testing::TestWithParam<int> {
 protected:
  std::filesystem::path memory_db() const { return dir.path() / "memory" / "device_memory.db"; }
  std::filesystem::path audit_db() const { return dir.path() / "trust" / "audit.db"; }
  test::TempDir dir;
};

TEST_P(StoresAcrossProcesses, writers_lose_no_row_and_double_no_key) {
  const int processes = GetParam();
  constexpr int kCalls = 300;
  // Every child opens the fresh stores at the same moment (creating the files and schema
  // together), then connects the same three devices and fails on the same 150 keys.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<Child> children;
  for (int p = 0; p < processes; ++p) {
    children.push_back(Child::start([&, p](int, int) {
      ::close(go[1]);
      char byte;
      if (::read(go[0], &byte, 1) != 0) throw std::runtime_error("barrier");
      auto memory = memory::MemoryStore::open(dir.path());
      auto trust = trust::TrustEngine::open(dir.path());
      if (!memory || !trust) {
        std::fprintf(stderr, "open failed: %s\n", !memory ? memory.error().c_str() : trust.error().c_str());
        throw std::runtime_error("open");
      }
      for (int i = 0; i < kCalls; ++i) {
        const std::string device = "dev-" + std::to_string(i % 3);
        memory.value()->record_connection(device, json{{"hostname", "h" + std::to_string(p)}});
        memory.value()->record_operation("session-" + device, device, "run_command",
                                         json{{"key-" + std::to_string(i % 50), i}}, "out", false, 1, "timed out");
        trust.value()->log_audit(device, "run_command", json{{"i", i}}, records::RiskLevel::High, "executed", "success",
                                 "");
      }
    }));
  }
  ::close(go[0]);
  ::close(go[1]);  // all children start
  for (auto& child : children) EXPECT_EQ(child.wait(), 0);

  const std::int64_t all = static_cast<std::int64_t>(processes) * kCalls;
  RawDb memory(memory_db());
  EXPECT_EQ(number(memory, "SELECT COUNT(*) FROM device_profiles"), 3);
  EXPECT_EQ(number(memory, "SELECT SUM(connection_count) FROM device_profiles"), all);
  EXPECT_EQ(number(memory, "SELECT COUNT(*) FROM operation_history WHERE success = 0"), all);
  EXPECT_EQ(number(memory, "SELECT COUNT(*) FROM failure_memory"), 150);  // lcm(3, 50) keys
  EXPECT_EQ(number(memory, "SELECT SUM(occurrence_count) FROM failure_memory"), all);
  EXPECT_EQ(number(memory, "SELECT SUM(total) FROM history_counts"), all);
  RawDb audit(audit_db());
  EXPECT_EQ(number(audit, "SELECT COUNT(*) FROM audit_log"), all);
  auto store = memory::MemoryStore::open(dir.path()).value();
  EXPECT_EQ(store->device_summary("dev-0").total_operations, all / 3);
}

INSTANTIATE_TEST_SUITE_P(TwoAndFour, StoresAcrossProcesses, ::testing::Values(2, 4));

TEST_F(StoresAcrossProcesses, a_writer_killed_mid_write_leaves_every_reported_row_and_consistent_counts) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::string device = "round-" + std::to_string(round);
    Child child = Child::start([&](int report, int) {
      auto memory = memory::MemoryStore::open(dir.path()).value();
      auto trust = trust::TrustEngine::open(dir.path()).value();
      memory->start_search_indexing();  // the kill may also cut a batch of the keyword index
      for (std::int32_t i = 0;; ++i) {
        const bool ok = i % 3 == 0;
        memory->record_operation("s", device, "run_command", json{{"k", i % 7}}, "row-" + std::to_string(i), ok, 1,
                                 ok ? "" : "access denied");
        trust->log_audit(device, "run_command", json{{"i", i}}, records::RiskLevel::High, "executed",
                         "row-" + std::to_string(i), "");
        // The audit row of i is written; its history row is queued, and written once flushed.
        if (i % 10 == 9) {
          memory->flush();
          write_int(report, -(i + 1));  // every history row up to i is written
        }
        write_int(report, i);
      }
    });
    std::int32_t last = -1, flushed = -1;
    const int kill_after = 50 + 37 * round;
    const auto take = [&](std::int32_t reported) {
      if (reported < 0)
        flushed = -reported - 1;
      else
        last = reported;
    };
    while (last < kill_after) {
      auto reported = read_int(child.reports);
      ASSERT_TRUE(reported);
      take(*reported);
    }
    ::kill(child.pid, SIGKILL);
    while (auto more = read_int(child.reports)) take(*more);  // reports in the pipe at the kill
    child.wait();

    RawDb memory(memory_db());
    const std::string rows = "FROM operation_history WHERE device_id = '" + device + "'";
    // Every flushed row is there, and no row of a call that had not begun; the queued rows of
    // the calls since the last flush may be lost, but only from the newest back (one commit per
    // batch, in order).
    const auto count = number(memory, "SELECT COUNT(*) " + rows);
    EXPECT_GE(count, flushed + 1);
    EXPECT_LE(count, last + 2);
    EXPECT_EQ(number(memory, "SELECT COUNT(DISTINCT result_summary) " + rows +
                                 " AND CAST(substr(result_summary, 5)"
                                 " AS INTEGER) < " +
                                 std::to_string(count)),
              count);
    // Each failed history row has its count in the failure memory, and nothing more.
    EXPECT_EQ(number(memory, "SELECT COUNT(*) " + rows + " AND success = 0"),
              number(memory,
                     "SELECT IFNULL(SUM(occurrence_count), 0) FROM failure_memory WHERE device_id = '" + device + "'"));
    EXPECT_EQ(number(memory, "SELECT IFNULL(SUM(total), 0) FROM history_counts WHERE device_id = '" + device + "'"),
              count);
    RawDb audit(audit_db());
    EXPECT_GE(number(audit, "SELECT COUNT(*) FROM audit_log WHERE device_id = '" + device + "'"), last + 1);
    // The keyword index holds every row up to its mark and nothing after it.
    const std::string mark = "(SELECT indexed_upto FROM history_search_state)";
    EXPECT_EQ(number(memory, "SELECT COUNT(*) FROM operation_history WHERE id <= " + mark +
                                 " AND id NOT IN (SELECT rowid FROM history_search)"),
              0);
    EXPECT_EQ(number(memory, "SELECT COUNT(*) FROM history_search WHERE rowid > " + mark), 0);
  }
  auto store = memory::MemoryStore::open(dir.path()).value();
  (void)store->update_search_index();
  EXPECT_EQ(store->unindexed_rows(), 0);
  RawDb memory(memory_db());
  EXPECT_EQ(
      static_cast<std::int64_t>(store->search_history("round-3", std::nullopt, std::string("ROW-4"), false, -1).size()),
      number(memory,
             "SELECT COUNT(*) FROM operation_history WHERE device_id = 'round-3'"
             " AND result_summary LIKE '%row-4%'"));
}

// Servers starting at once over one damaged file: exactly one moves it aside, none moves
// another's new file, and every one writes into the same fresh store.
TEST_F(StoresAcrossProcesses, servers_starting_at_once_over_a_damaged_file_share_one_fresh_store) {
  std::filesystem::create_directories(memory_db().parent_path());
  test::write_all(memory_db(), std::string(8192, '\x11'));
  constexpr int kServers = 4;
  std::vector<Child> children;
  for (int i = 0; i < kServers; ++i) {
    children.push_back(Child::start([this, i](int report_fd, int control_fd) {
      pollfd go{control_fd, POLLIN, 0};
      ::poll(&go, 1, 10000);  // released together: the parent closes the pipe
      auto store = memory::MemoryStore::open(dir.path());
      if (!store) throw std::runtime_error(store.error());
      store.value()->record_operation("s", "d", "t" + std::to_string(i), json::object(), "", true, 0, "");
      write_int(report_fd, 1);
    }));
  }
  for (auto& child : children) ::close(std::exchange(child.control, -1));
  for (auto& child : children) {
    EXPECT_EQ(read_int(child.reports), 1);
    EXPECT_EQ(child.wait(), 0);
  }
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(memory_db().parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("device_memory.db.corrupt-") && !name.ends_with("-wal") && !name.ends_with("-shm")) ++aside;
  }
  EXPECT_EQ(aside, 1);
  RawDb raw(memory_db());
  EXPECT_EQ(number(raw, "SELECT COUNT(*) FROM operation_history"), kServers);
}

TEST_F(StoresAcrossProcesses, a_prune_of_a_large_table_fails_no_write_of_another_process) {
  auto store = memory::MemoryStore::open(dir.path()).value();
  {
    RawDb raw(memory_db());
    raw.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39999) INSERT INTO"
        " operation_history (session_id, device_id, timestamp, tool_name, arguments, result_summary, success)"
        " SELECT 's', 'old-' || (i % 4), '2020-01-01T00:00:00.' || printf('%06d', i) || '+00:00', 't' || (i % 9),"
        " '{\"path\":\"/tmp/f\"}', 'result ' || i, i % 2 FROM n");
  }
  // The writer reports its first row, writes until the prune is over, then a few rows more.
  Child writer = Child::start([&](int report, int control) {
    auto memory = memory::MemoryStore::open(dir.path()).value();
    std::int32_t written = 0;
    const auto write_one = [&] {
      memory->record_operation("s", "live", "run_command", json{{"k", written % 5}}, "ok", written % 2 == 0, 1,
                               "timed out");
      ++written;
    };
    write_one();
    write_int(report, written);
    while (!told_to_stop(control)) write_one();
    for (int i = 0; i < 20; ++i) write_one();
    write_int(report, written);
  });
  EXPECT_EQ(read_int(writer.reports), std::optional<std::int32_t>(1));  // writing before the prune starts
  store->prune_history(90);
  ::close(std::exchange(writer.control, -1));
  const auto written = read_int(writer.reports);
  EXPECT_EQ(writer.wait(), 0);
  ASSERT_TRUE(written);
  EXPECT_GT(*written, 0);

  RawDb raw(memory_db());
  EXPECT_EQ(number(raw, "SELECT COUNT(*) FROM operation_history WHERE device_id LIKE 'old-%'"), 0);
  EXPECT_EQ(number(raw, "SELECT COUNT(*) FROM operation_history WHERE device_id = 'live'"), *written);
  EXPECT_EQ(number(raw, "SELECT SUM(occurrence_count) FROM failure_memory WHERE device_id = 'live'"), *written / 2);
  // The counts follow the prune: nothing is left of the old devices, the live one is whole.
  EXPECT_EQ(number(raw, "SELECT COUNT(*) FROM history_counts WHERE device_id LIKE 'old-%'"), 0);
  EXPECT_EQ(store->device_summary("live").total_operations, *written);
  EXPECT_EQ(store->device_summary("old-1").total_operations, 0);
  // The journal did not grow with the prune and the writer: it restarts once it passes 16 MB
  // (without that it grows by hundreds of megabytes here, as the writer never pauses). On a
  // loaded machine the restart can come a few megabytes late (35 MB was seen with every core
  // busy), so the bound leaves room for that and still fails on a journal left to grow.
  std::error_code ec;
  const auto journal = std::filesystem::file_size(memory_db().string() + "-wal", ec);
  EXPECT_LT(ec ? 0 : journal, 64u * 1024 * 1024);
}

}  // namespace
}  // namespace tessaly::mcp
