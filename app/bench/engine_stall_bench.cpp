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
// - A host engine answering hello 1,000 and 10,000 times with its device ID and access code
//   alternating, as a pipe delivers them, the code stored as the application stores it: the GUI
//   thread's longest stall, against the same answers with an identity that stays (the floor);
//   for 1,000, also with a store per change (as it was).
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
#include "controller/HostCodeSaver.h"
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

// How an identity flood is handled: an identity that stays, one that alternates with the code
// stored once per turn (as built), one that alternates with the code stored at each change.
enum class Identity { Stays, Alternates, AlternatesStoredEachChange };

// The longest GUI stall (ms) while `count` hello responses arrive in 64 KiB reads and are
// handled, their codes stored; *ms is the time until all are handled and stored.
double identityStall(int count, Identity identity, double* ms) {
  QProcess unused;
  tessaly::NativeMessaging channel(&unused);
  tessaly::HostManager host;
  host.setNativeMessaging(&channel);
  core::LocalConfigCenter* config = core::LocalConfigCenter::instance();
  config->setSavedAccessCode(QString());
  int handled = 0;
  QObject::connect(&host, &tessaly::HostManager::helloResponseReceived, [&] { ++handled; });
  std::unique_ptr<tessaly::HostCodeSaver> saver;
  if (identity == Identity::AlternatesStoredEachChange) {
    QObject::connect(&host, &tessaly::HostManager::accessCodeChanged, [&] {
      LOG_INFO("Host access code changed");
      config->setSavedAccessCode(host.accessCode());
      LOG_INFO("Host access code saved");
    });
  } else {
    saver =
        std::make_unique<tessaly::HostCodeSaver>(&host, config, [](const QString&, const QString&, const QString&) {});
  }
  const bool alternates = identity != Identity::Stays;
  QByteArray bytes;
  for (int i = 0; i < count; ++i) {
    const int side = alternates ? i % 2 : 0;
    bytes += tessaly::NativeMessaging::encodeMessage({{"type", "helloResponse"},
                                                      {"version", "1.0"},
                                                      {"protocol_version", tessaly::HostManager::kProtocolVersion},
                                                      {"device_id", QString::number(700000100 + side)},
                                                      {"access_code", side ? "odd001" : "even02"},
                                                      {"device_secret", "bench-secret"}});
  }
  StallMeter stall;
  QElapsedTimer elapsed;
  elapsed.start();
  tessaly::bench::TurnFeeder feeder(channel, bytes);
  feeder.start();
  const bool done =
      QTest::qWaitFor([&] { return handled == count && !feeder.active() && !(saver && saver->pending()); }, 600000);
  *ms = double(elapsed.nsecsElapsed()) / 1e6;
  QTest::qWait(20);  // the turns after the last store count too
  const QString last = alternates && count % 2 == 0 ? "odd001" : "even02";
  if (!done || config->getSavedAccessCode() != last) {
    std::fprintf(stderr, "identity flood of %d: %s\n", count,
                 done ? "the last code is not the one stored" : "not done");
    return -1;
  }
  return stall.longestMs();
}

bool identityFlood(int count) {
  const bool withOld = count <= 1000;
  double stalls[3] = {0, 0, 0};
  double times[3] = {0, 0, 0};
  bool ok = true;
  tessaly::bench::interleave(withOld ? 3 : 2, 2, [&](int path, int) {
    double ms = 0;
    const double stall = identityStall(count, Identity(path), &ms);
    ok = ok && stall >= 0;
    stalls[path] = std::max(stalls[path], stall);
    times[path] = std::max(times[path], ms);
  });
  if (!ok) return false;
  std::printf("identity flood %5d hello responses  longest GUI stall %8.1f ms (identity that stays %6.1f ms", count,
              stalls[1], stalls[0]);
  if (withOld) std::printf(", stored at each change %8.1f ms", stalls[2]);
  std::printf(")  all stored after %8.1f ms\n", times[1]);
  const std::string n = std::to_string(count);
  figure(kProgram, "identity flood " + n + " longest GUI stall, identity that stays", stalls[0], "ms");
  if (withOld) figure(kProgram, "identity flood " + n + " longest GUI stall stored at each change", stalls[2], "ms");
  figure(kProgram, "identity flood " + n + " all stored after", times[1], "ms");
  return tessaly::bench::at_most(kProgram, "identity flood " + n + " longest GUI stall", stalls[1], "ms", 50);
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
  for (int n : {1000, 10000})
    if (n <= largest) ok = identityFlood(n) && ok;
  for (int n : {100, 300, 1000, 10000})
    if (n <= largest) ok = burst(n, false) && ok;
  for (int n : {1000, 10000, 50000})
    if (n <= largest) ok = burst(n, true) && ok;
  return ok ? 0 : 1;
}
