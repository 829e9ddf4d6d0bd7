// Benchmarks of the skill servers through their pipes, as the skill host drives them:
//   skills_bench [round_trips]
// 1. get_file_info round trips per second against fileworks (with p50 and p99 latency), against a
//    line round trip through cat (the floor);
// 2. run_command with 512 KiB on each stream against cmdrun: time and the server's peak memory,
//    printed beside a plain `sh -c` of the same command.
#include "pipe_client.h"

#include "tessaly/common/json.h"
#include "tessaly/common/process.h"
#include "tessaly/bench_support.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using mcp_server_common::testing::PipeClient;
using tessaly::common::json;

namespace {

using tessaly::bench::figure;

long vm_hwm_kb(pid_t pid) { return tessaly::bench::peak_rss_kib(pid); }

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// get_file_info round trips against the floor of a line round trip through a bare child: cat,
// which answers each request line with the same line and does nothing else, over the same kind
// of pipes; the two alternate call by call. Goal: the median round trip at most 4x the floor's
// (fileworks also parses the request, looks at the file and writes a JSON answer).
void bench_file_info(int round_trips) {
  PipeClient server(FILEWORKS_PATH);
  PipeClient echo(std::vector<std::string>{"cat"});
  const std::string path = "/tmp/skills_bench_" + std::to_string(::getpid());
  std::ofstream(path) << "benchmark";
  const std::string request =
      json{
          {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "get_file_info"}, {"arguments", {{"path", path}}}}}}
          .dump();
  std::vector<double> latencies, floor;
  double total_ms = 0;
  bool ok = true;
  tessaly::bench::interleave(2, round_trips, [&](int which, int) {
    if (!ok) return;
    const auto t = Clock::now();
    if (!(which == 0 ? server : echo).exchange(request)) {
      std::fprintf(stderr, "%s did not answer\n", which == 0 ? "fileworks" : "cat");
      ok = false;
      return;
    }
    const double ms = ms_since(t);
    if (which == 0) {
      latencies.push_back(ms);
      total_ms += ms;
    } else {
      floor.push_back(ms);
    }
  });
  ::unlink(path.c_str());
  if (!ok) return;
  const double p50 = tessaly::bench::percentile(latencies, 0.50), p99 = tessaly::bench::percentile(latencies, 0.99);
  const double floor50 = tessaly::bench::percentile(floor, 0.50);
  std::printf("get_file_info: %d round trips in %.1f ms: %.0f per second, p50 %.3f ms, p99 %.3f ms; cat p50 %.3f ms\n",
              round_trips, total_ms, round_trips / (total_ms / 1000.0), p50, p99, floor50);
  figure("skills_bench", "get_file_info round trips", round_trips / (total_ms / 1000.0), "calls/s");
  figure("skills_bench", "get_file_info p50", p50, "ms");
  figure("skills_bench", "line round trip through cat p50 (floor)", floor50, "ms");
  tessaly::bench::at_most("skills_bench", "get_file_info p50 / floor", p50 / floor50, "x", 4);
  // A slow call in a hundred: at most 10x the floor's median.
  tessaly::bench::at_most("skills_bench", "get_file_info p99 / floor p50", p99 / floor50, "x", 10);
}

const char* kCommand = "head -c 524288 /dev/zero | tr '\\0' a; head -c 524288 /dev/zero | tr '\\0' b >&2";

void bench_run_command() {
  PipeClient server(CMDRUN_PATH);
  const std::string request = json{{"id", 1},
                                   {"method", "tools/call"},
                                   {"params", {{"name", "run_command"}, {"arguments", {{"command", kCommand}}}}}}
                                  .dump();
  server.exchange(json{{"id", 0}, {"method", "tools/list"}}.dump());
  const long before_kb = vm_hwm_kb(server.pid());
  const auto start = Clock::now();
  const auto reply = server.exchange(request);
  const double ms = ms_since(start);
  std::printf(
      "run_command 2 x 512 KiB via cmdrun: %.1f ms, reply %zu bytes, server peak memory %ld kB (%ld kB at start)\n", ms,
      reply ? reply->size() : 0, vm_hwm_kb(server.pid()), before_kb);
  figure("skills_bench", "run_command 2 x 512 KiB via cmdrun", ms, "ms");
  // The server holds the 1 MiB of output and its JSON answer (about 7 MiB of peak memory in all
  // today): at most 16 MiB.
  tessaly::bench::at_most("skills_bench", "cmdrun peak memory", static_cast<double>(vm_hwm_kb(server.pid())), "KiB",
                          16 * 1024);

  // The same command with nothing in between: sh -c, both pipes drained.
  tessaly::common::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", kCommand};
  options.pipe_stdin = false;
  options.stderr_mode = tessaly::common::SpawnOptions::Stderr::Pipe;
  std::string error;
  const auto plain_start = Clock::now();
  auto child = tessaly::common::ChildProcess::spawn(options, error);
  if (!child) return;
  std::size_t bytes = 0;
  pollfd fds[2] = {{child->stdout_fd(), POLLIN, 0}, {child->stderr_fd(), POLLIN, 0}};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, -1) > 0) {
    for (auto& f : fds) {
      if (f.fd < 0 || f.revents == 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
      if (n > 0) {
        bytes += static_cast<std::size_t>(n);
      } else {
        f.fd = -1;
        --open;
      }
    }
  }
  child->wait_for(std::chrono::seconds(10));
  const double plain_ms = ms_since(plain_start);
  std::printf("plain sh -c of the same command: %.1f ms, %zu bytes read, largest child peak memory %ld kB\n", plain_ms,
              bytes, tessaly::bench::children_peak_rss_kib());
  figure("skills_bench", "plain sh -c of the same command (floor)", plain_ms, "ms");
  // The command's own cost is the floor: cmdrun adds reading, escaping and sending 1 MiB of
  // output as JSON.
  tessaly::bench::at_most("skills_bench", "run_command via cmdrun / plain sh -c", ms / plain_ms, "x", 4);
}

}  // namespace

int main(int argc, char** argv) {
  tessaly::common::ignore_sigpipe();
  const int round_trips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  bench_file_info(round_trips);
  bench_run_command();
  return 0;
}
