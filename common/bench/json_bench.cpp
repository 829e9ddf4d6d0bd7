// Parsing cost by shape: 1 MB of small objects, of empty arrays and objects, of numbers, of deep
// nesting, and one flat string, each read into values by our reader.
//  - Floor: a plain scan of the same bytes (one pass that reads every byte, eight at a time, as
//    any reader must at least do), measured in the same run. Building the values (an allocation
//    per container, per string and per member) costs hundreds of times more than reading the
//    bytes: the goal per shape (`scan_goal`) is about twice today's ratio, room for a loaded
//    machine, so that a reader that loses its speed (a second pass, a copy per value, a rescan)
//    fails it. A flat string is read at about the speed of a copy: at most 10x the scan.
//  - Peer: Python's json.loads on the same bytes (the JSON reader a user knows), in a child
//    python3 that is handed one shape at a time, interleaved with our parses; its own clock times
//    the parse and the release of the values, as ours does (the interpreter as a user runs it,
//    its garbage collector on). Goal: at most 1.0x, our reader is
//    never slower. Skipped, with a note, when python3 is not on the machine.
//  - Linear cost: four times the bytes of small objects (4 MB) at most 2.2x the time of twice
//    (2 MB). The values of 1 MB of small objects take 26 MB, which fits a 32 MB cache, and those
//    of 2 MB do not: from 1 MB to 2 MB the reader runs twice the instructions (2.00x, counted
//    under callgrind), but building and releasing values that no longer fit the cache waits on
//    memory, a step of the machine that makes 2 MB cost 2.4-2.6x 1 MB here. Both sizes compared
//    lie beyond the cache. The heap keeps freed pages for every size alike (see main).
//
//   json_bench [MEGABYTES]

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tessaly/bench_support.h"
#include "tessaly/common/json.h"
#include "tessaly/common/process.h"

namespace {

namespace bench = tessaly::bench;
namespace common = tessaly::common;
constexpr const char* kProgram = "json_bench";

void ours(const std::string& text) {
  auto r = common::parse_json_limited(text);
  if (!r) {
    std::fprintf(stderr, "parse failed: %s\n", r.error.c_str());
    std::exit(1);
  }
}

// The floor: every byte read once, eight at a time, folded into one word (the least a reader
// does: it cannot skip a byte).
volatile std::uint64_t scan_sink;
void scan(const std::string& text) {
  std::uint64_t fold = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, text.data() + i, 8);
    fold ^= v;
  }
  for (; i < text.size(); ++i) fold += static_cast<unsigned char>(text[i]);
  scan_sink = fold;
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

// A python3 child that reads the shapes' files once and then, per line "N" on its input, parses
// shape N with json.loads and answers with the milliseconds it took.
constexpr const char* kPeerScript = R"(import json, sys, time
texts = []
for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        texts.append(f.read())
for line in sys.stdin:
    text = texts[int(line)]
    start = time.perf_counter()
    value = json.loads(text)
    del value
    sys.stdout.write("%.6f\n" % ((time.perf_counter() - start) * 1000))
    sys.stdout.flush()
)";

