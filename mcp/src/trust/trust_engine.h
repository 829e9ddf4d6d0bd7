#pragma once
// The trust engine: judges every skill call before it is sent (risk level, policy, dangerous
// patterns), keeps the audit trail and the stored policy in <tessaly_dir>/trust/audit.db, and
// holds the emergency stop, which lives in memory only.
//
// Three locks, each held only for the work it guards: the policy lock (the copy in memory), the
// emergency-state lock, and the database lock. Reading a stored change and storing one take the
// database lock and then the policy lock; nothing takes them the other way round.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/trust_records.h"
#include "storage/commit_queue.h"
#include "storage/read_budget.h"
#include "tessaly/common/result.h"

namespace tessaly::mcp::storage {
class Database;
}

namespace tessaly::mcp::trust {

using records::AuditEntry;
using records::EmergencyStatus;
using records::RiskAssessment;
using records::RiskLevel;
using records::TrustPolicy;

using SystemClock = std::function<std::chrono::system_clock::time_point()>;

// The risk level of a tool before policy and patterns: a fixed table. An input tool has one risk
// under each of its names (the MCP tool and the API method it sends), and the policy's lists and
// patterns name it under either.
RiskLevel base_risk(std::string_view tool_name);

// The application's words for the input it refuses whatever the policy says.
inline constexpr const char* kApplicationSafetyText =
    "This operation has been blocked for safety. Dangerous operations (shutdown, format, rm -rf, Alt+F4, "
    "Ctrl+Alt+Delete, disconnect all) are not allowed via the API.";

// Input the application refuses whatever the policy says: typed text holding a destructive
// command (compared as the application compares it: on a folded form, whole words), and the key
// combinations Alt+F4 and Ctrl+Alt+Delete under any of the key names that press them. The reason,
// or nothing. The gate refuses such a call before asking anyone, and its assessment is critical.
std::optional<std::string> application_refusal(std::string_view tool_name, const nlohmann::json& arguments);

// The assessment of one call under the given policy.
RiskAssessment assess_with_policy(const TrustPolicy& policy, const std::string& tool_name,
                                  const nlohmann::json& arguments);

// What a change from one policy to another loosens, each as a short text (empty: it only
// tightens or changes nothing): tools newly auto-approved, tools no longer blocked, critical calls
// no longer blocked, medium-risk calls no longer confirmed.
std::vector<std::string> policy_loosenings(const TrustPolicy& from, const TrustPolicy& to);

// The audit summary of a call's arguments: compact JSON, cut to 256 bytes at a character
// boundary and then "...".
std::string audit_arguments_summary(const nlohmann::json& arguments);

class TrustEngine {
 public:
  // Opens (creating or converting) <tessaly_dir>/trust/audit.db and loads the stored policy.
  static common::Result<std::shared_ptr<TrustEngine>> open(const std::filesystem::path& tessaly_dir,
                                                           SystemClock clock = {});
  ~TrustEngine();

  // The policy is one record in the file, shared by every process that opens it: these read a
  // change another process stored before they answer.
  TrustPolicy policy() const;
  RiskAssessment assess(const std::string& tool_name, const nlohmann::json& arguments) const;
  // Stores the policy and makes it current; on failure the policy in effect is unchanged.
  common::Status set_policy(const TrustPolicy& policy);
  // A read-modify-write of the stored policy under the file's write lock: `change` gets the policy
  // as stored now and returns the one to store, or an error that leaves it as it is.
  using PolicyChange = std::function<common::Result<TrustPolicy>(const TrustPolicy& stored)>;
  common::Status update_policy(const PolicyChange& change);

