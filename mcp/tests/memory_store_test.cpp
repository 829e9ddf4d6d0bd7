// The device memory: profiles, operation history, failure memory, summaries and pruning.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "memory/memory_store.h"
#include "stores/stores_fixture.h"
#include "support/concurrent_writes.h"

namespace tessaly::mcp::memory {
namespace {

using nlohmann::json;
using test::RawDb;

// Every test gets its own temporary folder, a hand-driven clock and an open store. Members are
// built in declaration order and destroyed in reverse, so the folder and clock must stand above
// the store that uses them, and the store closes before its folder goes.
class MemoryStoreTest : public ::testing::Test {
 protected:
  // Throws instead of using an ASSERT because it runs in a member initializer, before any test
  // body. Tests also call it again, either to reopen the file after a reset or to put a second
  // store on the same file.
  std::shared_ptr<MemoryStore> open_store() {
    auto store = MemoryStore::open(dir.path(), clock.fn());
    if (!store) throw std::runtime_error(store.error());
    return store.value();
  }
  std::filesystem::path db_path() const { return dir.path() / "memory" / "device_memory.db"; }

  test::TempDir dir;
  test::ManualClock clock;
  std::shared_ptr<MemoryStore> store = open_store();
};

TEST_F(MemoryStoreTest, opening_creates_private_files_and_every_index) {
  EXPECT_EQ(test::mode_of(dir.path() / "memory"), 0700u);
  EXPECT_EQ(test::mode_of(db_path()), 0600u);
  // A separate SQLite connection, so the checks read what is in the file and not what the store
  // holds in memory.
  RawDb raw(db_path());
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  // The inner ORDER BY fixes the order in which the names are joined. Adding or renaming an index
  // with the idx_ prefix means changing the expected list, which is in alphabetical order.
  EXPECT_EQ(raw.scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
                       "name LIKE 'idx_%' ORDER BY name)"),
            "idx_failure_device,idx_failure_key,idx_failure_tool,idx_history_device,"
            "idx_history_session,idx_history_time,idx_history_tool");
}

// A tool call does not wait for its history row's commit: with the file's write lock held by
// another connection the call returns at once, and the store's own reads (and a flush) wait for
// the row, which is there once the lock is free.
TEST_F(MemoryStoreTest, a_call_does_not_wait_for_its_history_commit_and_reads_see_it) {
  RawDb raw(db_path());
  // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. Other
  // connections can still read in WAL mode but cannot commit a row until the COMMIT below.
  raw.exec("BEGIN IMMEDIATE");
  store->record_operation("s", "d", "run_command", json{{"k", 1}}, "queued", false, 3, "timed out");
  // The count is still zero although the call has returned, which shows that the row was only
  // queued.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM operation_history"), "0");
  std::atomic<bool> read{false};
  // The search has to run on another thread: it waits for the queued row, and that row waits for
  // the COMMIT that this thread issues. Called here directly, it would block the very step that
  // lets it go on.
  std::thread reader([&] {
    const auto rows = store->search_history("d", std::nullopt, std::nullopt, false, -1);
    EXPECT_EQ(rows.size(), 1u);
    read = true;
  });
  raw.exec("COMMIT");
  reader.join();
  EXPECT_TRUE(read);
  ASSERT_EQ(store->get_failures("d", std::nullopt).size(), 1u);
  store->record_operation("s", "d", "run_command", json{{"k", 2}}, "second", true, 3, "");
  // The raw connection knows nothing of the store's queue, so the row has to be flushed before SQL
  // can count it. The store's own reads need no such call.
  store->flush();
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM operation_history"), "2");
}

// A batch of history rows that finds the file locked by another process past the busy time-out
// waits and is written, in order, before the next rows once the file is free (it was dropped);
// past the bound the newest go. The store waits for no lock here (no busy time); the test holds
// the lock, and each flush returns once the writer has tried.
TEST_F(MemoryStoreTest, history_rows_kept_while_the_file_is_locked_are_written_in_order_once_it_is_free) {
  struct Case {
    std::size_t while_locked;
    std::size_t kept;
  };
  // The last case records 1030 rows against a bound of 1024, so locked-0 to locked-1023 are
  // expected and the six newest, locked-1024 to locked-1029, are not.
  constexpr std::size_t kBound = 1024;
  const Case cases[] = {{1, 1}, {5, 5}, {kBound + 6, kBound}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.while_locked) + " rows while locked");
    // Each case works in its own folder, so no rows or waiting batches carry over from the case
    // before.
    const auto home = dir.path() / std::to_string(n++);
    auto opened = MemoryStore::open(home, clock.fn());
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto memory = opened.value();
    // With no busy time the writer's attempt fails at once, so each flush under the lock returns
    // quickly instead of waiting out the time-out.
    memory->set_busy_timeout(std::chrono::milliseconds(0));
    RawDb holder(home / "memory" / "device_memory.db");
    holder.exec("BEGIN IMMEDIATE");
    std::vector<std::vector<std::string>> expected;
    for (std::size_t i = 0; i < c.while_locked; ++i) {
      const std::string tool = "locked-" + std::to_string(i);
      memory->record_operation("s", "d", tool, json::object(), "", true, 1, "");
      // Flushes at i = 0, 7, 14 and so on, so the rows kept back come from many failed attempts
      // and their order across those attempts is tested too.
      if (i % 7 == 0) memory->flush();  // several batches, each refused
      // Expects the oldest rows to survive: once the bound is reached, it is the later ones that
      // are missing.
      if (i < c.kept) expected.push_back({tool});
    }
    memory->flush();
    EXPECT_EQ(holder.scalar("SELECT COUNT(*) FROM operation_history"), "0");
    holder.exec("COMMIT");
    // Recorded after the lock is gone. It must come after all rows that were kept back, even when
    // they fill the bound.
    memory->record_operation("s", "d", "free", json::object(), "", true, 1, "");
    memory->flush();
    expected.push_back({"free"});
    // Ids grow with each insert, so ordering by id shows the order in which the rows were written,
    // not just that they are there.
    EXPECT_EQ(holder.rows("SELECT tool_name FROM operation_history ORDER BY id"), expected);
  }
}

