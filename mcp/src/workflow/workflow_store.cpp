#include "workflow/workflow_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "storage/sqlite_db.h"
#include "tessaly/common/files.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/time.h"
#include "tessaly/common/utf8.h"
#include "util/uuid_text.h"

namespace tessaly::mcp::workflow {

namespace {

constexpr std::size_t kStepSummaryBytes = 512;
constexpr std::size_t kLongTextBytes = 100;
// A file name holds at most 255 bytes, ".json" included.
constexpr std::size_t kMaxIdBytes = 250;
// Workflow files are small; anything far larger is not one of ours.
constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = common::logger("tessaly_mcp::workflow");
  return logger;
}

std::string new_workflow_id() { return random_uuid_text(); }

constexpr const char* kNotFound = "workflow not found";

// Reads a workflow file without following a symbolic link, so that an entry of the folder never
// leads outside it. A name that holds no regular file (nothing, a link, a folder, a pipe) is no
// workflow: "workflow not found". A file that cannot be read, or that holds no workflow, is an
// error that says so, never "not found".
common::Result<Workflow> read_workflow(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return common::Error{kNotFound};
    return common::Error{"cannot read the workflow file: " + std::system_category().message(errno)};
  }
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // A file already larger than the cap is not read at all; one that grows while it is read
  // stops the read at the cap.
  const bool too_large = regular && info.st_size > kMaxFileBytes;
  auto read = regular && !too_large ? common::read_all_capped(fd, static_cast<std::size_t>(kMaxFileBytes))
                                    : common::CappedRead{};
  ::close(fd);
  if (!regular) return common::Error{kNotFound};
  if (too_large || read.too_large) return common::Error{"the workflow file is corrupt: too large"};
  if (!read.ok()) return common::Error{"cannot read the workflow file: " + std::system_category().message(read.error)};
  if (!common::is_valid_utf8(read.bytes)) return common::Error{"the workflow file is corrupt: not UTF-8 text"};
  auto workflow = records::workflow_from_json_text(read.bytes);
  if (!workflow) return common::Error{"the workflow file is corrupt: " + workflow.error()};
  return workflow;
}

bool looks_parameterized(const std::string& value) {
  if (value.empty()) return false;
  return value.front() == '/' || value.starts_with("C:\\") || value.starts_with("D:\\") ||
         value.find('\\') != std::string::npos || value.size() > kLongTextBytes;
}

}  // namespace

std::vector<std::string> parameterized_keys(const nlohmann::json& arguments) {
  std::vector<std::string> keys;
  if (!arguments.is_object()) return keys;
  for (const auto& [key, value] : arguments.items()) {  // members are held in key order
    if (value.is_string() && looks_parameterized(value.get_ref<const std::string&>())) keys.push_back(key);
  }
  return keys;
}

bool is_valid_workflow_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes || id.find("..") != std::string_view::npos) return false;
  // A request carries text only: a name of other bytes could be listed but never asked for.
  if (!common::is_valid_utf8(id)) return false;
  return std::none_of(id.begin(), id.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
  });
}

common::Result<std::shared_ptr<WorkflowStore>> WorkflowStore::open(const std::filesystem::path& tessaly_dir,
                                                                   Clocks clocks) {
  auto folder = tessaly_dir / "workflows";
  if (auto made = storage::create_private_dirs(folder, tessaly_dir); !made) {
    return common::Error{"cannot create workflow dir: " + made.error()};
  }
  // Files saved before they were created owner-only (or copied in) become owner-only. A workflow
  // file of another user's is refused, as the folder would be: replayed, its steps would act as
  // this user.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    if (auto own = storage::make_owner_only(it->path()); !own) {
      return common::Error{"cannot open workflow dir: " + own.error()};
    }
  }
  if (!clocks.wall) clocks.wall = [] { return std::chrono::system_clock::now(); };
  if (!clocks.monotonic) clocks.monotonic = [] { return std::chrono::steady_clock::now(); };
  log()->info("WorkflowStore at {}", folder.string());
  return std::shared_ptr<WorkflowStore>(new WorkflowStore(std::move(folder), std::move(clocks)));
}

WorkflowStore::WorkflowStore(std::filesystem::path folder, Clocks clocks)
    : folder_(std::move(folder)), clocks_(std::move(clocks)) {}

common::Result<std::string> WorkflowStore::start_recording(const std::string& name, const std::string& device_id) {
  std::lock_guard lock(mutex_);
  if (recordings_.contains(device_id)) return common::Error{"a recording is already active for this device"};
  ActiveRecording recording{new_workflow_id(),  name, device_id, common::format_rfc3339(clocks_.wall()), {},
                            clocks_.monotonic()};
  const std::string id = recording.id;
  recordings_.emplace(device_id, std::move(recording));
  log()->info("recording started: id={} name={} device_id={}", id, storage::log_text(name),
              storage::log_text(device_id));
  return id;
}

bool WorkflowStore::is_recording(const std::string& device_id) const {
  std::lock_guard lock(mutex_);
  return recordings_.contains(device_id);
}

