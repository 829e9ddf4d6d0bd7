// Tool-call round trips host -> fileworks -> host: starts tessaly-skill-host on a skills folder
// that holds fileworks, sends 1,000 toolCall lines one after the other and reports calls per
// second with the 50th and 99th percentile of the round-trip time.
//
//   skill_host_bench [SKILLS_DIR] [CALLS]
// SKILLS_DIR defaults to the skills folder beside the skill host program.

#include "tessaly/common/json.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/process.h"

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
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    json request = {{"args", {{"path", target}}}, {"id", "skill-" + std::to_string(i)}, {"tool", "get_file_info"},
                    {"type", "toolCall"}};
    const auto t0 = std::chrono::steady_clock::now();
    if (!send_line(child->stdin_fd(), request.dump() + "\n") || reader.next(line) != common::LineReader::Status::Line) {
      std::fprintf(stderr, "the skill host stopped answering after %d calls\n", i);
      return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(micros.begin(), micros.end());
  auto pct = [&](double p) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(p * micros.size()))]; };
  std::printf("%d tool calls in %.3f s: %.0f calls/s, p50 %.1f us, p99 %.1f us\n", calls, seconds, calls / seconds,
              pct(0.50), pct(0.99));
  child->stop();
  return 0;
}
