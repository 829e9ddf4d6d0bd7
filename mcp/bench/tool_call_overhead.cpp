// The cost of a screenshot call with a small (no image data), a 1, 4 and 7 MB reply (answers stay
// below the 8 MiB that a tool answer may hold), three ways, interleaved call by call:
//   floor:   the same request to the fake API over a bare blocking WebSocket that reads the reply
//            frame's bytes and parses nothing: what moving the reply costs;
//   direct:  the same request sent straight to the fake API with the API client;
//   via MCP: a tools/call line written to tessaly-mcp itself (the built program, serving stdio
//            against the fake API), its reply line read whole from the program's standard output
//            by this process, as an MCP client reads it: the call ends when the client has the reply;
//   the stdio hop: a line of the MCP reply's length, written by a child process into a pipe as
//            fast as plain writes go and read by this process the same way: what the hop alone
//            costs, the floor of the part of the MCP path that comes after the direct call.
// The fake API runs in a child process, so that the peak memory measured for the direct call is
// what this process (the client) holds during one call, not the fake's copy of the reply; the MCP
// path's peak is tessaly-mcp's own, in a server started for that one call.
// Median time per call, the ratios, and each phase's peak against the reply's size. Goals:
// direct at most 3x the floor, MCP at most 1.2x direct (1.5x for the small call), MCP at most 1.2x
// direct and the hop together (what MCP adds beyond the hop), peaks at most 4x the reply. Then a
// 32 MB reply via MCP, which is answered with the error that says how to ask for less.
//   mcp_bench_tool_call_overhead [iterations]
#include "api/ws_client.h"
#include "api/event_bus.h"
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
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
        const std::string id = request.at("id").dump();
        if (request.value("method", "") != "screenshot") {  // what the server asks as it starts
          peer.send("{\"id\":" + id + ",\"result\":{}}");
          return;
        }
        const std::string device = request.at("params").at("deviceId").get<std::string>();
        std::string& result = results[device];
        if (result.empty()) result = screenshot_result(std::stoul(device)).dump();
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

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// How a successful tool result's line ends.
constexpr std::string_view kTail = R"("isError":false}})";

// How a reply line that reached the client ended: its length, and whether it closed as a
// successful tool result.
struct Line {
  std::size_t size = 0;
  bool ok = false;
};

// The MCP client's end of a stdio hop: reads lines from a pipe in reads of 64 KiB, as a client
// runtime's streams read a pipe (a whole megabyte a read is slower here: the bytes no longer stay
// in the cache between the kernel's copy and the reader's scan).
class ReplyLines {
 public:
  explicit ReplyLines(int fd) : fd_(fd), buffer_(64 * 1024) {}

  // The next whole line; nullopt at the end of the input.
  std::optional<Line> next() {
    std::size_t size = 0;
    std::string tail;  // the last bytes of the line so far
    for (;;) {
      if (begin_ == end_) {
        const auto n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const std::string_view chunk(buffer_.data() + begin_, end_ - begin_);
      const auto newline = chunk.find('\n');
      const std::string_view part = chunk.substr(0, newline);
      size += part.size();
      tail.append(part.substr(part.size() > kTail.size() ? part.size() - kTail.size() : 0));
      if (tail.size() > kTail.size()) tail.erase(0, tail.size() - kTail.size());
      if (newline == std::string_view::npos) {
        begin_ = end_;
        continue;
      }
      begin_ += newline + 1;
      return Line{size, tail == kTail};
    }
  }

 private:
  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
};

// tessaly-mcp itself, serving stdio against the fake API, in a home of its own.
struct ServerProcess {
  pid_t pid = -1;
  int in_fd = -1;   // its standard input
  int out_fd = -1;  // its standard output
};

ServerProcess start_server(const std::string& url, const std::string& home) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  const std::string home_entry = "HOME=" + home;
  char* const argv[] = {const_cast<char*>("tessaly-mcp"), const_cast<char*>("--ws-url"), const_cast<char*>(url.c_str()),
                        nullptr};
  char* const envp[] = {const_cast<char*>(home_entry.c_str()), const_cast<char*>("TESSALY_LOG=warn"), nullptr};
  const std::string cannot = std::string("mcp_bench_tool_call_overhead: cannot start ") + TESSALY_MCP_PATH + "\n";
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::execve(TESSALY_MCP_PATH, argv, envp);
    (void)!::write(STDERR_FILENO, cannot.data(), cannot.size());
    std::_Exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  return ServerProcess{pid, in[1], out[0]};
}

