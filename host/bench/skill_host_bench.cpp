// Tool-call round trips host -> fileworks -> host: starts tessaly-skill-host on a skills folder
// that holds fileworks, sends 1,000 toolCall lines one after the other and reports calls per
// second with the 50th and 99th percentile of the round-trip time. In the same run it sends the
// same get_file_info calls straight to a fileworks of its own, the floor, and prints the ratio of
// the two medians (goal: at most 2.5x).
//
//   skill_host_bench [SKILLS_DIR] [CALLS]
// SKILLS_DIR defaults to the skills folder beside the skill host program.

#include "tessaly/common/json.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/process.h"
#include "tessaly/bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace common = tessaly::common;
namespace bench = tessaly::bench;
using common::json;

namespace {

bool send_line(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct Figures {
  double seconds = 0;
  std::vector<double> micros;
  double pct(double p) const { return bench::percentile(micros, p); }
};

// Sends each line and waits for one line back; nullopt when the peer stops answering.
std::optional<Figures> time_exchanges(int in_fd, common::LineReader& reader, const std::vector<std::string>& lines) {
  Figures f;
  f.micros.reserve(lines.size());
  std::string line;
  const bench::Stopwatch total;
  for (const auto& request : lines) {
    const bench::Stopwatch one;
    if (!send_line(in_fd, request) || reader.next(line) != common::LineReader::Status::Line) return std::nullopt;
    f.micros.push_back(one.elapsed_us());
  }
  f.seconds = total.elapsed_s();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  common::ignore_sigpipe();
  const std::filesystem::path host = SKILL_HOST_BIN;
  const std::string skills = argc > 1 ? argv[1] : (host.parent_path() / "skills").string();
  const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;

  common::SpawnOptions opt;
  opt.argv = {host.string(), "--skills-dir", skills};
  opt.env = {{"TESSALY_LOG", "error"}};
  std::string error;
  auto child = common::ChildProcess::spawn(opt, error);
  if (!child) {
    std::fprintf(stderr, "cannot start %s: %s\n", host.c_str(), error.c_str());
    return 1;
  }
  common::LineReader reader(child->stdout_fd());
  std::string line;
  if (reader.next(line) != common::LineReader::Status::Line) {
    std::fprintf(stderr, "no capabilitiesReady from the skill host\n");
    return 1;
  }
  auto ready = common::parse_json_limited(line);
  bool has_fileworks = false;
  if (ready && ready.value->contains("tools")) {
    for (const auto& t : (*ready.value)["tools"]) has_fileworks |= t.value("name", "") == "get_file_info";
  }
  if (!has_fileworks) {
    std::fprintf(stderr, "fileworks is not loaded from %s\n", skills.c_str());
    return 1;
  }

  const std::string target = std::filesystem::temp_directory_path().string();
  std::vector<std::string> via_host, direct;
  for (int i = 0; i < calls; ++i) {
    via_host.push_back(json{{"args", {{"path", target}}},
                            {"id", "skill-" + std::to_string(i)},
                            {"tool", "get_file_info"},
                            {"type", "toolCall"}}
                           .dump() +
                       "\n");
    direct.push_back(json{{"id", i + 1},
                          {"jsonrpc", "2.0"},
                          {"method", "tools/call"},
                          {"params", {{"arguments", {{"path", target}}}, {"name", "get_file_info"}}}}
                         .dump() +
                     "\n");
  }

  // The floor: fileworks alone, driven as the host drives it.
  common::SpawnOptions fw;
  fw.argv = {(std::filesystem::path(skills) / "fileworks" / "fileworks").string()};
  auto fileworks = common::ChildProcess::spawn(fw, error);
  if (!fileworks) {
    std::fprintf(stderr, "cannot start %s: %s\n", fw.argv[0].c_str(), error.c_str());
    return 1;
  }
  common::LineReader fw_reader(fileworks->stdout_fd());

  // Alternate rounds, so that both see the same machine load; each round warms up first.
  Figures host_all, direct_all;
  for (int round = 0; round < 3; ++round) {
    auto h = time_exchanges(child->stdin_fd(), reader, via_host);
    auto d = time_exchanges(fileworks->stdin_fd(), fw_reader, direct);
    if (!h || !d) {
      std::fprintf(stderr, "a server stopped answering\n");
      return 1;
    }
    if (round == 0) continue;
    host_all.seconds += h->seconds;
    direct_all.seconds += d->seconds;
    host_all.micros.insert(host_all.micros.end(), h->micros.begin(), h->micros.end());
    direct_all.micros.insert(direct_all.micros.end(), d->micros.begin(), d->micros.end());
  }
  const auto n = host_all.micros.size();
  std::printf("host -> fileworks -> host: %zu get_file_info calls in %.3f s: %.0f calls/s, p50 %.1f us, p99 %.1f us\n",
              n, host_all.seconds, n / host_all.seconds, host_all.pct(0.50), host_all.pct(0.99));
  std::printf("fileworks alone (floor):   %zu get_file_info calls in %.3f s: %.0f calls/s, p50 %.1f us, p99 %.1f us\n",
              n, direct_all.seconds, n / direct_all.seconds, direct_all.pct(0.50), direct_all.pct(0.99));
  std::printf("ratio of medians: %.2fx (goal: at most 2.5x)\n", host_all.pct(0.50) / direct_all.pct(0.50));
  const char* program = "skill_host_bench";
  bench::figure(program, "host -> fileworks -> host", n / host_all.seconds, "calls/s");
  bench::figure(program, "host -> fileworks -> host p50", host_all.pct(0.50), "us");
  bench::figure(program, "host -> fileworks -> host p99", host_all.pct(0.99), "us");
  bench::figure(program, "fileworks alone (floor)", n / direct_all.seconds, "calls/s");
  bench::figure(program, "fileworks alone (floor) p50", direct_all.pct(0.50), "us");
  bench::figure(program, "fileworks alone (floor) p99", direct_all.pct(0.99), "us");
  bench::at_most(program, "ratio of medians", host_all.pct(0.50) / direct_all.pct(0.50), "x", 2.5);
  bench::figure(program, "peak memory of the skill host", double(bench::peak_rss_kib(long(child->pid()))), "KiB");
  fileworks->stop();
  child->stop();
  return 0;
}
