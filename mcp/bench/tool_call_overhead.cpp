// The cost of a screenshot call with a 1, 8 and 32 MB reply, three ways:
//   floor:   the JSON library alone parsing the API's reply frame and writing its result again;
//   direct:  the same request sent straight to the fake API with the API client;
//   via MCP: the screenshot tool through the real table, call chain and JSON-RPC framing (line in,
//            reply line out).
// Time per call, the ratios, and the peak memory of each phase against the reply's size.
//   mcp_bench_tool_call_overhead [iterations]
#include "api/ws_client.h"
#include "protocol/jsonrpc.h"
#include "server/server.h"
#include "support/fake_api.h"
#include "support/run_sync.h"
#include "tessaly/bench_support.h"
#include "tessaly/common/json.h"

#include <malloc.h>

#include <cstdio>
#include <string>

namespace {

using namespace tessaly::mcp;
using json = nlohmann::json;
using tessaly::bench::peak_rss_kib;

// Freed memory goes back to the system first, so that the peak counts what one call holds.
void reset_peak_rss() {
  ::malloc_trim(0);
  tessaly::bench::reset_peak_rss();
}

struct Figures {
  double micros_per_call;
  long peak_kib;
};

// Time per call over the iterations; then the peak of one more call, measured alone.
template <class F>
Figures measure(int iterations, F&& one_call) {
  one_call();  // warm up: buffers, connection
  const tessaly::bench::Stopwatch watch;
  for (int i = 0; i < iterations; ++i) one_call();
  const double elapsed = watch.elapsed_us();
  reset_peak_rss();
  const long before = peak_rss_kib();
  one_call();
  return {elapsed / iterations, peak_rss_kib() - before};
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 10;
  for (const std::size_t mb : {1u, 8u, 32u}) {
    const std::size_t size = mb * 1024 * 1024;
    const json result = {{"data", testing::big_text(size)}, {"format", "jpeg"}, {"height", 1080}, {"width", 1920}};
    // The fake writes its reply from a text made once, so that its own costs stay small.
    const std::string result_text = result.dump();
    testing::FakeApi api;
    api.on_request([&](testing::FakeApi::Peer& peer, const json& request) {
      peer.send("{\"id\":" + request["id"].dump() + ",\"result\":" + result_text + "}");
    });
    boost::asio::io_context ioc;
    auto bus = EventBus::create(500);
    auto client =
        testing::run_sync(ioc, ws_client::WsClient::create(ioc.get_executor(), api.url(), std::nullopt, bus)).value();
    McpBridgeServer server(client, bus, {}, AgentServices{});
    const std::string line =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"screenshot","arguments":{"device_id":"d"}}})";
    const json params = {{"deviceId", "d"}, {"format", "jpeg"}, {"quality", 80}};
    const std::string frame = json{{"id", "req_1"}, {"result", result}}.dump();

    const auto floor = measure(iterations, [&] {
      const json parsed = json::parse(frame);
      const std::string text = tessaly::common::dump_pretty(parsed["result"]);
      if (text.size() < size) std::abort();
    });
    const auto direct = measure(iterations, [&] {
      auto reply = testing::run_sync(ioc, client->request("screenshot", params, std::chrono::seconds(30)));
      if (!reply || reply.value()["data"].get_ref<const std::string&>().size() != size) std::abort();
    });
    const auto via_mcp = measure(iterations, [&] {
      auto reply = testing::run_sync(ioc, jsonrpc::dispatch(server, jsonrpc::parse_message(line)));
      if (!reply || reply->size() < size || reply->find("\"isError\":false") == std::string::npos) std::abort();
    });
    const double reply_kib = static_cast<double>(frame.size()) / 1024;
    std::printf(
        "reply %2zu MB: floor %9.0f us (peak +%7ld KiB)  direct %9.0f us (peak +%7ld KiB)  via MCP %9.0f us "
        "(peak +%7ld KiB)\n             direct/floor %.2f  MCP/direct %.2f  peak MCP/reply %.2f\n",
        mb, floor.micros_per_call, floor.peak_kib, direct.micros_per_call, direct.peak_kib, via_mcp.micros_per_call,
        via_mcp.peak_kib, direct.micros_per_call / floor.micros_per_call,
        via_mcp.micros_per_call / direct.micros_per_call, via_mcp.peak_kib / reply_kib);
  }
  return 0;
}
