// The trust engine: risk assessment, the stored policy, the audit database and the emergency stop.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <atomic>
#include <thread>

#include "records/trust_records.h"
#include "tessaly/common/logging.h"
#include "stores/stores_fixture.h"
#include "trust/skill_outcome.h"
#include "support/concurrent_writes.h"
#include "trust/trust_engine.h"

namespace tessaly::mcp::trust {
namespace {

using nlohmann::json;
using records::default_trust_policy;
using test::RawDb;
using test::TempDir;

// One row of the table below: a call, the policy change it runs under and the exact assessment
// expected. The reasons are compared as a whole vector, so an extra, missing or reordered reason
// fails the row.
struct AssessCase {
  const char* label;
  // Applied to a fresh default policy, so one row's change cannot reach the next. It must hold a
  // callable, since calling an empty std::function throws; rows without a change pass the `none`
  // lambda.
  std::function<void(TrustPolicy&)> tweak;
  std::string tool;
  // May be any JSON value, not just an object: the rows also pass an array and nullptr, which
  // becomes JSON null. Such arguments have no keys to inspect, so only the name of the tool
  // decides.
  json arguments;
  RiskLevel level;
  std::vector<std::string> reasons;
  std::string recommendation;
};

// The rows pin the order of the checks. A blocked name ends the assessment at critical, then an
// auto-approved name ends it at safe, and only then do the base risk and the patterns count. A
// matching pattern gives high and its reason replaces the base one, so run_command with "rm -rf"
// shows the pattern alone, while "format" without its trailing space shows the base reason.
TEST(RiskAssessment, follows_approval_blocking_base_table_and_patterns) {
  const auto none = [](TrustPolicy&) {};
  const std::vector<AssessCase> cases{
      {"blocked wins over auto-approved",
       [](TrustPolicy& p) { p.blocked_tools.push_back("screenshot"); },
       "screenshot",
       json::object(),
       RiskLevel::Critical,
       {"tool is blocked by policy"},
       "block"},
      {"auto-approved gets no pattern test",
       [](TrustPolicy& p) { p.auto_approve_tools.push_back("run_command"); },
       "run_command",
       {{"command", "rm -rf /"}},
       RiskLevel::Safe,
       {"auto-approved tool"},
       "proceed"},
      {"other case is another tool",
       none,
       "Run_Command",
       {{"command", "rm -rf /"}},
       RiskLevel::Low,
       {"base risk for tool 'Run_Command'"},
       "proceed"},
      {"patterns ignore case",
       none,
       "run_command",
       {{"command", "RM -RF /tmp"}},
       RiskLevel::High,
       {"argument 'command' matches dangerous pattern 'rm -rf'"},
       "confirm"},
      {"format needs its space",
       none,
       "run_command",
       {{"command", "format"}},
       RiskLevel::High,
       {"base risk for tool 'run_command'"},
       "confirm"},
      {"format with a drive",
       none,
       "run_command",
       {{"command", "format c:"}},
       RiskLevel::High,
       {"argument 'command' matches dangerous pattern 'format '"},
       "confirm"},
      {"two patterns in order",
       none,
       "write_file",
       {{"path", "C:\\windows\\system32\\drivers\\etc\\hosts"}},
       RiskLevel::High,
       {"argument 'path' matches dangerous pattern 'C:\\Windows\\System32'",
        "argument 'path' matches dangerous pattern 'hosts'"},
       "confirm"},
      {"numeric command is not inspected",
       none,
       "run_command",
       {{"command", 42}},
       RiskLevel::High,
       {"base risk for tool 'run_command'"},
       "confirm"},
      {"arguments not an object",
       none,
       "run_command",
       json::array({"rm -rf /"}),
       RiskLevel::High,
       {"base risk for tool 'run_command'"},
       "confirm"},
      {"medium confirms by default",
       none,
       "typeText",
       {{"text", "hi"}},
       RiskLevel::Medium,
       {"base risk for tool 'typeText'"},
       "confirm"},
      {"medium proceeds without confirm_medium",
       [](TrustPolicy& p) { p.confirm_medium = false; },
       "typeText",
       json::object(),
       RiskLevel::Medium,
       {"base risk for tool 'typeText'"},
       "proceed"},
      {"unknown tool", none, "frobnicate", nullptr, RiskLevel::Low, {"base risk for tool 'frobnicate'"}, "proceed"},
      {"empty name", none, "", nullptr, RiskLevel::Low, {"base risk for tool ''"}, "proceed"},
      {"blocked tool",
       [](TrustPolicy& p) { p.blocked_tools.push_back("mouseClick"); },
       "mouseClick",
       {{"x", 1}},
       RiskLevel::Critical,
       {"tool is blocked by policy"},
       "block"},
      {"empty pattern matches every string",
       [](TrustPolicy& p) {
         // The empty string is found in any string, so "hello" matches and typeText goes from
         // medium to high. The reason still quotes the pattern, which is why it ends in two bare
         // quotes.
         p.dangerous_patterns.push_back({"typeText", "text", {""}});
       },
       "typeText",
       {{"text", "hello"}},
       RiskLevel::High,
       {"argument 'text' matches dangerous pattern ''"},
       "confirm"},
      {"full lower-casing",
       [](TrustPolicy& p) {
         // Both sides are compared in lower case: "STRAßE" becomes "straße", where ß is already a
         // small letter and stays one letter. A comparison that turned it into "ss" on one side
         // alone would miss the match and leave the call at medium.
         p.dangerous_patterns.push_back({"typeText", "text", {"straße"}});
       },
       "typeText",
       {{"text", "STRAßE"}},
       RiskLevel::High,
       {"argument 'text' matches dangerous pattern 'straße'"},
       "confirm"},
      {"capital sigma at a word's end lowers to the final form",
       [](TrustPolicy& p) {
         // Σ has two small forms, σ within a word and ς at its end. The pattern ends in ς, so
         // lowering letter by letter to "λογοσ" would not match and the risk would stay medium;
         // the lowering has to look at the letter's place in the word.
         p.dangerous_patterns.push_back({"typeText", "text", {"λογος"}});
       },
       "typeText",
       {{"text", "ΛΟΓΟΣ"}},
       RiskLevel::High,
       {"argument 'text' matches dangerous pattern 'λογος'"},
       "confirm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TrustPolicy policy = default_trust_policy();
    c.tweak(policy);
    // The policy is passed in by the caller, so these rows need no engine, folder or database.
    const auto result = assess_with_policy(policy, c.tool, c.arguments);
    EXPECT_EQ(result.tool_name, c.tool);
    EXPECT_EQ(result.risk_level, c.level);
    EXPECT_EQ(result.reasons, c.reasons);
    EXPECT_EQ(result.recommendation, c.recommendation);
  }
}

TEST(RiskAssessment, an_input_tool_is_one_tool_under_its_mcp_and_api_names) {
  // Every name of a tool has the risk of the others, and a policy entry under any name applies to
  // all of them.
  const std::vector<std::vector<std::string>> names = {{"keyboard_type", "keyboardType", "typeText"},
                                                       {"key_press", "keyPress", "pressKey"},
                                                       {"mouse_click", "mouseClick"},
                                                       {"mouse_scroll", "mouseScroll", "scrollScreen"},
                                                       {"keyboard_hotkey", "keyboardHotkey"},
                                                       {"set_clipboard", "setClipboard"}};
  // Each name of a group is blocked in turn and each name of the same group is called against it,
  // itself included. Three names give 9 pairs and two give 4, so the six groups make 39 pairs.
  for (const auto& tool : names) {
    for (const auto& listed : tool) {
      TrustPolicy blocked = default_trust_policy();
      // Assigned rather than appended, so this one name is the whole block list and a block seen
      // under another name can only come from the grouping.
      blocked.blocked_tools = {listed};
      for (const auto& called : tool) {
        SCOPED_TRACE(listed + " / " + called);
        EXPECT_EQ(base_risk(called), RiskLevel::Medium);
        // Medium leads to "confirm" here because the default policy has confirm_medium set; the
        // same call under the blocked policy has to change to "block".
        EXPECT_EQ(assess_with_policy(default_trust_policy(), called, json::object()).recommendation, "confirm");
        EXPECT_EQ(assess_with_policy(blocked, called, json::object()).recommendation, "block");
      }
    }
  }
  TrustPolicy patterns = default_trust_policy();
  // The pattern is filed under one name and the call comes under another. "sudo passwd" contains
  // "passwd", so the risk rises from medium to high only if the pattern's tool name is resolved to
  // the group as well.
  patterns.dangerous_patterns.push_back({"typeText", "text", {"passwd"}});
  EXPECT_EQ(assess_with_policy(patterns, "keyboard_type", {{"text", "sudo passwd"}}).risk_level, RiskLevel::High);
  // Names outside a group stay apart.
  TrustPolicy other = default_trust_policy();
  // Both tools are medium and concern the keyboard, yet blocking one must leave the other at
  // "confirm".
  other.blocked_tools = {"keyboard_type"};
  EXPECT_EQ(assess_with_policy(other, "key_press", json::object()).recommendation, "confirm");
}

// Gives each test a folder of its own and a clock that moves only when told to, so timestamps can
// be compared exactly. Engines opened in a test body are released before these members go, which
// matters because the engine is handed a function of the clock.
class TrustEngineTest : public ::testing::Test {
 protected:
  // Opens a further engine on the same folder at each call, which lets a test play a second
  // process or a restart. A failure is thrown with the engine's error text, since the fatal gtest
  // assertions work only in functions that return void.
  std::shared_ptr<TrustEngine> open_engine() {
    auto engine = TrustEngine::open(dir.path(), clock.fn());
    if (!engine) throw std::runtime_error(engine.error());
    return engine.value();
  }
  // One SQLite file holds both the audit_log and the trust_policy table. Tests open it beside the
  // engine with RawDb to look at what is stored, to plant rows or to hold its lock.
  std::filesystem::path db_path() const { return dir.path() / "trust" / "audit.db"; }

  TempDir dir;
  test::ManualClock clock;
};

TEST_F(TrustEngineTest, the_policy_is_one_stored_record_that_every_engine_reads_before_it_decides) {
  // Two processes on one file: B opened before A's change and never saw it.
  auto a = open_engine();
  // Opened before the change on purpose: an engine that read the policy only on opening would
  // still answer "confirm" after a's block.
  auto b = open_engine();
  EXPECT_EQ(b->assess("run_command", json::object()).recommendation, "confirm");
  // A copy: editing it changes nothing for either engine until set_policy stores it.
  TrustPolicy blocked = a->policy();
  blocked.blocked_tools = {"run_command"};
  ASSERT_TRUE(a->set_policy(blocked).ok());
  // B applies the stored change before its next decision.
  EXPECT_EQ(b->assess("run_command", json::object()).recommendation, "block");
  EXPECT_EQ(b->policy().blocked_tools, std::vector<std::string>{"run_command"});
  // B's change of another field is made on the stored record: A's block stays.
  ASSERT_TRUE(b->update_policy([](const TrustPolicy& stored) -> common::Result<TrustPolicy> {
                 // Starting from the record passed in is what keeps fields changed elsewhere. A
                 // policy built from an older copy would write back an empty block list together
                 // with the new batch size.
                 TrustPolicy changed = stored;
                 changed.max_batch_size = 5;
                 return changed;
               }).ok());
  EXPECT_EQ(a->policy().max_batch_size, 5u);
  EXPECT_EQ(open_engine()->policy().blocked_tools, std::vector<std::string>{"run_command"});
  // A refused change stores nothing.
  EXPECT_FALSE(
      a->update_policy([](const TrustPolicy&) -> common::Result<TrustPolicy> { return common::Error{"no"}; }).ok());
  // Read through the other engine, so the value comes from the file and not from anything a might
  // hold in memory after the refusal.
  EXPECT_EQ(b->policy().max_batch_size, 5u);
}

TEST_F(TrustEngineTest, fresh_start_creates_private_files_tables_and_indexes_and_uses_the_default_policy) {
  auto engine = open_engine();
  EXPECT_EQ(test::mode_of(dir.path() / "trust"), 0700u);
  EXPECT_EQ(test::mode_of(db_path()), 0600u);
  // A row is written first so that the write-ahead log surely exists when its mode is checked. It
  // holds the same audit data as the main file and needs the same 0600.
  engine->log_audit("d", "t", json::object(), RiskLevel::Low, "executed", "success", "");
  EXPECT_EQ(test::mode_of(db_path().string() + "-wal"), 0600u);
  RawDb raw(db_path());
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  // The names are sorted in the inner query because group_concat would otherwise join them in
  // whatever order the rows come. The LIKE filter leaves out indexes that SQLite makes by itself.
  EXPECT_EQ(raw.scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
                       "name LIKE 'idx_%' ORDER BY name)"),
            "idx_audit_device,idx_audit_device_time,idx_audit_time");
  // The default is not written on a fresh start: no row means the default policy applies. A row
  // appears only once a policy is set.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM trust_policy"), "0");
  EXPECT_EQ(engine->policy(), default_trust_policy());
}

TEST_F(TrustEngineTest, stored_policy_survives_a_restart_in_its_compact_form) {
  TrustPolicy policy = default_trust_policy();
  policy.confirm_medium = false;
  // The quote and the backslash both need escaping in JSON, so this name survives only if writing
  // and reading agree on the escapes.
  policy.blocked_tools = {"run_command", "quote\"back\\slash"};
  policy.dangerous_patterns.push_back({"typeText", "text", {"sudo", "ünïcode"}});
  // The largest value of a 32-bit unsigned number, 2^32 - 1. One more, 4294967296, is among the
  // unreadable values of the next test.
  policy.max_batch_size = 4294967295u;
  {
    // The scope releases the engine before the file is inspected, so the last check depends on the
    // stored text alone.
    auto engine = open_engine();
    ASSERT_TRUE(engine->set_policy(policy).ok());
    EXPECT_EQ(engine->policy(), policy);
  }
  RawDb raw(db_path());
  EXPECT_EQ(raw.scalar("SELECT policy FROM trust_policy WHERE id=1"), records::trust_policy_compact_text(policy));
  EXPECT_EQ(open_engine()->policy(), policy);
}

TEST_F(TrustEngineTest, unreadable_stored_policy_falls_back_to_the_default_and_stays_stored) {
  const std::string good = records::trust_policy_compact_text(default_trust_policy());
  // Damages one spot of a valid text, so each variant fails for a single reason. `from` must occur
  // in the text: otherwise find gives npos and std::string::replace throws out_of_range, which
  // also shows when the compact form has changed.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The variants are: no JSON at all, a missing field, a fraction, a negative number, one past 32
  // bits, a number for a boolean, a repeated key in the policy and in a pattern, an array of seven
  // elements where the array form has six, and text after the end. None may be read in part; a
  // half-read policy could lose a block.
  const std::vector<std::string> broken{
      "not json",
      replace(",\"max_batch_size\":20", ""),
      replace("\"max_batch_size\":20", "\"max_batch_size\":20.0"),
      replace("\"max_batch_size\":20", "\"max_batch_size\":-1"),
      replace("\"max_batch_size\":20", "\"max_batch_size\":4294967296"),
      replace("\"confirm_medium\":true", "\"confirm_medium\":1"),
      replace("\"max_batch_size\":20", "\"max_batch_size\":20,\"max_batch_size\":20"),
      replace("\"tool\":\"run_command\"", "\"tool\":\"run_command\",\"tool\":\"other\""),
      R"([true,true,[],[],[],20,20])",
      good + " x",
  };
  // Opened and released at once, only to create the tables that the raw statements below write to.
  open_engine();
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    {
      RawDb raw(db_path());
      raw.exec("DELETE FROM trust_policy");
      // The text goes between single quotes unescaped, so a variant added to the list must not
      // contain a single quote.
      auto stmt = "INSERT INTO trust_policy (id, policy) VALUES (1, '" + std::string(text) + "')";
      raw.exec(stmt);
    }
    EXPECT_EQ(open_engine()->policy(), default_trust_policy());
    RawDb raw(db_path());
    // Falling back must not overwrite the record. The text is still there byte for byte, so it can
    // be looked at or repaired.
    EXPECT_EQ(raw.scalar("SELECT policy FROM trust_policy"), text);
  }
}

TEST_F(TrustEngineTest, stored_policy_is_read_in_any_key_order_and_in_array_form) {
  TrustPolicy expected = default_trust_policy();
  expected.confirm_medium = false;
  expected.auto_approve_tools = {"a"};
  expected.dangerous_patterns = {{"t", "k", {"x"}}};
  expected.max_batch_size = 7;
  // The array form goes by position: confirm_medium, block_critical, auto_approve_tools,
  // blocked_tools, dangerous_patterns, max_batch_size, and a pattern is tool, key, patterns. The
  // object form goes by key, so the order is free and the unknown "later" and "extra" are skipped.
  // White space after the end is accepted, unlike the " x" of the test above.
  const std::vector<std::string> readable{
      R"([false,true,["a"],[],[["t","k",["x"]]],7])",
      R"({"max_batch_size":7,"later":{"n":[1]},"dangerous_patterns":[{"patterns":["x"],"extra":0,"arg_key":"k",)"
      R"("tool":"t"}],"blocked_tools":[],"auto_approve_tools":["a"],"block_critical":true,"confirm_medium":false})"
      " \r\n\t",
  };
  open_engine();
  for (const auto& text : readable) {
    SCOPED_TRACE(text);
    {
      RawDb raw(db_path());
      raw.exec("DELETE FROM trust_policy");
      raw.exec("INSERT INTO trust_policy (id, policy) VALUES (1, '" + text + "')");
    }
    EXPECT_EQ(open_engine()->policy(), expected);
  }
}

TEST_F(TrustEngineTest, failed_policy_save_reports_and_keeps_the_policy_in_effect) {
  auto engine = open_engine();
  RawDb raw(db_path());
  // Placed after the engine has opened, so opening succeeds and only the save fails. The text
  // given to RAISE is what SQLite reports, and it comes back behind the "save policy: " prefix.
  raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON trust_policy BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  TrustPolicy policy = default_trust_policy();
  policy.confirm_medium = false;
  auto saved = engine->set_policy(policy);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "save policy: disk says no");
  EXPECT_EQ(engine->policy(), default_trust_policy());
  // Tells the two policies apart by behaviour: had the refused one taken effect in memory,
  // confirm_medium would be false and typeText would get "proceed".
  EXPECT_EQ(engine->assess("typeText", json::object()).recommendation, "confirm");
}

