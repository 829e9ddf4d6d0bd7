#include "records/trust_records.h"

#include "records/json_text_reader.h"
#include "records/record_codec.h"
#include "records/record_writer.h"
#include "tessaly/common/json_writer.h"

namespace tessaly::mcp::records {

using ordered_json = nlohmann::ordered_json;

// The stored policy is read with the same record rules as the tool arguments.
template <>
struct Codec<std::uint32_t> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}; }
  static common::Status read(const json& v, std::uint32_t& out) {
    std::uint64_t value = 0;
    if (auto read = read_integer(v, 0, UINT32_MAX, "u32", nullptr, &value); !read) return read;
    out = static_cast<std::uint32_t>(value);
    return common::ok_status();
  }
};

template <>
struct RecordTraits<DangerousPattern> {
  static constexpr std::string_view name = "DangerousPattern";
  static constexpr auto fields() {
    return std::tuple{field("tool", &DangerousPattern::tool, ""), field("arg_key", &DangerousPattern::arg_key, ""),
                      field("patterns", &DangerousPattern::patterns, "")};
  }
};

template <>
struct RecordTraits<TrustPolicy> {
  static constexpr std::string_view name = "TrustPolicy";
  static constexpr auto fields() {
    return std::tuple{field("confirm_medium", &TrustPolicy::confirm_medium, ""),
                      field("block_critical", &TrustPolicy::block_critical, ""),
                      field("auto_approve_tools", &TrustPolicy::auto_approve_tools, ""),
                      field("blocked_tools", &TrustPolicy::blocked_tools, ""),
                      field("dangerous_patterns", &TrustPolicy::dangerous_patterns, ""),
                      field("max_batch_size", &TrustPolicy::max_batch_size, "")};
  }
};

// Output records: their fields, in the order their JSON forms list them.
template <>
struct RecordTraits<RiskAssessment> {
  static constexpr std::string_view name = "RiskAssessment";
  static constexpr auto fields() {
    return std::tuple{
        field("tool_name", &RiskAssessment::tool_name, ""), field("risk_level", &RiskAssessment::risk_level, ""),
        field("reasons", &RiskAssessment::reasons, ""), field("recommendation", &RiskAssessment::recommendation, "")};
  }
};

template <>
struct RecordTraits<AuditEntry> {
  static constexpr std::string_view name = "AuditEntry";
  static constexpr auto fields() {
    return std::tuple{field("id", &AuditEntry::id, ""),
                      field("timestamp", &AuditEntry::timestamp, ""),
                      field("device_id", &AuditEntry::device_id, ""),
                      field("tool_name", &AuditEntry::tool_name, ""),
                      field("arguments_summary", &AuditEntry::arguments_summary, ""),
                      field("risk_level", &AuditEntry::risk_level, ""),
                      field("action", &AuditEntry::action, ""),
                      field("outcome", &AuditEntry::outcome, ""),
                      field("user_decision", &AuditEntry::user_decision, "")};
  }
};

namespace {

constexpr std::string_view kLevelNames[] = {"safe", "low", "medium", "high", "critical"};

}  // namespace

std::string_view enum_text(RiskLevel level) { return risk_level_name(level); }

std::string_view risk_level_name(RiskLevel level) {
  const auto index = static_cast<std::size_t>(level);
  return index < std::size(kLevelNames) ? kLevelNames[index] : "safe";
}

std::optional<RiskLevel> risk_level_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (kLevelNames[i] == name) return static_cast<RiskLevel>(i);
  }
  return std::nullopt;
}

TrustPolicy default_trust_policy() {
  TrustPolicy policy;
  policy.confirm_medium = true;
  policy.block_critical = true;
  policy.auto_approve_tools = {"screenshot",    "getUiState", "get_system_info", "list_processes", "list_directory",
                               "get_file_info", "read_file",  "getScreenText",   "getHostInfo",    "getStatus"};
  policy.dangerous_patterns = {
      {"run_command",
       "command",
       {"rm -rf", "del /s /q", "format ", "mkfs", "dd if=", "shutdown", "reboot", "reg delete", "net user"}},
      {"write_file", "path", {"/etc/", "C:\\Windows\\System32", ".bashrc", ".profile", "hosts"}},
  };
  policy.max_batch_size = 20;
  return policy;
}

std::string risk_assessment_json_text(const RiskAssessment& assessment) { return encode_pretty(assessment); }

std::string trust_policy_json_text(const TrustPolicy& policy) { return encode_pretty(policy); }

std::string trust_policy_compact_text(const TrustPolicy& policy) { return common::json_text(encode(policy)); }

std::string audit_entries_json_text(const std::vector<AuditEntry>& entries) { return encode_pretty(entries); }

json emergency_status_to_json(const EmergencyStatus& status) {
  return {{"active", status.active},
          {"activated_at", status.activated_at ? json(*status.activated_at) : json(nullptr)},
          {"reason", status.reason}};
}

common::Result<TrustPolicy> trust_policy_from_json_text(std::string_view text) {
  // The policy and its patterns are records: a field given twice makes the text unreadable.
  auto parsed = parse_json_text(text, 127, /*refuse_duplicate_keys=*/true);
  if (!parsed) return common::Error{parsed.error()};
  return decode<TrustPolicy>(parsed.value());
}

}  // namespace tessaly::mcp::records