TEST_F(MemoryStoreTest, connects_create_then_update_the_profile) {
  // The first connect of an unknown device creates its row with a count of 1 and both timestamps
  // equal.
  store->record_connection("dev-1", json{{"os_name", "Windows"},
                                         {"hostname", "box"},
                                         {"memory_total_mb", 16384},
                                         {"disk_total_gb", 512},
                                         {"resolution", "1920x1080"}});
  auto first = store->get_profile("dev-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->connection_count, 1);
  EXPECT_EQ(first->first_seen, "2025-06-01T08:00:00+00:00");
  EXPECT_EQ(first->last_seen, first->first_seen);
  EXPECT_TRUE(first->known_apps.empty());
  // Read by SQL because get_profile cannot tell an empty list from text it could not parse. The
  // column must hold the JSON text [] from the start.
  EXPECT_EQ(RawDb(db_path()).scalar("SELECT known_apps || '|' || updated_at FROM device_profiles"),
            "[]|2025-06-01T08:00:00+00:00");

  // The step of 60 seconds lets last_seen move to 08:01:00 while first_seen has to stay at
  // 08:00:00.
  clock.advance(std::chrono::seconds(60));
  // Missing, empty, zero, negative, fractional and oversized values keep what is stored.
  store->record_connection("dev-1", json{{"os_name", ""},
                                         {"os_version", "11"},
                                         {"memory_total_mb", -5},
                                         {"disk_total_gb", 2.5},
                                         {"resolution", 1080},
                                         {"cpu_model", "x86"}});
  // 18446744073709551615 is the largest unsigned 64-bit value and does not fit a signed 64-bit
  // integer, so it must be ignored instead of wrapping to -1.
  store->record_connection("dev-1", json{{"memory_total_mb", 0}, {"disk_total_gb", 18446744073709551615u}});
  auto second = store->get_profile("dev-1");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->os_name, "Windows");
  EXPECT_EQ(second->os_version, "11");
  EXPECT_EQ(second->cpu_model, "x86");
  EXPECT_EQ(second->hostname, "box");
  EXPECT_EQ(second->memory_total_mb, 16384);
  EXPECT_EQ(second->disk_total_gb, 512);
  // The second connect sent the resolution as the number 1080, which is not text, so the earlier
  // value stays.
  EXPECT_EQ(second->resolution, "1920x1080");
  // All three connects count, including the one in which no value was usable.
  EXPECT_EQ(second->connection_count, 3);
  EXPECT_EQ(second->first_seen, "2025-06-01T08:00:00+00:00");
  EXPECT_EQ(second->last_seen, "2025-06-01T08:01:00+00:00");

  // Device info that is not a JSON object still counts as a connect: the profile is created with
  // empty texts and zeros.
  store->record_connection("dev-2", json::array({1, 2}));
  auto other = store->get_profile("dev-2");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->os_name, "");
  EXPECT_EQ(other->memory_total_mb, 0);
  EXPECT_EQ(other->connection_count, 1);
  EXPECT_EQ(store->get_profile("dev-3").error(), "no profile found");
}

TEST_F(MemoryStoreTest, profile_fields_can_be_edited_by_allowed_names_only) {
  // Editing a field of an unknown device creates its row, but with a connection count of 0, since
  // no connect has taken place.
  EXPECT_TRUE(store->update_profile_field("new-dev", "notes", "kiosk"));
  auto created = store->get_profile("new-dev");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->connection_count, 0);
  EXPECT_EQ(created->notes, "kiosk");
  EXPECT_EQ(created->first_seen, "2025-06-01T08:00:00+00:00");

  // The names are matched exactly. cpu_model exists but may not be edited, OS_NAME differs in
  // case, and the last entry would change two columns if the name were pasted into the UPDATE
  // unchecked.
  for (const char* field : {"cpu_model", "OS_NAME", "connection_count", "device_id", "notes = 'x', os_name"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(store->update_profile_field("other-dev", field, "x").error(), "not a profile field that can be changed");
  }
  // The name is checked before anything is written: a refused edit must not leave an empty profile
  // behind, as an accepted one would create it.
  EXPECT_EQ(store->get_profile("other-dev").error(), "no profile found");

  ASSERT_TRUE(store->update_profile_field("new-dev", "known_apps", R"(["notepad","calc"])"));
  EXPECT_EQ(store->get_profile("new-dev")->known_apps, (std::vector<std::string>{"notepad", "calc"}));
  // Text that is not a JSON list is accepted and stored as it is. Only the reading turns it into
  // an empty list, which is why the column and get_profile differ in the two checks that follow.
  ASSERT_TRUE(store->update_profile_field("new-dev", "known_apps", "notepad"));
  EXPECT_TRUE(store->get_profile("new-dev")->known_apps.empty());
  EXPECT_EQ(RawDb(db_path()).scalar("SELECT known_apps FROM device_profiles WHERE device_id='new-dev'"), "notepad");
  // Values are bound, never formatted into the statement.
  ASSERT_TRUE(store->update_profile_field("new-dev", "os_name", "x'); DROP TABLE device_profiles; --"));
  EXPECT_EQ(store->get_profile("new-dev")->os_name, "x'); DROP TABLE device_profiles; --");

  // A row that holds no profile is an error, not a missing profile.
  RawDb(db_path()).exec("UPDATE device_profiles SET os_name = NULL WHERE device_id='new-dev'");
  // With os_name set to NULL by raw SQL the row still exists, so the answer must differ from the
  // "no profile found" that an absent row gives.
  EXPECT_EQ(store->get_profile("new-dev").error(), "the stored profile is corrupt");
}

TEST(KnownApps, only_an_array_of_strings_reads_as_a_list) {
  // JSON whitespace around the array is allowed, here a space before it and a carriage return,
  // line feed and tab after it.
  EXPECT_EQ(json_from_text(" [\"a\", \"b\"]\r\n\t").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(json_from_text("[]").value().empty());
  // Besides wrong types, these cover text after the array, a byte order mark before it and a
  // trailing comma. The reader must refuse all of them and not return the part it understood.
  for (const char* bad : {"", "notepad", "{}", "[1]", "[\"a\"] x", "\xEF\xBB\xBF[]", "[\"a\",]", "null"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(json_from_text(bad).ok());
  }
}

TEST_F(MemoryStoreTest, operations_fill_history_and_failure_memory) {
  // The keys are given with timeout_secs first, yet nlohmann::json keeps object keys sorted. Both
  // the pattern and the stored text below therefore start with command.
  const json args = {{"timeout_secs", 5}, {"command", "sleep 10"}};
  store->record_operation("session-d", "d", "run_command", args, "ok", true, 12, "");
  // A successful call adds history only; failure memory starts with the first failed one.
  EXPECT_EQ(RawDb(db_path()).scalar("SELECT COUNT(*) FROM failure_memory"), "0");

  store->record_operation("session-d", "d", "run_command", args, "Error: timed out", false, 5000,
                          "command Timed Out after 5 s");
  clock.advance(std::chrono::seconds(1));
  // The argument values differ from the earlier failure but the keys are the same, so this one
  // falls on the same failure row. Its message alone would be of the category permission.
  store->record_operation("session-d", "d", "run_command", {{"command", "x"}, {"timeout_secs", 1}}, "Error", false, 1,
                          "Access denied");
  auto failures = store->get_failures("d", std::nullopt);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].arguments_pattern, "{command,timeout_secs}");
  // The category stays that of the first failure, while the message and time below are those of
  // the latest. The category is therefore not part of what identifies a row.
  EXPECT_EQ(failures[0].error_category, "timeout");
  EXPECT_EQ(failures[0].occurrence_count, 2);
  EXPECT_EQ(failures[0].error_message, "Access denied");
  EXPECT_EQ(failures[0].last_occurred, "2025-06-01T08:00:01+00:00");
  EXPECT_EQ(failures[0].resolution, "");

  // A limit of -1 returns every row. The newest comes first, so index 0 is the third call and
  // index 2 the first.
  auto history = store->search_history("d", std::nullopt, std::nullopt, false, -1);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].error_message, "Access denied");
  EXPECT_FALSE(history[0].success);
  EXPECT_EQ(history[2].arguments, args);
  EXPECT_EQ(history[2].error_message, "");
  EXPECT_TRUE(history[2].success);
  EXPECT_EQ(history[2].duration_ms, 12);
  // Pins the stored form of the arguments: compact JSON with sorted keys.
  EXPECT_EQ(RawDb(db_path()).scalar("SELECT arguments FROM operation_history WHERE id=1"),
            R"({"command":"sleep 10","timeout_secs":5})");
}

