#include "records/trust_records.h"

#include "records/json_text_reader.h"
#include "records/ordered_text.h"
#include "records/record_codec.h"

namespace tessaly::mcp::records {

using ordered_json = nlohmann::ordered_json;

// The stored policy is read with the same record rules as the tool arguments.
template <>
struct Codec<std::uint32_t> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}; }
  static bool read(const json& v, std::uint32_t& out, std::string& err) {
    std::uint64_t value = 0;
    if (!read_integer(v, 0, UINT32_MAX, "u32", nullptr, &value, err)) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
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

namespace {

constexpr std::string_view kLevelNames[] = {"safe", "low", "medium", "high", "critical"};

ordered_json policy_to_ordered_json(const TrustPolicy& policy) {
  ordered_json patterns = ordered_json::array();
  for (const auto& p : policy.dangerous_patterns) {
    ordered_json o = ordered_json::object();
    o["tool"] = p.tool;
    o["arg_key"] = p.arg_key;
    o["patterns"] = string_array(p.patterns);
    patterns.push_back(std::move(o));
  }
  ordered_json o = ordered_json::object();
  o["confirm_medium"] = policy.confirm_medium;
  o["block_critical"] = policy.block_critical;
  o["auto_approve_tools"] = string_array(policy.auto_approve_tools);
  o["blocked_tools"] = string_array(policy.blocked_tools);
  o["dangerous_patterns"] = std::move(patterns);
  o["max_batch_size"] = policy.max_batch_size;
  return o;
}

}  // namespace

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
  policy.auto_approve_tools = {"screenshot",   "getUiState",    "get_system_info", "list_processes", "list_directory",
                               "get_file_info", "read_file",    "getScreenText",   "getHostInfo",    "getStatus"};
  policy.dangerous_patterns = {
      {"run_command",
       "command",
       {"rm -rf", "del /s /q", "format ", "mkfs", "dd if=", "shutdown", "reboot", "reg delete", "net user"}},
      {"write_file", "path", {"/etc/", "C:\\Windows\\System32", ".bashrc", ".profile", "hosts"}},
  };
  policy.max_batch_size = 20;
  return policy;
}

std::string risk_assessment_json_text(const RiskAssessment& assessment) {
  ordered_json o = ordered_json::object();
  o["tool_name"] = assessment.tool_name;
  o["risk_level"] = std::string(risk_level_name(assessment.risk_level));
  o["reasons"] = string_array(assessment.reasons);
  o["recommendation"] = assessment.recommendation;
  return pretty_text(o);
}

std::string trust_policy_json_text(const TrustPolicy& policy) { return pretty_text(policy_to_ordered_json(policy)); }

std::string trust_policy_compact_text(const TrustPolicy& policy) {
  return policy_to_ordered_json(policy).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string audit_entries_json_text(const std::vector<AuditEntry>& entries) {
  ordered_json array = ordered_json::array();
  for (const auto& e : entries) {
    ordered_json o = ordered_json::object();
    o["id"] = e.id;
    o["timestamp"] = e.timestamp;
    o["device_id"] = e.device_id;
    o["tool_name"] = e.tool_name;
    o["arguments_summary"] = e.arguments_summary;
    o["risk_level"] = e.risk_level;
    o["action"] = e.action;
    o["outcome"] = e.outcome;
    o["user_decision"] = e.user_decision;
    array.push_back(std::move(o));
  }
  return pretty_text(array);
}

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
