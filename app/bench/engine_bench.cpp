// Benchmarks of the engine link (built, not run by ctest):
//   build/bench/app_engine_bench
// readVideoFrame at 1280x720, 1920x1080 and 3840x2160 against a plain copy of the same bytes,
// and frame-channel throughput for 10,000 small frames and one 4 MiB frame in 64 KiB reads,
// against the floor of the same frames split by their length prefixes and read by QJsonDocument
// from one buffer (goals: at most 2x for the small frames, which each pass a queue and a
// signal, and 1.5x for the large one).

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../../sim/engine/src/tyfv_writer.h"
#include "manager/engine/NativeMessaging.h"
#include "manager/video/SharedMemoryManager.h"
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
    // A kept frame is not recycled: the next read fills another one.
    tessaly::bench::at_most(kProgram, "readVideoFrame " + size + ", frame kept / copy", heldMs / copyMs, "x", 1.6);
  }
}

// The floor of the channel: the same frames split by their length prefixes and their bodies
// read by QJsonDocument straight from one buffer (no reads in pieces, no queue, no signal).
int decodeAll(const QByteArray& bytes) {
  int messages = 0;
  qsizetype at = 0;
  while (bytes.size() - at >= 4) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    const qsizetype n = qsizetype(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
    if (bytes.size() - at - 4 < n) break;
    const QJsonObject message =
        QJsonDocument::fromJson(QByteArray::fromRawData(bytes.constData() + at + 4, n)).object();
    messages += !message.isEmpty();
    at += 4 + n;
  }
  return messages;
}

void benchChannel() {
  NativeMessaging channel(static_cast<QProcess*>(nullptr));
  int received = 0;
  QObject::connect(&channel, &NativeMessaging::messageReceived, [&](const QJsonObject&) { ++received; });
  const auto throughChannel = [&](const QByteArray& bytes) {
    Stopwatch t;
    for (qsizetype at = 0; at < bytes.size(); at += 65536) channel.receiveBytes(bytes.mid(at, 65536));
    return t.elapsed_ms();
  };
  const auto decoded = [&](const QByteArray& bytes) {
    Stopwatch t;
    if (decodeAll(bytes) == 0) std::fprintf(stderr, "the floor decoded nothing\n");
    return t.elapsed_ms();
  };

  QByteArray small;
  for (int i = 0; i < 10000; ++i)
    small += NativeMessaging::encodeMessage({{"type", "videoFrameReady"}, {"frameIndex", i}});
  const QByteArray big =
      NativeMessaging::encodeMessage({{"type", "big"}, {"data", QString(4 << 20, QLatin1Char('x'))}});
  // The channel and the floor in turns, five rounds; medians.
  std::vector<double> smallMs, smallFloorMs, bigMs, bigFloorMs;
  tessaly::bench::interleave(4, 5, [&](int path, int) {
    switch (path) {
      case 0: smallMs.push_back(throughChannel(small)); break;
      case 1: smallFloorMs.push_back(decoded(small)); break;
      case 2: bigMs.push_back(throughChannel(big)); break;
      default: bigFloorMs.push_back(decoded(big));
    }
  });
  if (received != 5 * 10001) std::fprintf(stderr, "the channel delivered %d of %d messages\n", received, 5 * 10001);
  const double s = tessaly::bench::percentile(smallMs, 0.5), sf = tessaly::bench::percentile(smallFloorMs, 0.5);
  const double b = tessaly::bench::percentile(bigMs, 0.5), bf = tessaly::bench::percentile(bigFloorMs, 0.5);
  std::printf("channel: 10000 small frames (%lld bytes) in 64 KiB reads: %.2f ms (floor %.2f ms)\n",
              static_cast<long long>(small.size()), s, sf);
  std::printf("channel: one %lld-byte frame in 64 KiB reads: %.2f ms (floor %.2f ms)\n",
              static_cast<long long>(big.size()), b, bf);
  figure(kProgram, "channel: 10000 small frames", s, "ms");
  figure(kProgram, "channel: 10000 small frames decoded from one buffer (floor)", sf, "ms");
  tessaly::bench::at_most(kProgram, "channel: 10000 small frames / floor", s / sf, "x", 2);
  figure(kProgram, "channel: one 4 MiB frame", double(big.size()) / (1 << 20) / (b / 1000), "MiB/s");
  figure(kProgram, "channel: one 4 MiB frame decoded from one buffer (floor)",
         double(big.size()) / (1 << 20) / (bf / 1000), "MiB/s");
  tessaly::bench::at_most(kProgram, "channel: one 4 MiB frame / floor (time)", b / bf, "x", 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchFrames();
  benchChannel();
  // Three 4K frames (the segment, the reader's recycled frame, the copy's buffer) are 36 MB; the
  // channel's 4 MiB frame is held three times at most: far under 256 MiB.
  tessaly::bench::at_most(kProgram, "peak memory", double(tessaly::bench::peak_rss_kib()), "KiB", 256 * 1024);
  return 0;
}