TEST(FailureMemory, categories_and_argument_patterns) {
  // Matching ignores case, and the order of the checks matters: "timeout and access denied" fits
  // two categories and must give timeout. An empty or unmatched message gives unknown.
  const std::vector<std::pair<std::string, std::string>> categories{{"File Not Found", "not_found"},
                                                                    {"no such file", "not_found"},
                                                                    {"Permission denied", "permission"},
                                                                    {"timeout and access denied", "timeout"},
                                                                    {"ACCESS is restricted", "permission"},
                                                                    {"", "unknown"},
                                                                    {"boom", "unknown"}};
  for (const auto& [message, category] : categories) EXPECT_EQ(error_category(message), category) << message;
  // The pattern lists the top-level keys only, sorted and unescaped, so {"b":1,"a":{"z":1}} gives
  // {a,b}. An empty object gives {}, while anything that is not an object, or does not parse,
  // gives an empty text.
  const std::vector<std::pair<std::string, std::string>> patterns{{"null", ""},
                                                                  {"[1,2]", ""},
                                                                  {"\"text\"", ""},
                                                                  {"{}", "{}"},
                                                                  {R"({"b":1,"a":{"z":1}})", "{a,b}"},
                                                                  {R"({"q\"k":1})", "{q\"k}"},
                                                                  {"", ""},
                                                                  {"not json", ""}};
  for (const auto& [text, pattern] : patterns) EXPECT_EQ(arguments_pattern(text), pattern) << text;
}

TEST_F(MemoryStoreTest, history_summary_is_cut_at_1024_bytes_without_a_marker) {
  // Exactly 1024 bytes still fit and must be kept whole.
  store->record_operation("s", "d", "t", json::object(), std::string(1024, 'a'), true, 0, "");
  // 1023 letters plus the two bytes of é make 1025. A cut at byte 1024 would split the é, so the
  // whole character goes and 1023 bytes are left.
  store->record_operation("s", "d", "t", json::object(), std::string(1023, 'a') + "é", true, 0, "");
  store->flush();
  RawDb raw(db_path());
  // SQLite's length() counts characters for text; the cast to BLOB makes it count bytes, which is
  // what the limit is about.
  EXPECT_EQ(raw.scalar("SELECT length(CAST(result_summary AS BLOB)) FROM operation_history WHERE id=1"), "1024");
  EXPECT_EQ(raw.scalar("SELECT length(CAST(result_summary AS BLOB)) FROM operation_history WHERE id=2"), "1023");
}

TEST_F(MemoryStoreTest, failure_lists_filter_by_tool_and_sort_by_frequency) {
  // The apostrophe would end an SQL string early if the device name were pasted into a statement.
  const std::string device = "o'brien";
  // Three different paths share the pattern {path}, so these calls make one failure row with a
  // count of 3 and not three rows.
  for (int i = 0; i < 3; ++i) store->record_operation("s", device, "read_file", {{"path", i}}, "", false, 0, "no such");
  store->record_operation("s", device, "write_file", {{"path", "/x"}}, "", false, 0, "denied");
  // An array has no keys, so its pattern is empty and this failure gets a row of its own beside
  // the {path} one of the same tool. With write_file that makes three rows for this device.
  store->record_operation("s", device, "read_file", json::array(), "", false, 0, "boom");
  store->record_operation("s", "someone-else", "read_file", {{"path", 1}}, "", false, 0, "no such");

  auto all = store->get_failures(device, std::nullopt);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].occurrence_count, 3);
  EXPECT_EQ(all[0].device_id, device);
  auto reads = store->get_failures(device, std::string("read_file"));
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].arguments_pattern, "{path}");
  EXPECT_EQ(reads[1].arguments_pattern, "");
  // An empty tool name is a filter that matches nothing. Only nullopt means every tool.
  EXPECT_TRUE(store->get_failures(device, std::string("")).empty());
}

// A budget stops the reading at the row whose texts take it past its bound, the scan's and the
// keyword index's alike; within it every row is read.
TEST_F(MemoryStoreTest, history_search_stops_at_the_row_that_passes_its_budget) {
  // Each summary has 107 bytes: two make 214 and fit a budget of 250, while a third makes 321 and
  // passes it. Both small cases therefore expect two rows.
  for (int i = 0; i < 6; ++i) {
    store->record_operation("s", "d", "run_command", json::object(), std::string(100, 'a') + " needle", true, 1, "");
  }
  struct Case {
    std::size_t bytes;
    std::optional<std::string> keyword;
    std::size_t rows;
    bool exceeded;
  };
  // Each budget is tried without and with a keyword, since the two searches read their rows in
  // different ways and must stop at the same point.
  for (const auto& c : std::vector<Case>{{250, std::nullopt, 2, true},
                                         {250, std::string("needle"), 2, true},
                                         {100000, std::nullopt, 6, false},
                                         {100000, std::string("needle"), 6, false}}) {
    SCOPED_TRACE(c.bytes);
    // The search writes into the budget, so each case needs a fresh one; otherwise the exceeded
    // flag of one case would show in the next.
    storage::ReadBudget budget{c.bytes};
    EXPECT_EQ(store->search_history("d", std::nullopt, c.keyword, false, -1, &budget).size(), c.rows);
    EXPECT_EQ(budget.exceeded, c.exceeded);
  }
}

TEST_F(MemoryStoreTest, history_search_by_tool_keyword_success_and_limit) {
  // The rows get the ids 1 to 4 in this order, and the checks below name them by id. Row 2 has the
  // word error only in its arguments, row 3 only in its summary, and row 4 belongs to another
  // device.
  store->record_operation("s", "d", "run_command", {{"command", "echo"}}, "exit 0, 50% done", true, 1, "");
  clock.advance(std::chrono::seconds(1));
  store->record_operation("s", "d", "run_command", {{"command", "ERROR-prone"}}, "fine", false, 1, "bad");
  clock.advance(std::chrono::seconds(1));
  store->record_operation("s", "d", "read_file", {{"path", "/tmp/x"}}, "An Error occurred", true, 1, "");
  clock.advance(std::chrono::seconds(1));
  store->record_operation("s", "other", "read_file", {{"path", "/tmp/x"}}, "error", true, 1, "");

  auto ids = [](const std::vector<OperationRecord>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  };
  using V = std::vector<std::int64_t>;
  // Summary and arguments are both searched, without regard to case, and the newest match comes
  // first.
  EXPECT_EQ(ids(store->search_history("d", std::nullopt, std::string("error"), false, 50)), (V{3, 2}));
  // Row 2 was recorded as failed, so asking for successes only leaves row 3.
  EXPECT_EQ(ids(store->search_history("d", std::nullopt, std::string("error"), true, 50)), (V{3}));
  EXPECT_EQ(ids(store->search_history("d", std::string("run_command"), std::string("50%"), false, 50)), (V{1}));
  EXPECT_EQ(ids(store->search_history("d", std::string("run_command"), std::nullopt, false, 50)), (V{2, 1}));
  // An empty keyword filters nothing; the limit of 1 then leaves the newest row of this device.
  EXPECT_EQ(ids(store->search_history("d", std::nullopt, std::string(""), false, 1)), (V{3}));
  EXPECT_EQ(ids(store->search_history("d", std::nullopt, std::string("' OR 1=1 --"), false, 50)), (V{}));
  // A limit of 0 really means no rows, unlike -1, which means no limit.
  EXPECT_TRUE(store->search_history("d", std::nullopt, std::nullopt, false, 0).empty());
}

