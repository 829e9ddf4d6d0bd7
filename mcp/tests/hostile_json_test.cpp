// tessaly-mcp reads its JSON-RPC lines with the shared limited parser: a line of many small
// objects is answered promptly, and nesting past the limit is refused, through the real program.
#include "support/fake_api.h"
#include "tessaly/common/json.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace common = tessaly::common;
namespace fs = std::filesystem;

class McpStdioHostileJson : public ::testing::Test {
 protected:
  void SetUp() override {
    common::ignore_sigpipe();
    char tmpl[] = "/tmp/tessaly-mcp-json-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    // The programs' folder: from the environment, or bin/ beside this test's tests/ folder.
    const char* env_runtime = std::getenv("TESSALY_RUNTIME_DIR");
    const fs::path runtime = env_runtime && *env_runtime
                                 ? fs::path(env_runtime)
                                 : fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
    ASSERT_TRUE(fs::exists(runtime / "tessaly-mcp")) << runtime;
    common::SpawnOptions opt;
    // API replies of many small objects too: every request is answered with one.
    api_.on_request([](tessaly::mcp::testing::FakeApi::Peer& peer, const nlohmann::json& request) {
      std::string many = R"({"id":)" + request["id"].dump() + R"(,"result":{"items":[{})";
      while (many.size() < 1'000'000) many += ",{}";
      peer.send(many + "]}}");
    });
    opt.argv = {(runtime / "tessaly-mcp").string(), "--ws-url", api_.url()};
    opt.env = {{"HOME", home_.string()},
               {"USERPROFILE", home_.string()},
               {"XDG_CONFIG_HOME", (home_ / "config").string()},
               {"XDG_DATA_HOME", (home_ / "data").string()},
               {"XDG_RUNTIME_DIR", home_.string()}};
    opt.stderr_mode = common::SpawnOptions::Stderr::Null;
    std::string error;
    auto child = common::ChildProcess::spawn(opt, error);
    ASSERT_TRUE(child) << error;
    child_ = std::move(*child);
    reader_ = std::make_unique<common::LineReader>(child_.stdout_fd());
  }
  void TearDown() override {
    child_.stop();
    fs::remove_all(home_);
  }

  // Sends one line and reads the reply; a reply that does not come within the hang guard is none.
  std::string exchange(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(child_.stdin_fd(), line.data() + done, line.size() - done);
      if (n <= 0) return "<write failed>";
      done += static_cast<std::size_t>(n);
    }
    pollfd p{child_.stdout_fd(), POLLIN, 0};
    if (!reader_->has_buffered_line() && ::poll(&p, 1, 120'000) <= 0) return "<no reply>";
    std::string reply;
    return reader_->next(reply) == common::LineReader::Status::Line ? reply : "<no reply>";
  }

  tessaly::mcp::testing::FakeApi api_;
  fs::path home_;
  common::ChildProcess child_;
  std::unique_ptr<common::LineReader> reader_;
};

TEST_F(McpStdioHostileJson, ManySmallObjectsAreAnsweredAndDeepNestingIsRefused) {
  // 1 MB of {} took a minute with the callback parser (json_bench holds the parse to linear cost;
  // the guard above only ends a test whose server never answers). The handshake
  // itself carries them, beside the members initialize reads.
  std::string many = R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
                     R"("capabilities":{},"clientInfo":{"name":"t","version":"1"},"x":[{})";
  while (many.size() < 1'000'000) many += ",{}";
  many += "]}}\n";
  const auto reply = exchange(many);
  auto parsed = common::parse_json_limited(reply);
  ASSERT_TRUE(parsed) << reply.substr(0, 200);
  EXPECT_EQ((*parsed.value)["id"], 7);
  EXPECT_TRUE((*parsed.value).contains("result")) << reply.substr(0, 300);
  const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                  "\n";
  ASSERT_EQ(::write(child_.stdin_fd(), initialized.data(), initialized.size()),
            static_cast<ssize_t>(initialized.size()));

  const auto nested = [](int levels) {
    return R"({"jsonrpc":"2.0","id":8,"method":"no/such","params":{"x":)" + std::string(levels - 2, '[') +
           std::string(levels - 2, ']') + "}}\n";
  };
  EXPECT_NE(exchange(nested(127)).find("\"code\":-32601"), std::string::npos);
  EXPECT_NE(exchange(nested(128)).find("Parse error: nesting too deep"), std::string::npos);

  // A tool whose API reply holds 1 MB of {}: read and answered, not stalled.
  const auto tool =
      exchange(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"get_host_info","arguments":{}}})"
               "\n");
  auto answer = common::parse_json_limited(tool);
  ASSERT_TRUE(answer) << tool.substr(0, 200);
  EXPECT_EQ((*answer.value)["id"], 9);
  EXPECT_TRUE((*answer.value).contains("result")) << tool.substr(0, 300);
}

}  // namespace