void WorkflowStore::record_step(const std::string& device_id, const std::string& tool_name,
                                const nlohmann::json& arguments, const std::string& result_summary, bool success) {
  std::lock_guard lock(mutex_);
  auto it = recordings_.find(device_id);
  if (it == recordings_.end()) return;
  auto& recording = it->second;
  const auto now = clocks_.monotonic();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - recording.last_step_time).count();
  recording.last_step_time = now;
  WorkflowStep step;
  step.seq = static_cast<std::uint32_t>(recording.steps.size() + 1);
  step.tool_name = tool_name;
  step.arguments = arguments;
  step.delay_ms = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
  step.result_summary = common::cut_with_marker(result_summary, kStepSummaryBytes, "...");
  step.success = success;
  step.parameterized_keys = parameterized_keys(arguments);
  recording.steps.push_back(std::move(step));
}

common::Result<Workflow> WorkflowStore::stop_recording(const std::string& device_id, const std::string& description,
                                                       const std::vector<std::string>& tags) {
  std::lock_guard lock(mutex_);
  auto it = recordings_.find(device_id);
  if (it == recordings_.end()) return common::Error{"no active recording for this device"};
  auto& recording = it->second;
  if (recording.steps.empty()) {
    recordings_.erase(it);
    return common::Error{"no steps were recorded"};
  }
  Workflow workflow{recording.id,
                    recording.name,
                    description,
                    recording.device_id,
                    std::move(recording.steps),
                    tags,
                    recording.created_at,
                    common::format_rfc3339(clocks_.wall())};
  const std::string text = records::workflow_json_text(workflow);
  // list() and load() read files up to the cap only: a larger file would be saved, reported as
  // saved, and never be seen again. No later stop could save it either: it is discarded.
  if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) {
    recordings_.erase(it);
    return common::Error{"write: File too large"};
  }
  // Written under a temporary name beside it and renamed into place, so that a list or load
  // never reads it half-written and a crash during the write leaves no partial file. A write
  // that fails (a full disk, a folder that cannot be written for now) keeps the recording with
  // its steps, so that the stop can be tried again once the cause is gone.
  if (auto written = common::replace_file((folder_ / (workflow.id + ".json")).string(), text); !written) {
    recording.steps = std::move(workflow.steps);
    log()->warn("recording {} not saved ({}): kept for another stop", workflow.id, written.error());
    return common::Error{"write: " + written.error()};
  }
  recordings_.erase(it);
  log()->info("recording stopped: id={} steps={}", workflow.id, workflow.steps.size());
  return workflow;
}

std::vector<WorkflowSummary> WorkflowStore::list() const {
  std::vector<WorkflowSummary> summaries;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder_, ec);
  if (ec) return summaries;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    if (path.extension() != ".json" || path.stem().empty()) continue;
    // A workflow is the file it is read from: a copied file, which still holds the id of its
    // original, is listed under its own name, so that get and delete reach what list showed. A
    // name that is no id would be shown under an id that reaches nothing: it is left out.
    const std::string id = path.stem().string();
    if (!is_valid_workflow_id(id)) {
      log()->warn("workflow file {} skipped: its name is no workflow id", storage::log_text(path.string()));
      continue;
    }
    auto workflow = read_workflow(path);
    if (!workflow) {
      // Foreign entries are passed over in silence, files that should have been workflows not.
      if (workflow.error() != kNotFound) {
        log()->warn("workflow file {} skipped: {}", storage::log_text(path.string()), workflow.error());
      }
      continue;
    }
    if (workflow.value().id != id) {
      log()->warn("workflow file {} holds the id {}: it is the workflow {}", storage::log_text(path.string()),
                  storage::log_text(workflow.value().id), storage::log_text(id));
      workflow.value().id = id;
    }
    summaries.push_back(records::summarize(workflow.value()));
  }
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const WorkflowSummary& a, const WorkflowSummary& b) { return a.created_at > b.created_at; });
  return summaries;
}

common::Result<Workflow> WorkflowStore::load(const std::string& workflow_id) const {
  if (!is_valid_workflow_id(workflow_id)) return common::Error{kNotFound};
  auto workflow = read_workflow(folder_ / (workflow_id + ".json"));
  if (workflow) workflow.value().id = workflow_id;  // the file's name, also for a copy (see list)
  return workflow;
}

common::Status WorkflowStore::remove(const std::string& workflow_id) const {
  if (!is_valid_workflow_id(workflow_id)) return common::Error{kNotFound};
  // unlink removes a file or a link, never a folder.
  if (::unlink((folder_ / (workflow_id + ".json")).c_str()) == 0) return common::ok_status();
  if (errno == ENOENT || errno == EISDIR) return common::Error{kNotFound};  // a folder is no workflow
  return common::Error{"delete failed: " + std::system_category().message(errno)};
}

common::Result<std::vector<ReplayStep>> WorkflowStore::prepare_replay(
    const std::string& workflow_id, const std::map<std::string, nlohmann::json>& overrides) const {
  auto workflow = load(workflow_id);
  if (!workflow) return common::Error{workflow.error()};
  std::vector<ReplayStep> steps;
  steps.reserve(workflow->steps.size());
  for (auto& step : workflow->steps) {
    nlohmann::json args = std::move(step.arguments);
    if (args.is_object()) {
      for (const auto& [key, value] : overrides) {
        if (auto member = args.find(key); member != args.end()) *member = value;
      }
    }
    steps.emplace_back(std::move(step.tool_name), std::move(args));
  }
  return steps;
}

}  // namespace tessaly::mcp::workflow
