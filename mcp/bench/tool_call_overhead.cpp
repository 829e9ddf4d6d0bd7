// The added cost of one tool call through the MCP layers (JSON-RPC line in, request handling,
// tool route, API client, fake API, result text, reply line out, parsed by the caller) against
// the same request sent straight to the fake API with the API client, for a small reply and for
// an 8 MB reply: time per call, the ratio, and the peak memory of each phase.
//   mcp_bench_tool_call_overhead [iterations]
#include "protocol/jsonrpc.h"
#include "server/server.h"
#include "support/fake_api.h"
#include "support/run_sync.h"
#include "tessaly/common/json.h"
#include "tessaly/bench_support.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace tessaly::mcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

using tessaly::bench::peak_rss_kib;
using tessaly::bench::reset_peak_rss;

boost::asio::awaitable<ToolOutcome> bench_route(McpBridgeServer& server, const json&) {
  std::string method = "screenshot";
  auto reply = co_await server.api().request_default(std::move(method), json::object());
  if (!reply) co_return "Error: " + reply.error();
  co_return tessaly::common::dump_pretty(reply.value());
}

struct Figures {
  double micros_per_call;
  long peak_kib;
};

template <class F>
Figures measure(int iterations, F&& one_call) {
  reset_peak_rss();
  const long before = peak_rss_kib();
  const tessaly::bench::Stopwatch watch;
  for (int i = 0; i < iterations; ++i) one_call();
  const auto elapsed = watch.elapsed_us();
  return {elapsed / iterations, peak_rss_kib() - before};
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 50;
  for (const std::size_t size : {std::size_t(256), std::size_t(8u * 1024 * 1024)}) {
    testing::FakeApi api;
    const std::string image = testing::big_text(size);
    api.on_request([&](testing::FakeApi::Peer& peer, const json& request) { peer.reply(request["id"], {{"image", image}}); });
    boost::asio::io_context ioc;
    auto bus = EventBus::create(500);
    auto client = testing::run_sync(ioc, ws_client::WsClient::create(ioc.get_executor(), api.url(), std::nullopt, bus)).value();
    static const std::vector<ToolEntry> tools = {{"screenshot", "", json::object(), bench_route}};
    McpBridgeServer server(client, bus, {}, AgentServices{}, ServerTables{&tools, nullptr});
    const std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"screenshot","arguments":{}}})";

    const auto direct = measure(iterations, [&] {
      auto reply = testing::run_sync(ioc, client->request_default("screenshot", json::object()));
      if (!reply || reply.value()["image"].get_ref<const std::string&>().size() != size) std::abort();
    });
    const auto through_mcp = measure(iterations, [&] {
      auto reply = testing::run_sync(ioc, jsonrpc::dispatch(server, jsonrpc::parse_message(line)));
      const auto parsed = json::parse(*reply);  // as the MCP client would
      if (parsed["result"]["isError"] != false) std::abort();
    });
    std::printf("reply %8zu bytes: direct %10.1f us/call (peak +%6ld KiB), through MCP %10.1f us/call (peak +%6ld KiB), "
                "ratio %.2f\n",
                size, direct.micros_per_call, direct.peak_kib, through_mcp.micros_per_call, through_mcp.peak_kib,
                through_mcp.micros_per_call / direct.micros_per_call);
    const std::string reply = "reply " + std::to_string(size) + " B";
    tessaly::bench::figure("mcp_bench_tool_call_overhead", reply + " direct (floor)", direct.micros_per_call, "us/call");
    tessaly::bench::figure("mcp_bench_tool_call_overhead", reply + " through MCP", through_mcp.micros_per_call, "us/call");
    tessaly::bench::figure("mcp_bench_tool_call_overhead", reply + " MCP / direct",
                           through_mcp.micros_per_call / direct.micros_per_call, "ratio");
    tessaly::bench::figure("mcp_bench_tool_call_overhead", reply + " MCP peak", static_cast<double>(through_mcp.peak_kib),
                           "KiB");
  }
  return 0;
}
