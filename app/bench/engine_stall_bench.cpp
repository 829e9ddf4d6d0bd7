// The GUI thread against a hostile engine (built, not run by ctest):
//   QT_QPA_PLATFORM=offscreen build/bench/app_engine_stall_bench
// - A burst of clientConnected messages (100 to 10,000) fed to the host manager as a pipe
//   delivers them (64 KiB a read), with the connection list panel shown: the GUI thread's
//   longest stall, the time until all are listed and the peak memory; then bursts of up to
//   50,000 in descending id order without device IDs, as a hostile engine sends them (with an
//   argument below 50,000, only those up to it).
// - An engine that holds one device's frame lock for good while two devices announce a frame
//   every 5 ms: the GUI thread's longest stall, the other device's frames shown a second and the
//   longest screenshot read of the other device on a worker thread.
// - A remote clipboard of 60 MB (and, as the floor, one of 1 KB) read as a pipe delivers it,
//   through the client manager's channel: the GUI thread's longest stall until the message is
//   delivered, with the large frame parsed on a worker (as built) and parsed in place (as it
//   was), the two interleaved.
// The stall is the longest gap between the ticks of a 1 ms timer on the GUI thread.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVideoSink>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickControls2/QQuickStyle>

#include <atomic>
#include <limits>
#include <cstdio>
#include <memory>
#include <thread>

#include "../../sim/engine/src/tyfv_writer.h"
#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/KeyboardStateTracker.h"
#include "manager/engine/NativeMessaging.h"
#include "manager/video/SharedMemoryManager.h"
#include "component/VideoFrameProvider.h"
#include "platform/DataProtector.h"
#include "qt_bench_support.h"
#include "tessaly/bench_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using tessaly::bench::figure;
using tessaly::bench::StallMeter;

