// Tool-call round trips host -> fileworks -> host: starts tessaly-skill-host on a skills folder
// that holds fileworks, sends 1,000 toolCall lines one after the other and reports calls per
// second with the 50th and 99th percentile of the round-trip time.
//
//   skill_host_bench [SKILLS_DIR] [CALLS]
// SKILLS_DIR defaults to the skills folder beside the skill host program.

#include "tessaly/common/json.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/process.h"
#include "tessaly/bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace common = tessaly::common;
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
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(calls));
  const tessaly::bench::Stopwatch total;
  for (int i = 0; i < calls; ++i) {
    json request = {{"args", {{"path", target}}}, {"id", "skill-" + std::to_string(i)}, {"tool", "get_file_info"},
                    {"type", "toolCall"}};
    const tessaly::bench::Stopwatch call;
    if (!send_line(child->stdin_fd(), request.dump() + "\n") || reader.next(line) != common::LineReader::Status::Line) {
      std::fprintf(stderr, "the skill host stopped answering after %d calls\n", i);
      return 1;
    }
    micros.push_back(call.elapsed_us());
  }
  const double seconds = total.elapsed_s();
  auto pct = [&](double p) { return tessaly::bench::percentile(micros, p); };
  std::printf("%d tool calls in %.3f s: %.0f calls/s, p50 %.1f us, p99 %.1f us\n", calls, seconds, calls / seconds,
              pct(0.50), pct(0.99));
  tessaly::bench::figure("skill_host_bench", "tool call through the host", calls / seconds, "calls/s");
  tessaly::bench::figure("skill_host_bench", "tool call p50", pct(0.50), "us");
  tessaly::bench::figure("skill_host_bench", "tool call p99", pct(0.99), "us");
  child->stop();
  return 0;
}