void stop_server(const ServerProcess& server) {
  ::close(server.in_fd);  // the end of its input ends it
  ::close(server.out_fd);
  int status = 0;
  ::waitpid(server.pid, &status, 0);
}

// The stdio hop alone, in a child process: asked for a line of N bytes, it writes one that ends
// as a successful tool result does, from a string made once for that size, with plain blocking
// writes into a pipe sized as tessaly-mcp sizes its standard output.
struct HopProcess {
  pid_t pid = -1;
  int ask_fd = -1;    // the sizes asked for
  int lines_fd = -1;  // the lines
};

HopProcess start_hop() {
  int ask[2];
  int lines[2];
  if (::pipe2(ask, O_CLOEXEC) != 0 || ::pipe2(lines, O_CLOEXEC) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(ask[1]);
    ::close(lines[0]);
    prepare_stdout_pipe(lines[1]);
    std::string line;
    std::uint64_t size = 0;
    while (read_all(ask[0], &size, sizeof size)) {
      if (line.size() != size + 1) {
        line.assign(size - kTail.size(), 'A');
        line += kTail;
        line += '\n';
      }
      if (!write_all(lines[1], line)) break;
    }
    std::_Exit(0);
  }
  ::close(ask[0]);
  ::close(lines[1]);
  return HopProcess{pid, ask[1], lines[0]};
}

void stop_hop(const HopProcess& hop) {
  ::close(hop.ask_fd);
  ::close(hop.lines_fd);
  int status = 0;
  ::waitpid(hop.pid, &status, 0);
}

// One request line to tessaly-mcp and its reply, read whole.
Line call_server(const ServerProcess& server, ReplyLines& replies, const std::string& request) {
  if (!write_all(server.in_fd, request + "\n")) std::abort();
  const auto line = replies.next();
  if (!line) std::abort();
  return *line;
}

void initialize(const ServerProcess& server, ReplyLines& replies) {
  call_server(
      server, replies,
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
      R"("clientInfo":{"name":"bench","version":"1"}}})");
  if (!write_all(server.in_fd, "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n")) std::abort();
}

std::string tools_call(int id, const std::string& device) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"screenshot","arguments":{"device_id":")" + device + R"("}}})";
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