  // Writes one audit row. Never fails towards the caller; a failed insert is logged. Rows that
  // find the file locked by another process past the busy time-out are kept (at most
  // kMaxUnwrittenAuditRows, the oldest first) and written, in order, before the next row. Once a
  // write found the file locked, the rows that come within one busy time-out after it (by the
  // engine's clock) are kept without trying the file again: each would wait the time-out.
  void log_audit(const std::string& device_id, const std::string& tool_name, const nlohmann::json& arguments,
                 RiskLevel risk_level, const std::string& action, const std::string& outcome,
                 const std::string& user_decision);
  // Newest first; a negative limit means no limit. With a budget, the rows read stop at the one
  // whose texts take it past its bound (storage::ReadBudget).
  std::vector<AuditEntry> query_audit_log(const std::optional<std::string>& device_id, std::int64_t limit,
                                          storage::ReadBudget* budget = nullptr);

  // `owner`: the MCP session that set the stop here, or empty for a stop that came from the
  // application. While the stop holds, its first owner stays; only that session (or the person,
  // through the application) lifts it. A stop from the application is known to hold there.
  void activate_emergency_stop(const std::string& reason, const std::string& owner = {});
  void deactivate_emergency_stop();
  // The application has taken this server's stop (its answer to the stop, or its event).
  void note_stop_held_by_application();
  // Whether the given session may lift the stop: it is not active, came from the application
  // (which then decides), or that session set it.
  bool may_lift_emergency_stop(const std::string& session_id) const;
  // A number that changes with every activation and lift: an answer about the application's stop
  // that was asked for before a change tells nothing about the state after it.
  std::uint64_t emergency_generation() const;
  // The application said it holds no stop, in answer to a question asked at `asked_at`. A stop
  // held here that the application knew of was lifted there while this server was away (by the
  // person, or by the session that set it): it is lifted here too, and true is the answer. A stop
  // a session of this server set that never reached the application stays (its reason and owner
  // are given, so that it can be sent again), as does everything after a change since `asked_at`.
  struct UnsentStop {
    std::string reason;
    std::string owner;
  };
  bool take_application_lift(std::uint64_t asked_at, std::optional<UnsentStop>* unsent = nullptr);
  bool is_emergency_stopped() const;
  EmergencyStatus emergency_status() const;

  const std::filesystem::path& database_path() const { return path_; }
  // The last try before the store closes: writes the audit rows kept while the file was locked,
  // if any, trying the file once (waiting at most the busy time-out) even within the time-out
  // after a locked write. Rows the file still refuses are lost: logged, and their number returned.
  std::size_t write_unwritten_audit_rows();
  // How long a write waits for another connection's lock before its rows are kept for later.
  void set_busy_timeout(std::chrono::milliseconds timeout);
  static constexpr std::size_t kMaxUnwrittenAuditRows = 1024;

 private:
  TrustEngine(std::unique_ptr<storage::Database> db, std::filesystem::path path, TrustPolicy policy, SystemClock clock);
  std::string now_text() const;
  struct AuditRow {
    std::string timestamp, device_id, tool_name, summary, risk, action, outcome, user_decision;
  };
  // `closing`: the last try (the file is tried whenever, and the rows it refuses are dropped);
  // returns the number of rows so dropped.
  std::size_t write_audit_rows(const std::vector<AuditRow>& rows, bool closing = false);
  std::chrono::system_clock::time_point now() const;

  // Reloads the policy when another connection committed to the file since it was read.
  void sync_policy() const;

  mutable std::mutex policy_mutex_;
  mutable TrustPolicy policy_;
  mutable std::optional<std::int64_t> policy_version_;  // guarded by db_mutex_

  mutable std::mutex emergency_mutex_;
  EmergencyStatus emergency_;
  std::string emergency_owner_;
  bool emergency_at_application_ = false;  // the application holds this stop too
  std::uint64_t emergency_generation_ = 0;

  mutable std::mutex db_mutex_;
  std::unique_ptr<storage::Database> db_;
  std::vector<AuditRow> unwritten_;  // guarded by db_mutex_: kept while the file was locked, oldest first
  // Guarded by db_mutex_: when the latest write found the file locked, while rows are kept.
  std::optional<std::chrono::system_clock::time_point> locked_at_;

  std::filesystem::path path_;
  SystemClock clock_;
  storage::CommitQueue<AuditRow> audit_queue_;
};

}  // namespace tessaly::mcp::trust
