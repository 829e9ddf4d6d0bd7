#pragma once
// The workflow records: a recorded, replayable sequence of tool calls, its steps and the summary
// line of the workflow list. Their JSON forms keep the field order below (not key order); the
// workflow file reader accepts everything the writer produces.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessaly/common/result.h"

namespace tessaly::mcp::records {

struct WorkflowStep {
  std::uint32_t seq = 0;
  std::string tool_name;
  nlohmann::json arguments;  // any JSON value; objects hold their members in key order
  std::uint64_t delay_ms = 0;
  std::string result_summary;
  bool success = false;
  std::vector<std::string> parameterized_keys;

  bool operator==(const WorkflowStep&) const = default;
};

struct Workflow {
  std::string id;
  std::string name;
  std::string description;
  std::string device_id;
  std::vector<WorkflowStep> steps;
  std::vector<std::string> tags;
  std::string created_at;
  std::string updated_at;

  bool operator==(const Workflow&) const = default;
};

struct WorkflowSummary {
  std::string id;
  std::string name;
  std::string description;
  std::string device_id;
  std::uint32_t step_count = 0;
  std::vector<std::string> tags;
  std::string created_at;

  bool operator==(const WorkflowSummary&) const = default;
};

// The pretty (two-space indent) JSON texts of the records, members in field order.
std::string workflow_json_text(const Workflow& workflow);
std::string workflow_step_json_text(const WorkflowStep& step);
std::string workflow_summary_list_json_text(const std::vector<WorkflowSummary>& summaries);

// The records as ordered JSON values (field order kept), for callers that embed them.
nlohmann::ordered_json workflow_to_ordered_json(const Workflow& workflow);
nlohmann::ordered_json workflow_step_to_ordered_json(const WorkflowStep& step);
nlohmann::ordered_json workflow_summary_to_ordered_json(const WorkflowSummary& summary);

// Reads the whole text of one workflow file. Refuses a byte-order mark, duplicate keys and
// nesting beyond 127 open levels; every error text ends " at line <l> column <c>".
common::Result<Workflow> workflow_from_json_text(std::string_view text);

// The summary line of a workflow (step_count = number of steps).
WorkflowSummary summarize(const Workflow& workflow);

}  // namespace tessaly::mcp::records
