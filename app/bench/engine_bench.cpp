// Benchmarks of the engine link (built, not run by ctest):
//   build/bench/app_engine_bench
// readVideoFrame at 1280x720, 1920x1080 and 3840x2160 against a plain copy of the same bytes,
// and frame-channel throughput for 10,000 small frames and one 4 MiB frame in 64 KiB reads.

#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../../sim/engine/src/tyfv_writer.h"
#include "manager/NativeMessaging.h"
#include "manager/SharedMemoryManager.h"
#include "tessaly/bench_support.h"

using tessaly::NativeMessaging;
using tessaly::bench::figure;
using tessaly::bench::Stopwatch;

namespace {

constexpr const char* kProgram = "app_engine_bench";

double perIterationMs(const Stopwatch& t, int n) { return t.elapsed_ms() / n; }

void benchFrames() {
  const std::pair<int, int> sizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
  for (const auto& [w, h] : sizes) {
    const auto header = tessaly::sim::TyfvHeader::tight(std::uint32_t(w), std::uint32_t(h));
    const std::string name = "tessaly_bench_" + std::to_string(QCoreApplication::applicationPid());
    tessaly::sim::TyfvSegmentWriter writer(name, tessaly::sim::kTyfvHeaderSize + header.dataSize);
    writer.writePattern(header);
    tessaly::SharedMemoryManager manager;
    manager.attach("bench", QString::fromStdString(name));
    const int n = w > 2000 ? 30 : 100;
    // Both sides warm (the reader's mapping and its recycled frame, the copy's buffer), then the
    // best of five rounds each, so that other work on the machine weighs less.
    manager.readVideoFrame("bench");
    std::vector<unsigned char> copy(header.dataSize);
    double readMs = 1e9;
    double heldMs = 1e9;  // the last frame kept, as a video sink keeps the frame it shows
    double copyMs = 1e9;
    for (int round = 0; round < 5; ++round) {
      Stopwatch t;
      for (int i = 0; i < n; ++i) manager.readVideoFrame("bench");
      readMs = std::min(readMs, perIterationMs(t, n));
      QVideoFrame shown;
      t.restart();
      for (int i = 0; i < n; ++i) shown = manager.readVideoFrame("bench");
      heldMs = std::min(heldMs, perIterationMs(t, n));
      t.restart();
      for (int i = 0; i < n; ++i) std::memcpy(copy.data(), writer.data() + 64, header.dataSize);
      copyMs = std::min(copyMs, perIterationMs(t, n));
    }
    std::printf(
        "readVideoFrame %4dx%-4d  %7.3f ms (%.2fx)   frame kept by the caller %7.3f ms (%.2fx)   plain copy %7.3f ms\n",
        w, h, readMs, readMs / copyMs, heldMs, heldMs / copyMs, copyMs);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    figure(kProgram, "readVideoFrame " + size, readMs, "ms");
    figure(kProgram, "readVideoFrame " + size + ", frame kept", heldMs, "ms");
    figure(kProgram, "plain copy " + size + " (floor)", copyMs, "ms");
    tessaly::bench::at_most(kProgram, "readVideoFrame " + size + " / copy", readMs / copyMs, "x", 1.3);
  }
}

void benchChannel() {
  NativeMessaging channel(static_cast<QProcess*>(nullptr));
  int received = 0;
  QObject::connect(&channel, &NativeMessaging::messageReceived, [&](const QJsonObject&) { ++received; });

  QByteArray small;
  for (int i = 0; i < 10000; ++i)
    small += NativeMessaging::encodeMessage({{"type", "videoFrameReady"}, {"frameIndex", i}});
  Stopwatch t;
  for (qsizetype at = 0; at < small.size(); at += 65536) channel.receiveBytes(small.mid(at, 65536));
  const double smallMs = perIterationMs(t, 1);
  std::printf("channel: 10000 small frames (%lld bytes) in 64 KiB reads: %.2f ms, %d messages\n",
              static_cast<long long>(small.size()), smallMs, received);
  figure(kProgram, "channel: 10000 small frames", smallMs, "ms");

  received = 0;
  const QByteArray big =
      NativeMessaging::encodeMessage({{"type", "big"}, {"data", QString(4 << 20, QLatin1Char('x'))}});
  t.restart();
  for (qsizetype at = 0; at < big.size(); at += 65536) channel.receiveBytes(big.mid(at, 65536));
  const double bigMs = perIterationMs(t, 1);
  std::printf("channel: one %lld-byte frame in 64 KiB reads: %.2f ms (%.0f MiB/s), %d message\n",
              static_cast<long long>(big.size()), bigMs, double(big.size()) / (1 << 20) / (bigMs / 1000), received);
  figure(kProgram, "channel: one 4 MiB frame", double(big.size()) / (1 << 20) / (bigMs / 1000), "MiB/s");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchFrames();
  benchChannel();
  figure(kProgram, "peak memory", double(tessaly::bench::peak_rss_kib()), "KiB");
  return 0;
}
