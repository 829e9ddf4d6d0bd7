#include "memory/memory_records.h"

#include "records/record_writer.h"
#include "tessaly/common/json.h"

namespace tessaly::mcp::memory {

using nlohmann::ordered_json;

}  // namespace tessaly::mcp::memory

namespace tessaly::mcp::records {

using memory::DeviceProfile;
using memory::DeviceSummary;
using memory::FailureRecord;
using memory::OperationRecord;
using memory::ToolUsage;

template <>
struct RecordTraits<DeviceProfile> {
  static constexpr std::string_view name = "DeviceProfile";
  static constexpr auto fields() {
    return std::tuple{field("device_id", &DeviceProfile::device_id, ""),
                      field("os_name", &DeviceProfile::os_name, ""),
                      field("os_version", &DeviceProfile::os_version, ""),
                      field("hostname", &DeviceProfile::hostname, ""),
                      field("cpu_model", &DeviceProfile::cpu_model, ""),
                      field("memory_total_mb", &DeviceProfile::memory_total_mb, ""),
                      field("disk_total_gb", &DeviceProfile::disk_total_gb, ""),
                      field("resolution", &DeviceProfile::resolution, ""),
                      field("known_apps", &DeviceProfile::known_apps, ""),
                      field("notes", &DeviceProfile::notes, ""),
                      field("first_seen", &DeviceProfile::first_seen, ""),
                      field("last_seen", &DeviceProfile::last_seen, ""),
                      field("connection_count", &DeviceProfile::connection_count, "")};
  }
};

template <>
struct RecordTraits<OperationRecord> {
  static constexpr std::string_view name = "OperationRecord";
  static constexpr auto fields() {
    return std::tuple{field("id", &OperationRecord::id, ""),
                      field("session_id", &OperationRecord::session_id, ""),
                      field("device_id", &OperationRecord::device_id, ""),
                      field("timestamp", &OperationRecord::timestamp, ""),
                      field("tool_name", &OperationRecord::tool_name, ""),
                      field("arguments", &OperationRecord::arguments, ""),  // free JSON: members stay in key order
                      field("result_summary", &OperationRecord::result_summary, ""),
                      field("success", &OperationRecord::success, ""),
                      field("duration_ms", &OperationRecord::duration_ms, ""),
                      field("error_message", &OperationRecord::error_message, "")};
  }
};

template <>
struct RecordTraits<FailureRecord> {
  static constexpr std::string_view name = "FailureRecord";
  static constexpr auto fields() {
    return std::tuple{field("id", &FailureRecord::id, ""),
                      field("device_id", &FailureRecord::device_id, ""),
                      field("tool_name", &FailureRecord::tool_name, ""),
                      field("arguments_pattern", &FailureRecord::arguments_pattern, ""),
                      field("error_category", &FailureRecord::error_category, ""),
                      field("error_message", &FailureRecord::error_message, ""),
                      field("occurrence_count", &FailureRecord::occurrence_count, ""),
                      field("last_occurred", &FailureRecord::last_occurred, ""),
                      field("resolution", &FailureRecord::resolution, "")};
  }
};

template <>
struct RecordTraits<ToolUsage> {
  static constexpr std::string_view name = "ToolUsage";
  static constexpr auto fields() {
    return std::tuple{field("tool", &ToolUsage::tool, ""), field("count", &ToolUsage::count, "")};
  }
};

template <>
struct RecordTraits<DeviceSummary> {
  static constexpr std::string_view name = "DeviceSummary";
  static constexpr auto fields() {
    return std::tuple{field("device_id", &DeviceSummary::device_id, ""),
                      field("total_operations", &DeviceSummary::total_operations, ""),
                      field("success_rate", &DeviceSummary::success_rate, ""),
                      field("most_used_tools", &DeviceSummary::most_used_tools, ""),
                      field("common_failures", &DeviceSummary::common_failures, ""),
                      field("sessions", &DeviceSummary::sessions, "")};
  }
};

}  // namespace tessaly::mcp::records

namespace tessaly::mcp::memory {

using records::encode;

ordered_json to_ordered_json(const DeviceProfile& p) { return encode(p); }
ordered_json to_ordered_json(const OperationRecord& r) { return encode(r); }
ordered_json to_ordered_json(const FailureRecord& r) { return encode(r); }
ordered_json to_ordered_json(const ToolUsage& u) { return encode(u); }
ordered_json to_ordered_json(const DeviceSummary& s) { return encode(s); }

std::string device_profile_json_text(const DeviceProfile& profile) { return records::encode_pretty(profile); }
std::string operation_records_json_text(const std::vector<OperationRecord>& records) {
  return records::encode_pretty(records);
}
std::string failure_records_json_text(const std::vector<FailureRecord>& records) {
  return records::encode_pretty(records);
}
std::string device_summary_json_text(const DeviceSummary& summary) { return records::encode_pretty(summary); }

common::Result<std::vector<std::string>> json_from_text(std::string_view text) {
  // The parser would skip a byte-order mark; only JSON whitespace may surround the array.
  if (text.starts_with("\xEF\xBB\xBF")) return common::Error{"expected value at line 1 column 1"};
  auto parsed = common::parse_json_limited(text);
  if (!parsed) return common::Error{parsed.error};
  if (!parsed.value->is_array()) {
    return common::Error{"invalid type: " + std::string(common::json_kind(*parsed.value)) + ", expected a sequence"};
  }
  std::vector<std::string> items;
  for (const auto& item : *parsed.value) {
    if (!item.is_string()) {
      return common::Error{"invalid type: " + std::string(common::json_kind(item)) + ", expected a string"};
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace tessaly::mcp::memory
