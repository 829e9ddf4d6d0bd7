// Parsing cost by shape, against the JSON library's own parser building the same values from the
// same text (a good parser, measured in the same run with the two interleaved): 1 MB of small
// objects, of empty arrays and objects, of numbers, of deep nesting, and one flat string. Goals:
// every shape at most 1.5x the library's parse, and linear cost (twice the bytes of small objects
// at most 2.4x the time).
//
//   json_bench [MEGABYTES]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tessaly/bench_support.h"
#include "tessaly/common/json.h"

namespace {

namespace bench = tessaly::bench;
constexpr const char* kProgram = "json_bench";

void ours(const std::string& text) {
  auto r = tessaly::common::parse_json_limited(text);
  if (!r) {
    std::fprintf(stderr, "parse failed: %s\n", r.error.c_str());
    std::exit(1);
  }
}

void library(const std::string& text) {
  // The library's parser with no depth limit of ours: the values it builds are the same.
  auto value = nlohmann::json::parse(text);
  if (value.is_discarded()) std::exit(1);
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
  struct Shape {
    const char* name;
    std::string text;
  } shapes[] = {
      {"small objects {\"a\":{}}", repeated("{\"args\":[", "{\"a\":{}}", "]}", bytes)},
      {"array of {}", repeated("[", "{}", "]", bytes)},
      {"array of []", repeated("[", "[]", "]", bytes)},
      {"array of numbers", repeated("[", "12345", "]", bytes)},
      {"nested 127 x many", repeated("[", std::string(126, '[') + std::string(126, ']'), "]", bytes)},
      {"flat string", "\"" + std::string(bytes - 2, 'a') + "\""},
      {"small objects, twice the bytes", repeated("{\"args\":[", "{\"a\":{}}", "]}", 2 * bytes)},
  };
  constexpr int kShapes = sizeof shapes / sizeof shapes[0];
  constexpr int kRounds = 9;
  std::vector<std::vector<double>> oursMs(kShapes), libraryMs(kShapes);
  // Each round parses every shape with both parsers, in an order that rotates.
  bench::interleave(2 * kShapes, kRounds, [&](int path, int) {
    const int shape = path / 2;
    const std::string& text = shapes[shape].text;
    if (path % 2 == 0)
      oursMs[shape].push_back(bench::time_us([&] { ours(text); }) / 1000);
    else
      libraryMs[shape].push_back(bench::time_us([&] { library(text); }) / 1000);
  });
  std::printf("load %.1f; %d rounds, medians\n", bench::load_average(), kRounds);
  for (int i = 0; i < kShapes; ++i) {
    const double o = bench::percentile(oursMs[i], 0.5), l = bench::percentile(libraryMs[i], 0.5);
    const std::string name = shapes[i].name;
    bench::figure(kProgram, name + ": ours", o, "ms");
    bench::figure(kProgram, name + ": library parse (floor)", l, "ms");
    if (i + 1 < kShapes) bench::at_most(kProgram, name + ": ours / library", o / l, "x", 1.5);
  }
  bench::at_most(kProgram, "small objects: twice the bytes / once",
                 bench::percentile(oursMs[kShapes - 1], 0.5) / bench::percentile(oursMs[0], 0.5), "x", 2.4);
  return 0;
}
