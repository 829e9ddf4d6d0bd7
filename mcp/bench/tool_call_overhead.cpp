// The cost of a screenshot call with a small (no image data), a 1, 4 and 7 MB reply (answers stay
// below the 8 MiB that a tool answer may hold), three ways, interleaved call by call:
//   floor:   the same request to the fake API over a bare blocking WebSocket that reads the reply
//            frame's bytes and parses nothing: what moving the reply costs;
//   direct:  the same request sent straight to the fake API with the API client;
//   via MCP: a tools/call line through the stdio session (protocol session, tool table, call
//            chain, JSON-RPC framing), its reply line written to a pipe as tessaly-mcp writes its
//            standard output, and read whole by a client process, which answers with its length:
//            the call ends when the client has the reply;
//   the stdio hop: that reply line, kept from an earlier call, written to the same client process
//            the same way and answered by it: what the hop alone costs, the floor of the part of
//            the MCP path that comes after the direct call.
// The fake API runs in a child process, so that the peak memory measured is what this process
// (the client, or tessaly-mcp's whole path) holds during one call, not the fake's copy of the reply.
// Median time per call, the ratios, and each phase's peak against the reply's size. Goals:
// direct at most 3x the floor, MCP at most 1.2x direct (1.5x for the small call), MCP at most 1.2x
// direct and the hop together (what MCP adds beyond the hop), peaks at most 4x the reply. Then a 32 MB reply via MCP, which is answered with the error that says how to ask
// for less.
//   mcp_bench_tool_call_overhead [iterations]
#include "api/ws_client.h"
#include "server/server.h"
#include "support/fake_api.h"
#include "support/run_sync.h"
#include "transport/stdio_transport.h"
#include "tessaly/bench_support.h"
#include "tessaly/blocking_ws_client.h"
#include "tessaly/common/json.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tessaly::mcp;
using json = nlohmann::json;
namespace bench = tessaly::bench;

constexpr const char* kProgram = "mcp_bench_tool_call_overhead";

// The API's result for a screenshot of `mb` megabytes of Base64.
json screenshot_result(std::size_t mb) {
  return {{"data", testing::big_text(mb * 1024 * 1024)}, {"format", "jpeg"}, {"height", 1080}, {"width", 1920}};
}

struct FakeProcess {
  pid_t pid = -1;
  std::uint16_t port = 0;
  int stop_fd = -1;  // closing it ends the child
};

