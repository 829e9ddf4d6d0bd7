// MCP over lines: the JSON-RPC handling of the stdio transport, one input line after another,
// then the end of input. Every line written back must be one JSON-RPC 2.0 reply (a result or an
// error), and the session must finish once the input has ended.

#include "support/fuzz_check.h"
#include "support/quiet_logs.h"
#include "support/mcp_handler.h"
#include "transport/stdio_transport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace asio = boost::asio;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  asio::io_context ioc;
  std::vector<std::string> written;
  auto session = std::make_shared<tessaly::mcp::LineSession>(
      ioc.get_executor(), fuzz_support::make_mcp_handler(ioc.get_executor()),
      [&](const tessaly::mcp::ReplyText& line) { written.push_back(line.str_copy()); }, 4);

  // Lines as the stdio reader hands them over; those over 2 KiB stand for lines over its cap.
  std::size_t at = 0;
  while (at < text.size()) {
    const auto nl = text.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string line(text.substr(at, end - at));
    asio::post(ioc, [session, line = std::move(line)]() mutable {
      if (line.size() > 2048) {
        session->on_too_long();
      } else {
        session->on_line(std::move(line));
      }
    });
    at = end + 1;
  }
  asio::post(ioc, [session] { session->on_eof(); });

  bool done = false;
  asio::co_spawn(
      ioc, [session]() -> asio::awaitable<void> { (void)co_await session->wait(); },
      [&](std::exception_ptr error) {
        FUZZ_CHECK(!error);
        done = true;
      });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < deadline) ioc.run_one_for(std::chrono::milliseconds(50));
  FUZZ_CHECK(done);  // a session that never ends is a stall

  for (const auto& line : written) {
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_object() && !parsed.is_array()) std::fprintf(stderr, "reply: %s\n", line.c_str());
    // One reply, or the replies to a batch (a session that agreed to a revision with batches).
    FUZZ_CHECK(parsed.is_object() || (parsed.is_array() && !parsed.empty()));
    const auto replies = parsed.is_array() ? parsed : nlohmann::json::array({parsed});
    for (const auto& reply : replies) {
      FUZZ_CHECK(reply.is_object());
      FUZZ_CHECK(reply.value("jsonrpc", "") == "2.0");
      FUZZ_CHECK(reply.contains("id"));
      FUZZ_CHECK(reply.contains("result") != reply.contains("error"));
    }
  }
  return 0;
}