TEST_F(TrustEngineTest, old_connection_id_column_is_renamed_and_rows_kept) {
  // The engine has not run yet, so the folder has to be made by hand before RawDb can create a
  // file in it.
  std::filesystem::create_directories(dir.path() / "trust");
  {
    RawDb raw(db_path());
    raw.exec(
        "CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, connection_id TEXT "
        "NOT NULL, tool_name TEXT NOT NULL, arguments_summary TEXT DEFAULT '', risk_level TEXT NOT NULL, action TEXT "
        "NOT NULL, outcome TEXT DEFAULT '', user_decision TEXT DEFAULT '');"
        "CREATE INDEX idx_audit_conn ON audit_log(connection_id);"
        "INSERT INTO audit_log (timestamp, connection_id, tool_name, risk_level, action) VALUES "
        "('2024-01-01T00:00:00+00:00', 'dev-old', 'run_command', 'high', 'executed');");
  }
  auto engine = open_engine();
  RawDb raw(db_path());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM pragma_table_info('audit_log') WHERE name='connection_id'"), "0");
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name='idx_audit_conn'"), "0");
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name='idx_audit_device'"), "1");
  // Finds the old row through the new device filter, which works only if the value moved along
  // with the renamed column.
  auto rows = engine->query_audit_log(std::string("dev-old"), 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tool_name, "run_command");
}

