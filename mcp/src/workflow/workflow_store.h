#pragma once
// The workflow store: records the tool calls an agent makes on one device as a workflow, saves
// it as <tessaly_dir>/workflows/<id>.json when the recording stops, and lists, loads, deletes
// and prepares saved workflows for replay.
//
// The lock guards the active recordings only (all recording operations, stop's file write
// included, run one at a time); list, load, remove and prepare_replay touch only files. A
// workflow id names a file directly in the folder: ids that could reach anything else are
// treated as absent. A workflow's id is the name of its file: a copied file, which still holds
// its original's id, is read under its own name.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/workflow_records.h"
#include "tessaly/common/result.h"

namespace tessaly::mcp::workflow {

using records::Workflow;
using records::WorkflowStep;
using records::WorkflowSummary;

struct Clocks {
  std::function<std::chrono::system_clock::time_point()> wall;       // timestamps
  std::function<std::chrono::steady_clock::time_point()> monotonic;  // step delays
};

// The keys of an argument object whose string values look like paths or long texts, in
// ascending key order.
std::vector<std::string> parameterized_keys(const nlohmann::json& arguments);
// Whether the id can name a file directly inside the workflows folder, and can be asked for
// (UTF-8 text).
bool is_valid_workflow_id(std::string_view id);

using ReplayStep = std::pair<std::string, nlohmann::json>;  // tool name, arguments

class WorkflowStore {
 public:
  static common::Result<std::shared_ptr<WorkflowStore>> open(const std::filesystem::path& tessaly_dir,
                                                             Clocks clocks = {});

  common::Result<std::string> start_recording(const std::string& name, const std::string& device_id);
  bool is_recording(const std::string& device_id) const;
  void record_step(const std::string& device_id, const std::string& tool_name, const nlohmann::json& arguments,
                   const std::string& result_summary, bool success);
  // Saves the device's recording and ends it. A recording without steps, or too large to be read
  // back, is discarded with the error; one whose file cannot be written is kept (and goes on
  // recording), so that the stop can be tried again.
  common::Result<Workflow> stop_recording(const std::string& device_id, const std::string& description,
                                          const std::vector<std::string>& tags);

  // Newest created_at first; files that hold no workflow, or whose name is no valid id, are left
  // out.
  std::vector<WorkflowSummary> list() const;
  // "workflow not found" when no workflow file has the id; a file that cannot be read or holds
  // no workflow is an error that says so.
  common::Result<Workflow> load(const std::string& workflow_id) const;
  // "workflow not found" when there was no file to remove.
  common::Status remove(const std::string& workflow_id) const;
  // The steps' (tool name, arguments) in order, each override replacing a top-level argument
  // the step already has; load's error when the workflow cannot be loaded.
  common::Result<std::vector<ReplayStep>> prepare_replay(const std::string& workflow_id,
                                                         const std::map<std::string, nlohmann::json>& overrides) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct ActiveRecording {
    std::string id;
    std::string name;
    std::string device_id;
    std::string created_at;
    std::vector<WorkflowStep> steps;
    std::chrono::steady_clock::time_point last_step_time;
  };

  WorkflowStore(std::filesystem::path folder, Clocks clocks);

  std::filesystem::path folder_;
  Clocks clocks_;
  mutable std::mutex mutex_;
  std::map<std::string, ActiveRecording> recordings_;
};

}  // namespace tessaly::mcp::workflow
