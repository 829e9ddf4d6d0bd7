// Every parameter record decoder of tessaly-mcp on one JSON value, read as a tool call's
// arguments are. Each decoder gives the record or one error text; none may throw or crash.
// Decoding must not depend on anything but the value: decoding twice gives the same answer.
// The same value read as the application's reply to a skill call: its outcome (a failure always
// names its error) and the form answers show it in.

#include "records/params.h"
#include "support/fuzz_check.h"
#include "tools/handlers.h"
#include "trust/skill_outcome.h"
#include "tessaly/common/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace tessaly::mcp::records;

template <class R>
void decode_one(const json& arguments) {
  auto first = decode<R>(arguments);
  if (!first) {
    FUZZ_CHECK(!first.error().empty());
    auto second = decode<R>(arguments);
    FUZZ_CHECK(!second.ok() && second.error() == first.error());
  }
}

template <class... R>
void decode_all(const json& arguments) {
  (decode_one<R>(arguments), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tessaly::common::parse_json_limited(text);
  if (!parsed) return 0;
  const json& arguments = *parsed.value;
  decode_all<VerificationCondition, RetryAttempt, DeviceIdParam, ConnectDeviceParam, WaitForScreenChangeParam,
             WaitForEventParam, WaitForConnectionStateParam, WaitForClipboardChangeParam, GetRecentEventsParam,
             ScreenshotParam, KeyboardTypeParam, KeyboardHotkeyParam, SetClipboardParam, KeyParam, MouseClickParam,
             MousePositionParam, MouseScrollParam, MouseDragParam, GetScreenTextParam, GetUiStateParam,
             FindElementParam, ClickTextParam, WaitForTextParam, AssertTextPresentParam, ScreenDiffParam,
             AssertScreenStateParam, VerifyActionResultParam, RetryWithAlternativeParam, SkillExecParam,
             SkillListToolsParam, AssessRiskParam, EmergencyStopParam, SetTrustPolicyParam, AuditLogParam,
             ConfirmationResponseParam, DeviceProfileParam, UpdateProfileParam, SearchHistoryParam, FailureMemoryParam,
             DeviceSummaryParam, StartRecordingParam, StopRecordingParam, WorkflowIdParam, ReplayWorkflowParam,
             MultiDeviceTaskArgs, DocumentProcedureArgs, FindAndClickArgs, RunCommandArgs, DeviceIdArg,
             DiagnoseIssueArgs>(arguments);

  std::optional<json> args;
  if (auto read = read_skill_exec_args(arguments, args); !read) FUZZ_CHECK(!read.error().empty());

  const auto outcome = tessaly::mcp::trust::skill_outcome(arguments);
  if (!outcome.success) FUZZ_CHECK(!outcome.error_text.empty());
  const json shown = tessaly::mcp::tools::readable_skill_result(arguments);
  FUZZ_CHECK(shown.type() == arguments.type());
  return 0;
}