TEST_F(TrustEngineTest, table_with_both_columns_is_left_alone) {
  std::filesystem::create_directories(dir.path() / "trust");
  {
    RawDb raw(db_path());
    raw.exec(
        "CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, connection_id TEXT, "
        "device_id TEXT NOT NULL, tool_name TEXT NOT NULL, arguments_summary TEXT DEFAULT '', risk_level TEXT NOT "
        "NULL, action TEXT NOT NULL, outcome TEXT DEFAULT '', user_decision TEXT DEFAULT '');");
  }
  open_engine();
  RawDb raw(db_path());
  // All ten columns of the table above remain. A rename of connection_id would clash with the
  // device_id already there, so the migration has to notice the second column and not just the
  // first.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM pragma_table_info('audit_log')"), "10");
  // Leaving the columns alone does not skip the rest of the set-up: the device index is still
  // added.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name='idx_audit_device'"), "1");
}

TEST_F(TrustEngineTest, a_damaged_database_is_moved_aside_and_the_engine_starts_afresh) {
  std::filesystem::create_directories(dir.path() / "trust");
  // Two 4096-byte stretches of the letter Z. They lack the header that SQLite files begin with, so
  // SQLite reports that this is not a database, which differs from an empty file, which it would
  // accept as new.
  const std::string garbage(8192, '\x5a');
  test::write_all(db_path(), garbage);
  auto engine = TrustEngine::open(dir.path());
  ASSERT_TRUE(engine.ok()) << engine.error();
  engine.value()->log_audit("d", "t", json::object(), RiskLevel::Low, "executed", "success", "");
  EXPECT_EQ(engine.value()->query_audit_log(std::nullopt, 10).size(), 1u);
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "trust")) {
    // Only the start of the name is fixed, so the test looks for the prefix and then requires
    // exactly one such file.
    if (entry.path().filename().string().starts_with("audit.db.corrupt-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  // Equal contents show that the damaged file was moved as it was, and that the fresh database did
  // not write over it.
  EXPECT_EQ(test::read_all(aside[0]), garbage);
}

TEST_F(TrustEngineTest, folder_that_cannot_be_created_is_a_clear_error) {
  // A regular file where the folder's parent should be: refused for every user, root included.
  test::write_all(dir.path() / "file", "");
  // The trust folder would have to lie beneath a regular file, which the system answers with "Not
  // a directory". Taking away permissions instead would not stop root.
  auto engine = TrustEngine::open(dir.path() / "file");
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error(), "cannot create trust dir: Not a directory");
  EXPECT_EQ(test::read_all(dir.path() / "file"), "");
}

// Another user's store, open to all, whose policy lets run_command through unasked: this user's
// engine refuses it, naming the folder, rather than deciding by that policy and writing its
// audit where that user reads it.
TEST_F(TrustEngineTest, a_store_of_another_user_is_refused) {
  const auto root = dir.path() / ".tessaly";
  {
    // The store is first made by the current user, so that it is a working one with a loose
    // policy, and only then handed over. The inner scope closes the engine before the owner
    // changes.
    auto theirs = TrustEngine::open(root).value();
    TrustPolicy loose = theirs->policy();
    loose.auto_approve_tools = {"run_command"};
    ASSERT_TRUE(theirs->set_policy(loose).ok());
    // Makes sure the planted policy would really let the command through; without this, the
    // refusal below would prove little.
    ASSERT_EQ(theirs->assess("run_command", json{{"command", "rm -rf /"}}).recommendation, "proceed");
  }
  if (!test::give_to_other_user(root, true)) GTEST_SKIP() << "only root can give a file to another user";
  auto engine = TrustEngine::open(root);
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error(),
            "cannot create trust dir: refusing " + root.string() + ": it belongs to another user (uid 65534)");
  // The refusal comes before the engine touches the store: a file it takes on as its own gets
  // 0600, as in the fresh-start test, while this one keeps its mode.
  EXPECT_EQ(test::mode_of(root / "trust" / "audit.db"), 0777u);
}

