// A flood of realtime device events against the application's controller (built, not run by
// ctest), with the local API listening and the device list's row model in the path:
//   build/bench/app_cloud_events_bench [bound devices] [events]
// The cloud stand-in runs on its own thread with the given number of bound devices (default
// 3,000), 50 of which are also saved remote devices with the same access code. After the
// snapshot it pushes the events (default 10,000): new devices bound with their codes, some of
// // them unbound again, and online changes of the bound ones. Reported: the longest stall of the
// GUI thread (the largest gap between two turns of its event loop, from a 1 ms timer), the
// longest wait of a second API client's trivial call (getStatus, one after another from its own
// thread) and how many waited over 50 ms (goal: none, and a longest stall of at most 50 ms),
// the time to apply all events, the time per event, and how often the saved-device list was
// written and reloaded.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickControls2/QQuickStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CloudServer.h"
#include "api/screen/ScreenReadingModule.h"
#include "controller/ApiServer.h"
#include "controller/ControllerDeps.h"
#include "controller/LocalApiServer.h"
#include "controller/MainController.h"
#include "core/ApiToken.h"
#include "core/LocalConfigCenter.h"
#include "core/UserDataCenter.h"
#include "infra/context/ApplicationContext.h"
#include "infra/http/HttpRequest.h"
#include "manager/cloud/AuthManager.h"
#include "manager/cloud/CloudDeviceManager.h"
#include "manager/settings/RemoteDeviceManager.h"
#include "platform/DataProtector.h"
#include "probe_client.h"
#include "qt_bench_support.h"
#include "tessaly/bench_support.h"
#include "tessaly/blocking_ws_client.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using tessaly::bench::at_most;
using tessaly::bench::figure;
using tessaly::bench::onThread;
using tessaly::bench::residentKib;
using tessaly::bench::waitFor;

namespace {

constexpr const char* kProgram = "app_cloud_events_bench";
constexpr int kSaved = 50;

QString deviceId(int i) { return QStringLiteral("7%1").arg(i, 8, 10, QLatin1Char('0')); }
QString codeOf(int i) { return QStringLiteral("c%1").arg(i); }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  const int devices = argc > 1 ? std::max(kSaved, atoi(argv[1])) : 3000;
  const int events = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;

  QTemporaryDir dir;
  infra::ApplicationContext::instance()->initAt(dir.path());
  core::LocalConfigCenter::instance()->init(
      dir.path() + QStringLiteral("/db"),
      std::make_unique<platform::AesGcmDataProtector>(dir.path() + QStringLiteral("/protect.key")));
  core::UserDataCenter::instance()->init(dir.path() + QStringLiteral("/db"));

  QThread serverThread;
  serverThread.start();
  // Made on its own thread, so that all of its sockets live there.
  QObject threadAnchor;
  threadAnchor.moveToThread(&serverThread);
  cloudsim::CloudServer* cloud = nullptr;
  int userId = 0;
  QString signalingUrl;
  onThread(&threadAnchor, [&] {
    cloud = new cloudsim::CloudServer(cloudsim::Options{});
    cloud->start();
    userId = cloud->addUser(QStringLiteral("bench"), QStringLiteral("bench-password"));
    for (int i = 0; i < devices; ++i) cloud->addDevice(deviceId(i), QStringLiteral("s"), codeOf(i), {}, userId);
    signalingUrl = cloud->signalingUrl();
  });
  core::LocalConfigCenter::instance()->setSignalingServerUrl(signalingUrl);

