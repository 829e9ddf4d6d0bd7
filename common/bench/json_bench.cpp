// Parsing cost by shape: 1 MB of small objects inside one array against the same number of bytes
// as one flat string, plus a few other shapes. The goal is linear cost for every shape: the
// objects line at most 3x the flat string.
//
//   json_bench [MEGABYTES]

#include "tessaly/common/json.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double best_ms(const std::string& text, int rounds) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = tessaly::common::parse_json_limited(text);
    const auto t1 = std::chrono::steady_clock::now();
    if (!r) {
      std::fprintf(stderr, "parse failed: %s\n", r.error.c_str());
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

std::string repeated(std::string_view open, std::string_view item, std::string_view close, std::size_t bytes) {
  std::string s(open);
  while (s.size() + item.size() + close.size() < bytes) {
    if (s.size() > open.size()) s += ',';
    s += item;
  }
  s += close;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t bytes = static_cast<std::size_t>((argc > 1 ? std::atof(argv[1]) : 1.0) * 1'000'000);
  const std::string flat = "\"" + std::string(bytes - 2, 'a') + "\"";
  const double floor = best_ms(flat, 5);
  std::printf("flat string      %8zu bytes  %8.2f ms  (floor)\n", flat.size(), floor);
  struct Shape {
    const char* name;
    std::string text;
  } shapes[] = {
      {"array of {}", repeated("[", "{}", "]", bytes)},
      {"array of []", repeated("[", "[]", "]", bytes)},
      {"objects {\"a\":{}}", repeated("{\"args\":[", "{\"a\":{}}", "]}", bytes)},
      {"array of numbers", repeated("[", "12345", "]", bytes)},
      {"nested 127 x many", repeated("[", std::string(126, '[') + std::string(126, ']'), "]", bytes)},
  };
  for (const auto& shape : shapes) {
    const double ms = best_ms(shape.text, 5);
    std::printf("%-16s %8zu bytes  %8.2f ms  %.2fx the flat string%s\n", shape.name, shape.text.size(), ms, ms / floor,
                shape.name == shapes[0].name ? " (goal: at most 3x)" : "");
  }
  return 0;
}
