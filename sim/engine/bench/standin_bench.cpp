// Benchmarks of the engine stand-in, driven as the application drives it:
//  - frames per second sustained from the host's desktop to the client's TYFV segments at 1080p
//    and 4K (60 fps asked), one and four sessions (the host sends every frame at the asked rate,
//    a new picture or not, and each travels whole); each announced frame is read back out of its
//    segment as the application would (luma copy under the lock);
//  - 1,000 mouse moves a second from the client's input to the host's desktop: count and latency.
// Reports BENCH lines (scripts/bench). Goals: at least 54 of the 60 frames a second asked (90 %) in
// every session; every move received, in order, latency p50 at most 1 ms, p99 at most 5 ms, the
// slowest at most 50 ms (on a loaded machine). The read-back's floor is a plain copy of the same
// luma bytes between warm buffers, measured in the same run: the read-back opens and maps the
// segment anew for each frame and waits for its lock (the first touch of every page of the
// mapping costs most), so it is held to at most 40x the copy.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "stand_in_process.h"
#include "tessaly/bench_support.h"

using namespace standin_testing;

namespace {

namespace bench = tessaly::bench;
constexpr const char* kProgram = "engine_standin_bench";

std::int64_t nowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::map<std::string, std::string> env(const std::string& dir) {
  return {{"TESSALY_RENDEZVOUS_DIR", dir + "/rdv"}, {"XDG_RUNTIME_DIR", dir}, {"HOME", dir}};
}

std::unique_ptr<StandIn> startHost(const std::string& dir, const std::string& size, int fps) {
  auto e = env(dir);
  e["TESSALY_ENGINE_DEVICE_ID"] = "700000001";
  e["TESSALY_ENGINE_ACCESS_CODE"] = "bench1";
  e["TESSALY_ENGINE_DESKTOP_SIZE"] = size;
  e["TESSALY_ENGINE_FRAME_RATE"] = std::to_string(fps);
  auto h = std::make_unique<StandIn>("tessaly_host", e);
  h->send({{"type", "connect"}, {"signalingServerUrl", "x"}});
  if (!h->waitFor("hostReady")) std::fprintf(stderr, "host did not register\n");
  return h;
}

json connectMessage(const std::string& conn) {
  return {{"type", "connectToHost"}, {"connectionId", conn}, {"deviceId", "700000001"},
          {"accessCode", "bench1"},  {"signalToken", "t"},   {"serverUrl", "x"}};
}

void benchFrames(const std::string& dir, const std::string& size, int sessions) {
  auto host = startHost(dir, size, 60);
  std::vector<std::unique_ptr<StandIn>> clients;
  for (int i = 0; i < sessions; ++i) {
    clients.push_back(std::make_unique<StandIn>("tessaly_client", env(dir)));
    clients.back()->send(connectMessage("conn_1"));
    if (!clients.back()->waitFor("onHostConnected")) std::fprintf(stderr, "session %d did not connect\n", i);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle
  for (auto& c : clients) c->clear();
  const double seconds = 3.0;
  std::vector<long> frames(std::size_t(sessions), 0);
  std::vector<double> readMs(std::size_t(sessions), 0);
  std::vector<std::thread> readers;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (int i = 0; i < sessions; ++i)
    readers.emplace_back([&, i] {
      while (std::chrono::steady_clock::now() < end) {
        auto m = clients[std::size_t(i)]->waitFor("videoFrameReady", nullptr, 200);
        if (!m) continue;
        const auto t0 = nowNs();
        if (readLuma((*m)["sharedMemoryName"])) ++frames[std::size_t(i)];
        readMs[std::size_t(i)] += double(nowNs() - t0) / 1e6;
      }
    });
  for (auto& t : readers) t.join();
  double slowest = 1e9, readBack = 0;
  long all = 0;
  for (int i = 0; i < sessions; ++i) {
    slowest = std::min(slowest, double(frames[std::size_t(i)]) / seconds);
    readBack += readMs[std::size_t(i)];
    all += frames[std::size_t(i)];
  }
  // The floor of a read-back: a plain copy of the same luma bytes between two warm buffers.
  const std::size_t w = std::size_t(std::stoi(size.substr(0, size.find('x'))));
  const std::size_t h = std::size_t(std::stoi(size.substr(size.find('x') + 1)));
  std::vector<unsigned char> from(w * h, 1), to(w * h);
  std::vector<double> copyMs;
  for (int i = 0; i < 30; ++i) {
    const auto t0 = nowNs();
    std::memcpy(to.data(), from.data(), from.size());
    copyMs.push_back(double(nowNs() - t0) / 1e6);
  }
  const double copy = bench::percentile(copyMs, 0.5);
  const double perFrame = all ? readBack / double(all) : 1e9;
  const std::string at = size + " x" + std::to_string(sessions) + " sessions";
  bench::at_least(kProgram, at + ": frames a second, slowest session (60 asked)", slowest, "fps", 54);
  bench::figure(kProgram, at + ": read-back per frame", perFrame, "ms");
  bench::figure(kProgram, at + ": plain copy of the luma bytes (floor)", copy, "ms");
  bench::at_most(kProgram, at + ": read-back per frame / copy", perFrame / copy, "x", 40);
}

void benchMouse(const std::string& dir) {
  auto host = startHost(dir, "1920x1080", 30);
  StandIn client("tessaly_client", env(dir));
  client.send(connectMessage("conn_1"));
  if (!client.waitFor("onHostConnected")) std::fprintf(stderr, "did not connect\n");
  host->send({{"type", "standInQuery"}, {"drainMoves", true}});
  host->waitFor("standInQueryResponse");
  const int count = 3000;  // three seconds at 1,000 a second
  std::vector<std::int64_t> sent(count);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(1000LL * i));
    sent[std::size_t(i)] = nowNs();
    client.send({{"type", "mouseEvent"},
                 {"connectionId", "conn_1"},
                 {"eventType", "move"},
                 {"x", i % 1900},
                 {"y", i / 1900},
                 {"button", 0},
                 {"wheelDeltaX", 0},
                 {"wheelDeltaY", 0}});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  host->send({{"type", "standInQuery"}, {"drainMoves", true}});
  auto r = host->waitFor("standInQueryResponse");
  std::vector<double> latency;
  long inOrder = 0;
  if (r)
    for (const auto& mv : (*r)["moves"]) {
      const int i = mv[1].get<int>() * 1900 + mv[0].get<int>();
      if (i < 0 || i >= count) continue;
      inOrder += i == long(latency.size());
      latency.push_back(double(mv[2].get<std::int64_t>() - sent[std::size_t(i)]) / 1e6);
    }
  std::sort(latency.begin(), latency.end());
  auto pct = [&](double p) { return latency.empty() ? 0.0 : latency[std::size_t(p * double(latency.size() - 1))]; };
  bench::at_least(kProgram, "mouse moves at 1000/s: received of 3000", double(latency.size()), "", count);
  bench::at_least(kProgram, "mouse moves at 1000/s: in order", double(inOrder), "", count);
  bench::at_most(kProgram, "mouse moves at 1000/s: latency p50", pct(0.5), "ms", 1);
  bench::at_most(kProgram, "mouse moves at 1000/s: latency p99", pct(0.99), "ms", 5);
  bench::at_most(kProgram, "mouse moves at 1000/s: latency max", latency.empty() ? 1e9 : latency.back(), "ms", 50);
}

}  // namespace

int main() {
  std::printf("load %.1f\n", bench::load_average());
  const std::string dir = makeTempDir();
  benchMouse(dir);
  for (const char* size : {"1920x1080", "3840x2160"})
    for (int sessions : {1, 4}) benchFrames(dir, size, sessions);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