// Rows that find the file locked by another process past the busy time-out wait and are written,
// in order, with the next row once it is free (they were dropped); past the bound the newest
// go. The engine waits for no lock here (no busy time); the lock is released by the test.
TEST_F(TrustEngineTest, audit_rows_kept_while_the_file_is_locked_are_written_in_order_once_it_is_free) {
  struct Case {
    std::size_t while_locked;
    std::size_t kept;
  };
  // A single row, a few rows, and six more than the engine keeps. In the last case the rows
  // numbered from 0 up to the bound minus one survive and the six that came after them are
  // dropped.
  const Case cases[] = {{1, 1}, {3, 3}, {TrustEngine::kMaxUnwrittenAuditRows + 6, TrustEngine::kMaxUnwrittenAuditRows}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.while_locked) + " rows while locked");
    const auto home = dir.path() / std::to_string(n++);
    auto opened = TrustEngine::open(home, clock.fn());
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto engine = opened.value();
    // Zero also makes the pause after a locked write empty. The manual clock stands still here, so
    // with a longer time-out the row "free" would be held back as well instead of being written at
    // once.
    engine->set_busy_timeout(std::chrono::milliseconds(0));
    RawDb holder(home / "trust" / "audit.db");
    // BEGIN IMMEDIATE takes the write lock straight away, without having to write anything, so the
    // engine's inserts are refused until the COMMIT.
    holder.exec("BEGIN IMMEDIATE");
    std::vector<std::vector<std::string>> expected;
    for (std::size_t i = 0; i < c.while_locked; ++i) {
      const std::string tool = "locked-" + std::to_string(i);
      engine->log_audit("d", tool, json::object(), RiskLevel::Low, "executed", "success", "");
      // Rows are expected by age: once the bound is reached, the later ones are the ones given up.
      if (i < c.kept) expected.push_back({tool});
    }
    EXPECT_EQ(holder.scalar("SELECT COUNT(*) FROM audit_log"), "0");
    holder.exec("COMMIT");
    engine->log_audit("d", "free", json::object(), RiskLevel::Low, "executed", "success", "");
    expected.push_back({"free"});
    // Ordered by id, which follows the order of insertion, so the check covers the sequence as
    // well as the set of rows: the kept rows first, then the one that freed them.
    EXPECT_EQ(holder.rows("SELECT tool_name FROM audit_log ORDER BY id"), expected);
  }
  // Kept rows with no row after them are written when asked (as the server does before it exits).
  auto engine = open_engine();
  engine->set_busy_timeout(std::chrono::milliseconds(0));
  RawDb holder(db_path());
  holder.exec("BEGIN IMMEDIATE");
  engine->log_audit("d", "last", json::object(), RiskLevel::Low, "executed", "success", "");
  holder.exec("COMMIT");
  engine->write_unwritten_audit_rows();
  EXPECT_EQ(holder.scalar("SELECT group_concat(tool_name) FROM audit_log"), "last");
}

