#pragma once
// What every benchmark program measures with: a stopwatch, latency percentiles, peak memory,
// and figure() lines that scripts/bench gathers into one table. Header-only and free of Qt
// and of our libraries, so that every bench (Qt or not) can include it.
//
// A figure line reads "BENCH<TAB>program<TAB>figure<TAB>value<TAB>unit"; floors measured in
// the same run are figures too, so the table shows each ratio next to what it is taken against.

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

}  // namespace tessaly::bench