// The fake API in a child, started before this process has any thread. A screenshot request's
// deviceId names the reply's size in megabytes; the child makes each result text once and writes
// every reply frame from it with one reserved copy.
FakeProcess start_fake() {
  int ready[2];
  int stop[2];
  if (::pipe(ready) != 0 || ::pipe(stop) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    {
      std::map<std::string, std::string> results;  // touched by the fake's thread only
      testing::FakeApi api;
      api.on_request([&](testing::FakeApi::Peer& peer, const json& request) {
        const std::string device = request.at("params").at("deviceId").get<std::string>();
        std::string& result = results[device];
        if (result.empty()) result = screenshot_result(std::stoul(device)).dump();
        const std::string id = request.at("id").dump();
        std::string frame;
        frame.reserve(result.size() + id.size() + 32);
        frame += "{\"id\":";
        frame += id;
        frame += ",\"result\":";
        frame += result;
        frame += '}';
        peer.send(std::move(frame));
      });
      const std::uint16_t port = api.port();
      if (::write(ready[1], &port, sizeof port) != sizeof port) std::_Exit(1);
      char c;
      while (::read(stop[0], &c, 1) > 0) {
      }
    }
    std::_Exit(0);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  FakeProcess fake;
  fake.pid = pid;
  fake.stop_fd = stop[1];
  if (::read(ready[0], &fake.port, sizeof fake.port) != sizeof fake.port) std::abort();
  ::close(ready[0]);
  return fake;
}

void stop_fake(const FakeProcess& fake) {
  ::close(fake.stop_fd);
  int status = 0;
  ::waitpid(fake.pid, &status, 0);
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const auto n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The MCP client's end of the stdio hop, in a child process: it reads the reply lines from
// `lines` as they come (large reads, as a client's runtime does) and answers each with its
// length and whether it ended as a successful tool result.
struct ReaderProcess {
  pid_t pid = -1;
  int lines_fd = -1;  // the write end: tessaly-mcp's standard output
  int acks_fd = -1;   // the read end of the answers
};

struct Ack {
  std::uint64_t size;
  std::uint8_t ok;
};

ReaderProcess start_reader() {
  int lines[2];
  int acks[2];
  if (::pipe(lines) != 0 || ::pipe(acks) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(lines[1]);
    ::close(acks[0]);
    std::vector<char> buffer(1 << 20);
    std::string tail;  // the last bytes of the line so far
    std::uint64_t size = 0;
    constexpr std::string_view kTail = R"("isError":false}})";
    for (;;) {
      const auto n = ::read(lines[0], buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
      while (!chunk.empty()) {
        const auto end = chunk.find('\n');
        const std::string_view part = chunk.substr(0, end);
        size += part.size();
        tail.append(part.substr(part.size() > kTail.size() ? part.size() - kTail.size() : 0));
        if (tail.size() > kTail.size()) tail.erase(0, tail.size() - kTail.size());
        if (end == std::string_view::npos) break;
        const Ack ack{size, static_cast<std::uint8_t>(tail == kTail)};
        if (::write(acks[1], &ack, sizeof ack) != sizeof ack) std::_Exit(1);
        size = 0;
        tail.clear();
        chunk.remove_prefix(end + 1);
      }
    }
    std::_Exit(0);
  }
  ::close(lines[0]);
  ::close(acks[1]);
  return ReaderProcess{pid, lines[1], acks[0]};
}

void stop_reader(const ReaderProcess& reader) {
  ::close(reader.lines_fd);
  ::close(reader.acks_fd);
  int status = 0;
  ::waitpid(reader.pid, &status, 0);
}

struct Figures {
  double median_us;
  double p90_us;
  long peak_kib;
};

// The peak of one more call, measured alone after the memory freed so far went back to the system.
template <class F>
long peak_of(F&& one_call) {
  ::malloc_trim(0);
  bench::reset_peak_rss();
  const long before = bench::peak_rss_kib();
  one_call();
  return bench::peak_rss_kib() - before;
}

// Runs the io_context until the flag is set.
void run_until(boost::asio::io_context& ioc, const bool& done) {
  ioc.restart();
  while (!done) {
    ioc.run_one_for(std::chrono::milliseconds(50));
    if (ioc.stopped()) ioc.restart();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 10;
  const FakeProcess fake = start_fake();
  const ReaderProcess reader = start_reader();
  prepare_stdout_pipe(reader.lines_fd);  // as tessaly-mcp prepares its standard output
  const std::string url = "ws://127.0.0.1:" + std::to_string(fake.port);

  boost::asio::io_context ioc;
  auto bus = EventBus::create(500);
  auto client = testing::run_sync(ioc, ws_client::WsClient::create(ioc.get_executor(), url, std::nullopt, bus)).value();
  auto server = std::make_shared<McpBridgeServer>(client, bus, std::vector<std::string>{}, AgentServices{});
  bool replied = false;
  std::size_t reply_size = 0;
  bool reply_ok = false;
  ReplyText last_line;  // the last reply line, when asked for (for the hop alone)
  bool keep_line = false;
  auto session = std::make_shared<LineSession>(ioc.get_executor(), server, [&](const ReplyText& line) {
    if (keep_line) last_line = line;
    write_line(reader.lines_fd, line);
    Ack ack{};
    if (!read_all(reader.acks_fd, &ack, sizeof ack)) std::abort();
    reply_size = ack.size;
    reply_ok = ack.ok != 0;
    replied = true;
  });
  session->on_line(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
      R"("clientInfo":{"name":"bench","version":"1"}}})");
  run_until(ioc, replied);
  session->on_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  bench::BlockingWsClient raw;
  if (!raw.open(fake.port)) std::abort();
  std::printf("load %.1f; %d calls a path, interleaved\n", bench::load_average(), iterations);

  for (const std::size_t mb : {0u, 1u, 4u, 7u}) {
    const std::size_t size = mb * 1024 * 1024;
    const std::string device = std::to_string(mb);
    const std::string frame = json{{"id", "req_1"}, {"result", screenshot_result(mb)}}.dump();
    const json params = {{"deviceId", device}, {"format", "jpeg"}, {"quality", 80}};
    int id = 0;

    std::string raw_reply;
    constexpr int kPaths = 4;
    const std::function<void()> calls[kPaths] = {
        [&] {
          raw.send_text(R"({"id":"raw_)" + std::to_string(++id) + R"(","method":"screenshot","params":{"deviceId":")" +
                        device + R"(","format":"jpeg","quality":80}})");
          if (!raw.read_message(raw_reply) || raw_reply.size() < size) std::abort();
        },
        [&] {
          auto reply = testing::run_sync(ioc, client->request("screenshot", params, std::chrono::seconds(30)));
          if (!reply || reply.value()["data"].get_ref<const std::string&>().size() != size) std::abort();
        },
        [&] {
          replied = false;
          session->on_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                           R"(,"method":"tools/call","params":{"name":"screenshot","arguments":{"device_id":")" +
                           device + R"("}}})");
          run_until(ioc, replied);
          if (reply_size < size || !reply_ok) std::abort();
        },
        [&] {
          write_line(reader.lines_fd, last_line);
          Ack ack{};
          if (!read_all(reader.acks_fd, &ack, sizeof ack) || ack.size < size || !ack.ok) std::abort();
        },
    };
    keep_line = true;
    for (const auto& call : calls) call();  // warm up: buffers, connections (and the line the hop sends)
    keep_line = false;
    std::vector<double> samples[kPaths];
    bench::interleave(kPaths, iterations, [&](int path, int) { samples[path].push_back(bench::time_us(calls[path])); });
    Figures figures[kPaths];
    for (int path = 0; path < kPaths; ++path) {
      raw_reply = std::string();
      figures[path] = {bench::percentile(samples[path], 0.5), bench::percentile(samples[path], 0.9),
                       peak_of(calls[path])};
    }
    const Figures& floor = figures[0];
    const Figures& direct = figures[1];
    const Figures& via_mcp = figures[2];
    const Figures& hop = figures[3];

    const double reply_kib = static_cast<double>(frame.size()) / 1024;
    const double direct_per_floor = direct.median_us / floor.median_us;
    const double mcp_per_direct = via_mcp.median_us / direct.median_us;
    const double mcp_per_direct_and_hop = via_mcp.median_us / (direct.median_us + hop.median_us);
    std::printf(
        "reply %2zu MB: floor %8.0f us (p90 %8.0f, peak +%7ld KiB)  direct %8.0f us (p90 %8.0f, peak +%7ld KiB)  "
        "via MCP %8.0f us (p90 %8.0f, peak +%7ld KiB)\n"
        "             stdio hop alone %8.0f us  direct/floor %.2f  MCP/direct %.2f  MCP/(direct+hop) %.2f  "
        "peak direct/reply %.2f  peak MCP/reply %.2f\n",
        mb, floor.median_us, floor.p90_us, floor.peak_kib, direct.median_us, direct.p90_us, direct.peak_kib,
        via_mcp.median_us, via_mcp.p90_us, via_mcp.peak_kib, hop.median_us, direct_per_floor, mcp_per_direct,
        mcp_per_direct_and_hop, direct.peak_kib / reply_kib, via_mcp.peak_kib / reply_kib);
    const std::string at = mb == 0 ? std::string("screenshot_small_") : "screenshot_" + device + "MB_";
    bench::figure(kProgram, at + "floor_median", floor.median_us, "us");
    bench::figure(kProgram, at + "direct_median", direct.median_us, "us");
    bench::figure(kProgram, at + "mcp_median", via_mcp.median_us, "us");
    bench::figure(kProgram, at + "stdio_hop_median (floor of the hop)", hop.median_us, "us");
    bench::at_most(kProgram, at + "direct_per_floor", direct_per_floor, "x", 3);
    bench::at_most(kProgram, at + "mcp_per_direct", mcp_per_direct, "x", mb == 0 ? 1.5 : 1.2);
    bench::at_most(kProgram, at + "mcp_per_direct_and_hop", mcp_per_direct_and_hop, "x", mb == 0 ? 1.5 : 1.2);
    if (mb == 0) continue;  // the peaks of a small reply are the allocator's, not the reply's
    bench::at_most(kProgram, at + "peak_direct_per_reply", direct.peak_kib / reply_kib, "x", 4);
    bench::at_most(kProgram, at + "peak_mcp_per_reply", via_mcp.peak_kib / reply_kib, "x", 4);
  }
  {
    // Too large for a client to read: the error, at the cost of the reply's reading.
    int id = 1000;
    const auto refused = [&] {
      replied = false;
      session->on_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                       R"(,"method":"tools/call","params":{"name":"screenshot","arguments":{"device_id":"32"}}})");
      run_until(ioc, replied);
      if (reply_ok || reply_size >= 4096) std::abort();
    };
    std::vector<double> samples;
    for (int i = 0; i < iterations; ++i) samples.push_back(bench::time_us(refused));
    const Figures via_mcp{bench::percentile(samples, 0.5), bench::percentile(samples, 0.9), peak_of(refused)};
    std::printf("reply 32 MB: via MCP refused %8.0f us (p90 %8.0f, peak +%7ld KiB)\n", via_mcp.median_us,
                via_mcp.p90_us, via_mcp.peak_kib);
    bench::figure(kProgram, "screenshot_32MB_refused_mcp_median", via_mcp.median_us, "us");
  }
  session->on_eof();
  session.reset();
  server.reset();
  client->disconnect();
  client.reset();
  stop_reader(reader);
  stop_fake(fake);
  return 0;
}