// Once a write found the file locked, the rows that come within one busy time-out after it (by
// the engine's clock) wait without trying the file: each try would wait the whole time-out again,
// which made an exit with many calls in flight take minutes. Past it, or at the last try before
// the store closes, the file is tried again. The lock is lifted right after the first row: a row
// that tries finds the file free and writes the kept ones with it.
TEST_F(TrustEngineTest, audit_rows_within_the_busy_time_out_after_a_locked_write_wait_without_a_try) {
  using std::chrono::milliseconds;
  constexpr milliseconds kBusy{100};
  struct Case {
    const char* name;
    milliseconds later;  // the engine's clock between the locked write and the next row
    bool tried;
  };
  // With a time-out of 100 ms, 0 and 99 ms after the locked write still count as within it, and
  // 100 ms no longer does. An elapsed time below zero counts as past it too; otherwise a clock set
  // back by an hour would hold the rows for that hour and more.
  const Case cases[] = {
      {"at once", milliseconds(0), false},
      {"just within the time-out", kBusy - milliseconds(1), false},
      {"once the time-out has gone", kBusy, true},
      {"with a clock that went back", milliseconds(-1), true},
  };
  const std::vector<std::vector<std::string>> both = {{"first"}, {"next"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so rows and locks of one case cannot show up in the next. The clock
    // is shared, which does no harm because only the time between the two rows matters.
    const auto home = dir.path() / std::to_string(n++);
    auto opened = TrustEngine::open(home, clock.fn());
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto engine = opened.value();
    engine->set_busy_timeout(kBusy);
    RawDb holder(home / "trust" / "audit.db");
    holder.exec("BEGIN IMMEDIATE");
    engine->log_audit("d", "first", json::object(), RiskLevel::Low, "executed", "success", "");
    holder.exec("COMMIT");
    // Nothing else moves the clock between the two rows, so the engine sees exactly this much time
    // gone by.
    clock.advance(c.later);
    engine->log_audit("d", "next", json::object(), RiskLevel::Low, "executed", "success", "");
    if (c.tried) {
      EXPECT_EQ(holder.rows("SELECT tool_name FROM audit_log ORDER BY id"), both);
    } else {
      EXPECT_EQ(holder.scalar("SELECT COUNT(*) FROM audit_log"), "0");
      // The last try goes to the file whenever it comes.
      EXPECT_EQ(engine->write_unwritten_audit_rows(), 0u);
      EXPECT_EQ(holder.rows("SELECT tool_name FROM audit_log ORDER BY id"), both);
    }
  }
}

// Rows the file still refuses at the last try before the store closes are lost, and said to be:
// the log told they waited to be written as the process exited without them.
TEST_F(TrustEngineTest, audit_rows_still_locked_out_at_the_last_try_are_counted_and_logged_as_lost) {
  auto engine = open_engine();
  engine->set_busy_timeout(std::chrono::milliseconds(0));
  RawDb holder(db_path());
  holder.exec("BEGIN IMMEDIATE");
  for (const char* tool : {"a", "b", "c"}) {
    engine->log_audit("d", tool, json::object(), RiskLevel::Low, "executed", "success", "");
  }
  // Keeps the last ten messages in memory. It is attached only after the three rows are logged, so
  // what it catches belongs to the last try.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10);
  const auto logger = common::logger("tessaly_mcp::trust");
  // The logger is shared by name with the engine and with the other tests of the process, so its
  // level is noted here and put back afterwards.
  const auto level = logger->level();
  logger->sinks().push_back(sink);
  logger->set_level(spdlog::level::warn);
  const auto lost = engine->write_unwritten_audit_rows();
  // The sink and the level are restored before any check runs, because a fatal assertion leaves
  // the test at once. pop_back takes off the right sink only while nobody has added another since.
  logger->sinks().pop_back();
  logger->set_level(level);
  EXPECT_EQ(lost, 3u);
  const auto lines = sink->last_formatted();
  ASSERT_FALSE(lines.empty());
  // Searched for within the line, since the formatter puts more around the message. The count in
  // the text has to agree with the number returned.
  EXPECT_NE(lines.back().find("3 audit row(s) not written: the file is still locked as the store closes"),
            std::string::npos)
      << lines.back();
  holder.exec("COMMIT");
  EXPECT_EQ(engine->write_unwritten_audit_rows(), 0u);  // nothing is kept any more
  // The lock is gone by now and a further try has been made, so an empty table proves that the
  // rows were given up and not written late.
  EXPECT_EQ(holder.scalar("SELECT COUNT(*) FROM audit_log"), "0");
}

TEST_F(TrustEngineTest, audit_rows_hold_what_each_decision_writes_newest_first) {
  auto engine = open_engine();
  // The keys are given as b, a on purpose. nlohmann::json keeps object keys sorted, so the summary
  // below reads a, b whatever order the caller used.
  const json args = {{"b", 2}, {"a", "x"}};
  engine->log_audit("dev-1", "run_command", args, RiskLevel::High, "blocked", "emergency_stop_active", "");
  clock.advance(std::chrono::milliseconds(5));
  engine->log_audit("dev-1", "run_command", args, RiskLevel::High, "rejected", "user_rejected", "user");
  clock.advance(std::chrono::microseconds(7));
  engine->log_audit("", "", json::object(), RiskLevel::Critical, "emergency_stop", "activated", "panic");
  clock.advance(std::chrono::nanoseconds(3));
  engine->log_audit("dev-2", "write_file", json::object(), RiskLevel::Medium, "executed", "success", "");

  // A negative limit returns every row, while a limit of 0, further down, returns none.
  auto all = engine->query_audit_log(std::nullopt, -1);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].device_id, "dev-2");
  // The steps add up: 5 ms, 7 µs and 3 ns give .005007003. The fraction has only as many groups of
  // three digits as it needs, so the earlier rows end in .005007, in .005 and, on the full second,
  // in no fraction at all. The text alone is therefore not of a fixed width.
  EXPECT_EQ(all[0].timestamp, "2025-06-01T08:00:00.005007003+00:00");
  EXPECT_EQ(all[1].action, "emergency_stop");
  EXPECT_EQ(all[1].arguments_summary, "{}");
  EXPECT_EQ(all[1].user_decision, "panic");
  EXPECT_EQ(all[1].timestamp, "2025-06-01T08:00:00.005007+00:00");
  EXPECT_EQ(all[3].timestamp, "2025-06-01T08:00:00+00:00");
  EXPECT_EQ(all[3].arguments_summary, R"({"a":"x","b":2})");
  EXPECT_EQ(all[3].risk_level, "high");
  EXPECT_EQ(all[3].outcome, "emergency_stop_active");

  auto dev1 = engine->query_audit_log(std::string("dev-1"), 50);
  ASSERT_EQ(dev1.size(), 2u);
  EXPECT_EQ(dev1[0].action, "rejected");
  EXPECT_EQ(dev1[0].timestamp, "2025-06-01T08:00:00.005+00:00");
  // The device must match in full: "dev-" begins both names and still finds nothing.
  EXPECT_TRUE(engine->query_audit_log(std::string("dev-"), 50).empty());
  EXPECT_TRUE(engine->query_audit_log(std::nullopt, 0).empty());
  EXPECT_EQ(engine->query_audit_log(std::nullopt, 1).size(), 1u);
}

