/*
 * Judges a tool call as proceed, confirm or block, records calls in an SQLite audit table, and
 * holds the emergency stop in memory. A judgement first brings the policy up to date with the
 * file, then tries blocked tools, the application's own refusals, auto-approvals and finally base
 * risk with argument patterns, matching a tool under its known aliases. Audit rows go through a
 * queue into batched writes, and wait in memory while the file is locked. db_mutex_ guards the
 * database and the waiting rows, and is taken before policy_mutex_ where both are held; the
 * emergency state has a mutex of its own.
 */
#include "trust/trust_engine.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include "storage/sqlite_db.h"
#include "tessaly/common/json.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/time.h"
#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

namespace tessaly::mcp::trust {

namespace {

constexpr std::size_t kAuditSummaryBytes = 256;

// Created on the first call rather than at program start; the initialization of a local static is
// thread-safe.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = common::logger("tessaly_mcp::trust");
  return logger;
}

struct BaseRisk {
  std::string_view tool;
  RiskLevel level;
};

// Looked up through names_of, so one row covers a tool's other names too: typeText also rates
// keyboard_type and keyboardType. No group of kSameTool has more than one row here, so the order
// of the rows does not matter. A tool without a row is rated Low by base_risk.
constexpr std::array kBaseRisk{
    BaseRisk{"getStatus", RiskLevel::Safe},           BaseRisk{"read_file", RiskLevel::Safe},
    BaseRisk{"screenshot", RiskLevel::Safe},          BaseRisk{"getUiState", RiskLevel::Safe},
    BaseRisk{"findElement", RiskLevel::Safe},         BaseRisk{"getHostInfo", RiskLevel::Safe},
    BaseRisk{"getClipboard", RiskLevel::Safe},        BaseRisk{"getScreenText", RiskLevel::Safe},
    BaseRisk{"get_file_info", RiskLevel::Safe},       BaseRisk{"list_processes", RiskLevel::Safe},
    BaseRisk{"list_directory", RiskLevel::Safe},      BaseRisk{"wait_for_event", RiskLevel::Safe},
    BaseRisk{"get_system_info", RiskLevel::Safe},     BaseRisk{"skill_list_tools", RiskLevel::Safe},
    BaseRisk{"getPerformanceStats", RiskLevel::Safe}, BaseRisk{"typeText", RiskLevel::Medium},
    BaseRisk{"pressKey", RiskLevel::Medium},          BaseRisk{"clickText", RiskLevel::Medium},
    BaseRisk{"mouseDrag", RiskLevel::Medium},         BaseRisk{"move_file", RiskLevel::Medium},
    BaseRisk{"mouseClick", RiskLevel::Medium},        BaseRisk{"write_file", RiskLevel::Medium},
    BaseRisk{"scrollScreen", RiskLevel::Medium},      BaseRisk{"setClipboard", RiskLevel::Medium},
    BaseRisk{"create_directory", RiskLevel::Medium},  BaseRisk{"sendAction", RiskLevel::High},
    BaseRisk{"skill_exec", RiskLevel::High},          BaseRisk{"run_command", RiskLevel::High},
    BaseRisk{"startFileUpload", RiskLevel::High},     BaseRisk{"keyboardHotkey", RiskLevel::Medium},
    BaseRisk{"mouseDoubleClick", RiskLevel::Medium},
};

// The names one input tool goes by: the MCP tool an agent calls, the API method it sends, and the
// older name a stored policy may hold. A policy entry under any of them applies to all.
constexpr std::array<std::array<std::string_view, 3>, 13> kSameTool{{
    {"keyboard_type", "keyboardType", "typeText"},
    {"key_press", "keyPress", "pressKey"},
    {"key_release", "keyRelease", ""},
    {"keyboard_hotkey", "keyboardHotkey", ""},
    {"mouse_click", "mouseClick", ""},
    {"mouse_double_click", "mouseDoubleClick", ""},
    {"mouse_move", "mouseMove", ""},
    {"mouse_scroll", "mouseScroll", "scrollScreen"},
    {"mouse_drag", "mouseDrag", ""},
    {"set_clipboard", "setClipboard", ""},
    {"get_clipboard", "getClipboard", ""},
    {"click_text", "clickText", ""},
    {"connect_device", "connectToHost", ""},
}};

// Every name of the tool, the given one first.
std::vector<std::string_view> names_of(std::string_view tool) {
  // The views point into the caller's string and the constant table, so the result must not
  // outlive the string behind tool.
  std::vector<std::string_view> names{tool};
  // The table pads its shorter groups with "", so an empty name would be found in key_release's
  // group and the other padded ones, and would take on the policy entries of all of them.
  if (tool.empty()) return names;
  for (const auto& group : kSameTool) {
    if (std::find(group.begin(), group.end(), tool) == group.end()) continue;
    for (const auto name : group) {
      if (!name.empty() && name != tool) names.push_back(name);
    }
  }
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether the list names the tool under any of its names.
bool names_tool(const std::vector<std::string>& list, std::string_view tool) {
  // For example, a list holding only "typeText" names the tool "keyboard_type", because both stand
  // in one group of kSameTool.
  for (const auto name : names_of(tool)) {
    if (std::find(list.begin(), list.end(), name) != list.end()) return true;
  }
  return false;
}

// The CHECK on id keeps trust_policy to a single row, which update_policy replaces. The indexes on
// device_id are not made here: an audit_log from before the rename still calls that column
// connection_id, and indexing it would fail until init_audit_db has renamed it.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS audit_log ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " timestamp TEXT NOT NULL,"
    " device_id TEXT NOT NULL,"
    " tool_name TEXT NOT NULL,"
    " arguments_summary TEXT DEFAULT '',"
    " risk_level TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " outcome TEXT DEFAULT '',"
    " user_decision TEXT DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS idx_audit_time ON audit_log(timestamp);"
    "CREATE TABLE IF NOT EXISTS trust_policy ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " policy TEXT NOT NULL);";

common::Result<std::vector<std::string>> audit_log_columns(storage::Database& db) {
  auto stmt = db.prepare("SELECT name FROM pragma_table_info('audit_log')");
  if (!stmt) return common::Error{"pragma_table_info audit_log: " + stmt.error()};
  std::vector<std::string> names;
  int rc;
  while ((rc = stmt->step()) == SQLITE_ROW) {
    if (auto name = stmt->text(0)) names.push_back(std::move(*name));
  }
  // A loop that ended on an error has read only some of the names. Returned as complete, such a
  // list could make init_audit_db take a column for absent.
  if (rc != SQLITE_DONE) return common::Error{"read audit_log columns: " + db.last_error()};
  return names;
}

// The stored policy, or the default one when there is none or it cannot be read.
TrustPolicy load_policy(storage::Database& db) {
  // No stored row, a row without text and unreadable text all lead to the default policy, so
  // callers have a policy in every case. Only unreadable text is logged, and the stored row is
  // left as it is.
  auto stmt = db.cached("SELECT policy FROM trust_policy WHERE id=1");
  if (!stmt || stmt->step() != SQLITE_ROW) return records::default_trust_policy();
  auto text = stmt->text(0);
  if (!text) return records::default_trust_policy();
  auto policy = records::trust_policy_from_json_text(*text);
  if (!policy) {
    log()->warn("stored trust policy is unreadable, using the default policy: {}", policy.error());
    return records::default_trust_policy();
  }
  return std::move(policy).value();
}

// Relies on the column order of the SELECT in query_audit_log: the id at 0, then the eight texts
// at 1 to 8.
std::optional<AuditEntry> audit_entry_from_row(const storage::Statement& row) {
  AuditEntry entry;
  auto id = row.integer(0);
  if (!id) return std::nullopt;
  entry.id = *id;
  // In the order of the selected columns: index 2 here is tool_name, read from column 3. A column
  // added to the query has to be added at the same place here, and the loop bound with it.
  std::string* texts[] = {&entry.timestamp,  &entry.device_id, &entry.tool_name, &entry.arguments_summary,
                          &entry.risk_level, &entry.action,    &entry.outcome,   &entry.user_decision};
  for (int i = 0; i < 8; ++i) {
    auto value = row.text(i + 1);
    // One column without text gives up the whole row, which query_audit_log then skips.
    if (!value) return std::nullopt;
    *texts[i] = std::move(*value);
  }
  return entry;
}

// A number that changes whenever another connection (another process) commits to the file.
std::optional<std::int64_t> data_version(storage::Database& db) {
  // SQLite leaves this number unchanged for commits made on the connection that asks. The engine's
  // own writes, audit rows included, therefore do not make sync_policy load the policy again.
  auto stmt = db.cached("PRAGMA data_version");
  if (!stmt || stmt->step() != SQLITE_ROW) return std::nullopt;
  // Read before the second step, which moves the statement past its single row and so ends it.
  auto version = stmt->integer(0);
  (void)stmt->step();
  return version;
}

bool any_name_of(std::string_view tool, std::initializer_list<std::string_view> wanted) {
  for (const auto name : names_of(tool)) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) return true;
  }
  return false;
}

