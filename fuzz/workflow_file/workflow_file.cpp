// The workflow file reader. A refused text names where the fault is (" at line L column C"); an
// accepted one gives a workflow that the writer writes to a text the reader reads back to the
// same workflow, and writing that again gives the same text.

#include "records/workflow_records.h"
#include "support/fuzz_check.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool has_non_finite(const nlohmann::json& v) {
  if (v.is_number_float()) return !std::isfinite(v.get<double>());
  if (v.is_structured()) {
    for (const auto& item : v) {
      if (has_non_finite(item)) return true;
    }
  }
  return false;
}

bool has_position(const std::string& text) {
  const auto at = text.rfind(" at line ");
  return at != std::string::npos && text.find(" column ", at) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly::mcp::records;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = workflow_from_json_text(text);
  if (!read) {
    FUZZ_CHECK(has_position(read.error()));
    return 0;
  }
  const Workflow& workflow = read.value();
  const std::string written = workflow_json_text(workflow);
  auto again = workflow_from_json_text(written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(workflow_json_text(again.value()) == written);
  // What was read comes back unchanged, unless an argument held a number too large for a
  // double (written as null).
  bool non_finite = false;
  for (const auto& step : workflow.steps) non_finite = non_finite || has_non_finite(step.arguments);
  FUZZ_CHECK(non_finite || again.value() == workflow);
  // From the first writing on, the workflow and its text are fixed.
  auto third = workflow_from_json_text(workflow_json_text(again.value()));
  FUZZ_CHECK(third.ok() && third.value() == again.value());
  FUZZ_CHECK(summarize(workflow).step_count == workflow.steps.size());
  return 0;
}