TEST_F(MemoryStoreTest, device_summary_counts_rates_tools_and_sessions) {
  // A device without history gives a summary full of zeros instead of an error, and its rate must
  // be 0.0 and not the result of 0 divided by 0.
  const auto empty = store->device_summary("nobody");
  EXPECT_EQ(device_summary_json_text(empty),
            "{\n  \"device_id\": \"nobody\",\n  \"total_operations\": 0,\n  \"success_rate\": 0.0,\n"
            "  \"most_used_tools\": [],\n  \"common_failures\": [],\n  \"sessions\": 0\n}");

  store->record_operation("session-d", "d", "read_file", json::object(), "", true, 0, "");
  store->record_operation("session-d", "d", "read_file", json::object(), "", true, 0, "");
  store->record_operation("session-d", "d", "run_command", json::object(), "", false, 0, "timeout");
  const auto summary = store->device_summary("d");
  EXPECT_EQ(summary.total_operations, 3);
  EXPECT_EQ(summary.sessions, 1);
  // Tools are sorted by how often they were used, the most used first.
  EXPECT_EQ(summary.most_used_tools, (std::vector<ToolUsage>{{"read_file", 2}, {"run_command", 1}}));
  ASSERT_EQ(summary.common_failures.size(), 1u);
  // Two successes out of three. The comma in the searched text makes sure that the number ends
  // there and has no further digits.
  EXPECT_NE(device_summary_json_text(summary).find("\"success_rate\": 0.6666666666666666,"), std::string::npos);
}

TEST_F(MemoryStoreTest, pruning_deletes_only_history_older_than_the_cut_off) {
  using namespace std::chrono;
  const auto start = *clock.now;
  // Recorded as a failure on purpose: the same call fills failure memory, which has to outlive the
  // history row.
  store->record_operation("s", "d", "old", json::object(), "", false, 0, "x");
  *clock.now = start + days(1) + seconds(1);
  store->record_operation("s", "d", "young", json::object(), "", true, 0, "");
  store->record_connection("d", json::object());
  *clock.now = start + days(91);
  // The clock stands at day 91, so the cut-off is day 1. The first row, from day 0, is older; the
  // second, stamped one second after day 1, is just young enough.
  store->prune_history(90);
  auto rows = store->search_history("d", std::nullopt, std::nullopt, false, -1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tool_name, "young");
  const auto summary = store->device_summary("d");  // the counts lose the pruned row too
  EXPECT_EQ(summary.total_operations, 1);
  EXPECT_DOUBLE_EQ(summary.success_rate, 1.0);
  ASSERT_EQ(summary.most_used_tools.size(), 1u);
  EXPECT_EQ(summary.most_used_tools[0].tool, "young");
  // The failure learned from the pruned row is still there, as pruning touches history only.
  EXPECT_EQ(store->get_failures("d", std::nullopt).size(), 1u);
  EXPECT_TRUE(store->get_profile("d"));
  store->prune_history(4000000000u);  // a cut-off before the clock's range deletes nothing
  // With a clock that counts 64-bit nanoseconds, 107000 days are about 9.245e18 and exceed the
  // largest value of about 9.223e18, although the cut-off date itself fits. Converting the days on
  // their own before subtracting would overflow.
  store->prune_history(107000);       // about 293 years: within the range, older than every row
  EXPECT_EQ(store->search_history("d", std::nullopt, std::nullopt, false, -1).size(), 1u);
}

// The pruning holds the write lock only batch by batch: held at the boundary between two
// batches, a history row of this store and one of a second store on the same file (as a second
// server writes) both reach the file, and the prune then goes on to delete every old row and
// nothing else, with the counts right.
TEST_F(MemoryStoreTest, history_rows_get_in_between_prune_batches) {
  constexpr int kOld = 1000;  // several batches: the first holds 100 rows, each next at most twice as many
  {
    RawDb raw(db_path());
    // Each old row gets its own microsecond stamp, .000000 to .000999. Rows stamped alike are
    // pruned together, so equal stamps would put all of them in a single batch and leave no
    // boundary to write in.
    raw.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kOld - 1) +
             ") INSERT INTO operation_history (session_id, device_id, timestamp, tool_name, success)"
             " SELECT 's', 'old', '2020-01-01T00:00:00.' || printf('%06d', i) || '+00:00', 't', 1 FROM n");
  }
  // Works through its own connection to the same file, so it competes for the write lock just as
  // another process would.
  auto second = open_store();
  std::vector<std::string> expected;
  int pauses = 0;
  // The hook runs on the pruning thread between two batches, at a moment when no write lock may be
  // held.
  store->set_prune_pause([&] {
    // Only the first two pauses write rows. The later ones just return, so the expected list stays
    // at four names however many batches there are.
    if (++pauses > 2) return;
    for (auto* writer : {store.get(), second.get()}) {
      const std::string tool = (writer == store.get() ? "same-" : "second-") + std::to_string(pauses);
      writer->record_operation("s", "new", tool, json::object(), "", true, 0, "");
      writer->flush();  // would wait for the lock (and time out) if the pruning held it across batches
      expected.push_back(tool);
    }
    RawDb raw(db_path());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM operation_history WHERE device_id = 'new'"),
              std::to_string(expected.size()));
    // By the second pause at most 100 + 200 rows have gone, so some of the 1000 are bound to be
    // left.
    EXPECT_NE(raw.scalar("SELECT COUNT(*) FROM operation_history WHERE device_id = 'old'"), "0");  // mid-prune
  });
  store->prune_history(90);
  // Batches of at most 100, 200 and 400 rows take 700 of the 1000, so there must be a third
  // boundary before the pruning ends.
  EXPECT_GT(pauses, 2);
  RawDb raw(db_path());
  EXPECT_EQ(
      raw.scalar("SELECT group_concat(tool_name, ',') FROM (SELECT tool_name FROM operation_history ORDER BY id)"),
      "same-1,second-1,same-2,second-2");
  // The device old must be gone from the counts altogether; a key left behind with a total of 0
  // would show up here as old:0.
  EXPECT_EQ(raw.scalar("SELECT group_concat(device_id || ':' || total, ',') FROM"
                       " (SELECT device_id, SUM(total) AS total FROM history_counts GROUP BY device_id)"),
            "new:4");
}

TEST_F(MemoryStoreTest, pruning_cut_off_orders_timestamps_of_every_fraction_width_as_text) {
  using namespace std::chrono;
  // Timestamps are compared as text. In ASCII the plus sign sorts before the dot and the digits,
  // so "00.500+00:00" comes before "00.500000001+00:00" and a shorter fraction sorts as the
  // earlier time.
  const auto cutoff = *clock.now + milliseconds(500);  // written "...00.500+00:00"
  struct Row {
    nanoseconds offset;  // from the cut-off
    bool kept;
  };
  // The offsets make the store write fractions of different widths, and the last one lands on a
  // whole second, which has no fraction. The row exactly at the cut-off is kept, since only older
  // ones are deleted.
  const std::vector<Row> rows{{-seconds(1), false},     {-microseconds(1), false}, {-nanoseconds(1), false},
                              {nanoseconds(0), true},   {nanoseconds(1), true},    {microseconds(1), true},
                              {milliseconds(500), true}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    *clock.now = cutoff + duration_cast<system_clock::duration>(rows[i].offset);
    store->record_operation("s", "d", "row-" + std::to_string(i), json::object(), "", true, 0, "");
  }
  *clock.now = cutoff + days(90);
  // The clock was just set 90 days past the cut-off, so this prune computes exactly that moment.
  store->prune_history(90);
  std::vector<std::string> kept;
  for (const auto& r : store->search_history("d", std::nullopt, std::nullopt, false, -1)) kept.push_back(r.tool_name);
  std::vector<std::string> expected;
  // Walks backwards because the search returns the newest row first, which gives row-6, row-5,
  // row-4 and row-3. The decrement inside the condition lets the unsigned index stop at 0 without
  // wrapping.
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (rows[i].kept) expected.push_back("row-" + std::to_string(i));
  }
  EXPECT_EQ(kept, expected);  // also newest first across the widths
}