// Typed text the application refuses: "shutdown", "reboot", "format" and "mkfs" as whole words,
// and "rm -rf" and "del /f /s /q" anywhere not inside a word.
std::optional<std::string> dangerous_typed_text(const std::string& typed) {
  // The search runs on the folded text, so an entry of kWords has to be spelled the way folding
  // leaves it.
  const std::string text = common::fold_for_matching(typed);
  struct Word {
    std::string_view text;
    bool whole;
  };
  constexpr std::array kWords{Word{"shutdown", true}, Word{"reboot", true},  Word{"format", true},
                              Word{"mkfs", true},     Word{"rm -rf", false}, Word{"del /f /s /q", false}};
  for (const auto& word : kWords) {
    // A rejected hit does not end the search for that word. In "reformat, then format" the first
    // hit follows a letter and is passed over, the search goes on one byte later, and the second
    // hit is returned.
    for (auto at = text.find(word.text); at != std::string::npos; at = text.find(word.text, at + 1)) {
      // Not inside a word: no letter, digit, '_' or '-' just before it (nor just after a whole word).
      if (common::word_char_before(text, at) || (at > 0 && text[at - 1] == '-')) continue;
      const auto end = at + word.text.size();
      // Only whole words are held to what follows them: "formatted" and "format-x" pass, while "rm
      // -rfv" is still caught by "rm -rf".
      if (word.whole && (common::word_char_at(text, end) || (end < text.size() && text[end] == '-'))) continue;
      // The entry of the table is returned, not the typed text, so the refusal built from it does
      // not repeat what was typed.
      return std::string(word.text);
    }
  }
  return std::nullopt;
}

}  // namespace

