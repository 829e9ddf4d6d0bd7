// A large account's device list through the realtime stream (built, not run by ctest):
//   build/bench/app_large_account_bench [largest account]
// The cloud stand-in runs on its own thread with 40,000 and 1,000,000 bound devices (or up to the
// given largest) and sends its snapshot in one message (as a cloud that does not page) and in
// pages of 10,000 devices, the two interleaved, each to a fresh client that logs in and starts
// the stream. Reported per case: whether the list was shown and after how long (from the start
// of the stream to syncConnected with every device listed; a case in one message that is not
// shown stops after 20 s), the realtime bytes the stand-in sent meanwhile, the streams it authenticated, the
// longest stall of the GUI thread (the largest gap between ticks of a 1 ms timer) and the
// process's resident memory growth at its peak and once the list is shown (the stand-in shares
// the process: its send buffers count in the peak).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <string>

#include "CloudServer.h"
#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "manager/cloud/AuthManager.h"
#include "manager/cloud/CloudDeviceManager.h"
#include "manager/engine/HostIdentity.h"
#include "manager/settings/ServerManager.h"
#include "platform/DataProtector.h"
#include "qt_bench_support.h"
#include "tessaly/bench_support.h"

using tessaly::bench::figure;
using tessaly::bench::onThread;
using tessaly::bench::residentKib;
using tessaly::bench::StallMeter;

namespace {

constexpr const char* kProgram = "app_large_account_bench";
constexpr int kPage = 10000;

struct NoHost : tessaly::HostIdentity {
  QString deviceId() const override { return QStringLiteral("999999999"); }
  QString deviceSecret() const override { return QString(); }
};

// One client against the stand-in whose snapshot goes in pages of pageSize (0: one message).
bool run(QObject* anchor, cloudsim::CloudServer* cloud, int devices, int pageSize) {
  qint64 bytesBefore = 0;
  int streamsBefore = 0;
  onThread(anchor, [&] {
    cloud->setSnapshotPageSize(pageSize);
    bytesBefore = cloud->realtimeBytesSent();
    streamsBefore = int(cloud->authFrames().size());
  });
  ::malloc_trim(0);
  const long rssBefore = residentKib();
  tessaly::bench::reset_peak_rss();
  bool shown = false;
  double ms = 0, stall = 0;
  {
    tessaly::ServerManager server;
    QString url;
    onThread(anchor, [&] { url = cloud->signalingUrl(); });
    server.setServerUrl(url);
    tessaly::AuthManager auth(&server);
    QSignalSpy loggedIn(&auth, &tessaly::AuthManager::loginSuccess);
    auth.login(QStringLiteral("bench"), QStringLiteral("bench-password"));
    if (!QTest::qWaitFor([&] { return loggedIn.size() > 0; }, 30000)) {
      std::fprintf(stderr, "login failed\n");
      return false;
    }
    NoHost host;
    tessaly::CloudDeviceManager list(&server, &auth, &host);
    QSignalSpy connected(&list, &tessaly::CloudDeviceManager::syncConnected);
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    list.startSync();
    shown = QTest::qWaitFor([&] { return connected.size() > 0 && list.myDevices().size() == devices; },
                            pageSize ? 180000 : 20000);
    ms = double(clock.nsecsElapsed()) / 1e6;
    stall = meter.longestMs();
    const double peak = double(tessaly::bench::peak_rss_kib() - rssBefore) / 1024.0;
    const double retained = double(residentKib() - rssBefore) / 1024.0;
    qint64 bytes = 0;
    int streams = 0;
    onThread(anchor, [&] {
      bytes = cloud->realtimeBytesSent() - bytesBefore;
      streams = int(cloud->authFrames().size()) - streamsBefore;
    });
    const std::string name = std::to_string(devices) + (pageSize ? " devices, paged" : " devices, one message");
    std::printf(
        "%-30s %s after %9.0f ms  sent %8.1f MB in %d streams  longest GUI stall %7.0f ms  memory peak +%6.0f "
        "MiB, shown +%6.0f MiB\n",
        name.c_str(), shown ? "shown    " : "NOT shown", ms, double(bytes) / 1e6, streams, stall, peak,
        shown ? retained : 0.0);
    figure(kProgram, name + " shown", shown ? 1 : 0, "");
    if (shown) figure(kProgram, name + " time to the shown list", ms, "ms");
    figure(kProgram, name + " bytes sent", double(bytes) / 1e6, "MB");
    figure(kProgram, name + " streams", streams, "");
    figure(kProgram, name + " longest GUI stall", stall, "ms");
    figure(kProgram, name + " memory peak growth", peak, "MiB");
    list.stopSync();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return shown || pageSize == 0;  // a cloud that does not page may be over the message cap
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  const int largest = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
  QTemporaryDir dir;
  infra::Log::instance()->init(dir.path() + "/logs");
  core::LocalConfigCenter::instance()->init(dir.path() + QStringLiteral("/db"),
                                            std::make_unique<platform::AesGcmDataProtector>(dir.path() + "/key"));

  QThread serverThread;
  serverThread.start();
  QObject anchor;
  anchor.moveToThread(&serverThread);
  bool ok = true;
  for (const int devices : {40000, 1000000}) {
    if (devices > largest) continue;
    cloudsim::CloudServer* cloud = nullptr;
    onThread(&anchor, [&] {
      cloud = new cloudsim::CloudServer(cloudsim::Options{});
      cloud->start();
      const int user = cloud->addUser(QStringLiteral("bench"), QStringLiteral("bench-password"));
      for (int i = 0; i < devices; ++i)
        cloud->addDevice(QStringLiteral("7%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("s"),
                         QStringLiteral("c%1").arg(i), {}, user);
    });
    for (int round = 0; round < 2; ++round) {
      ok = run(&anchor, cloud, devices, 0) && ok;
      ok = run(&anchor, cloud, devices, kPage) && ok;
      if (devices >= 1000000) break;  // one round of the largest is enough
    }
    onThread(&anchor, [&] { delete cloud; });
  }
  serverThread.quit();
  serverThread.wait();
  return ok ? 0 : 1;
}