// The pruning goes by batches of the oldest rows, each ending after the last row that shares
// its newest timestamp: groups of rows stamped alike, larger than a batch or straddling one's
// end, go whole, the rows at and after the cut-off stay, and every batch's rows leave the counts.
TEST_F(MemoryStoreTest, pruning_in_batches_takes_rows_stamped_alike_together_and_keeps_the_counts) {
  struct Group {
    const char* stamp;
    int rows;
    bool kept;
  };
  // The cut-off is 90 days before the clock's 2025-06-01T08:00:00.
  const std::vector<Group> groups{{"2020-01-01T00:00:00+00:00", 1, false},
                                  {"2020-01-01T00:00:00.500+00:00", 150, false},  // across the first batch's end
                                  {"2020-01-01T00:00:01+00:00", 700, false},      // more than a batch
                                  {"2025-03-03T07:59:59.999999999+00:00", 3, false},
                                  {"2025-03-03T08:00:00+00:00", 4, true},
                                  {"2025-03-03T08:00:00.000000001+00:00", 5, true}};
  int kept = 0;
  {
    RawDb raw(db_path());
    // The running index goes on from group to group, so the sessions, devices and tools derived
    // from it by remainder are mixed across all timestamps instead of starting anew in each group.
    int first = 0;
    for (const auto& group : groups) {
      // The recursion starts at the group's first index and ends at its last, both included. For a
      // group of one row both are the same, so only the starting row is produced.
      raw.exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(first + group.rows - 1) +
               ") INSERT INTO operation_history (session_id, device_id, timestamp, tool_name, success)"
               " SELECT 's' || (i % 3), 'd' || (i % 2), '" +
               group.stamp + "', 't' || (i % 5), i % 4 != 0 FROM n");
      first += group.rows;
      kept += group.kept ? group.rows : 0;
    }
  }
  // The first batch of 100 would end inside the 150 rows stamped alike, after 1 + 99 rows. It has
  // to go on to the end of that group, at row 151.
  store->prune_history(90);
  RawDb raw(db_path());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM operation_history"), std::to_string(kept));
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM operation_history WHERE timestamp < '2025-03-03T08:00:00+00:00'"), "0");
  // The counts are those of the rows that are left, key by key.
  const std::string recount =
      "SELECT device_id, tool_name, session_id, COUNT(*), SUM(success = 1) FROM operation_history"
      " GROUP BY device_id, tool_name, session_id";
  // These rows came in by plain SQL, not through record_operation, so the counts in the file have
  // to follow such inserts as well.
  const std::string counts = "SELECT device_id, tool_name, session_id, total, successes FROM history_counts";
  // EXCEPT works in one direction only, so it is run both ways: the first finds counts that are
  // missing or wrong, the second finds keys left over after their last row was deleted.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM (" + recount + " EXCEPT " + counts + ")"), "0");
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM (" + counts + " EXCEPT " + recount + ")"), "0");
  EXPECT_EQ(store->device_summary("d0").total_operations + store->device_summary("d1").total_operations, kept);
}

TEST_F(MemoryStoreTest, reopening_keeps_every_row) {
  store->record_connection("d", json{{"os_name", "Linux"}});
  store->record_operation("s", "d", "t", json::object(), "", false, 0, "x");
  // Nothing was flushed, so closing the store has to write the queued history row itself for the
  // count after the reopening to be 1.
  store.reset();
  store = open_store();
  EXPECT_EQ(store->get_profile("d")->os_name, "Linux");
  EXPECT_EQ(store->device_summary("d").total_operations, 1);
  EXPECT_EQ(store->get_failures("d", std::nullopt).size(), 1u);
}

TEST_F(MemoryStoreTest, failed_writes_leave_the_store_usable) {
  // The trigger makes every history insert fail inside SQLite, which stands for any write error
  // that is not a lock.
  RawDb(db_path()).exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON operation_history BEGIN SELECT RAISE(ABORT, 'full'); END");
  store->record_operation("s", "d", "t", {{"k", 1}}, "", false, 0, "denied");
  // The search waits for the attempt to write the row, so an empty result means that it was
  // refused and not that it is still queued.
  EXPECT_TRUE(store->search_history("d", std::nullopt, std::nullopt, false, -1).empty());
  EXPECT_EQ(store->get_failures("d", std::nullopt).size(), 1u);  // the failure memory still learns
  RawDb(db_path()).exec("DROP TRIGGER refuse");
  store->record_operation("s", "d", "t", {{"k", 1}}, "", true, 0, "");
  EXPECT_EQ(store->search_history("d", std::nullopt, std::nullopt, false, -1).size(), 1u);
}

// The files of a folder whose names begin with `prefix`.
std::vector<std::filesystem::path> files_starting(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  }
  return out;
}

TEST(MemoryStoreOpen, a_damaged_database_is_moved_aside_and_the_store_starts_afresh) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "memory");
  const auto path = dir.path() / "memory" / "device_memory.db";
  // One full page of a repeated byte lacks the header that an SQLite file starts with, so the file
  // cannot be read as a database.
  const std::string garbage(4096, '\x11');
  test::write_all(path, garbage);
  auto store = MemoryStore::open(dir.path());
  ASSERT_TRUE(store.ok()) << store.error();
  store.value()->record_operation("s", "d", "t", json::object(), "", true, 0, "");
  EXPECT_EQ(store.value()->search_history("d", std::nullopt, std::nullopt, false, -1).size(), 1u);
  // The damaged file is kept beside the new one, as it was.
  const auto aside = files_starting(dir.path() / "memory", "device_memory.db.corrupt-");
  // Exactly one file moved aside: opening must neither delete the damaged one nor set it aside
  // twice.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::read_all(aside[0]), garbage);

  // An ordinary file stands where the root folder should be, so no memory folder can be made below
  // it.
  test::write_all(dir.path() / "blocker", "");
  auto blocked = MemoryStore::open(dir.path() / "blocker");
  ASSERT_FALSE(blocked.ok());
  // rfind with position 0 tests for a prefix only, because the system's reason that follows can
  // differ.
  EXPECT_EQ(blocked.error().rfind("cannot create memory dir: ", 0), 0u) << blocked.error();
}

// Busy is not damaged: a file another process keeps locked is waited for, then the start fails
// naming it, and the file stays where it is.
TEST(MemoryStoreOpen, a_busy_database_fails_naming_the_file_and_is_not_replaced) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "memory");
  const auto path = dir.path() / "memory" / "device_memory.db";
  RawDb holder(path);
  // The table is committed before the exclusive transaction starts, while the row stays
  // uncommitted. The file is thus a sound database in use, and the row would be lost if the file
  // were replaced.
  holder.exec("CREATE TABLE kept (x); BEGIN EXCLUSIVE; INSERT INTO kept VALUES (1);");
  auto store = MemoryStore::open(dir.path());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().rfind("cannot open memory db " + path.string() + ": ", 0), 0u) << store.error();
  EXPECT_NE(store.error().find("locked"), std::string::npos) << store.error();
  EXPECT_TRUE(files_starting(dir.path() / "memory", "device_memory.db.corrupt-").empty());
  // The holder can still commit, and its row is there afterwards, so the failed start left the
  // file and the lock alone.
  holder.exec("COMMIT");
  EXPECT_EQ(holder.scalar("SELECT COUNT(*) FROM kept"), "1");
}