// No value means no refusal. Only the keyboard typing and hotkey tools are examined, under any of
// their names, and arguments of another shape than expected are not judged here.
std::optional<std::string> application_refusal(std::string_view tool_name, const nlohmann::json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  if (any_name_of(tool_name, {"keyboardType"})) {
    const auto text = arguments.find("text");
    if (text == arguments.end() || !text->is_string()) return std::nullopt;
    if (auto word = dangerous_typed_text(text->get_ref<const std::string&>())) {
      return "the application refuses typed text holding '" + *word + "'";
    }
    return std::nullopt;
  }
  if (any_name_of(tool_name, {"keyboardHotkey"})) {
    const auto keys = arguments.find("keys");
    if (keys == arguments.end() || !keys->is_array()) return std::nullopt;
    // The key names the application's key table gives the scan codes of Ctrl, Alt, Delete and F4
    // (Pause shares Ctrl's code there).
    bool ctrl = false, alt = false, del = false, f4 = false;
    // Neither the order of the keys nor extra ones matter: ["F4", "shift", "Alt"] is refused as
    // Alt+F4. Each name is trimmed and lower-cased first, so " Del " counts as Delete.
    for (const auto& key : *keys) {
      if (!key.is_string()) continue;
      const std::string name = common::to_lower_unicode(common::trim_unicode_space(key.get_ref<const std::string&>()));
      ctrl = ctrl || name == "ctrl" || name == "lctrl" || name == "rctrl" || name == "pause";
      alt = alt || name == "alt" || name == "lalt" || name == "ralt";
      del = del || name == "delete" || name == "del";
      f4 = f4 || name == "f4";
    }
    if (alt && f4) return std::string("the application refuses the key combination Alt+F4");
    if (ctrl && alt && del) return std::string("the application refuses the key combination Ctrl+Alt+Delete");
  }
  return std::nullopt;
}