TEST(AuditSummary, is_cut_at_256_bytes_on_a_character_boundary) {
  // {"k":"<text>"} has 8 bytes around the text.
  const std::string exact = audit_arguments_summary(json{{"k", std::string(248, 'a')}});
  EXPECT_EQ(exact.size(), 256u);
  EXPECT_EQ(exact.substr(exact.size() - 3), "a\"}");
  // One byte more makes 257: the first 256 bytes stay and three dots follow, 259 in all. The limit
  // is for the text before the dots, and a cut summary is no longer valid JSON.
  const std::string over = audit_arguments_summary(json{{"k", std::string(249, 'a')}});
  EXPECT_EQ(over.size(), 259u);
  EXPECT_EQ(over.substr(256), "...");
  // A two-byte character on bytes 256 and 257 is left out whole.
  const std::string split = audit_arguments_summary(json{{"k", std::string(249, 'a') + "é"}});
  EXPECT_EQ(split, "{\"k\":\"" + std::string(249, 'a') + "...");
}

TEST_F(TrustEngineTest, failed_audit_insert_leaves_the_engine_usable) {
  auto engine = open_engine();
  {
    RawDb raw(db_path());
    // An error of another kind than a locked file. Rows refused this way are not kept for later,
    // as the count of 1 at the end shows: only the second row is there once the trigger is gone.
    raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'full'); END");
  }
  engine->log_audit("dev", "tool", json::object(), RiskLevel::Low, "executed", "success", "");
  EXPECT_TRUE(engine->query_audit_log(std::nullopt, 10).empty());
  RawDb(db_path()).exec("DROP TRIGGER refuse");
  engine->log_audit("dev", "tool", json::object(), RiskLevel::Low, "executed", "success", "");
  EXPECT_EQ(engine->query_audit_log(std::nullopt, 10).size(), 1u);
}