// Two threads record 200 rows each for one device, succeeding on even numbers, while two more race
// to create the same profile. No row, count or connect may be lost.
TEST_F(MemoryStoreTest, concurrent_recording_and_first_connects) {
  constexpr int kRows = 200;
  auto recorder = [&](const std::string& session) {
    for (int i = 0; i < kRows; ++i) {
      store->record_operation(session, "d", "run_command", {{"i", i}}, "", i % 2 == 0, i, i % 2 ? "timed out" : "");
    }
  };
  std::thread a(recorder, "s1"), b(recorder, "s2");
  std::thread c([&] { store->record_connection("fresh", json{{"os_name", "A"}}); });
  std::thread d([&] { store->record_connection("fresh", json{{"os_name", "B"}}); });
  a.join();
  b.join();
  c.join();
  d.join();
  const auto summary = store->device_summary("d");
  EXPECT_EQ(summary.total_operations, 2 * kRows);
  EXPECT_EQ(summary.sessions, 2);
  EXPECT_DOUBLE_EQ(summary.success_rate, 0.5);
  ASSERT_EQ(summary.common_failures.size(), 1u);
  // Each recorder fails 100 times, and all failures share one tool and one argument pattern, so
  // they add up to 200 on a single row.
  EXPECT_EQ(summary.common_failures[0].occurrence_count, kRows);
  // Either connect may come first, so os_name is not checked. What matters is that one creates the
  // row and the other updates it, giving a count of 2.
  EXPECT_EQ(store->get_profile("fresh")->connection_count, 2);
  EXPECT_EQ(RawDb(db_path()).scalar("SELECT COUNT(*) FROM device_profiles WHERE device_id='fresh'"), "1");
}

TEST_F(MemoryStoreTest, pruning_on_its_own_thread_finishes_or_stops_with_the_store) {
  using namespace std::chrono;
  {
    RawDb raw(db_path());
    raw.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) INSERT INTO operation_history"
        " (session_id, device_id, timestamp, tool_name, success) SELECT 's', 'old', '2020-01-01T00:00:00+00:00',"
        " 't' || (i % 3), 1 FROM n");
  }
  store->record_operation("s", "new", "t", json::object(), "", true, 0, "");
  store->start_pruning(90);
  // Serving goes on meanwhile; the old rows go, the new one stays.
  for (int i = 0; i < 500 && store->device_summary("old").total_operations > 0; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(store->device_summary("old").total_operations, 0);
  // The tools of the pruned rows must leave the list too, and not stay in it with a count of zero.
  EXPECT_TRUE(store->device_summary("old").most_used_tools.empty());
  EXPECT_EQ(store->device_summary("new").total_operations, 1);
  EXPECT_EQ(RawDb(db_path()).scalar("SELECT COUNT(*) FROM operation_history"), "1");

  // A store dropped while its pruning runs stops it and closes cleanly.
  RawDb(db_path()).exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) INSERT INTO operation_history"
      " (session_id, device_id, timestamp, tool_name, success) SELECT 's', 'old', '2020-01-01T00:00:00+00:00', 't', 1"
      " FROM n");
  // The store is dropped right after the start, so how many of the 20000 rows are gone by then
  // depends on timing. The check below asks only that the counts agree with the rows that remain.
  store->start_pruning(90);
  store.reset();
  store = open_store();
  RawDb raw(db_path());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM operation_history WHERE device_id = 'old'"),
            std::to_string(store->device_summary("old").total_operations));
}

TEST(MemoryStoreOpen, duplicate_failure_rows_of_an_older_file_are_merged_into_one_per_key) {
  test::TempDir dir;
  const auto path = dir.path() / "memory" / "device_memory.db";
  // Opened and closed at once, only to create the folder and the current tables.
  MemoryStore::open(dir.path()).value().reset();
  {
    RawDb raw(path);
    // Without this index the file accepts several rows for one key, which the insert below needs.
    // Opening the store again has to merge them.
    raw.exec("DROP INDEX idx_failure_key");
    raw.exec(
        "INSERT INTO failure_memory (device_id, tool_name, arguments_pattern, error_category, error_message,"
        " occurrence_count, last_occurred) VALUES"
        " ('d', 't', '{a}', 'timeout', 'first', 2, '2025-01-01T00:00:00+00:00'),"
        " ('d', 't', '{a}', 'permission', 'latest', 3, '2025-03-01T00:00:00+00:00'),"
        " ('d', 't', '{a}', 'unknown', 'middle', 1, '2025-02-01T00:00:00+00:00'),"
        " ('d', 't', '{b}', 'unknown', 'alone', 1, '2025-01-01T00:00:00+00:00')");
  }
  auto store = MemoryStore::open(dir.path()).value();
  auto failures = store->get_failures("d", std::string("t"));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].arguments_pattern, "{a}");
  // The three rows of {a} add up, 2 + 3 + 1 = 6. The message and time come from the row with the
  // latest last_occurred, which is neither the first nor the last inserted.
  EXPECT_EQ(failures[0].occurrence_count, 6);
  EXPECT_EQ(failures[0].error_category, "timeout");  // the category first recorded
  EXPECT_EQ(failures[0].error_message, "latest");
  EXPECT_EQ(failures[0].last_occurred, "2025-03-01T00:00:00+00:00");
  EXPECT_EQ(failures[1].occurrence_count, 1);
  // The same key again has to raise the merged row to 7 and not insert a new one, which the row
  // count of 2 confirms.
  store->record_operation("s", "d", "t", {{"a", 1}}, "", false, 0, "again");
  EXPECT_EQ(store->get_failures("d", std::string("t"))[0].occurrence_count, 7);
  EXPECT_EQ(RawDb(path).scalar("SELECT COUNT(*) FROM failure_memory"), "2");
}