class PythonPeer {
 public:
  static std::optional<PythonPeer> start(const std::vector<std::filesystem::path>& files, std::string& why) {
    if (!common::find_executable("python3")) {
      why = "python3 is not on PATH";
      return std::nullopt;
    }
    common::SpawnOptions options;
    options.argv = {"python3", "-c", kPeerScript};
    for (const auto& f : files) options.argv.push_back(f.string());
    auto child = common::ChildProcess::spawn(options, why);
    if (!child) return std::nullopt;
    return PythonPeer(std::move(*child));
  }
  // Milliseconds of one json.loads of shape `index`; nullopt when the child failed.
  std::optional<double> parse(int index) {
    const std::string line = std::to_string(index) + "\n";
    if (::write(child_.stdin_fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
    std::string answer;
    char c = 0;
    while (::read(child_.stdout_fd(), &c, 1) == 1 && c != '\n') answer += c;
    if (c != '\n' || answer.empty()) return std::nullopt;
    return std::atof(answer.c_str());
  }

 private:
  explicit PythonPeer(common::ChildProcess child) : child_(std::move(child)) {}
  common::ChildProcess child_;
};

}  // namespace

int main(int argc, char** argv) {
  common::ignore_sigpipe();
  // The heap keeps what a parse freed, for every size alike, as the Python peer's allocator keeps
  // its arenas. By default the C library hands freed memory back above a threshold it moves as
  // the program runs: the 4 MB parses gave their pages back each time and paid a fault per page
  // again (about 3 us each here, a third of their time), the 2 MB ones ran in pages left over,
  // and the sizes no longer compared the reader's work.
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  const std::size_t bytes = static_cast<std::size_t>((argc > 1 ? std::atof(argv[1]) : 1.0) * 1'000'000);
  struct Shape {
    const char* name;
    std::string text;
    double scan_goal;  // ours / the plain scan, at most
  } shapes[] = {
      {"small objects {\"a\":{}}", repeated("{\"args\":[", "{\"a\":{}}", "]}", bytes), 800},
      {"array of {}", repeated("[", "{}", "]", bytes), 900},
      {"array of []", repeated("[", "[]", "]", bytes), 900},
      {"array of numbers", repeated("[", "12345", "]", bytes), 300},
      {"nested 127 x many", repeated("[", std::string(126, '[') + std::string(126, ']'), "]", bytes), 1800},
      {"flat string", "\"" + std::string(bytes - 2, 'a') + "\"", 10},
      {"small objects, twice the bytes", repeated("{\"args\":[", "{\"a\":{}}", "]}", 2 * bytes), 1000},
      {"small objects, four times the bytes", repeated("{\"args\":[", "{\"a\":{}}", "]}", 4 * bytes), 1000},
  };
  constexpr int kShapes = sizeof shapes / sizeof shapes[0];
  constexpr int kRounds = 9;

  // The peer reads the same bytes from files.
  const auto dir = std::filesystem::temp_directory_path() / ("json_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < kShapes; ++i) {
    files.push_back(dir / (std::to_string(i) + ".json"));
    std::ofstream(files.back(), std::ios::binary) << shapes[i].text;
  }
  std::string why;
  std::optional<PythonPeer> peer = PythonPeer::start(files, why);
  if (!peer) std::printf("note: Python's json is not measured (%s)\n", why.c_str());

  std::vector<std::vector<double>> oursMs(kShapes), scanMs(kShapes), peerMs(kShapes);
  // Each round parses every shape with our reader, scans it and hands it to the peer, in an
  // order that rotates.
  bench::interleave(3 * kShapes, kRounds, [&](int path, int) {
    const int shape = path / 3;
    const std::string& text = shapes[shape].text;
    switch (path % 3) {
      case 0: oursMs[shape].push_back(bench::time_us([&] { ours(text); }) / 1000); break;
      case 1: scanMs[shape].push_back(bench::time_us([&] { scan(text); }) / 1000); break;
      default:
        if (!peer) break;
        if (const auto ms = peer->parse(shape)) {
          peerMs[shape].push_back(*ms);
        } else {
          std::printf("note: the python3 peer stopped answering; its figures are left out\n");
          peer.reset();
        }
    }
  });
  peer.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  std::printf("load %.1f; %d rounds, medians\n", bench::load_average(), kRounds);
  const bool withPeer = !peerMs[kShapes - 1].empty() && peerMs[kShapes - 1].size() == kRounds;
  for (int i = 0; i < kShapes; ++i) {
    const double o = bench::percentile(oursMs[i], 0.5), s = bench::percentile(scanMs[i], 0.5);
    const std::string name = shapes[i].name;
    bench::figure(kProgram, name + ": ours", o, "ms");
    bench::figure(kProgram, name + ": plain scan of the bytes (floor)", s, "ms");
    bench::at_most(kProgram, name + ": ours / scan", o / s, "x", shapes[i].scan_goal);
    if (!withPeer) continue;
    const double p = bench::percentile(peerMs[i], 0.5);
    bench::figure(kProgram, name + ": Python json.loads (peer)", p, "ms");
    bench::at_most(kProgram, name + ": ours / Python", o / p, "x", 1.0);
  }
  bench::at_most(kProgram, "small objects: four times the bytes / twice",
                 bench::percentile(oursMs[kShapes - 1], 0.5) / bench::percentile(oursMs[kShapes - 2], 0.5), "x", 2.2);
  return 0;
}