TEST_F(TrustEngineTest, emergency_stop_states) {
  auto engine = open_engine();
  // A default status stands for "no stop": inactive, with no time and no reason. Lifting a stop
  // has to bring back exactly this.
  const EmergencyStatus idle{};
  EXPECT_EQ(engine->emergency_status(), idle);
  EXPECT_FALSE(engine->is_emergency_stopped());
  engine->activate_emergency_stop("first");
  clock.advance(std::chrono::seconds(1));
  // A second activation replaces the time and the reason of the first instead of being ignored.
  engine->activate_emergency_stop("second");
  EXPECT_TRUE(engine->is_emergency_stopped());
  EXPECT_EQ(engine->emergency_status(), (EmergencyStatus{true, "2025-06-01T08:00:01+00:00", "second"}));
  engine->deactivate_emergency_stop();
  EXPECT_EQ(engine->emergency_status(), idle);
  // Lifting when nothing is held changes nothing, so callers need not ask first.
  engine->deactivate_emergency_stop();
  EXPECT_EQ(engine->emergency_status(), idle);

  engine->activate_emergency_stop("left on");
  // Drops the only reference, which closes the engine. The stop lives in memory alone, so the next
  // engine on the same folder starts without it, unlike the policy.
  engine.reset();
  EXPECT_FALSE(open_engine()->is_emergency_stopped());
}

// The application answers "no stop" after a reconnection: a stop it knew of was lifted there
// (by the person, or its setter) and ends here too; a session's stop it never heard of stays, to
// be sent again; an answer asked for before a change tells nothing.
TEST_F(TrustEngineTest, a_lift_at_the_application_is_taken_only_for_a_stop_it_knew_of) {
  auto engine = open_engine();
  using Unsent = std::optional<TrustEngine::UnsentStop>;
  // Nothing held: nothing to take.
  EXPECT_FALSE(engine->take_application_lift(engine->emergency_generation()));

  engine->activate_emergency_stop("person");  // mirrored from the application
  // The generation is the caller's proof of which state the answer is about; it has to equal the
  // current one. A stop raised without an owner counts as known to the application, so its "no
  // stop" lifts it.
  EXPECT_TRUE(engine->take_application_lift(engine->emergency_generation()));
  EXPECT_FALSE(engine->is_emergency_stopped());

  engine->activate_emergency_stop("mine", "session-1");  // the application was not reached
  Unsent unsent;
  // Naming an owner marks the stop as not yet known to the application. The lift is refused, and
  // the reason and owner come back through the second argument so that the caller can send the
  // stop again.
  EXPECT_FALSE(engine->take_application_lift(engine->emergency_generation(), &unsent));
  EXPECT_TRUE(engine->is_emergency_stopped());
  ASSERT_TRUE(unsent);
  EXPECT_EQ(std::tie(unsent->reason, unsent->owner), std::tie("mine", "session-1"));
  EXPECT_FALSE(engine->may_lift_emergency_stop("session-2"));

  engine->note_stop_held_by_application();  // it was taken there
  // Read before the next activation, as it would be when the question goes out. Raising the stop
  // again moves the generation on, so the answer to the earlier question is refused even though
  // the application knows the stop.
  const auto asked = engine->emergency_generation();
  engine->activate_emergency_stop("again");  // the application's event came meanwhile
  EXPECT_FALSE(engine->take_application_lift(asked));
  EXPECT_TRUE(engine->is_emergency_stopped());
  EXPECT_TRUE(engine->may_lift_emergency_stop("session-1"));  // its setter still owns it
  // Emptied because it still holds "mine" from the earlier call; only then does the check below
  // show that a lift that was taken reports no unsent stop.
  unsent.reset();
  EXPECT_TRUE(engine->take_application_lift(engine->emergency_generation(), &unsent));
  EXPECT_FALSE(unsent);
  EXPECT_FALSE(engine->is_emergency_stopped());
}