// The store's indexing thread takes in new rows once the calls pause, and drops the rows the
// pruning deleted, without being asked.
TEST_F(MemoryStoreTest, the_indexing_thread_keeps_the_index_up_to_date_on_its_own) {
  using namespace std::chrono;
  // Polls because the indexing thread reports nothing to the test. The condition is asked once
  // more at the end, so a result that arrives just at the deadline still counts.
  const auto wait_until = [](const std::function<bool()>& done) {
    const auto deadline = steady_clock::now() + seconds(30);
    while (!done() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    return done();
  };
  for (int i = 0; i < 30; ++i) {
    store->record_operation("s", "d", "t", json{{"i", i}}, i < 10 ? "old row" : "new row", true, 0, "");
    // After the tenth row the clock jumps 100 days, so a pruning at 90 days deletes exactly the
    // ten old rows and keeps the twenty new ones.
    if (i == 9) clock.advance(days(100));
  }
  store->start_search_indexing();
  ASSERT_TRUE(wait_until([&] { return store->unindexed_rows() == 0; }));
  RawDb raw(db_path());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM history_search"), "30");
  store->prune_history(90);
  // Pruned ids wait in history_search_gone until they are taken out of the index, so an empty
  // table shows that the thread has caught up with the deletions.
  ASSERT_TRUE(wait_until([&] { return raw.scalar("SELECT COUNT(*) FROM history_search_gone") == "0"; }));
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM history_search"), "20");
  EXPECT_EQ(store->search_history("d", std::nullopt, std::string("old row"), false, -1).size(), 0u);
  EXPECT_EQ(store->search_history("d", std::nullopt, std::string("new row"), false, -1).size(), 20u);
}

// The keyword search answers from the index, its unindexed tail and the newest rows: whatever
// mix of them serves a search, the rows are those that a scan of every row with LIKE finds.
TEST_F(MemoryStoreTest, keyword_search_through_the_index_finds_what_a_scan_finds) {
  using namespace std::chrono;
  // The texts vary what a match can trip over: letter case, letters outside ASCII, the wildcards %
  // and _, quotes, backslashes, a tab and a text of only two characters.
  const std::vector<std::string> summaries{"Exit Code 0",  "exit code 1",      "\u00c9COLE ferm\u00e9e", "\u00e9cole",
                                           "50% done_now", "a \"quoted\" one", "C:\\Users\\x",           "ab",
                                           "xAyBz",        "tab\there"};
  // Each row comes one second after the last, so their order is definite. Device, tool and success
  // follow from the index with different divisors, which leaves rows for every mix of filters.
  auto write = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      clock.advance(seconds(1));
      const auto& summary = summaries[static_cast<std::size_t>(i) % summaries.size()];
      store->record_operation("s", i % 3 == 0 ? "other" : "d", i % 2 == 0 ? "t1" : "t2",
                              json{{"path", "/srv/" + std::to_string(i) + "/Ordner"}}, summary, i % 4 != 0, 0, "");
    }
  };
  // The order of the steps matters: the first 60 rows must be in the index before they are pruned,
  // or their removal from it would not be tested.
  write(0, 60);  // pruned below, after they are indexed
  clock.advance(days(100));
  write(60, 160);
  EXPECT_GT(store->update_search_index(), 0);
  EXPECT_EQ(store->unindexed_rows(), 0);
  store->prune_history(90);
  (void)store->update_search_index();
  write(160, 200);  // the unindexed tail
  // Exactly the 40 rows written since the last update are outside the index, so the searches below
  // must combine both parts.
  EXPECT_EQ(store->unindexed_rows(), 40);
  // The clock has passed 2025-09-09T08:01:00 when the kept rows begin, and they run to 08:03:20.
  // The filler, stamped in the first second of minutes 08:00 to 08:03, therefore lies partly
  // between them and not all at one end.
  RawDb raw(db_path());
  // More rows than a search scans before it asks the index, among the newest, so that it does.
  raw.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) INSERT INTO operation_history"
      " (session_id, device_id, timestamp, tool_name, arguments, result_summary, success) SELECT 's', 'd',"
      " '2025-09-09T08:0' || (i % 4) || ':00.' || printf('%06d', i) || '+00:00', 't1', '{}', 'filler ' || i, 1 FROM n");
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM history_search WHERE rowid NOT IN (SELECT id FROM operation_history)"),
            "0");  // the pruned rows left the index

  // Makes an SQL string literal by doubling single quotes. Backslashes need nothing, as SQLite
  // gives them no meaning there.
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  // % and _ act as wildcards here, because the expected query puts the keyword into LIKE
  // unescaped: x_y_z finds xAyBz. LIKE folds only ASCII letters, so école does not find ÉCOLE
  // while COLE finds both.
  const std::vector<std::string> keywords{"exit code", "EXIT CODE 0", "ode 1", "\u00e9cole", "\u00c9COLE", "COLE",
                                          "50%",       "0% d",        "e_n",   "\"quoted\"", "users\\x",   "ordner",
                                          "no such",   "ab",          "x_y_z", "%",          "",           "a%b%c",
                                          "/1",        "tab\th",      "srv/17"};
  for (const auto& keyword : keywords) {
    for (const std::int64_t limit : {std::int64_t{-1}, std::int64_t{1}, std::int64_t{4}, std::int64_t{1000}}) {
      for (const bool success_only : {false, true}) {
        for (const auto& tool : {std::optional<std::string>(), std::optional<std::string>("t1")}) {
          SCOPED_TRACE(keyword + " limit " + std::to_string(limit) + (success_only ? " successes" : "") +
                       (tool ? " t1" : ""));
          // The ids are joined in the order returned, so a wrong order, a duplicate or a missing
          // row all make the texts differ.
          std::string ids;
          for (const auto& row : store->search_history("d", tool, keyword, success_only, limit)) {
            ids += (ids.empty() ? "" : ",") + std::to_string(row.id);
          }
          const std::string like = quoted("%" + keyword + "%");
          // group_concat over no rows gives NULL, which IFNULL turns into the empty text that an
          // empty search gives. Equal timestamps are ordered by id, the newest first, and a
          // negative LIMIT means none, as it does for the store.
          const std::string expected = raw.scalar(
              "SELECT IFNULL(group_concat(id), '') FROM (SELECT id FROM operation_history WHERE device_id = 'd'" +
              std::string(tool ? " AND tool_name = 't1'" : "") + (success_only ? " AND success = 1" : "") +
              " AND (result_summary LIKE " + like + " OR arguments LIKE " + like +
              ") ORDER BY timestamp DESC, id DESC LIMIT " + std::to_string(limit) + ")");
          EXPECT_EQ(ids, expected);
        }
      }
    }
  }
}

// Concurrent calls share commits: each call's rows are readable as soon as it returns, and a
// row that cannot be written takes no other row of its commit with it.
TEST_F(MemoryStoreTest, concurrent_records_are_written_when_each_call_returns) {
  // Refuses only the rows marked 'refused', so they can share a commit with good rows.
  RawDb(db_path()).exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON operation_history WHEN NEW.result_summary = 'refused'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const int unseen = testing::unseen_after_concurrent_writes(
      [&](const std::string& device, int i, const std::string& text) {
        store->record_operation("s", device, "t", json{{"i", i}}, text, i % 2 == 0, 0, "timed out");
      },
      [&](const std::string& device) {
        // Asks for the newest row of the device only, which should be the one its writer has just
        // recorded.
        auto newest = store->search_history(device, std::nullopt, std::nullopt, false, 1);
        return newest.empty() ? std::string() : newest[0].result_summary;
      });
  EXPECT_EQ(unseen, 0);
  RawDb raw(db_path());
  // Refused rows must appear neither in the history nor in the counts checked next, so both equal
  // the number of rows written.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM operation_history"), std::to_string(testing::kRowsWritten));
  EXPECT_EQ(raw.scalar("SELECT SUM(total) FROM history_counts"), std::to_string(testing::kRowsWritten));
  // The failure memory learns of refused rows too, as a lone write does.
  EXPECT_EQ(raw.scalar("SELECT SUM(occurrence_count) FROM failure_memory"),
            std::to_string(testing::kWriterThreads * testing::kCallsPerWriter / 2));
}

TEST(MemoryStoreOpen, database_paths_that_are_links_are_refused) {
  struct Case {
    const char* label;
    // The link replaces one name in the memory folder: the database itself or one of the two
    // companion files that SQLite opens in WAL mode.
    const char* link;  // which name is the link
    bool target_exists;
  };
  for (const Case& c :
       {Case{"database to a missing file", "device_memory.db", false},
        Case{"database to a readable file", "device_memory.db", true}, Case{"journal", "device_memory.db-wal", true},
        Case{"shared memory", "device_memory.db-shm", true}}) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const auto folder = dir.path() / "memory";
    std::filesystem::create_directories(folder);
    const auto target = dir.path() / "elsewhere";
    if (c.target_exists) {
      test::write_all(target, "");
      // Mode 0644 differs from the 0600 that the store gives its own files, so a change of mode
      // made through the link would show in the checks at the end.
      std::filesystem::permissions(target, std::filesystem::perms(0644));
    }
    std::filesystem::create_symlink(target, folder / c.link);
    auto store = MemoryStore::open(dir.path());
    ASSERT_FALSE(store.ok());
    // The message names the database by the path that was given, but the link by its resolved
    // folder, so the expected text needs canonical() for the second part only.
    EXPECT_EQ(store.error(),
              "cannot open memory db " + (folder / "device_memory.db").string() +
                  ": refusing a symbolic link: " + (std::filesystem::canonical(folder) / c.link).string());
    // Where the target was missing it must still be missing: opening a dangling link for creation
    // would have made the file elsewhere.
    EXPECT_EQ(std::filesystem::exists(target), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(test::mode_of(target), 0644u);
      EXPECT_EQ(test::read_all(target), "");
    }
  }
}