namespace {

constexpr const char* kProgram = "app_engine_stall_bench";

double rssMiB() { return double(tessaly::bench::peak_rss_kib()) / 1024.0; }

// descending: ids in descending order and no device IDs, as a hostile engine sends them (each
// row goes first and moves the position labels of all the others).
bool burst(int clients, bool descending) {
  QProcess unused;  // the channel's transport, never started: bytes come through receiveBytes
  tessaly::NativeMessaging channel(&unused);
  tessaly::HostManager host;
  host.setNativeMessaging(&channel);

  QQmlEngine engine;
  const auto owned = tessaly::bench::qmlWindow(engine, "panel", "ConnectionListPanel { id: panel; width: 860 }");
  QQuickWindow* window = owned.get();
  if (!window) return false;
  window->property("panel").value<QObject*>()->setProperty("hostManager", QVariant::fromValue<QObject*>(&host));
  if (!QTest::qWaitForWindowExposed(window)) return false;

  QByteArray bytes;
  for (int i = 0; i < clients; ++i) {
    QJsonObject m{{"type", "clientConnected"},
                  {"clientId", QStringLiteral("conn_%1").arg(descending ? clients - i : i, 6, 10, QLatin1Char('0'))},
                  {"clientUsername", QStringLiteral("user%1").arg(i)}};
    if (!descending) m.insert("deviceId", QString::number(100000000 + i));
    bytes += tessaly::NativeMessaging::encodeMessage(m);
  }
  tessaly::bench::reset_peak_rss();
  const double before = rssMiB();
  StallMeter stall;
  QElapsedTimer elapsed;
  elapsed.start();
  // One pipe read per event-loop turn, as the transport delivers them.
  tessaly::bench::TurnFeeder feeder(channel, bytes);
  feeder.start();
  const bool done = QTest::qWaitFor([&] { return host.clientCount() == clients && !feeder.active(); }, 600000);
  QTest::qWait(300);  // the scene settles: its last frames count too
  const double ms = double(elapsed.nsecsElapsed()) / 1e6 - 300;
  std::printf(
      "burst %5d clientConnected%s  longest GUI stall %8.1f ms  all listed after %8.1f ms  memory +%6.1f MiB%s\n",
      clients, descending ? " (descending)" : "", stall.longestMs(), ms, rssMiB() - before,
      done ? "" : "  (not finished)");
  const std::string n = std::to_string(clients) + (descending ? " descending" : "");
  tessaly::bench::at_most(kProgram, "burst " + n + " longest GUI stall", stall.longestMs(), "ms", 50);
  figure(kProgram, "burst " + n + " memory growth", rssMiB() - before, "MiB");
  return done;
}

void heldLock() {
  const auto header = tessaly::sim::TyfvHeader::tight(1920, 1080);
  const std::string pid = std::to_string(QCoreApplication::applicationPid());
  tessaly::sim::TyfvSegmentWriter stuck("tessaly_stall_stuck_" + pid, tessaly::sim::kTyfvHeaderSize + header.dataSize);
  tessaly::sim::TyfvSegmentWriter live("tessaly_stall_live_" + pid, tessaly::sim::kTyfvHeaderSize + header.dataSize);
  stuck.writePattern(header);
  live.writePattern(header);
  stuck.lock();  // held for good, as an engine that hangs while it writes

  tessaly::SharedMemoryManager manager;
  manager.attach("stuck", QString::fromStdString(stuck.name()));
  manager.attach("live", QString::fromStdString(live.name()));
  QVideoSink sinks[2];
  tessaly::VideoFrameProvider providers[2];
  const char* ids[2] = {"stuck", "live"};
  for (int i = 0; i < 2; ++i) {
    providers[i].setVideoSink(&sinks[i]);
    providers[i].setSharedMemoryManager(&manager);
    providers[i].setDeviceId(ids[i]);
  }
  int liveFrames = 0;
  QObject::connect(&providers[1], &tessaly::VideoFrameProvider::frameReceived, [&] { ++liveFrames; });
  // A screenshot loop of the live device on a worker thread, as the local API reads it.
  std::atomic<bool> stop{false};
  std::atomic<qint64> longestRead{0};
  std::thread api([&] {
    while (!stop) {
      QElapsedTimer t;
      t.start();
      manager.readVideoFrame("live");
      longestRead = std::max<qint64>(longestRead, t.nsecsElapsed());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  QTimer announce;
  announce.setInterval(5);
  QObject::connect(&announce, &QTimer::timeout, [&] {
    for (auto& p : providers) p.onVideoFrameReady(0);
  });
  StallMeter stall;
  announce.start();
  QTest::qWait(3000);
  announce.stop();
  stop = true;
  api.join();
  stuck.unlock();
  std::printf(
      "held frame lock  longest GUI stall %8.1f ms  live device %5.1f frames/s  longest worker read of it %8.1f ms"
      "  frames skipped %llu\n",
      stall.longestMs(), liveFrames / 3.0, double(longestRead) / 1e6,
      (unsigned long long)manager.skippedFrames("stuck"));
  figure(kProgram, "held lock longest GUI stall", stall.longestMs(), "ms");
  figure(kProgram, "held lock other device frames", liveFrames / 3.0, "frames/s");
  figure(kProgram, "held lock longest worker read of the other device", double(longestRead) / 1e6, "ms");
}

// The longest GUI stall (ms) while a clipboardReceived of `chars` characters arrives in 64 KiB
// reads and is delivered; inPlace parses every frame on the GUI thread.
double clipboardStall(qsizetype chars, bool inPlace) {
  QProcess unused;
  tessaly::NativeMessaging channel(&unused);
  tessaly::ClientManager client;
  client.setNativeMessaging(&channel);
  if (inPlace) channel.setWorkerFrameLength(std::numeric_limits<qsizetype>::max());
  qsizetype delivered = -1;
  QObject::connect(&channel, &tessaly::NativeMessaging::messageReceived, [&](const QJsonObject& m) {
    if (m.value("type").toString() == "clipboardReceived") delivered = m.value("text").toString().size();
  });
  const QByteArray bytes = tessaly::NativeMessaging::encodeMessage(
      {{"type", "clipboardReceived"}, {"connectionId", "conn_1"}, {"text", QString(chars, QLatin1Char('t'))}});
  StallMeter stall;
  // One pipe read per event-loop turn, as the transport delivers them.
  tessaly::bench::TurnFeeder feeder(channel, bytes);
  feeder.start();
  if (!QTest::qWaitFor([&] { return delivered >= 0; }, 120000)) return -1;
  QTest::qWait(20);  // the turns after the delivery count too
  if (delivered != std::min(chars, tessaly::ClientManager::kMaxClipboardText)) {
    std::fprintf(stderr, "clipboard of %lld characters delivered as %lld\n", (long long)chars, (long long)delivered);
    return -1;
  }
  return stall.longestMs();
}

bool clipboard() {
  const qsizetype large = 60 * 1000 * 1000;
  double floor = 0, worker = 0, inPlace = 0;
  for (int round = 0; round < 2; ++round) {
    floor = std::max(floor, clipboardStall(1000, false));
    inPlace = std::max(inPlace, clipboardStall(large, true));
    worker = std::max(worker, clipboardStall(large, false));
  }
  std::printf(
      "clipboard 60 MB  longest GUI stall: parsed on a worker %8.1f ms, parsed in place %8.1f ms"
      "  (1 KB clipboard %6.1f ms)\n",
      worker, inPlace, floor);
  if (worker < 0 || inPlace < 0 || floor < 0) return false;
  figure(kProgram, "clipboard 1 KB longest GUI stall", floor, "ms");
  figure(kProgram, "clipboard 60 MB longest GUI stall parsed in place", inPlace, "ms");
  return tessaly::bench::at_most(kProgram, "clipboard 60 MB longest GUI stall", worker, "ms", 50);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  infra::Log::instance()->init(dir.path() + "/logs");
  core::LocalConfigCenter::instance()->init(dir.path() + "/db",
                                            std::make_unique<platform::AesGcmDataProtector>(dir.path() + "/key"));
  tessaly::KeyboardStateTracker::instance();
  QQuickStyle::setStyle("Basic");
  QFontDatabase::addApplicationFont(":/font/SegoeFluentIcons.ttf");
  // The largest burst only where the list can take it (a rebuild per message never ends).
  const int largest = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
  bool ok = clipboard();
  heldLock();
  for (int n : {100, 300, 1000, 10000})
    if (n <= largest) ok = burst(n, false) && ok;
  for (int n : {1000, 10000, 50000})
    if (n <= largest) ok = burst(n, true) && ok;
  return ok ? 0 : 1;
}