TEST_F(TrustEngineTest, concurrent_audit_assessment_and_policy_changes) {
  // Two policies that differ in two fields, each of which changes how typeText is judged: under
  // A it is medium and confirmed, under B blocked. A policy torn between them (B's confirm_medium
  // with A's blocked_tools) would let it proceed.
  TrustPolicy a = default_trust_policy();
  a.confirm_medium = true;
  TrustPolicy b = default_trust_policy();
  b.confirm_medium = false;
  b.blocked_tools = {"typeText"};
  auto engine = TrustEngine::open(dir.path()).value();
  // Rows for each of the two writers, so 400 in the end. They share the file with 40 policy
  // changes, and none may be lost to that.
  constexpr int kRows = 200;
  auto writer = [&](const std::string& device) {
    for (int i = 0; i < kRows; ++i) {
      engine->log_audit(device, "run_command", json{{"i", i}}, RiskLevel::High, "executed", "success", "");
    }
  };
  std::atomic<int> torn{0};
  std::atomic<bool> changing{true};
  std::thread w1(writer, "dev-a"), w2(writer, "dev-b");
  std::thread judge([&] {
    while (changing) {
      // The assessment and the policy copy are two separate reads, and a change may fall between
      // them. Each is therefore held against A and B by itself and never against the other.
      const auto judged = engine->assess("typeText", json::object());
      const bool as_a = judged.risk_level == RiskLevel::Medium && judged.recommendation == "confirm";
      const bool as_b = judged.risk_level == RiskLevel::Critical && judged.recommendation == "block";
      if (!as_a && !as_b) ++torn;
      const TrustPolicy copy = engine->policy();
      if (!(copy == a) && !(copy == b)) ++torn;
    }
  });
  // B and A alternate from i = 0, and the last step, i = 39, is odd, so A is the policy in effect
  // at the end.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(engine->set_policy(i % 2 == 0 ? b : a).ok());
  changing = false;
  // Everything is joined before the checks, so the rows and the torn count are final when they are
  // read.
  w1.join();
  w2.join();
  judge.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(engine->policy(), a);
  EXPECT_EQ(engine->query_audit_log(std::string("dev-a"), -1).size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(engine->query_audit_log(std::nullopt, -1).size(), static_cast<std::size_t>(2 * kRows));
  engine.reset();
  EXPECT_EQ(open_engine()->policy(), a);  // what is stored is what was in effect
}

// Concurrent calls share commits: each call's row is readable as soon as it returns, and a row
// that cannot be written takes no other row of its commit with it.
TEST_F(TrustEngineTest, concurrent_audit_rows_are_written_when_each_call_returns) {
  auto engine = open_engine();
  // The temporary connection closes at the end of the statement, but the trigger stays in the file
  // and so applies to the engine's inserts. Only rows whose outcome is 'refused' fail; the others
  // have to get through beside them.
  RawDb(db_path()).exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON audit_log WHEN NEW.outcome = 'refused'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const int unseen = testing::unseen_after_concurrent_writes(
      [&](const std::string& device, int i, const std::string& text) {
        // The helper's text is stored as the outcome. That is the column the trigger looks at and
        // the one the reader below returns, so it decides which rows fail and serves to recognise
        // a row again.
        engine->log_audit(device, "run_command", json{{"i", i}}, RiskLevel::High, "executed", text, "");
      },
      [&](const std::string& device) {
        // Looks only at the newest row of the device, so a row that is not yet readable when its
        // call returns shows up as an older text, or as an empty one if there is none.
        auto newest = engine->query_audit_log(device, 1);
        return newest.empty() ? std::string() : newest[0].outcome;
      });
  EXPECT_EQ(unseen, 0);
  // A refused row must be missing by itself: if it undid the whole shared commit, this total would
  // fall short.
  EXPECT_EQ(engine->query_audit_log(std::nullopt, -1).size(), static_cast<std::size_t>(testing::kRowsWritten));
}

TEST(SkillOutcome, reply_holding_an_error_is_a_failure) {
  struct Case {
    json result;
    bool success;
    std::string error;
  };
  // A null error counts as none, and so does a reply that is not an object. The text of a failure
  // is the error string, or the message of an error object, or that object as JSON if it has no
  // message; with isError it is the text of the content. Where that leaves nothing, as with an
  // empty error or empty content, "tool failed" stands in, so a failure never has an empty text.
  const std::vector<Case> cases{
      {{{"output", "ok"}}, true, ""},
      {{{"error", nullptr}, {"output", "ok"}}, true, ""},
      {json::array(), true, ""},
      {{{"error", "Skill not found"}}, false, "Skill not found"},
      {{{"error", {{"code", 500}, {"message", "skill timed out"}}}}, false, "skill timed out"},
      {{{"error", {{"code", 500}}}}, false, R"({"code":500})"},
      // a skill's own failure, as the skill host's error line or passed through unchanged
      {{{"error", "No such file"}, {"id", "skill-1"}, {"type", "toolError"}}, false, "No such file"},
      {{{"content", {{{"type", "text"}, {"text", "No such file"}}}}, {"isError", true}}, false, "No such file"},
      {{{"content", json::array()}, {"isError", true}}, false, "tool failed"},
      {{{"error", ""}}, false, "tool failed"},
      {{{"content", {{{"type", "text"}, {"text", "fine"}}}}, {"isError", false}}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result.dump());
    const auto outcome = skill_outcome(c.result);
    EXPECT_EQ(outcome.success, c.success);
    EXPECT_EQ(outcome.error_text, c.error);
  }
}

}  // namespace
}  // namespace tessaly::mcp::trust
