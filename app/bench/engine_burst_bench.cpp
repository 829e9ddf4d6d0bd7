// A burst of clientConnected messages from the engine through the whole application (built, not
// run by ctest):
//   QT_QPA_PLATFORM=offscreen build/bench/app_engine_burst_bench [largest burst] [clients listed before]
// The controller with its local API listening, the skill host running with the built skills (so
// that connects make capability pushes to the engine) and the connection list panel shown on the
// controller's managers, with 10 clients listed already (by default). Bursts of 1,000 and 10,000
// connects, whose connection ids sort before those listed, come as the engine's pipe delivers
// them (64 KiB a read, one read a turn of the event loop). Reported per burst: the longest stall
// of the GUI thread (the largest gap between ticks of a 1 ms timer), the longest wait of a
// second API client's trivial call (getStatus, one after another from its own thread) and how
// many waited over 50 ms (goals: at most 50 ms, none), when the longest stall happened, how many
// of the burst's hostClientConnected events that client received (goal: every one), and the time
// per connect until all are listed and delivered. The floor of the cost's growth is linear: the time per connect at 10,000 held to
// at most 1.5x that at 1,000.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickControls2/QQuickStyle>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/screen/ScreenReadingModule.h"
#include "controller/ApiServer.h"
#include "controller/ControllerDeps.h"
#include "controller/LocalApiServer.h"
#include "controller/MainController.h"
#include "core/ApiToken.h"
#include "core/LocalConfigCenter.h"
#include "core/UserDataCenter.h"
#include "infra/context/ApplicationContext.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/NativeMessaging.h"
#include "manager/engine/SkillHostManager.h"
#include "platform/DataProtector.h"
#include "probe_client.h"
#include "qt_bench_support.h"
#include "tessaly/bench_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using tessaly::bench::at_least;
using tessaly::bench::at_most;
using tessaly::bench::figure;
using tessaly::bench::waitFor;

