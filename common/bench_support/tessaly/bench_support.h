#pragma once
// What every benchmark program measures with: a stopwatch, latency percentiles, peak memory,
// and figure() lines that scripts/bench gathers into one table. Header-only and free of Qt
// and of our libraries, so that every bench (Qt or not) can include it.
//
// A figure line reads "BENCH<TAB>program<TAB>figure<TAB>value<TAB>unit", and for a figure held
// to a goal two more fields follow: the goal ("<= 4", ">= 0.98") and "pass" or "short". Floors
// measured in the same run are figures too, so the table shows each ratio next to what it is
// taken against; scripts/bench fails when a figure falls short of its goal.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::bench {

using Clock = std::chrono::steady_clock;

class Stopwatch {
 public:
  Stopwatch() : start_(Clock::now()) {}
  void restart() { start_ = Clock::now(); }
  double elapsed_us() const { return std::chrono::duration<double, std::micro>(Clock::now() - start_).count(); }
  double elapsed_ms() const { return elapsed_us() / 1000; }
  double elapsed_s() const { return elapsed_us() / 1e6; }

 private:
  Clock::time_point start_;
};

// How long one call of fn takes, in microseconds.
template <class F>
double time_us(F&& fn) {
  Stopwatch watch;
  std::forward<F>(fn)();
  return watch.elapsed_us();
}

// The q-quantile (0..1) of the samples, nearest rank below; 0 for no samples.
inline double percentile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
}

// Peak resident memory of this process (VmHWM), in KiB; -1 when unknown.
inline long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Peak resident memory of another process (a child being measured), in KiB; -1 when unknown.
inline long peak_rss_kib(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Starts a new peak: the next peak_rss_kib() counts from the memory in use now.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The largest peak resident memory of the waited-for children, in KiB.
inline long children_peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// One line of the table scripts/bench prints.
inline void figure(const char* program, const std::string& name, double value, const char* unit) {
  std::printf("BENCH\t%s\t%s\t%.6g\t%s\n", program, name.c_str(), value, unit);
  std::fflush(stdout);
}

// A figure with its goal: at most (or at least) `limit`. True when the goal holds.
inline bool at_most(const char* program, const std::string& name, double value, const char* unit, double limit) {
  const bool pass = value <= limit;
  std::printf("BENCH\t%s\t%s\t%.6g\t%s\t<= %g\t%s\n", program, name.c_str(), value, unit, limit,
              pass ? "pass" : "short");
  std::fflush(stdout);
  return pass;
}
inline bool at_least(const char* program, const std::string& name, double value, const char* unit, double limit) {
  const bool pass = value >= limit;
  std::printf("BENCH\t%s\t%s\t%.6g\t%s\t>= %g\t%s\n", program, name.c_str(), value, unit, limit,
              pass ? "pass" : "short");
  std::fflush(stdout);
  return pass;
}

// Runs each of `paths` once per round, in an order that rotates from round to round, so that a
// burst of load on the machine lands on every path alike; fn(path, round) does one sample.
template <class F>
void interleave(int paths, int rounds, F&& fn) {
  for (int round = 0; round < rounds; ++round)
    for (int i = 0; i < paths; ++i) fn((i + round) % paths, round);
}

// The system's load average over the last minute, reported with the figures (the machine may be
// shared); -1 when unknown.
inline double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = -1;
  in >> one;
  return one;
}

}  // namespace tessaly::bench
