#include "memory/memory_records.h"

#include "tessaly/common/json.h"

namespace tessaly::mcp::memory {

using nlohmann::ordered_json;

namespace {

std::string pretty(const ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class T>
ordered_json array_of(const std::vector<T>& items) {
  ordered_json out = ordered_json::array();
  for (const auto& item : items) out.push_back(to_ordered_json(item));
  return out;
}

}  // namespace

ordered_json to_ordered_json(const DeviceProfile& p) {
  ordered_json out = ordered_json::object();
  out["device_id"] = p.device_id;
  out["os_name"] = p.os_name;
  out["os_version"] = p.os_version;
  out["hostname"] = p.hostname;
  out["cpu_model"] = p.cpu_model;
  out["memory_total_mb"] = p.memory_total_mb;
  out["disk_total_gb"] = p.disk_total_gb;
  out["resolution"] = p.resolution;
  out["known_apps"] = ordered_json::array();
  for (const auto& app : p.known_apps) out["known_apps"].push_back(app);
  out["notes"] = p.notes;
  out["first_seen"] = p.first_seen;
  out["last_seen"] = p.last_seen;
  out["connection_count"] = p.connection_count;
  return out;
}

ordered_json to_ordered_json(const OperationRecord& r) {
  ordered_json out = ordered_json::object();
  out["id"] = r.id;
  out["session_id"] = r.session_id;
  out["device_id"] = r.device_id;
  out["timestamp"] = r.timestamp;
  out["tool_name"] = r.tool_name;
  out["arguments"] = ordered_json(r.arguments);  // free JSON: members stay in key order
  out["result_summary"] = r.result_summary;
  out["success"] = r.success;
  out["duration_ms"] = r.duration_ms;
  out["error_message"] = r.error_message;
  return out;
}

ordered_json to_ordered_json(const FailureRecord& r) {
  ordered_json out = ordered_json::object();
  out["id"] = r.id;
  out["device_id"] = r.device_id;
  out["tool_name"] = r.tool_name;
  out["arguments_pattern"] = r.arguments_pattern;
  out["error_category"] = r.error_category;
  out["error_message"] = r.error_message;
  out["occurrence_count"] = r.occurrence_count;
  out["last_occurred"] = r.last_occurred;
  out["resolution"] = r.resolution;
  return out;
}

ordered_json to_ordered_json(const ToolUsage& u) {
  ordered_json out = ordered_json::object();
  out["tool"] = u.tool;
  out["count"] = u.count;
  return out;
}

ordered_json to_ordered_json(const DeviceSummary& s) {
  ordered_json out = ordered_json::object();
  out["device_id"] = s.device_id;
  out["total_operations"] = s.total_operations;
  out["success_rate"] = s.success_rate;  // non-finite values are written as null
  out["most_used_tools"] = array_of(s.most_used_tools);
  out["common_failures"] = array_of(s.common_failures);
  out["sessions"] = s.sessions;
  return out;
}

std::string device_profile_json_text(const DeviceProfile& profile) { return pretty(to_ordered_json(profile)); }
std::string operation_records_json_text(const std::vector<OperationRecord>& records) {
  return pretty(array_of(records));
}
std::string failure_records_json_text(const std::vector<FailureRecord>& records) { return pretty(array_of(records)); }
std::string device_summary_json_text(const DeviceSummary& summary) { return pretty(to_ordered_json(summary)); }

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