  int listWrites = 0;
  // The controller gets the application's own local API server.
  {
    tessaly::MainController controller(
        tessaly::ControllerDeps::standard(tessaly::localApiServerFactory(tessaly::screenReadingModule())));
    auto* saved = controller.remoteDeviceManager();
    saved->init();
    for (int i = 0; i < kSaved; ++i) saved->saveDevice(deviceId(i), codeOf(i));
    QObject::connect(saved, &tessaly::RemoteDeviceManager::deviceListChanged, [&] { ++listWrites; });
    auto* cloudDevices = controller.cloudDeviceManager();
    // The second client, on the application's own API server.
    tessaly::bench::ProbeClient probe;
    if (!controller.apiServer() || !controller.apiServer()->start(0, QHostAddress(QHostAddress::LocalHost))) {
      std::fprintf(stderr, "the local API did not start\n");
      return 1;
    }
    bool probing = false;
    {
      const std::string token = core::readApiTokenFile(infra::ApplicationContext::instance()->dataDir()).toStdString();
      const quint16 port = controller.apiServer()->serverPort();
      // Opened from a thread of its own while this one serves the handshake and the login.
      std::atomic<bool> opened{false};
      std::thread opener([&] {
        probing = probe.open(port, token);
        opened = true;
      });
      const bool answered = waitFor([&] { return opened.load(); }, 60000);
      if (!answered) probe.shutdown();
      opener.join();
    }
    if (!probing) {
      std::fprintf(stderr, "the second API client could not log in\n");
      return 1;
    }

    // The device list page, shown on the account's devices, as the application shows it.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlEngine engine;
    const auto window = tessaly::bench::qmlWindow(engine, "page", "DeviceListPage { id: page; anchors.fill: parent }");
    if (!window) return 1;
    window->property("page").value<QObject*>()->setProperty("mainController",
                                                            QVariant::fromValue<QObject*>(&controller));
    if (!QTest::qWaitForWindowExposed(window.get())) return 1;

    bool synced = false;
    QObject::connect(cloudDevices, &tessaly::CloudDeviceManager::syncConnected, [&] { synced = true; });
    controller.authManager()->login(QStringLiteral("bench"), QStringLiteral("bench-password"));
    if (!waitFor([&] { return synced && cloudDevices->myDevices().size() == devices; }, 60000)) {
      std::fprintf(stderr, "no snapshot of %d devices (logged in %d, synced %d, %d devices)\n", devices,
                   controller.authManager()->isLoggedIn(), synced, int(cloudDevices->myDevices().size()));
      return 1;
    }
    listWrites = 0;

    // The heartbeat: the largest gap between two of its turns is the longest stall.
    QElapsedTimer beat;
    double longestMs = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
      longestMs = std::max(longestMs, beat.nsecsElapsed() / 1e6);
      beat.restart();
    });
    std::atomic<qint64> lastRev = 0;    // written by the server's thread
    const int bound = events * 3 / 10;  // then a tenth unbound again, the rest online changes
    const int unbound = bound + events / 10;
    QElapsedTimer total;
    total.start();
    beat.start();
    heartbeat.start();
    probe.start();
    QMetaObject::invokeMethod(cloud, [&] {
      for (int e = 0; e < events; ++e) {
        if (e < bound) {
          // New devices; every tenth is a saved one bound again with its unchanged code.
          const int i = e % 10 == 0 ? (e / 10) % kSaved : devices + e;
          lastRev = cloud->pushEvent(
              userId, QStringLiteral("device.bound"),
              {{"device_id", deviceId(i)}, {"access_code", codeOf(i)}, {"online", true}, {"logged_in", true}});
        } else if (e < unbound) {
          // Devices bound above (never a saved one) go again.
          const int k = (e - bound) * 10 / 9 + 1;
          lastRev = cloud->pushEvent(userId, QStringLiteral("device.unbound"), {{"device_id", deviceId(devices + k)}});
        } else {
          lastRev = cloud->pushEvent(userId, QStringLiteral("device.online.changed"),
                                     {{"device_id", deviceId(e % devices)}, {"online", e % 2 == 0}});
        }
      }
    });
    // The stream is read until the last event is applied.
    if (!waitFor([&] { return lastRev > 0 && cloudDevices->appliedRev() >= lastRev; }, 3600000)) {
      std::fprintf(stderr, "events not applied\n");
      return 1;
    }
    const double totalMs = total.elapsed();
    // The call in progress is answered by this thread: it serves until the client has ended.
    probe.requestStop();
    if (!waitFor([&] { return probe.finished(); }, 60000)) probe.shutdown();
    const std::vector<double> waits = probe.stop();
    heartbeat.stop();
    const double longestWait = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    const auto slow = std::count_if(waits.begin(), waits.end(), [](double ms) { return ms > 50; });
    std::printf(
        "%d bound devices, %d events: longest GUI-thread stall %.1f ms, second client's %zu calls: longest %.1f ms, "
        "%ld over 50 ms; all applied in %.0f ms (%.1f us per event), saved-device list changed %d times\n",
        devices, events, longestMs, waits.size(), longestWait, long(slow), totalMs, totalMs * 1000 / events,
        listWrites);
    const std::string suffix = "_" + std::to_string(devices) + "_devices";
    at_most(kProgram, "longest_gui_stall" + suffix, longestMs, "ms", 50);
    at_most(kProgram, "second_client_longest_call" + suffix, longestWait, "ms", 50);
    at_most(kProgram, "second_client_calls_over_50ms" + suffix, double(slow), "count", 0);
    figure(kProgram, "per_event" + suffix, totalMs * 1000 / events, "us");
    figure(kProgram, "saved_list_changes" + suffix, listWrites, "count");

    // One snapshot just under the realtime cap: the resident size it leaves behind once applied.
    const long rssBefore = residentKib();
    QByteArray big =
        "{\"type\":\"snapshot\",\"server_rev\":" + QByteArray::number(lastRev + 1) + ",\"data\":{\"devices\":[";
    for (int i = 0; big.size() < tessaly::CloudDeviceManager::kMaxFrameBytes - 4096; ++i)
      big += (i ? "," : "") + QByteArrayLiteral("{\"device_id\":\"") + deviceId(devices + events + i).toLatin1() +
             "\",\"device_name\":\"snapshot device\",\"online\":true,\"access_code\":\"c\"}";
    big += "]}}";
    const int before = int(cloudDevices->myDevices().size());
    QMetaObject::invokeMethod(cloud, [&] { cloud->sendRawRealtime(big); });
    if (!waitFor([&] { return cloudDevices->myDevices().size() != before; }, 60000)) {
      std::fprintf(stderr, "large snapshot not applied\n");
      return 1;
    }
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const long rssAfter = residentKib();
    std::printf("a %.1f MiB snapshot of %d devices: resident size %ld -> %ld KiB\n", big.size() / 1048576.0,
                int(cloudDevices->myDevices().size()), rssBefore, rssAfter);
    figure(kProgram, "resident_growth_after_4mib_snapshot", double(rssAfter - rssBefore) / 1024, "MiB");
    controller.shutdown();
  }
  onThread(&threadAnchor, [&] { delete cloud; });
  serverThread.quit();
  serverThread.wait();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (auto* http = infra::HttpRequest::existing()) http->closeNetwork();
  return 0;
}