// A FIFO beside the database, where SQLite opens a journal, refuses the start at once: opening it
// would wait for a writer for good (the rollback journal is looked for even in WAL mode).
TEST(MemoryStoreOpen, a_fifo_in_place_of_a_journal_is_refused_at_once) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    test::TempDir dir;
    // The store lives only until the end of this statement, so a complete database exists and is
    // closed before the FIFO takes a companion file's place.
    MemoryStore::open(dir.path()).value()->record_operation("s", "d", "t", json::object(), "", true, 0, "");
    const auto folder = std::filesystem::canonical(dir.path() / "memory");
    const auto fifo = folder / (std::string("device_memory.db") + suffix);
    // Closing may already have removed the file, and remove() accepts that. The name has to be
    // free because mkfifo fails on an existing path.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto store = MemoryStore::open(dir.path());
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error(), "cannot open memory db " + (dir.path() / "memory" / "device_memory.db").string() +
                                 ": not a regular file: " + fifo.string());
  }
}

// A folder above the file that is a link (a home or dot-folder kept elsewhere) is the user's own
// arrangement and is followed; only the file and its journals must not be links.
TEST(MemoryStoreOpen, a_linked_folder_above_the_database_is_followed) {
  test::TempDir dir;
  const auto real = dir.path() / "kept-elsewhere";
  std::filesystem::create_directories(real);
  const auto root = dir.path() / ".tessaly";
  // The root handed to the store is itself the link, and the memory folder below it is then made
  // in the real folder.
  std::filesystem::create_symlink(real, root);
  {
    auto store = MemoryStore::open(root);
    ASSERT_TRUE(store.ok()) << store.error();
    store.value()->record_operation("s", "d", "t", json::object(), "", true, 0, "");
  }
  // Opened through the link a second time, the store must find the row written the first time, so
  // both openings reach the same file.
  EXPECT_EQ(MemoryStore::open(root).value()->search_history("d", std::nullopt, std::nullopt, false, -1).size(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(real / "memory" / "device_memory.db"));
}

TEST(MemoryStoreOpen, existing_folders_and_files_of_ours_become_owner_only) {
  test::TempDir dir;
  const auto root = dir.path() / ".tessaly";
  const auto path = root / "memory" / "device_memory.db";
  MemoryStore::open(root).value()->record_operation("s", "d", "t", json::object(), "", true, 0, "");
  for (const auto& p : {root, root / "memory"}) std::filesystem::permissions(p, std::filesystem::perms(0755));
  // Writing the files again also makes sure that both exist, since std::filesystem::permissions
  // throws on a missing path.
  for (const auto& p : {path, std::filesystem::path(path.string() + "-wal")}) {
    test::write_all(p, test::read_all(p));  // keeps the content
    std::filesystem::permissions(p, std::filesystem::perms(0644));
  }
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));  // not ours: left alone
  auto store = MemoryStore::open(root).value();
  EXPECT_EQ(test::mode_of(root), 0700u);
  EXPECT_EQ(test::mode_of(root / "memory"), 0700u);
  EXPECT_EQ(test::mode_of(path), 0600u);
  EXPECT_EQ(test::mode_of(path.string() + "-wal"), 0600u);
  EXPECT_EQ(test::mode_of(dir.path()), 0755u);
  // Tightening the modes must not cost any data: the row recorded before is still counted.
  EXPECT_EQ(store->device_summary("d").total_operations, 1);
}

// A store folder or file that another user owns (here open to all, as one left in a shared folder
// would be) is refused with its path, and left as it is: its owner could have put into it what
// this user's server then trusts, and could read and change what it writes there. Nothing is
// made in a foreign folder before it is refused.
TEST(MemoryStoreOpen, folders_and_files_of_another_user_are_refused) {
  struct Case {
    const char* label;
    std::filesystem::path given;  // below the .tessaly folder; "" for the folder itself
    bool store_before;            // whether a store was made there first
    std::string error;            // the text before the path
  };
  const std::string folder_error = "cannot create memory dir: refusing ";
  // {db} is a placeholder, since the full path is known only once each case has its temporary
  // folder.
  const std::string file_error = "cannot open memory db {db}: refusing ";
  for (const Case& c : {Case{"an empty .tessaly folder", "", false, folder_error},
                        Case{"the .tessaly folder of a store", "", true, folder_error},
                        Case{"the memory folder", "memory", true, folder_error},
                        Case{"the database", "memory/device_memory.db", true, file_error},
                        Case{"its journal", "memory/device_memory.db-wal", true, file_error}}) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const auto root = dir.path() / ".tessaly";
    const auto db = root / "memory" / "device_memory.db";
    std::filesystem::create_directory(root);
    if (c.store_before)
      MemoryStore::open(root).value()->record_operation("s", "d", "t", json::object(), "", true, 0, "");
    const auto given = c.given.empty() ? root : root / c.given;
    // SQLite can remove the journal on a clean close, so an empty one is created where it is
    // missing to have something to give away.
    if (!std::filesystem::exists(given)) test::write_all(given, "");
    // Changing an owner needs root. Without it the whole test is skipped at the first case, so an
    // ordinary run does not exercise these checks.
    if (!test::give_to_other_user(given)) GTEST_SKIP() << "only root can give a file to another user";
    const std::string before = std::filesystem::is_regular_file(given) ? test::read_all(given) : "";

    auto store = MemoryStore::open(root);
    ASSERT_FALSE(store.ok());
    std::string expected = c.error;
    if (const auto at = expected.find("{db}"); at != std::string::npos) expected.replace(at, 4, db.string());
    EXPECT_EQ(store.error(), expected + given.string() + ": it belongs to another user (uid 65534)");
    EXPECT_EQ(test::owner_of(given), test::kOtherUser);
    // The mode is still open to all, so the store did not tighten what belongs to someone else
    // before refusing it.
    EXPECT_EQ(test::mode_of(given), 0777u);
    if (std::filesystem::is_regular_file(given)) {
      EXPECT_EQ(test::read_all(given), before);
    }
    // Only the case without an earlier store starts from an empty folder, so only there can
    // emptiness show that nothing was created.
    if (!c.store_before) {
      EXPECT_TRUE(std::filesystem::is_empty(root));
    }
  }
}

TEST(MemoryRecords, json_forms_keep_field_order) {
  // The values are given by position, so a new or moved field in the record changes what they mean
  // here. The arguments are plain json and come out sorted, a before z, while the record's own
  // fields keep their declared order.
  OperationRecord record{7, "s", "d", "t0", "tool", json{{"z", 1}, {"a", 2}}, "sum", true, 3, ""};
  EXPECT_EQ(to_ordered_json(record).dump(),
            R"({"id":7,"session_id":"s","device_id":"d","timestamp":"t0","tool_name":"tool","arguments":{"a":2,"z":1},)"
            R"("result_summary":"sum","success":true,"duration_ms":3,"error_message":""})");
  DeviceProfile profile{"d", "os", "v", "h", "c", 1, 2, "r", {"app"}, "n", "f", "l", 3};
  EXPECT_EQ(to_ordered_json(profile).dump(),
            R"({"device_id":"d","os_name":"os","os_version":"v","hostname":"h","cpu_model":"c","memory_total_mb":1,)"
            R"("disk_total_gb":2,"resolution":"r","known_apps":["app"],"notes":"n","first_seen":"f","last_seen":"l",)"
            R"("connection_count":3})");
  // No failures must give an empty JSON array and not null or an empty text.
  EXPECT_EQ(failure_records_json_text({}), "[]");
}

}  // namespace
}  // namespace tessaly::mcp::memory
