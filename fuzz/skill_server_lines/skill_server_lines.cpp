// The request lines of a skill server, through the shared server loop (line reader, JSON-RPC
// handling, replies). Every reply written must be one line of JSON-RPC 2.0 that answers a
// request, and the loop must end (with success, or an error for a bad stream) at the end of input.

#include "mcp_server_common/server.h"
#include "support/fuzz_check.h"
#include "support/quiet_logs.h"
#include "support/memfd.h"
#include "tessaly/common/logging.h"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using ::mcp_server_common::json;
namespace msc = ::mcp_server_common;

msc::Server& server() {
  static msc::Server instance("fuzz-skill",
                              msc::tools_json({{"echo", "Echoes its arguments", json{{"type", "object"}}},
                                               {"fail", "Fails", json{{"type", "object"}}}}),
                              [](const std::string& name, const json& arguments) -> tessaly::common::Result<json> {
                                if (name == "fail") return tessaly::common::Error{"failed on purpose"};
                                return arguments;
                              });
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int in = fuzz_support::input_fd(text);
  const int out = fuzz_support::output_fd();
  (void)msc::run(server(), in, out);
  const std::string written = fuzz_support::read_all(out);
  ::close(in);
  ::close(out);

  std::size_t at = 0;
  while (at < written.size()) {
    const auto nl = written.find('\n', at);
    FUZZ_CHECK(nl != std::string::npos);  // every reply ends its line
    const json reply = json::parse(written.substr(at, nl - at), nullptr, false);
    FUZZ_CHECK(reply.is_object());
    FUZZ_CHECK(reply.value("jsonrpc", "") == "2.0");
    FUZZ_CHECK(reply.contains("id"));
    FUZZ_CHECK(reply.contains("result") != reply.contains("error"));
    at = nl + 1;
  }
  return 0;
}
