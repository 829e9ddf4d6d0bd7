// The stored trust policy reader. A refused text gets an error text; an accepted policy writes
// (compact, as it is stored) to a text that reads back to the same policy, and the pretty text
// shown in tool results reads back to it as well.

#include "records/trust_records.h"
#include "support/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly::mcp::records;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = trust_policy_from_json_text(text);
  if (!read) {
    FUZZ_CHECK(!read.error().empty());
    return 0;
  }
  const TrustPolicy& policy = read.value();
  const std::string compact = trust_policy_compact_text(policy);
  auto again = trust_policy_from_json_text(compact);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.value() == policy);
  FUZZ_CHECK(trust_policy_compact_text(again.value()) == compact);
  auto pretty = trust_policy_from_json_text(trust_policy_json_text(policy));
  FUZZ_CHECK(pretty.ok());
  FUZZ_CHECK(pretty.value() == again.value());
  return 0;
}