// The peak of one call through tessaly-mcp's whole path, in a server of its own started for it:
// counted from what the server holds once initialized, so that no memory an earlier call left
// with its allocator hides what this call needs.
long server_peak_of(const std::string& url, const std::string& home, const std::string& request) {
  const ServerProcess server = start_server(url, home);
  ReplyLines replies(server.out_fd);
  initialize(server, replies);
  call_server(server, replies, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");  // the initialized note is handled
  std::ofstream("/proc/" + std::to_string(server.pid) + "/clear_refs") << "5";
  const long before = bench::peak_rss_kib(server.pid);
  call_server(server, replies, request);
  const long peak = bench::peak_rss_kib(server.pid) - before;
  stop_server(server);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 30;  // the small call's median is steady only past a few tens
  // A server that has gone makes the next write fail (and the run abort), not end it unseen.
  std::signal(SIGPIPE, SIG_IGN);
  // The children first, while this process has no thread.
  const FakeProcess fake = start_fake();
  const HopProcess hop = start_hop();
  const std::string url = "ws://127.0.0.1:" + std::to_string(fake.port);
  char home_template[] = "/tmp/tessaly-bench-home-XXXXXX";
  if (::mkdtemp(home_template) == nullptr) std::abort();
  const std::string home = home_template;
  const ServerProcess server = start_server(url, home);
  ReplyLines replies(server.out_fd);
  ReplyLines hop_lines(hop.lines_fd);
  initialize(server, replies);

  boost::asio::io_context ioc;
  auto bus = event_bus::EventBus::create(500);
  auto client = testing::run_sync(ioc, ws_client::WsClient::create(ioc.get_executor(), url, std::nullopt, bus)).value();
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
    std::uint64_t reply_line = 0;  // the MCP reply line's length, for the hop alone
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
          const Line line = call_server(server, replies, tools_call(++id, device));
          if (line.size < size || !line.ok) std::abort();
          reply_line = line.size;
        },
        [&] {
          if (!write_all(hop.ask_fd, std::string_view(reinterpret_cast<const char*>(&reply_line), sizeof reply_line)))
            std::abort();
          const auto line = hop_lines.next();
          if (!line || line->size != reply_line || !line->ok) std::abort();
        },
    };
    for (const auto& call : calls) call();  // warm up: buffers, connections (and the hop's line)
    std::vector<double> samples[kPaths];
    bench::interleave(kPaths, iterations, [&](int path, int) { samples[path].push_back(bench::time_us(calls[path])); });
    Figures figures[kPaths];
    for (int path = 0; path < kPaths; ++path)
      figures[path] = {bench::percentile(samples[path], 0.5), bench::percentile(samples[path], 0.9), 0};
    raw_reply = std::string();
    figures[0].peak_kib = peak_of(calls[0]);
    figures[1].peak_kib = peak_of(calls[1]);
    figures[2].peak_kib = server_peak_of(url, home, tools_call(1000, device));
    const Figures& floor = figures[0];
    const Figures& direct = figures[1];
    const Figures& via_mcp = figures[2];
    const Figures& hop_alone = figures[3];

    const double reply_kib = static_cast<double>(frame.size()) / 1024;
    const double direct_per_floor = direct.median_us / floor.median_us;
    const double mcp_per_direct = via_mcp.median_us / direct.median_us;
    const double mcp_per_direct_and_hop = via_mcp.median_us / (direct.median_us + hop_alone.median_us);
    std::printf(
        "reply %2zu MB: floor %8.0f us (p90 %8.0f, peak +%7ld KiB)  direct %8.0f us (p90 %8.0f, peak +%7ld KiB)  "
        "via MCP %8.0f us (p90 %8.0f, peak +%7ld KiB)\n"
        "             stdio hop alone %8.0f us  direct/floor %.2f  MCP/direct %.2f  MCP/(direct+hop) %.2f  "
        "peak direct/reply %.2f  peak MCP/reply %.2f\n",
        mb, floor.median_us, floor.p90_us, floor.peak_kib, direct.median_us, direct.p90_us, direct.peak_kib,
        via_mcp.median_us, via_mcp.p90_us, via_mcp.peak_kib, hop_alone.median_us, direct_per_floor, mcp_per_direct,
        mcp_per_direct_and_hop, direct.peak_kib / reply_kib, via_mcp.peak_kib / reply_kib);
    const std::string at = mb == 0 ? std::string("screenshot_small_") : "screenshot_" + device + "MB_";
    bench::figure(kProgram, at + "floor_median", floor.median_us, "us");
    bench::figure(kProgram, at + "direct_median", direct.median_us, "us");
    bench::figure(kProgram, at + "mcp_median", via_mcp.median_us, "us");
    bench::figure(kProgram, at + "stdio_hop_median (floor of the hop)", hop_alone.median_us, "us");
    bench::at_most(kProgram, at + "direct_per_floor", direct_per_floor, "x", 3);
    bench::at_most(kProgram, at + "mcp_per_direct", mcp_per_direct, "x", mb == 0 ? 1.5 : 1.2);
    bench::at_most(kProgram, at + "mcp_per_direct_and_hop", mcp_per_direct_and_hop, "x", mb == 0 ? 1.5 : 1.2);
    if (mb == 0) continue;  // the peaks of a small reply are the allocator's, not the reply's
    bench::at_most(kProgram, at + "peak_direct_per_reply", direct.peak_kib / reply_kib, "x", 4);
    bench::at_most(kProgram, at + "peak_mcp_per_reply", via_mcp.peak_kib / reply_kib, "x", 4);
  }
  {
    // Too large for a client to read: the error, at the cost of the reply's reading.
    int id = 2000;
    const auto refused = [&] {
      const Line line = call_server(server, replies, tools_call(++id, "32"));
      if (line.ok || line.size >= 4096) std::abort();
    };
    std::vector<double> samples;
    for (int i = 0; i < iterations; ++i) samples.push_back(bench::time_us(refused));
    const Figures via_mcp{bench::percentile(samples, 0.5), bench::percentile(samples, 0.9),
                          server_peak_of(url, home, tools_call(3000, "32"))};
    std::printf("reply 32 MB: via MCP refused %8.0f us (p90 %8.0f, peak +%7ld KiB)\n", via_mcp.median_us,
                via_mcp.p90_us, via_mcp.peak_kib);
    bench::figure(kProgram, "screenshot_32MB_refused_mcp_median", via_mcp.median_us, "us");
  }
  client->disconnect();
  client.reset();
  stop_server(server);
  stop_hop(hop);
  stop_fake(fake);
  std::filesystem::remove_all(home);
  return 0;
}
