#pragma once
// The records the device memory hands to the tools, and their JSON forms (members in field
// order, printed pretty by the tools).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessaly/common/result.h"

namespace tessaly::mcp::memory {

struct DeviceProfile {
  std::string device_id;
  std::string os_name;
  std::string os_version;
  std::string hostname;
  std::string cpu_model;
  std::int64_t memory_total_mb = 0;
  std::int64_t disk_total_gb = 0;
  std::string resolution;
  std::vector<std::string> known_apps;
  std::string notes;
  std::string first_seen;
  std::string last_seen;
  std::int64_t connection_count = 0;

  bool operator==(const DeviceProfile&) const = default;
};

struct OperationRecord {
  std::int64_t id = 0;
  std::string session_id;
  std::string device_id;
  std::string timestamp;
  std::string tool_name;
  nlohmann::json arguments;  // null when the stored text is not JSON
  std::string result_summary;
  bool success = false;
  std::int64_t duration_ms = 0;
  std::string error_message;

  bool operator==(const OperationRecord&) const = default;
};

struct FailureRecord {
  std::int64_t id = 0;
  std::string device_id;
  std::string tool_name;
  std::string arguments_pattern;
  std::string error_category;
  std::string error_message;
  std::int64_t occurrence_count = 0;
  std::string last_occurred;
  std::string resolution;

  bool operator==(const FailureRecord&) const = default;
};

struct ToolUsage {
  std::string tool;
  std::int64_t count = 0;

  bool operator==(const ToolUsage&) const = default;
};

struct DeviceSummary {
  std::string device_id;
  std::int64_t total_operations = 0;
  double success_rate = 0.0;
  std::vector<ToolUsage> most_used_tools;
  std::vector<FailureRecord> common_failures;
  std::int64_t sessions = 0;
};

nlohmann::ordered_json to_ordered_json(const DeviceProfile& profile);
nlohmann::ordered_json to_ordered_json(const OperationRecord& record);
nlohmann::ordered_json to_ordered_json(const FailureRecord& record);
nlohmann::ordered_json to_ordered_json(const ToolUsage& usage);
nlohmann::ordered_json to_ordered_json(const DeviceSummary& summary);

// Pretty texts (two-space indent) as the tools answer them.
std::string device_profile_json_text(const DeviceProfile& profile);
std::string operation_records_json_text(const std::vector<OperationRecord>& records);
std::string failure_records_json_text(const std::vector<FailureRecord>& records);
std::string device_summary_json_text(const DeviceSummary& summary);

// Reads a JSON array of strings, with nothing but JSON whitespace around it.
common::Result<std::vector<std::string>> json_from_text(std::string_view text);

}  // namespace tessaly::mcp::memory
