#pragma once
// The trust records: risk levels, assessments, the trust policy with its dangerous patterns,
// audit rows and the emergency status. Their JSON forms keep the field order below; the policy
// is written pretty for tool results and compact for the stored copy, and read back from it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaly/common/result.h"

namespace tessaly::mcp::records {

enum class RiskLevel { Safe = 0, Low = 1, Medium = 2, High = 3, Critical = 4 };

// "safe", "low", "medium", "high", "critical".
std::string_view risk_level_name(RiskLevel level);
std::optional<RiskLevel> risk_level_from_name(std::string_view name);

struct RiskAssessment {
  std::string tool_name;
  RiskLevel risk_level = RiskLevel::Safe;
  std::vector<std::string> reasons;
  std::string recommendation;  // "proceed", "confirm" or "block"

  bool operator==(const RiskAssessment&) const = default;
};

struct DangerousPattern {
  std::string tool;
  std::string arg_key;
  std::vector<std::string> patterns;

  bool operator==(const DangerousPattern&) const = default;
};

struct TrustPolicy {
  bool confirm_medium = true;
  bool block_critical = true;
  std::vector<std::string> auto_approve_tools;
  std::vector<std::string> blocked_tools;
  std::vector<DangerousPattern> dangerous_patterns;
  std::uint32_t max_batch_size = 20;

  bool operator==(const TrustPolicy&) const = default;
};

// The policy in use when none is stored.
TrustPolicy default_trust_policy();

struct AuditEntry {
  std::int64_t id = 0;
  std::string timestamp;
  std::string device_id;
  std::string tool_name;
  std::string arguments_summary;
  std::string risk_level;
  std::string action;
  std::string outcome;
  std::string user_decision;

  bool operator==(const AuditEntry&) const = default;
};

struct EmergencyStatus {
  bool active = false;
  std::optional<std::string> activated_at;  // null when none
  std::string reason;

  bool operator==(const EmergencyStatus&) const = default;
};

// Pretty texts (two-space indent, members in field order) for tool results.
std::string risk_assessment_json_text(const RiskAssessment& assessment);
std::string trust_policy_json_text(const TrustPolicy& policy);
std::string audit_entries_json_text(const std::vector<AuditEntry>& entries);
// {"active": ..., "activated_at": ..., "reason": ...} as an ordinary JSON value.
nlohmann::json emergency_status_to_json(const EmergencyStatus& status);

// The stored policy: one line, no whitespace between tokens.
std::string trust_policy_compact_text(const TrustPolicy& policy);
// Reads a stored policy back; expectations are named "struct TrustPolicy" and
// "struct DangerousPattern" in the error texts.
common::Result<TrustPolicy> trust_policy_from_json_text(std::string_view text);

}  // namespace tessaly::mcp::records
