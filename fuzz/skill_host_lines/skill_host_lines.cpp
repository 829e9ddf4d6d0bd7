// The skill host's conversation with the application: request lines read from its input,
// answered on its output. Over an empty skills folder every request line must get well-formed
// messages (one JSON object a line, each with its type), and the conversation must end at the
// end of input.

#include "host.h"
#include "support/fuzz_check.h"
#include "support/quiet_logs.h"
#include "support/memfd.h"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

using tessaly::skill_host::json;
using tessaly::skill_host::RegistryOptions;
using tessaly::skill_host::SkillRegistry;

// Made once and kept to the end, so that the removal at exit still finds its name.
const std::filesystem::path& empty_dir() {
  static const auto* dir = [] {
    char pattern[] = "/tmp/fuzz-skill-host-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern) != nullptr);
    return new std::filesystem::path(pattern);
  }();
  return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logs();
  std::atexit([] { std::filesystem::remove_all(empty_dir()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RegistryOptions options;
  options.user_skills_dir = empty_dir();
  options.search_path = "";
  SkillRegistry registry({empty_dir()}, options);
  registry.load_all();

  const int in = fuzz_support::input_fd(std::string_view(reinterpret_cast<const char*>(data), size));
  const int out = fuzz_support::output_fd();
  tessaly::skill_host::serve(registry, in, out);
  const std::string written = fuzz_support::read_all(out);
  ::close(in);
  ::close(out);

  std::size_t at = 0;
  bool first = true;
  while (at < written.size()) {
    const auto nl = written.find('\n', at);
    FUZZ_CHECK(nl != std::string::npos);
    const json message = json::parse(written.substr(at, nl - at), nullptr, false);
    FUZZ_CHECK(message.is_object());
    FUZZ_CHECK(message.contains("type") && message["type"].is_string());
    if (first) FUZZ_CHECK(message["type"] == "capabilitiesReady");
    first = false;
    at = nl + 1;
  }
  FUZZ_CHECK(!first);
  return 0;
}