namespace {

constexpr const char* kProgram = "app_engine_burst_bench";

struct Burst {
  double stallMs = 0;
  double longestCallMs = 0;
  long slowCalls = 0;
  long delivered = 0;
  double perConnectUs = 0;
  bool done = false;
};

// `clients` connects, numbered from `first`, fed to the channel while the probe calls.
Burst burst(tessaly::MainController& controller, tessaly::NativeMessaging& channel, quint16 port,
            const std::string& token, int first, int clients) {
  Burst result;
  tessaly::bench::ProbeClient probe("hostClientConnected");
  {
    std::atomic<bool> opened{false};
    bool ok = false;
    std::thread opener([&] {
      ok = probe.open(port, token);
      opened = true;
    });
    if (!waitFor([&] { return opened.load(); }, 60000)) probe.shutdown();
    opener.join();
    if (!ok) {
      std::fprintf(stderr, "the second API client could not log in\n");
      return result;
    }
  }
  QByteArray bytes;
  for (int i = first; i < first + clients; ++i)
    bytes += tessaly::NativeMessaging::encodeMessage(
        {{"type", "clientConnected"},
         {"clientId", QStringLiteral("conn_%1").arg(i, 6, 10, QLatin1Char('0'))},
         {"clientUsername", QStringLiteral("user%1").arg(i)},
         {"deviceId", QString::number(100000000 + i)},
         {"clientInfo", QJsonObject{{"ip", QStringLiteral("10.0.%1.%2").arg(i / 250 % 250).arg(i % 250)},
                                    {"deviceName", QStringLiteral("device %1").arg(i)}}}});
  tessaly::HostManager* host = controller.hostManager();
  const int before = host->clientCount();

  QElapsedTimer beat;
  double longestMs = 0;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(1);
  // One pipe read per event-loop turn, as the transport delivers them.
  tessaly::bench::TurnFeeder feeder(channel, bytes);
  double longestAtMs = 0;      // when the longest stall ended, from the burst's start
  qsizetype longestAtFed = 0;  // and how many bytes had been fed by then
  QElapsedTimer total;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const double gap = double(beat.nsecsElapsed()) / 1e6;
    if (gap > longestMs) {
      longestMs = gap;
      longestAtMs = double(total.nsecsElapsed()) / 1e6;
      longestAtFed = feeder.fed();
    }
    beat.restart();
  });
  probe.start();
  total.start();
  beat.start();
  heartbeat.start();
  feeder.start();
  result.done = waitFor(
      [&] { return !feeder.active() && host->clientCount() == before + clients && probe.events() >= clients; }, 600000);
  const double totalMs = double(total.nsecsElapsed()) / 1e6;
  probe.requestStop();
  if (!waitFor([&] { return probe.finished(); }, 60000)) probe.shutdown();
  const std::vector<double> waits = probe.stop();
  heartbeat.stop();
  result.stallMs = longestMs;
  result.longestCallMs = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
  result.slowCalls = long(std::count_if(waits.begin(), waits.end(), [](double ms) { return ms > 50; }));
  result.delivered = probe.events();
  result.perConnectUs = totalMs * 1000 / clients;
  std::printf(
      "burst %5d clientConnected: longest GUI-thread stall %.1f ms, second client's %zu calls: longest %.1f ms, "
      "%ld over 50 ms, %ld of %d connect events received; all listed and delivered after %.0f ms (%.1f us a "
      "connect)%s; the longest stall ended %.0f ms in, with %lld of %lld bytes fed\n",
      clients, result.stallMs, waits.size(), result.longestCallMs, result.slowCalls, result.delivered, clients, totalMs,
      result.perConnectUs, result.done ? "" : "  (not finished)", longestAtMs, (long long)longestAtFed,
      (long long)bytes.size());
  const std::string n = "_" + std::to_string(clients);
  at_most(kProgram, "longest_gui_stall" + n, result.stallMs, "ms", 50);
  at_most(kProgram, "second_client_longest_call" + n, result.longestCallMs, "ms", 50);
  at_most(kProgram, "second_client_calls_over_50ms" + n, double(result.slowCalls), "count", 0);
  at_least(kProgram, "connect_events_received" + n, double(result.delivered), "count", clients);
  figure(kProgram, "per_connect" + n, result.perConnectUs, "us");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  const int largest = argc > 1 ? std::max(1000, atoi(argv[1])) : 10000;

  QTemporaryDir dir;
  infra::ApplicationContext::instance()->initAt(dir.path());
  core::LocalConfigCenter::instance()->init(
      dir.path() + QStringLiteral("/db"),
      std::make_unique<platform::AesGcmDataProtector>(dir.path() + QStringLiteral("/protect.key")));
  core::UserDataCenter::instance()->init(dir.path() + QStringLiteral("/db"));
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));

  int status = 0;
  {
    tessaly::MainController controller(
        tessaly::ControllerDeps::standard(tessaly::localApiServerFactory(tessaly::screenReadingModule())));
    if (!controller.apiServer() || !controller.apiServer()->start(0, QHostAddress(QHostAddress::LocalHost))) {
      std::fprintf(stderr, "the local API did not start\n");
      return 1;
    }
    const std::string token = core::readApiTokenFile(infra::ApplicationContext::instance()->dataDir()).toStdString();
    const quint16 port = controller.apiServer()->serverPort();

    // The skill host with the built skills: its tools are what each burst makes the
    // application push to the engine.
    tessaly::SkillHostManager* skills = controller.skillHostManager();
    skills->startSkillHost(QStringLiteral(SKILL_HOST_BIN), {QStringLiteral(SKILLS_DIR)});
    if (!waitFor([&] { return !skills->cachedTools().isEmpty(); }, 60000)) {
      std::fprintf(stderr, "the skill host reported no tools\n");
      return 1;
    }
    // The engine's end of the channel: a process that takes what the application writes to it.
    QProcess engine;
    engine.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec cat >/dev/null")});
    if (!engine.waitForStarted()) return 1;
    tessaly::NativeMessaging channel(&engine);
    controller.hostManager()->setNativeMessaging(&channel);

    QQmlEngine qml;
    const auto window = tessaly::bench::qmlWindow(qml, "panel", "ConnectionListPanel { id: panel; width: 860 }");
    if (!window) return 1;
    auto* panel = window->property("panel").value<QObject*>();
    panel->setProperty("hostManager", QVariant::fromValue<QObject*>(controller.hostManager()));
    panel->setProperty("clientManager", QVariant::fromValue<QObject*>(controller.clientManager()));
    if (!QTest::qWaitForWindowExposed(window.get())) return 1;

    std::printf("load %.1f; the skill host offers %d tools\n", tessaly::bench::load_average(),
                int(skills->cachedTools().size()));
    // A few clients listed first, as in an application that has been serving some: the burst's
    // rows then go in before them, as connects of any id may.
    const int warm = argc > 2 ? atoi(argv[2]) : 10;
    for (int i = 0; i < warm; ++i)
      channel.receiveBytes(tessaly::NativeMessaging::encodeMessage({{"type", "clientConnected"},
                                                                    {"clientId", QStringLiteral("warm_%1").arg(i)},
                                                                    {"deviceId", QString::number(200000000 + i)}}));
    if (!waitFor([&] { return controller.hostManager()->clientCount() == warm; }, 60000)) return 1;
    QTest::qWait(200);
    const Burst small = burst(controller, channel, port, token, 0, 1000);
    if (!small.done) status = 1;
    if (largest > 1000) {
      const Burst big = burst(controller, channel, port, token, 1000, largest);
      if (!big.done) status = 1;
      at_most(kProgram, "per_connect_" + std::to_string(largest) + "_per_1000", big.perConnectUs / small.perConnectUs,
              "x", 1.5);
    }
    controller.hostManager()->setNativeMessaging(nullptr);
    engine.closeWriteChannel();
    engine.waitForFinished();
    controller.shutdown();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return status;
}