// Takes the first name that has a row: key_press has none, nor has keyPress, but pressKey gives
// Medium. For mouse_move no name has a row, so it is Low.
RiskLevel base_risk(std::string_view tool_name) {
  for (const auto name : names_of(tool_name)) {
    for (const auto& row : kBaseRisk) {
      if (row.tool == name) return row.level;
    }
  }
  return RiskLevel::Low;
}

// The order of the checks decides the result, since each early return hides what follows. In
// particular, an auto-approved tool is never tested against dangerous_patterns, but is still
// stopped by a block or by the application's refusal.
RiskAssessment assess_with_policy(const TrustPolicy& policy, const std::string& tool_name,
                                  const nlohmann::json& arguments) {
  // A block wins over an auto-approval of the same tool.
  if (names_tool(policy.blocked_tools, tool_name)) {
    return {tool_name, RiskLevel::Critical, {"tool is blocked by policy"}, "block"};
  }
  // Refused by the application whatever the policy says, auto-approved or not.
  if (auto refused = application_refusal(tool_name, arguments)) {
    return {tool_name, RiskLevel::Critical, {*refused}, "block"};
  }
  if (names_tool(policy.auto_approve_tools, tool_name)) {
    return {tool_name, RiskLevel::Safe, {"auto-approved tool"}, "proceed"};
  }
  RiskAssessment result{tool_name, base_risk(tool_name), {}, {}};
  const auto names = names_of(tool_name);
  // The tool, the argument key and its type must all fit before a rule's patterns are tried. Value
  // and pattern are both lower-cased, so pattern ".SSH" on the path of read_file matches
  // "/home/a/.ssh/id" and lifts the call from Safe to High.
  for (const auto& rule : policy.dangerous_patterns) {
    if (std::find(names.begin(), names.end(), rule.tool) == names.end() || !arguments.is_object()) continue;
    auto member = arguments.find(rule.arg_key);
    if (member == arguments.end() || !member->is_string()) continue;
    const std::string value = common::to_lower_unicode(member->get_ref<const std::string&>());
    for (const auto& pattern : rule.patterns) {
      if (value.find(common::to_lower_unicode(pattern)) != std::string::npos) {
        // Every matching pattern adds its own reason, so the user who is asked can see all of
        // them; the level stays High however many match.
        result.reasons.push_back("argument '" + rule.arg_key + "' matches dangerous pattern '" + pattern + "'");
        result.risk_level = RiskLevel::High;
      }
    }
  }
  if (result.reasons.empty()) result.reasons.push_back("base risk for tool '" + tool_name + "'");
  // Safe and Low fall to the default and proceed. A write_file call without a pattern match is
  // Medium and asks only when confirm_medium is set, while run_command is High and asks either
  // way.
  switch (result.risk_level) {
    case RiskLevel::Medium: result.recommendation = policy.confirm_medium ? "confirm" : "proceed"; break;
    case RiskLevel::High: result.recommendation = "confirm"; break;
    case RiskLevel::Critical: result.recommendation = "block"; break;
    default: result.recommendation = "proceed";
  }
  return result;
}

// Compares entries as they are spelled, not by alias: replacing a block on "typeText" with one on
// "keyboardType" is listed as "stop blocking 'typeText'". Changes in the stricter direction add
// nothing, so going from an empty block list to ["run_command"] yields no line.
std::vector<std::string> policy_loosenings(const TrustPolicy& from, const TrustPolicy& to) {
  std::vector<std::string> out;
  for (const auto& tool : to.auto_approve_tools) {
    if (!contains(from.auto_approve_tools, tool)) out.push_back("auto-approve '" + tool + "' without asking");
  }
  for (const auto& tool : from.blocked_tools) {
    if (!contains(to.blocked_tools, tool)) out.push_back("stop blocking '" + tool + "'");
  }
  if (from.block_critical && !to.block_critical) out.push_back("stop blocking critical operations");
  if (from.confirm_medium && !to.confirm_medium) out.push_back("stop asking about medium-risk operations");
  return out;
}

std::string audit_arguments_summary(const nlohmann::json& arguments) {
  return common::cut_with_marker(common::dump_compact(arguments), kAuditSummaryBytes, "...");
}

// The audit file's pragmas, schema and its conversion.
static common::Status init_audit_db(storage::Database& db) {
  // Run before the transaction begins, because SQLite cannot switch to WAL inside one and ignores
  // a change of foreign_keys there.
  if (auto pragma = db.exec_when_free("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !pragma) {
    return common::Error{"pragma: " + pragma.error()};
  }
  // The schema and its conversion as one transaction: two servers opening one old file at once
  // cannot both rename the column.
  {
    storage::Transaction transaction(db);
    if (!transaction.status()) return common::Error{"init audit tables: " + transaction.status().error()};
    if (auto schema = db.exec(kSchema); !schema) {
      return common::Error{"init audit tables: " + schema.error()};
    }
    auto columns = audit_log_columns(db);
    if (!columns) return common::Error{columns.error()};
    // CREATE TABLE IF NOT EXISTS leaves an older table untouched, so connection_id can still be
    // present at this point. A new table already has device_id and skips the rename, as does one
    // converted by an earlier start, which makes this step repeatable.
    if (contains(columns.value(), "connection_id") && !contains(columns.value(), "device_id")) {
      if (auto renamed = db.exec("ALTER TABLE audit_log RENAME COLUMN connection_id TO device_id"); !renamed) {
        return common::Error{"migrate audit_log column: " + renamed.error()};
      }
      (void)db.exec("DROP INDEX IF EXISTS idx_audit_conn");
    }
    // Has to follow the rename, since in an older table the column bears its new name only from
    // there on.
    if (auto index = db.exec("CREATE INDEX IF NOT EXISTS idx_audit_device ON audit_log(device_id)"); !index) {
      return common::Error{"create idx_audit_device: " + index.error()};
    }
    // The audit of one device, newest first, without sorting all of that device's rows.
    if (auto index = db.exec("CREATE INDEX IF NOT EXISTS idx_audit_device_time ON audit_log(device_id, timestamp)");
        !index) {
      return common::Error{"create idx_audit_device_time: " + index.error()};
    }
    if (auto committed = transaction.commit(); !committed) {
      return common::Error{"init audit tables: " + committed.error()};
    }
  }
  return common::ok_status();
}

common::Result<std::shared_ptr<TrustEngine>> TrustEngine::open(const std::filesystem::path& tessaly_dir,
                                                               SystemClock clock) {
  const auto dir = tessaly_dir / "trust";
  const auto path = dir / "audit.db";
  if (auto made = storage::create_private_dirs(dir, tessaly_dir); !made) {
    return common::Error{"cannot create trust dir: " + made.error()};
  }
  auto db = storage::open_store_db(path, "audit db", init_audit_db);
  if (!db) return common::Error{db.error()};
  // Read while the database is still held here, before ownership of it moves into the engine.
  TrustPolicy policy = load_policy(*db.value());
  log()->info("TrustEngine initialized at {}", path.string());
  return std::shared_ptr<TrustEngine>(
      new TrustEngine(std::move(db).value(), path, std::move(policy), std::move(clock)));
}

TrustEngine::TrustEngine(std::unique_ptr<storage::Database> db, std::filesystem::path path, TrustPolicy policy,
                         SystemClock clock)
    : policy_(std::move(policy)), db_(std::move(db)), path_(std::move(path)), clock_(std::move(clock)) {}

TrustEngine::~TrustEngine() = default;

// A clock handed to open drives the audit and emergency timestamps as well as the pause after a
// locked write; without one the system clock is used.
std::chrono::system_clock::time_point TrustEngine::now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

std::string TrustEngine::now_text() const { return common::format_rfc3339(now()); }

void TrustEngine::sync_policy() const {
  std::lock_guard db_lock(db_mutex_);
  const auto version = data_version(*db_);
  // An unchanged number means no other connection has committed, so policy_ still holds. When the
  // number cannot be read, the policy is loaded on every call rather than trusted to be current.
  if (version && version == policy_version_) return;
  TrustPolicy stored = load_policy(*db_);
  // Stored before policy_mutex_ is taken, as the version belongs to db_mutex_, which stays held
  // until the new policy is in place. Two callers therefore cannot put an older policy over a
  // newer one.
  policy_version_ = version;
  std::lock_guard policy_lock(policy_mutex_);
  policy_ = std::move(stored);
}

TrustPolicy TrustEngine::policy() const {
  sync_policy();
  // Taken only after sync_policy has returned, because sync_policy locks the same mutex itself.
  std::lock_guard lock(policy_mutex_);
  return policy_;
}

RiskAssessment TrustEngine::assess(const std::string& tool_name, const nlohmann::json& arguments) const {
  sync_policy();
  std::lock_guard lock(policy_mutex_);
  return assess_with_policy(policy_, tool_name, arguments);
}

common::Status TrustEngine::set_policy(const TrustPolicy& policy) {
  // Ignores the stored policy it is handed, but goes through update_policy to get the same
  // transaction, version handling and order of locks.
  return update_policy([&](const TrustPolicy&) -> common::Result<TrustPolicy> { return policy; });
}

common::Status TrustEngine::update_policy(const PolicyChange& change) {
  std::lock_guard db_lock(db_mutex_);
  // The write lock of the file, taken before the read: no other process's change comes between
  // the stored policy read here and the one written.
  storage::Transaction transaction(*db_);
  if (!transaction.status()) return common::Error{"save policy: " + transaction.status().error()};
  // The callback runs with db_mutex_ and the file's write lock held. It should work on the policy
  // it is given and not call policy(), assess() or log_audit(), which need db_mutex_ themselves.
  // An error from it returns before anything is written.
  auto changed = change(load_policy(*db_));
  if (!changed) return common::Error{changed.error()};
  const std::string text = records::trust_policy_compact_text(changed.value());
  auto stmt = db_->cached("INSERT OR REPLACE INTO trust_policy (id, policy) VALUES (1, ?1)");
  if (!stmt) return common::Error{"save policy: " + stmt.error()};
  if (!stmt->bind(1, text) || !stmt->run()) return common::Error{"save policy: " + db_->last_error()};
  if (auto committed = transaction.commit(); !committed) return common::Error{"save policy: " + committed.error()};
  // Noted again because another process may have committed since the last look. This transaction
  // has already read that state, so the next sync_policy need not load it once more.
  policy_version_ = data_version(*db_);
  {
    // The copy in memory changes only after the commit, so a failed save leaves assess working
    // with the policy it had.
    std::lock_guard policy_lock(policy_mutex_);
    policy_ = std::move(changed).value();
  }
  log()->info("Trust policy updated");
  return common::ok_status();
}

void TrustEngine::log_audit(const std::string& device_id, const std::string& tool_name, const nlohmann::json& arguments,
                            RiskLevel risk_level, const std::string& action, const std::string& outcome,
                            const std::string& user_decision) {
  // The timestamp is taken here, before queueing, so it tells when the call was logged even if the
  // row reaches the file much later.
  AuditRow row{now_text(),
               device_id,
               tool_name,
               audit_arguments_summary(arguments),
               std::string(records::risk_level_name(risk_level)),
               action,
               outcome,
               user_decision};
  // The rows of concurrent calls share one commit; each call returns once its row is written.
  audit_queue_.submit(std::move(row), [this](std::vector<AuditRow>& rows) { write_audit_rows(rows); });
}

// The result counts the rows given up because the file was still locked at closing, for instance 3
// when three rows wait and closing finds the lock held. In other cases it is 0, and rows that fail
// for another reason are only logged.
std::size_t TrustEngine::write_audit_rows(const std::vector<AuditRow>& rows, bool closing) {
  std::lock_guard lock(db_mutex_);
  // The rows kept while another process held the file locked go first, in their order.
  std::vector<AuditRow> kept = std::move(unwritten_);
  // keep_all may fill this list again while it walks the rows in kept, so the two have to be
  // separate and this one has to start empty.
  unwritten_.clear();
  // Points at the caller's rows when none were waiting, which spares a copy. Otherwise it points
  // at the joined list, older rows first, so the ids given on insertion follow the order of
  // arrival.
  const std::vector<AuditRow>* all = &rows;
  if (!kept.empty()) {
    kept.insert(kept.end(), rows.begin(), rows.end());
    all = &kept;
  }
  // Nothing written because the file is locked: every row waits for a later write, or, as the
  // store closes, is lost.
  const auto keep_all = [&](const std::string& why) -> std::size_t {
    if (closing) {
      log()->warn("{} audit row(s) not written: the file is still locked as the store closes ({})", all->size(), why);
      locked_at_.reset();
      return all->size();
    }
    std::size_t dropped = 0;
    for (const auto& row : *all) {
      // At the limit the older rows stay and the newest are dropped: with room for one more and
      // three new rows, the first is kept and two are counted as dropped.
      if (unwritten_.size() < kMaxUnwrittenAuditRows) {
        unwritten_.push_back(row);
      } else {
        ++dropped;
      }
    }
    log()->warn("{} audit row(s) wait to be written: the file is locked ({})", unwritten_.size(), why);
    if (dropped > 0) {
      log()->warn("{} audit row(s) dropped: {} already wait for the locked file", dropped, kMaxUnwrittenAuditRows);
    }
    return 0;
  };
  // Within one busy time-out after a write found the file locked, trying again would most likely
  // wait the whole time-out once more, for each row: the rows wait without a try. A clock that went
  // back tries at once.
  if (!closing && locked_at_ && !kept.empty()) {
    // With a time-out of 5 s and a lock found at second 0, a row at second 2 waits without a try
    // and one at second 5 tries the file again. This path leaves locked_at_ alone, so a steady
    // stream of rows cannot keep putting off the next try.
    const auto since = now() - *locked_at_;
    if (since >= std::chrono::system_clock::duration::zero() && since < db_->busy_timeout()) {
      return keep_all("found locked within the busy time-out");
    }
  }
  const auto found_locked = [&] {
    // Called before anything else uses the database, so that last_error() still speaks of the
    // lock.
    const std::size_t lost = keep_all(db_->last_error());
    if (!closing) locked_at_ = now();
    return lost;
  };
  storage::Transaction transaction(*db_);
  std::vector<const AuditRow*> failed;
  if (!transaction.status()) {
    if (db_->failed_busy()) return found_locked();
    // A failure other than a lock is not retried: the rows, including those that had been waiting,
    // are logged below and let go.
    for (const auto& row : *all) failed.push_back(&row);
  } else {
    for (const auto& row : *all) {
      auto stmt = db_->cached(
          "INSERT INTO audit_log (timestamp, device_id, tool_name, arguments_summary, risk_level, action, outcome,"
          " user_decision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
      const bool written = stmt && stmt->bind(1, row.timestamp) && stmt->bind(2, row.device_id) &&
                           stmt->bind(3, row.tool_name) && stmt->bind(4, row.summary) && stmt->bind(5, row.risk) &&
                           stmt->bind(6, row.action) && stmt->bind(7, row.outcome) &&
                           stmt->bind(8, row.user_decision) && stmt->run();
      // A row that fails does not stop the rest of the batch; it is noted and the loop goes on.
      if (!written) failed.push_back(&row);
    }
    if (auto committed = transaction.commit(); !committed) {
      if (db_->failed_busy()) return found_locked();
      // Without a commit no row of the batch is stored, so all of them count as failed. The list
      // is emptied first so that those already noted are not logged twice.
      failed.clear();
      for (const auto& row : *all) failed.push_back(&row);
    }
  }
  // Reached only when the file was not found locked, so the next batch may try at once.
  locked_at_.reset();
  for (const auto* row : failed) {
    log()->warn("audit row not written ({} {}): {}", storage::log_text(row->action), storage::log_text(row->tool_name),
                db_->last_error());
  }
  return 0;
}

std::size_t TrustEngine::write_unwritten_audit_rows() {
  {
    // Held in a block of its own because write_audit_rows takes the same mutex.
    std::lock_guard lock(db_mutex_);
    if (unwritten_.empty()) return 0;
  }
  return write_audit_rows({}, true);  // under the file's lock like any batch: the kept rows stay first
}

void TrustEngine::set_busy_timeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(db_mutex_);
  db_->set_busy_timeout(timeout);
}

// Reads only what is in the file, so rows still waiting in unwritten_ do not appear. A statement
// that cannot be prepared or bound gives an empty list, just like a log without rows.
std::vector<AuditEntry> TrustEngine::query_audit_log(const std::optional<std::string>& device_id, std::int64_t limit,
                                                     storage::ReadBudget* budget) {
  std::vector<AuditEntry> entries;
  std::lock_guard lock(db_mutex_);
  constexpr const char* kColumns =
      "SELECT id, timestamp, device_id, tool_name, arguments_summary, risk_level, action, outcome, user_decision"
      " FROM audit_log";
  // The id settles the order of rows with equal timestamps. The limit is parameter 2 when a device
  // is given and parameter 1 otherwise, which the binding below has to follow.
  auto stmt =
      device_id ? db_->cached(std::string(kColumns) + " WHERE device_id = ?1 ORDER BY timestamp DESC, id DESC LIMIT ?2")
                : db_->cached(std::string(kColumns) + " ORDER BY timestamp DESC, id DESC LIMIT ?1");
  if (!stmt) return entries;
  const bool bound = device_id ? stmt->bind(1, *device_id) && stmt->bind(2, limit) : stmt->bind(1, limit);
  if (!bound) return entries;
  while (stmt->step() == SQLITE_ROW) {
    auto entry = audit_entry_from_row(stmt.value());
    if (!entry) continue;
    const std::size_t bytes = entry->timestamp.size() + entry->device_id.size() + entry->tool_name.size() +
                              entry->arguments_summary.size() + entry->risk_level.size() + entry->action.size() +
                              entry->outcome.size() + entry->user_decision.size();
    entries.push_back(std::move(*entry));
    // Asked after the row was added, so the row at which the budget says stop is still returned.
    if (budget && !budget->take(bytes)) break;
  }
  return entries;
}

void TrustEngine::activate_emergency_stop(const std::string& reason, const std::string& owner) {
  const std::string now = now_text();
  {
    std::lock_guard lock(emergency_mutex_);
    // Only the stop that starts the emergency sets the owner. If session A stops and session B
    // stops again, reason and time become B's, but the owner stays A and may_lift_emergency_stop
    // still refuses B.
    if (!emergency_.active) {
      emergency_owner_ = owner;
      emergency_at_application_ = false;
    }
    if (owner.empty()) emergency_at_application_ = true;
    emergency_ = EmergencyStatus{true, now, reason};
    // Also counted when a stop is already active, so a lift asked for before this newer stop
    // cannot end it.
    ++emergency_generation_;
  }
  log()->warn("EMERGENCY STOP activated: {}", storage::log_text(reason));
}

void TrustEngine::deactivate_emergency_stop() {
  {
    std::lock_guard lock(emergency_mutex_);
    emergency_ = EmergencyStatus{};
    emergency_owner_.clear();
    emergency_at_application_ = false;
    ++emergency_generation_;
  }
  log()->info("Emergency stop deactivated");
}

// Leaves the generation as it is: the stop itself has not changed, so a lift already being asked
// about stays valid.
void TrustEngine::note_stop_held_by_application() {
  std::lock_guard lock(emergency_mutex_);
  if (emergency_.active) emergency_at_application_ = true;
}

std::uint64_t TrustEngine::emergency_generation() const {
  std::lock_guard lock(emergency_mutex_);
  return emergency_generation_;
}

// The caller reads emergency_generation() before asking the application and passes it as asked_at.
// If it read 4 and another stop has since made it 5, the answer concerns the older state and the
// stop remains.
bool TrustEngine::take_application_lift(std::uint64_t asked_at, std::optional<UnsentStop>* unsent) {
  {
    std::lock_guard lock(emergency_mutex_);
    if (!emergency_.active || emergency_generation_ != asked_at) return false;
    // An application not known to hold this stop cannot have lifted it. The stop stays active, and
    // unsent, when given, receives its reason and owner; in the other false case unsent is left
    // untouched.
    if (!emergency_at_application_) {
      if (unsent) *unsent = UnsentStop{emergency_.reason, emergency_owner_};
      return false;
    }
    emergency_ = EmergencyStatus{};
    emergency_owner_.clear();
    emergency_at_application_ = false;
    ++emergency_generation_;
  }
  log()->info("Emergency stop deactivated: the application lifted it");
  return true;
}

bool TrustEngine::may_lift_emergency_stop(const std::string& session_id) const {
  std::lock_guard lock(emergency_mutex_);
  // A stop with an empty owner may be lifted by any session, and with no stop active the answer is
  // also yes.
  return !emergency_.active || emergency_owner_.empty() || emergency_owner_ == session_id;
}

bool TrustEngine::is_emergency_stopped() const {
  std::lock_guard lock(emergency_mutex_);
  return emergency_.active;
}

EmergencyStatus TrustEngine::emergency_status() const {
  std::lock_guard lock(emergency_mutex_);
  return emergency_;
}

}  // namespace tessaly::mcp::trust
