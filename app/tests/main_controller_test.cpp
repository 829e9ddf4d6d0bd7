// The main controller against the cloud stand-in (in-process) and the engine stand-ins: the
// life cycle with a fake local API server, the host's hello and connect steps, the access-code
// schedule, the connect flow with its one silent retry, the MCP side (its HTTP process and the
// clients' files) and the session record.
#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "cloud_test_support.h"
#include "controller/AccessCodeSchedule.h"
#include "controller/MainController.h"
#include "controller/PendingAccessCodes.h"
#include "controller/McpService.h"
#include "controller/SessionRecords.h"
#include "core/ConfigViewModel.h"
#include "core/LocalConfigCenter.h"
#include "engine_peer.h"
#include "engine_session_core.h"
#include "engine_test_support.h"
#include "core/UserDataCenter.h"
#include "infra/context/ApplicationContext.h"
#include "manager/settings/RemoteDeviceManager.h"
#include "manager/engine/ClientManager.h"
#include "manager/cloud/CloudDeviceManager.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/NativeMessaging.h"
#include "manager/settings/LanguageManage.h"
#include "manager/engine/ProcessManager.h"
#include "manager/settings/ServerManager.h"
#include "manager/engine/SkillHostManager.h"
#include "platform/AutoStart.h"
#include "http_test_support.h"
#include "test_support.h"

using tessaly::MainController;

namespace {

// Records what the controller asks of the local API.
class FakeApiServer : public tessaly::ApiServer {
public:
  using ApiServer::ApiServer;
  // Records the port asked for, but listens on a free loopback port (tests never bind 9600), so
  // that tessaly-mcp finds a WebSocket peer.
  bool start(quint16 port, const QHostAddress&) override {
    calls << QStringLiteral("start %1").arg(port);
    listening = !refuse && ws.listen(QHostAddress::LocalHost, 0);
    if (listening) {
      // tessaly-mcp logs in first: answered as the API does, with the token it brought kept.
      QObject::connect(&ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* s = ws.nextPendingConnection()) {
          s->setParent(this);
          QObject::connect(s, &QWebSocket::disconnected, this, [this, s] {
            if (authenticated.remove(s)) Q_EMIT authenticatedClientCountChanged(int(authenticated.size()));
          });
          QObject::connect(s, &QWebSocket::textMessageReceived, s, [this, s](const QString& text) {
            const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString method = request.value("method").toString();
            const QJsonObject params = request.value("params").toObject();
            // The proof exchange, with the application's own token.
            const QByteArray token = cloud_testing::store()->getApiToken(QString()).toUtf8();
            const auto proof = [&](const char* role) {
              const QByteArray message =
                  QByteArray("tessaly-api-") + role + '\n' + nonces[s].first + '\n' + nonces[s].second;
              return QString::fromLatin1(
                  QMessageAuthenticationCode::hash(message, token, QCryptographicHash::Sha256).toHex());
            };
            if (method == "authChallenge") {
              nonces[s] = {params.value("nonce").toString().toLatin1(), QByteArray("fake-server-nonce")};
              s->sendTextMessage(QString::fromUtf8(
                  QJsonDocument(QJsonObject{{"id", request.value("id")},
                                            {"result", QJsonObject{{"nonce", "fake-server-nonce"},
                                                                   {"proofs", QJsonArray{proof("server")}}}}})
                      .toJson(QJsonDocument::Compact)));
              return;
            }
            if (method == "authProof" && params.value("proof").toString() == proof("client")) {
              tokens << QString::fromUtf8(token);
            } else if (method == "auth") {
              tokens << params.value("token").toString();
            } else {
              return;
            }
            authenticated.insert(s);
            Q_EMIT authenticatedClientCountChanged(int(authenticated.size()));
            s->sendTextMessage(QString::fromUtf8(
                QJsonDocument(
                    QJsonObject{{"id", request.value("id")},
                                {"result", QJsonObject{{"authenticated", true}, {"permission", "full_control"}}}})
                    .toJson(QJsonDocument::Compact)));
          });
        }
      });
      Q_EMIT listeningChanged(true);
    }
    return listening;
  }
  void stop() override {
    calls << "stop";
    eventsAtStop = events.size();
    listening = false;
    ws.close();
  }
  bool isListening() const override { return listening; }
  quint16 serverPort() const override { return listening ? ws.serverPort() : 0; }
  void broadcastEvent(const QString& event, const QJsonObject& data) override { events.append({event, data}); }
  int authenticatedClientCount() const override { return int(authenticated.size()); }
  QList<quint16> authenticatedLoopbackPeerPorts() const override {
    QList<quint16> ports;
    for (const QWebSocket* s : authenticated) ports << s->peerPort();
    return ports;
  }
  QJsonObject handleEmergencyStop(const QJsonObject& p) override {
    calls << "estop " + p.value("reason").toString();
    Q_EMIT emergencyStopActivated(p.value("reason").toString());
    return {};
  }
  QJsonObject handleDeactivateEmergency(const QJsonObject&) override {
    calls << "estop off";
    Q_EMIT emergencyStopDeactivated();
    return {};
  }
  void resolveConfirmation(const QString& id, bool approved, const QString&) override {
    calls << QStringLiteral("resolve %1 %2").arg(id).arg(approved);
  }
  QStringList calls;
  QStringList tokens;  // what its clients logged in with (proved, or sent)
  QHash<QWebSocket*, QPair<QByteArray, QByteArray>> nonces;
  QSet<QWebSocket*> authenticated;
  QWebSocketServer ws{QStringLiteral("fake-api"), QWebSocketServer::NonSecureMode};
  QList<QPair<QString, QJsonObject>> events;
  qsizetype eventsAtStop = -1;  // how many had been sent when the server stopped
  bool listening = false;
  bool refuse = false;
};

FakeApiServer* g_lastApi = nullptr;

class MainControllerTest : public cloud_testing::CloudTest {
protected:
  void SetUp() override {
    CloudTest::SetUp();
    // The companions this controller starts (skill host, MCP server) keep their state below HOME.
    homeEnv = std::make_unique<engine_testing::ScopedEnv>("HOME", homeDir.path().toUtf8());
    infra::ApplicationContext::instance()->initAt(dataDir.path());
    auto* config = cloud_testing::store();
    config->setSignalingServerUrl(cloud->signalingUrl());
    config->setAccessCodeRefreshInterval(120);
    config->setAccessCodeNextRefreshTime(QString());
    config->setSavedAccessCode(QString());
    config->setMcpTransportMode(QString());
    config->setAutoStartInitialized(true);
    config->setSkillHostEnabled(true);
  }
  void TearDown() override {
    CloudTest::TearDown();
    homeEnv.reset();
  }
  // The standard managers with a fake local API server (g_lastApi), and the settings read from
  // the environment as the application reads them at start-up.
  static tessaly::ControllerDeps deps(
      tessaly::ControllerSettings settings = tessaly::ControllerSettings::fromEnvironment()) {
    return {tessaly::ControllerManagers::standard(), std::move(settings), [](MainController*, QObject* parent) {
              g_lastApi = new FakeApiServer(parent);
              return g_lastApi;
            }};
  }
  QTemporaryDir homeDir;
  std::unique_ptr<engine_testing::ScopedEnv> homeEnv;
  QTemporaryDir dataDir;
  QTemporaryDir emptyDir;  // no engines, no companions
};

// Readies `controller` to run tessaly-mcp over HTTP: the runtime folder, the API listening and a
// free loopback port for the MCP server. The port, or 0 when none could be had.
int readyForMcpHttp(MainController& controller) {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  const int port = probe.serverPort();
  probe.close();
  controller.setApplicationDir(engine_testing::runtimeDir());
  g_lastApi->start(9600, QHostAddress::LocalHost);
  controller.mcp()->setHttpPort(port);
  return port;
}

}  // namespace

// Without engines: both starts fail (host first), the API server still starts, the stored MCP
// mode (or TESSALY_MCP_TRANSPORT for this run, which leaves the stored one alone) is applied by
// the table, and shutdown runs once with the API stopped.
TEST_F(MainControllerTest, InitialiseAndShutdownOrder) {
  struct Case {
    const char* stored;
    const char* env;      // TESSALY_MCP_TRANSPORT
    const char* envPort;  // TESSALY_MCP_HTTP_PORT
    const char* mode;
    bool notifies;
    int httpPort;
  };
  for (const Case& c :
       {Case{"", "", "", "stdio", false, 18080}, Case{"stdio", "", "", "stdio", false, 18080},
        Case{"HTTP", "", "", "HTTP", true, 18080}, Case{"http", "", "", "http", true, 18080},
        Case{"stdio", "http", "18555", "http", true, 18555}, Case{"http", "stdio", "18555", "stdio", false, 18555},
        Case{"", "HTTP", "0", "stdio", false, 18080}, Case{"", "http", "70000", "http", true, 18080}}) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.env + " / " + c.envPort);
    cloud_testing::store()->setMcpTransportMode(c.stored);
    engine_testing::ScopedEnv transport("TESSALY_MCP_TRANSPORT", c.env);
    engine_testing::ScopedEnv port("TESSALY_MCP_HTTP_PORT", c.envPort);
    MainController controller(deps());
    controller.setApplicationDir(emptyDir.path());
    FakeApiServer* api = g_lastApi;
    QSignalSpy failed(&controller, &MainController::initializationFailed);
    QSignalSpy mode(controller.mcp(), &tessaly::McpService::transportModeChanged);
    QSignalSpy running(controller.mcp(), &tessaly::McpService::runningChanged);
    controller.initialize();
    // The process manager may also report its own error for each start ("Host error: ...").
    QStringList texts;
    for (const auto& args : failed) texts << args.at(0).toString();
    const qsizetype host = texts.indexOf("Failed to start Host process");
    const qsizetype client = texts.indexOf("Failed to start Client process");
    ASSERT_GE(host, 0) << texts.join(" | ").toStdString();
    EXPECT_GT(client, host);
    EXPECT_EQ(api->calls.value(0), "start 9600");
    EXPECT_EQ(controller.mcp()->transportMode(), c.mode);
    EXPECT_EQ(mode.size(), c.notifies ? 1 : 0);
    // Running: in stdio mode while the API listens; in HTTP mode only with a running process.
    EXPECT_EQ(controller.mcp()->isRunning(), QString(c.mode) != "http");
    EXPECT_EQ(controller.mcp()->httpPort(), c.httpPort);
    EXPECT_EQ(controller.mcp()->port(), QString(c.mode) == "http" ? c.httpPort : int(api->serverPort()));
    EXPECT_EQ(cloud_testing::store()->getMcpTransportMode(QString()), c.stored);
    (void)running;
    controller.shutdown();
    controller.shutdown();
    EXPECT_EQ(api->calls.count("stop"), 1);
  }
  EXPECT_EQ(testing_support::logText().count("MainController::shutdown()") >= 4, true);
}

// Engines that die right after each start: through the controller (whose start handlers once
// reset the restart count), each reaches the give-up after its five attempts instead of being
// restarted for ever.
// The first run writes the autostart entry; a settings page already shown reads it again and
// shows "Launch at Startup" on.
TEST_F(MainControllerTest, TheFirstRunsAutostartEntryIsShownOn) {
  QTemporaryDir xdgDir;
  engine_testing::ScopedEnv xdg("XDG_CONFIG_HOME", xdgDir.path().toUtf8());
  cloud_testing::store()->setAutoStartInitialized(false);
  ConfigViewModel shown;
  ASSERT_FALSE(shown.autoStart());
  QSignalSpy changed(&shown, &ConfigViewModel::autoStartChanged);
  MainController controller(deps());
  controller.setApplicationDir(emptyDir.path());
  controller.initialize();
  EXPECT_TRUE(platform::isAutoStartEnabled());
  ASSERT_EQ(changed.size(), 1);
  EXPECT_TRUE(changed.at(0).at(0).toBool());
  EXPECT_TRUE(shown.autoStart());
  EXPECT_TRUE(cloud_testing::store()->getAutoStartInitialized());
}

TEST_F(MainControllerTest, EnginesThatDieAtOnceAreGivenUpAfterFiveAttempts) {
  QTemporaryDir engines;
  for (const char* name : {"tessaly_host", "tessaly_client"}) {
    QFile script(engines.filePath(name));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  MainController controller(deps());
  controller.setApplicationDir(engines.path());
  auto* processes = controller.processManager();
  tessaly::ProcessManager::Timings timings = processes->timings();
  timings.restartBase = 5;
  timings.restartMax = 10;
  processes->setTimings(timings);
  QSignalSpy hostRestarts(processes, &tessaly::ProcessManager::hostProcessRestarting);
  QSignalSpy clientRestarts(processes, &tessaly::ProcessManager::clientProcessRestarting);
  controller.initialize();
  ASSERT_TRUE(cloud_testing::waitFor(
      [&] {
        return processes->hostProcessStatus() == tessaly::ProcessStatus::Failed &&
               processes->clientProcessStatus() == tessaly::ProcessStatus::Failed;
      },
      15000));
  for (QSignalSpy* spy : {&hostRestarts, &clientRestarts}) {
    QList<int> attempts;
    for (const auto& args : *spy) attempts << args.at(0).toInt();
    EXPECT_EQ(attempts, (QList<int>{1, 2, 3, 4, 5}));
  }
  const QString log = testing_support::logText();
  EXPECT_TRUE(log.contains("Host process crashed 5 times, giving up"));
  EXPECT_TRUE(log.contains("Client process crashed 5 times, giving up"));
  controller.shutdown();
}

// The access-code schedule: which code the connect step reuses and how host ready arms the
// timer, by interval and stored due time (on the schedule's clock); the controller shows its
// next time or "Never".
TEST_F(MainControllerTest, RefreshScheduleTable) {
  auto* config = cloud_testing::store();
  const QDateTime now(QDate(2026, 3, 14), QTime(15, 9, 26));
  struct Case {
    const char* name;
    int interval;
    std::optional<qint64> dueInSeconds;  // none stored when empty
    const char* connectLog;
    const char* connectCode;
    qint64 expectedPeriodMs;  // -1: timer stopped
  };
  const Case cases[] = {
      {"120, nothing stored", 120, {}, "Saved refresh time expired or not set", "", 120 * 60000},
      {"120, resumed", 120, 5400, "Resuming saved access code, remaining 5400s", "abc123", 5400 * 1000},
      {"120, due time passed", 120, -60, "Saved refresh time expired or not set", "", 120 * 60000},
      {"120, due now", 120, 0, "Saved refresh time expired or not set", "", 120 * 60000},
      {"never", -1, {}, "Using the saved access code", "abc123", -1},
      {"zero", 0, {}, nullptr, "", -1},
      {"longer than a timer holds", 40000, {}, "Saved refresh time expired or not set", "", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config->setAccessCodeRefreshInterval(c.interval);
    config->setSavedAccessCode("abc123");
    config->setAccessCodeNextRefreshTime(c.dueInSeconds ? now.addSecs(*c.dueInSeconds).toString(Qt::ISODate)
                                                        : QString());
    MainController controller(deps());
    tessaly::AccessCodeSchedule& schedule = *controller.accessCodeSchedule();
    schedule.setClock([now] { return now; });
    const int logBefore = testing_support::logText().size();
    EXPECT_EQ(schedule.codeForConnect(), c.connectCode);
    const QString log = testing_support::logText().mid(logBefore);
    if (c.connectLog) {
      EXPECT_TRUE(log.contains(c.connectLog)) << log.toStdString();
    }
    EXPECT_FALSE(log.contains("abc123"));  // the code never reaches the log
    QSignalSpy next(&controller, &MainController::nextAccessCodeRefreshTimeChanged);
    schedule.onHostReady("newcode");
    const QTimer& timer = schedule.timer();
    if (c.expectedPeriodMs < 0) {
      EXPECT_FALSE(timer.isActive());
      EXPECT_FALSE(schedule.nextRefreshTime().isValid());
      EXPECT_EQ(controller.nextAccessCodeRefreshTime(), "Never");
    } else {
      ASSERT_TRUE(timer.isActive());
      EXPECT_EQ(timer.interval(), c.expectedPeriodMs);
      EXPECT_EQ(schedule.nextRefreshTime(),
                now.addSecs(c.dueInSeconds.value_or(0) > 0 ? *c.dueInSeconds : qint64(c.interval) * 60));
      EXPECT_EQ(controller.nextAccessCodeRefreshTime(), schedule.nextRefreshTime().toString("MM-dd HH:mm"));
      EXPECT_EQ(config->getAccessCodeNextRefreshTime(), schedule.nextRefreshTime().toString(Qt::ISODate));
      EXPECT_GE(next.size(), 1);
    }
    if (c.interval == -1) {
      EXPECT_EQ(config->getSavedAccessCode(), "newcode");
    }
    // Switching to never empties the stored due time; back to 30 starts a full 30 minutes.
    config->setAccessCodeRefreshInterval(c.interval == -1 ? 30 : -1);
    if (c.interval == -1) {
      EXPECT_EQ(timer.interval(), 30 * 60000);
      EXPECT_EQ(schedule.nextRefreshTime(), now.addSecs(30 * 60));
    } else {
      EXPECT_FALSE(timer.isActive());
      EXPECT_EQ(controller.nextAccessCodeRefreshTime(), "Never");
      EXPECT_EQ(config->getAccessCodeNextRefreshTime(QString("x")), "x");
    }
  }
}

// The timer's turn and a manual refresh: a connected host gets a new code and a full interval
// from then; a disconnected one is left alone with its timer.
TEST_F(MainControllerTest, RefreshWhenDueOrAskedFor) {
  auto* config = cloud_testing::store();
  config->setAccessCodeRefreshInterval(10);
  tessaly::HostManager host;
  tessaly::AccessCodeSchedule schedule(&host, config);
  QDateTime now(QDate(2026, 3, 14), QTime(15, 0, 0));
  schedule.setClock([&now] { return now; });
  schedule.onHostReady("code");
  ASSERT_EQ(schedule.nextRefreshTime(), now.addSecs(600));
  now = now.addSecs(600);
  const int logBefore = testing_support::logText().size();
  QMetaObject::invokeMethod(const_cast<QTimer*>(&schedule.timer()), "timeout", Qt::DirectConnection);
  EXPECT_TRUE(testing_support::logText().mid(logBefore).contains("Host not connected, skipping auto-refresh"));
  EXPECT_EQ(schedule.nextRefreshTime(), now);  // not moved: the host is not there to refresh
  now = now.addSecs(30);
  schedule.refreshNow();
  EXPECT_EQ(schedule.nextRefreshTime(), now.addSecs(600));
  EXPECT_EQ(schedule.timer().interval(), 600 * 1000);
  EXPECT_EQ(config->getAccessCodeNextRefreshTime(), now.addSecs(600).toString(Qt::ISODate));
}

// The connect flow: verification, the one silent INVALID_CODE retry after a refresh, and the
// failures reported on the client manager's errorOccurred and to the local API as the
// connection's failed state (the client engine is down here, so a verified connect ends in
// NOT_READY; an engine that does not read refuses the connect, NOT_TAKEN).
TEST_F(MainControllerTest, ConnectFlowTable) {
  ASSERT_TRUE(login());
  cloud->addDevice("700000001", "secret-1", "rightcode", "Mine", userId);  // own device
  cloud->addDevice("700000002", "secret-2", "othercode", "Theirs", 0);     // someone else's
  struct Case {
    const char* name;
    const char* device;
    const char* code;
    QList<cloudsim::Fault> faults;
    const char* errorCode;
    int verifies;
    int refreshes;
    bool notReading = false;  // an engine that does not read instead of none
  };
  const QString verifyOwn = "v1/devices/700000001/access-code:verify";
  const Case cases[] = {
      {"empty code", "700000001", "", {}, "INVALID_ARGUMENT", 0, 0},
      {"right code", "700000001", "rightcode", {}, "NOT_READY", 1, 0},
      {"right code, the engine does not read", "700000001", "rightcode", {}, "NOT_TAKEN", 1, 0, true},
      {"stale code, refreshed from the account", "700000001", "stalecode", {}, "NOT_READY", 2, 1},
      {"stale code, other's device: refresh fails, first failure reported",
       "700000002",
       "stale",
       {},
       "INVALID_CODE",
       1,
       1},
      {"error without code",
       "700000001",
       "rightcode",
       {cloudsim::Fault{"POST", verifyOwn, 500, R"({"detail":"boom"})"}},
       "VERIFY_FAILED",
       1,
       0},
      {"code differs in case only: no retry",
       "700000001",
       "rightcode",
       {cloudsim::Fault{"POST", verifyOwn, 403, R"({"code":"invalid_code","detail":"x"})"}},
       "invalid_code",
       1,
       0},
      {"no answer from the cloud",
       "700000001",
       "rightcode",
       {cloudsim::Fault{"POST", verifyOwn, 0, {}, 0, true, -1}},
       "VERIFY_FAILED",
       -1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_testing::EnginePeer engine;
    MainController controller(deps());
    if (c.notReading) {
      // Messages wait for the engine until it refuses one; the bound then refuses any more.
      controller.clientManager()->setNativeMessaging(engine.channel());
      engine.stopReading();
      engine.channel()->setMaxPendingBytes(1024 * 1024);
      const QJsonObject fill{{"type", "hello"}, {"fill", QString(256 * 1024, QLatin1Char('z'))}};
      for (int i = 0; engine.channel()->sendMessage(fill); ++i) {
        ASSERT_LT(i, 100);
        QCoreApplication::processEvents();
      }
      engine.channel()->setMaxPendingBytes(1);
    }
    // The controller's own auth manager restores the stand-in session saved by login().
    controller.authManager()->restoreSession();
    ASSERT_TRUE(cloud_testing::waitFor([&] { return controller.authManager()->isLoggedIn(); }));
    cloud->clearRequests();
    cloud->clearFaults();
    for (const auto& f : c.faults) cloud->addFault(f);
    QSignalSpy errors(controller.clientManager(), &tessaly::ClientManager::errorOccurred);
    EXPECT_EQ(controller.connectToRemoteHost(c.device, c.code), c.device);
    ASSERT_TRUE(cloud_testing::waitFor([&] { return errors.size() > 0; }));
    // Every reply has been handled: none is left that could report a second failure.
    ASSERT_TRUE(cloud_testing::waitFor([] { return http_testing::requestsInFlight() == 0; }));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), c.device);
    EXPECT_EQ(errors.at(0).at(1).toString(), c.errorCode);
    // -1: one request or more (the network layer may send a dropped request once more).
    const int verifies = cloud->requestCount("POST", QStringLiteral("v1/devices/%1/access-code:verify").arg(c.device));
    if (c.verifies < 0)
      EXPECT_GE(verifies, 1);
    else
      EXPECT_EQ(verifies, c.verifies);
    int refreshes = 0;
    for (const auto& r : cloud->requests())
      if (r.method == "GET" && r.path.startsWith("v1/me/devices")) ++refreshes;
    EXPECT_EQ(refreshes, c.refreshes);
    EXPECT_FALSE(controller.sessionRecords()->isOpen(c.device));
    // API clients hear of the failure as the connection's end, with the code and a text that
    // names the cloud when it did not answer.
    QList<QJsonObject> failures;
    for (const auto& [event, data] : g_lastApi->events)
      if (event == "connectionStateChanged" && data.value("deviceId").toString() == c.device) failures << data;
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0).value("state").toString(), "failed");
    EXPECT_EQ(failures.at(0).value("errorCode").toString(), c.errorCode);
    if (c.notReading) {
      EXPECT_EQ(failures.at(0).value("error").toString(), "The client engine did not take the message for: 700000001");
      EXPECT_TRUE(controller.clientManager()->connectedDeviceIds().isEmpty());
    }
    EXPECT_EQ(failures.at(0).value("error").toString().contains("cloud service cannot be reached"),
              !c.faults.isEmpty() && c.faults.at(0).drop);
  }
}

// The connection records the cloud received, per device, sorted (the requests may overtake each
// other): "<device> <status> <duration>[ <error>]".
static QStringList connectionRecords(cloudsim::CloudServer& cloud) {
  QStringList records;
  for (const auto& r : cloud.requests()) {
    if (r.method != "POST" || r.path != "v1/me/connections") continue;
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    QString line = QStringLiteral("%1 %2 %3")
                       .arg(o.value("device_id").toString(), o.value("status").toString())
                       .arg(o.value("duration").toInt());
    if (o.contains("error_msg")) line += QLatin1Char(' ') + o.value("error_msg").toString();
    records << line;
  }
  records.sort();
  return records;
}

// A session records "success" with 0 once it is up and one more record when it ends, however it
// ends: "success" with its length, or "failed" with its length and the error. A connect that
// fails, or ends before it was up, is one "failed" record, never a success (also when the engine
// said "connected" on the signalling side first). Devices never connected through the controller
// give none; no start time stays behind.
TEST_F(MainControllerTest, EachSessionIsRecordedOnceUpAndOnceAtItsEnd) {
  ASSERT_TRUE(login());
  MainController controller(deps());
  controller.authManager()->restoreSession();
  ASSERT_TRUE(cloud_testing::waitFor([&] { return controller.authManager()->isLoggedIn(); }));
  cloud->clearRequests();
  tessaly::SessionRecords& sessions = *controller.sessionRecords();
  qint64 now = 1'700'000'000'000;
  sessions.setClock([&now] { return now; });
  auto* client = controller.clientManager();
  using Step = std::function<void(const QString&)>;
  const auto start = [&](const QString& id) { sessions.started(id); };
  const auto later = [&](qint64 ms) { return Step([&now, ms](const QString&) { now += ms; }); };
  const auto signaling = [&](const char* state, const char* error = "") {
    return Step([=](const QString& id) { Q_EMIT client->signalingStateChanged(id, state, 0, 0, error); });
  };
  const auto connection = [&](const char* state) {
    return Step([=](const QString& id) { Q_EMIT client->connectionStateChanged(id, state, {}); });
  };
  const auto error = [&](const char* text) {
    return Step([=](const QString& id) { Q_EMIT client->errorOccurred(id, "E", text); });
  };
  const Step removed = [&](const QString& id) { Q_EMIT client->connectionRemoved(id); };
  struct Case {
    const char* device;
    QList<Step> steps;
    QStringList records;  // without the device ID
  };
  const QList<Case> cases = {
      // the person or the peer ends it: the removal carries the length
      {"800000001",
       {start, signaling("connected"), connection("connected"), later(65900), connection("disconnected"), removed},
       {"success 0", "success 65"}},
      // a signalling "disconnected" ends it as well; what follows adds nothing
      {"800000002",
       {start, connection("connected"), later(3000), signaling("disconnected"), signaling("disconnected"), removed},
       {"success 0", "success 3"}},
      // a failure after it was up
      {"800000003",
       {start, connection("connected"), later(10000), connection("failed"), error("Network error"), removed},
       {"failed 10 Network error", "success 0"}},
      // a clock set back counts as no time
      {"800000004", {start, connection("connected"), later(-5000), removed}, {"success 0", "success 0"}},
      // a host that never answered, even after a signalling "connected"
      {"800000005",
       {start, signaling("connecting"), signaling("connected"), connection("failed"), error("host is not online"),
        removed},
       {"failed 0 host is not online"}},
      {"800000006", {start, signaling("failed", "refused"), removed}, {"failed 0 refused"}},
      // given up before it was up
      {"800000007", {start, later(2000), removed}, {"failed 0 The connection ended before it was up"}},
      // a second connect while the session is up goes on with it
      {"800000008", {start, connection("connected"), start, later(4000), removed}, {"success 0", "success 4"}},
      // ended on the engine's side while its record stays in the client side
      {"800000010",
       {start, connection("connected"), later(6000), connection("disconnected")},
       {"success 0", "success 6"}},
      // never connected through the controller
      {"800000009", {signaling("connected"), connection("connected"), signaling("failed"), removed}, {}},
  };
  QStringList expected;
  for (const Case& c : cases) {
    for (const Step& step : c.steps) step(QString::fromLatin1(c.device));
    for (const QString& r : c.records) expected << QString::fromLatin1(c.device) + QLatin1Char(' ') + r;
  }
  expected.sort();
  ASSERT_TRUE(waitRequests(QStringLiteral("POST"), QStringLiteral("v1/me/connections"), int(expected.size())));
  EXPECT_EQ(connectionRecords(*cloud), expected);
  EXPECT_EQ(sessions.openCount(), 0);
}

// Real sessions through the engine stand-ins, ended each way (the person, the peer, the client
// engine), and a connect to a host that is not online: what the cloud stand-in received.
TEST_F(MainControllerTest, RealSessionsAreRecordedHoweverTheyEnd) {
  QTemporaryDir rendezvous;
  engine_testing::ScopedEnv rv("TESSALY_RENDEZVOUS_DIR", rendezvous.path().toUtf8());
  cloud_testing::store()->setSkillHostEnabled(false);
  // The host: an engine core of its own, under a device ID of its own.
  auto hosting = std::make_unique<engine_testing::EngineCore>();
  {
    engine_testing::ScopedEnv id("TESSALY_ENGINE_DEVICE_ID", "731904577");
    ASSERT_TRUE(hosting->processes.startHostProcess());
  }
  ASSERT_TRUE(cloud_testing::waitFor([&] { return hosting->processes.hostMessaging() != nullptr; }));
  QSignalSpy hostReady(&hosting->host, &tessaly::HostManager::hostReady);
  hosting->host.sendHello();
  hosting->host.connectToServer("wss://signal.invalid", QString());
  ASSERT_TRUE(cloud_testing::waitFor([&] { return hostReady.size() == 1; }));
  const QString hostId = hosting->host.deviceId();
  const QString code = hosting->host.accessCode();
  ASSERT_EQ(hostId, "731904577");
  cloud->addDevice(hostId, "secret-h", code, "Desk", userId);
  cloud->addDevice("731904588", "secret-o", "gone42", "Gone", userId);  // never online

  ASSERT_TRUE(login());
  MainController controller(deps());
  controller.setApplicationDir(engine_testing::runtimeDir());
  controller.authManager()->restoreSession();
  ASSERT_TRUE(cloud_testing::waitFor([&] { return controller.authManager()->isLoggedIn(); }));
  QSignalSpy clientStarted(controller.processManager(), &tessaly::ProcessManager::clientProcessStarted);
  controller.initialize();
  auto* client = controller.clientManager();
  ASSERT_TRUE(cloud_testing::waitFor([&] { return clientStarted.size() == 1; }, 120000));
  qint64 now = 1'700'000'000'000;
  controller.sessionRecords()->setClock([&now] { return now; });
  cloud->clearRequests();

  // Each way: connect, let the session come up, let `seconds` pass, end it; the records it added.
  const auto session = [&](int seconds, const std::function<void()>& end) {
    const int before = int(connectionRecords(*cloud).size());
    controller.connectToRemoteHost(hostId, code);
    EXPECT_TRUE(cloud_testing::waitFor(
        [&] { return client->getConnectionRtcState(hostId) == tessaly::RtcStatus::Connected; }, 15000));
    EXPECT_TRUE(cloud_testing::waitFor([&] { return hosting->host.clientCount() == 1; }));
    now += seconds * 1000 + 400;
    end();
    EXPECT_TRUE(cloud_testing::waitFor([&] { return !client->connectedDeviceIds().contains(hostId); }));
    EXPECT_TRUE(cloud_testing::waitFor([&] { return hosting->host.clientCount() == 0; }));
    EXPECT_TRUE(waitRequests(QStringLiteral("POST"), QStringLiteral("v1/me/connections"), before + 2));
    return connectionRecords(*cloud);
  };
  const QString success0 = hostId + " success 0";
  EXPECT_EQ(session(7, [&] { controller.disconnectFromRemoteHost(hostId); }),
            QStringList({success0, hostId + " success 7"}));
  EXPECT_EQ(session(8, [&] { hosting->host.kickClient(hosting->host.clientIds().value(0)); }),
            QStringList({success0, success0, hostId + " success 7", hostId + " success 8"}));

  // A host that is not online: one failed record, no success.
  controller.connectToRemoteHost("731904588", "gone42");
  ASSERT_TRUE(waitRequests(QStringLiteral("POST"), QStringLiteral("v1/me/connections"), 5));
  EXPECT_TRUE(connectionRecords(*cloud).contains("731904588 failed 0 host 731904588 is not online"));

  // The client engine stops under a session: the session failed, with its length.
  QSignalSpy stopped(controller.processManager(), &tessaly::ProcessManager::clientProcessStopped);
  const QStringList all = session(9, [&] { controller.processManager()->stopClientProcess(); });
  ASSERT_EQ(all.size(), 7) << all.join(" | ").toStdString();
  EXPECT_EQ(all.count(success0), 3);
  EXPECT_TRUE(all.at(0).startsWith(hostId + " failed 9 Client process stopped with exit code "))
      << all.join(" | ").toStdString();
  EXPECT_EQ(controller.sessionRecords()->openCount(), 0);
  controller.shutdown();
}

// A saved device that is also a cloud device follows the cloud's access code, and only when it
// changes: a storm of events about it writes nothing, and the work per event does not depend on
// how many devices the account has.
TEST_F(MainControllerTest, SavedPasswordsFollowTheCloudCodeAndUnchangedOnesAreNotWritten) {
  ASSERT_TRUE(core::UserDataCenter::instance()->init(dataDir.path() + QStringLiteral("/userdb")));
  for (int i = 0; i < 200; ++i)
    cloud->addDevice(QStringLiteral("9%1").arg(i, 8, 10, QLatin1Char('0')), "s", "other", {}, userId);
  cloud->addDevice(QStringLiteral("800000001"), QStringLiteral("s"), QStringLiteral("code-1"), {}, userId);
  ASSERT_TRUE(login());
  MainController controller(deps());
  auto* saved = controller.remoteDeviceManager();
  ASSERT_TRUE(saved->init());
  ASSERT_TRUE(saved->saveDevice(QStringLiteral("800000001"), QStringLiteral("code-1")));
  QSignalSpy connected(controller.cloudDeviceManager(), &tessaly::CloudDeviceManager::syncConnected);
  controller.authManager()->restoreSession();
  ASSERT_TRUE(cloud_testing::waitFor([&] { return connected.size() > 0; }));
  QSignalSpy written(saved, &tessaly::RemoteDeviceManager::deviceListChanged);
  qint64 rev = 0;
  for (int i = 0; i < 300; ++i) {
    rev = cloud->pushEvent(userId, QStringLiteral("device.online.changed"),
                           {{"device_id", "800000001"}, {"online", i % 2 == 0}});
    rev = cloud->pushEvent(userId, QStringLiteral("device.bound"),
                           {{"device_id", "800000001"}, {"access_code", "code-1"}});
  }
  ASSERT_TRUE(cloud_testing::waitFor([&] { return controller.cloudDeviceManager()->appliedRev() >= rev; }));
  EXPECT_EQ(written.size(), 0);
  EXPECT_EQ(saved->getDevicePassword(QStringLiteral("800000001")), QStringLiteral("code-1"));

  rev =
      cloud->pushEvent(userId, QStringLiteral("device.bound"), {{"device_id", "800000001"}, {"access_code", "code-2"}});
  ASSERT_TRUE(cloud_testing::waitFor([&] { return controller.cloudDeviceManager()->appliedRev() >= rev; }));
  EXPECT_EQ(written.size(), 1);
  EXPECT_EQ(saved->getDevicePassword(QStringLiteral("800000001")), QStringLiteral("code-2"));
  controller.shutdown();
}

// The codes the window's connect remembers are saved with the device once the connection comes up,
// never after it failed, ended or reported an error, and never for a connect that did not come
// through the window (the local API's).
TEST_F(MainControllerTest, TypedCodesAreSavedOnlyWhenTheirConnectionComesUp) {
  ASSERT_TRUE(core::UserDataCenter::instance()->init(dataDir.path() + QStringLiteral("/userdb")));
  tessaly::ClientManager client;
  tessaly::RemoteDeviceManager devices;
  ASSERT_TRUE(devices.init());
  tessaly::PendingAccessCodes codes(&client, &devices);
  struct Case {
    const char* deviceId;
    bool typed;
    const char* before;  // a state before "connected", or "error"
    bool saved;
  };
  const Case cases[] = {{"700000001", true, nullptr, true},   {"700000002", true, "connecting", true},
                        {"700000003", true, "failed", false}, {"700000004", true, "disconnected", false},
                        {"700000005", true, "error", false},  {"700000006", false, nullptr, false}};
  for (const Case& c : cases) {
    const QString id = QLatin1String(c.deviceId);
    if (c.typed) codes.remember(id, QStringLiteral("code-x"));
    if (c.before && qstrcmp(c.before, "error") == 0)
      Q_EMIT client.errorOccurred(id, QStringLiteral("INVALID_CODE"), QStringLiteral("refused"));
    else if (c.before)
      Q_EMIT client.connectionStateChanged(id, QLatin1String(c.before), {});
    Q_EMIT client.connectionStateChanged(id, QStringLiteral("connected"), {});
    EXPECT_EQ(devices.getDevicePassword(id), c.saved ? QStringLiteral("code-x") : QString()) << c.deviceId;
    EXPECT_FALSE(codes.has(id)) << c.deviceId;
  }
}

// MCP: the stdio entry names the program; HTTP entries carry the bearer token from the protected
// setting (or TESSALY_HTTP_TOKEN); the file holding it is owner-only; an unknown type touches
// nothing.
TEST_F(MainControllerTest, McpConfigEntries) {
  QTemporaryDir home;
  engine_testing::ScopedEnv homeEnv("HOME", home.path().toUtf8());
  engine_testing::ScopedEnv xdg("XDG_CONFIG_HOME", (home.path() + "/cfg").toUtf8());
  MainController controller(deps());
  controller.setApplicationDir("/opt/t/bin");
  const QJsonObject stdio = QJsonDocument::fromJson(controller.mcp()->generateConfig("cursor").toUtf8()).object();
  EXPECT_EQ(stdio.value("mcpServers").toObject().value("tessaly").toObject(),
            (QJsonObject{{"command", "/opt/t/bin/tessaly-mcp"}, {"args", QJsonArray()}}));
  EXPECT_TRUE(
      QJsonDocument::fromJson(controller.mcp()->generateConfig("vscode").toUtf8()).object().contains("servers"));
  EXPECT_EQ(controller.mcp()->writeConfig("Claude"), 2);
  EXPECT_EQ(controller.mcp()->configPath("Claude"), "");
  EXPECT_EQ(controller.mcp()->writeConfig("claude"), 0);
  EXPECT_TRUE(QFileInfo::exists(home.path() + "/cfg/Claude/claude_desktop_config.json"));

  controller.mcp()->setTransportMode("http");  // program missing: no process, mode kept
  EXPECT_FALSE(controller.mcp()->isRunning());
  EXPECT_EQ(controller.mcp()->httpUrl(), "");
  ASSERT_EQ(controller.mcp()->writeConfig("vscode"), 0);
  const QString vscode = home.path() + "/cfg/Code/User/mcp.json";
  QFile f(vscode);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject entry =
      QJsonDocument::fromJson(f.readAll()).object().value("servers").toObject().value("tessaly").toObject();
  EXPECT_EQ(entry.value("url").toString(), "http://127.0.0.1:18080/mcp");
  EXPECT_EQ(entry.value("type").toString(), "http");
  const QString token = cloud_testing::store()->getMcpHttpToken(QString());
  EXPECT_EQ(token.size(), 64);
  EXPECT_EQ(entry.value("headers").toObject().value("Authorization").toString(), "Bearer " + token);
  EXPECT_EQ(testing_support::modeOf(vscode), 0600u);
  const QJsonObject cursor = QJsonDocument::fromJson(controller.mcp()->generateConfig("cursor").toUtf8())
                                 .object()
                                 .value("mcpServers")
                                 .toObject()
                                 .value("tessaly")
                                 .toObject();
  // Streamable HTTP as each client reads it: no "sse" type anywhere.
  EXPECT_EQ(cursor.value("url").toString(), "http://127.0.0.1:18080/mcp");
  EXPECT_FALSE(cursor.contains("type"));
  EXPECT_EQ(cursor.value("headers").toObject().value("Authorization").toString(), "Bearer " + token);
  const QJsonObject windsurf = QJsonDocument::fromJson(controller.mcp()->generateConfig("windsurf").toUtf8())
                                   .object()
                                   .value("mcpServers")
                                   .toObject()
                                   .value("tessaly")
                                   .toObject();
  EXPECT_EQ(windsurf.value("serverUrl").toString(), "http://127.0.0.1:18080/mcp");
  EXPECT_FALSE(windsurf.contains("type"));
  EXPECT_FALSE(windsurf.contains("url"));
  // Claude Desktop cannot reach a URL from its file: the stdio entry in both modes, no token.
  const QJsonObject claude = QJsonDocument::fromJson(controller.mcp()->generateConfig("claude").toUtf8())
                                 .object()
                                 .value("mcpServers")
                                 .toObject()
                                 .value("tessaly")
                                 .toObject();
  EXPECT_EQ(claude, (QJsonObject{{"command", "/opt/t/bin/tessaly-mcp"}, {"args", QJsonArray()}}));
  {
    // TESSALY_HTTP_TOKEN gives the token for this run, and leaves the environment that the
    // engines and skills inherit; the stored one stays.
    engine_testing::ScopedEnv given("TESSALY_HTTP_TOKEN", "token-of-this-run");
    MainController run(deps());
    run.setApplicationDir("/opt/t/bin");
    EXPECT_FALSE(qEnvironmentVariableIsSet("TESSALY_HTTP_TOKEN"));
    run.mcp()->setTransportMode("http");
    const QJsonObject runEntry = QJsonDocument::fromJson(run.mcp()->generateConfig("cursor").toUtf8())
                                     .object()
                                     .value("mcpServers")
                                     .toObject()
                                     .value("tessaly")
                                     .toObject();
    EXPECT_EQ(runEntry.value("headers").toObject().value("Authorization").toString(), "Bearer token-of-this-run");
    EXPECT_EQ(cloud_testing::store()->getMcpHttpToken(QString()), token);
    run.mcp()->setTransportMode("stdio");
  }
  controller.mcp()->setTransportMode("stdio");
}

// Skills settings: enabling/disabling, folder list reading, and the relay of the trust handler.
TEST_F(MainControllerTest, SkillSettingsAndTrustRelay) {
  auto* config = cloud_testing::store();
  MainController controller(deps());
  config->setExtraSkillsDirs(R"(["/a", 3, "", "/b"])");
  EXPECT_EQ(controller.extraSkillsDirs(), (QStringList{"/a", "/b"}));
  config->setExtraSkillsDirs("not json");
  EXPECT_TRUE(controller.extraSkillsDirs().isEmpty());
  QSignalSpy dirs(&controller, &MainController::extraSkillsDirsChanged);
  controller.addSkillsDir("/x");
  controller.addSkillsDir("/x");
  controller.addSkillsDir("/X");
  controller.removeSkillsDir(5);
  controller.removeSkillsDir(0);
  EXPECT_EQ(controller.extraSkillsDirs(), QStringList{"/X"});
  EXPECT_EQ(dirs.size(), 3);
  QSignalSpy enabled(&controller, &MainController::skillHostEnabledChanged);
  controller.setSkillHostEnabled(true);
  controller.setSkillHostEnabled(false);
  EXPECT_EQ(enabled.size(), 1);
  controller.setSkillHostEnabled(true);
  QSignalSpy estop(&controller, &MainController::trustEmergencyStopActivated);
  controller.activateEmergencyStop("");
  controller.deactivateEmergencyStop();
  controller.resolveConfirmation("confirm-1", true, "ok");
  EXPECT_EQ(estop.size(), 1);
  EXPECT_EQ(g_lastApi->calls, (QStringList{"estop ", "estop off", "resolve confirm-1 1"}));
  ASSERT_GE(g_lastApi->events.size(), 2);
  EXPECT_EQ(g_lastApi->events.at(g_lastApi->events.size() - 2).first, "emergencyStopActivated");
  EXPECT_EQ(g_lastApi->events.last().second, QJsonObject());
  config->setExtraSkillsDirs(QString());
}

// With the engine stand-ins: host hello and connect bring the device ID and access code; the
// code is saved and published; the skill host starts from the runtime folder; shutdown stops it.
TEST_F(MainControllerTest, HostComesUpWithTheEngineStandIn) {
  QTemporaryDir rendezvous;
  engine_testing::ScopedEnv rv("TESSALY_RENDEZVOUS_DIR", rendezvous.path().toUtf8());
  engine_testing::ScopedEnv id("TESSALY_ENGINE_DEVICE_ID", "555000111");
  MainController controller(deps());
  controller.setApplicationDir(engine_testing::runtimeDir());
  QSignalSpy failed(&controller, &MainController::initializationFailed);
  controller.initialize();
  ASSERT_TRUE(cloud_testing::waitFor([&] { return !controller.accessCode().isEmpty(); }, 8000));
  EXPECT_EQ(controller.deviceId(), "555000111");
  ASSERT_TRUE(
      cloud_testing::waitFor([&] { return controller.hostServerStatus() == tessaly::ServerStatus::Connected; }, 5000));
  EXPECT_EQ(cloud_testing::store()->getSavedAccessCode(QString()), controller.accessCode());
  // The refresh is planned once the code is saved, in a later turn of the loop.
  EXPECT_TRUE(cloud_testing::waitFor([&] { return controller.nextAccessCodeRefreshTime() != "Never"; }));
  EXPECT_TRUE(failed.isEmpty());
  // The code reached the cloud (the first publish registers the device).
  ASSERT_TRUE(cloud_testing::waitFor(
      [&] { return cloud->device("555000111").value("access_code").toString() == controller.accessCode(); }));
  if (QFileInfo(engine_testing::standIn("tessaly-skill-host")).isExecutable()) {
    EXPECT_TRUE(cloud_testing::waitFor([&] { return controller.skillHostManager()->isRunning(); }));
  }
  // A manual refresh brings a new code, which is saved.
  const QString first = controller.accessCode();
  controller.refreshAccessCode();
  ASSERT_TRUE(
      cloud_testing::waitFor([&] { return controller.accessCode() != first && !controller.accessCode().isEmpty(); }));
  EXPECT_TRUE(cloud_testing::waitFor(
      [&] { return cloud_testing::store()->getSavedAccessCode(QString()) == controller.accessCode(); }));
  controller.shutdown();
  EXPECT_FALSE(controller.skillHostManager()->isRunning());
  EXPECT_EQ(controller.deviceId(), "");
}

// The MCP HTTP process: started on entering "http" with the configured port, running only
// while the API listens; leaving "http" stops it in stages and a new start makes a new process.
TEST_F(MainControllerTest, McpHttpProcessFollowsTheMode) {
  const QString program = engine_testing::runtimeDir() + "/tessaly-mcp";
  if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "tessaly-mcp not built";
  MainController controller(deps());
  const int port = readyForMcpHttp(controller);
  ASSERT_NE(port, 0);
  QSignalSpy running(controller.mcp(), &tessaly::McpService::runningChanged);
  controller.mcp()->setTransportMode("http");
  ASSERT_TRUE(cloud_testing::waitFor([&] { return controller.mcp()->isRunning(); }, 120000));
  EXPECT_EQ(controller.mcp()->httpUrl(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(port));
  EXPECT_EQ(controller.mcp()->httpLanUrl(), "");
  QNetworkAccessManager net;
  int status = 0;
  ASSERT_TRUE(cloud_testing::waitFor(
      [&] {
        QNetworkReply* reply = net.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status == 200;
      },
      10000));
  // The tessaly-mcp started here proves the local API's own token, which the file holds too.
  const QString apiToken = cloud_testing::store()->getApiToken(QString());
  EXPECT_EQ(apiToken.size(), 43);
  ASSERT_TRUE(cloud_testing::waitFor([&] { return !g_lastApi->tokens.isEmpty(); }));
  EXPECT_EQ(g_lastApi->tokens, QStringList{apiToken});
  // Its connection is no AI client; one from outside is, until it leaves.
  ASSERT_EQ(g_lastApi->authenticatedClientCount(), 1);
  EXPECT_EQ(controller.mcp()->connectedClients(), 0);
  QSignalSpy clients(controller.mcp(), &tessaly::McpService::connectedClientsChanged);
  {
    QWebSocket outside;
    outside.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(g_lastApi->serverPort())));
    ASSERT_TRUE(cloud_testing::waitFor([&] { return outside.state() == QAbstractSocket::ConnectedState; }));
    outside.sendTextMessage(R"({"id":"1","method":"auth","params":{"token":"t"}})");
    ASSERT_TRUE(cloud_testing::waitFor([&] { return controller.mcp()->connectedClients() == 1; }));
    EXPECT_EQ(clients.size(), 1);
    outside.close();
    ASSERT_TRUE(cloud_testing::waitFor([&] { return controller.mcp()->connectedClients() == 0; }));
  }
  QPointer<QProcess> first = controller.mcp()->process();
  controller.mcp()->setTransportMode("stdio");
  EXPECT_EQ(controller.mcp()->process(), nullptr);
  EXPECT_TRUE(controller.mcp()->isRunning());  // stdio: the outside client's server needs only the API
  g_lastApi->stop();
  EXPECT_FALSE(controller.mcp()->isRunning());
  g_lastApi->start(9600, QHostAddress::LocalHost);
  ASSERT_TRUE(cloud_testing::waitFor([&] { return first.isNull(); }, 5000));
  EXPECT_EQ(controller.mcp()->port(), int(g_lastApi->serverPort()));
  EXPECT_TRUE(testing_support::logText().contains("Starting tessaly-mcp HTTP: "));
  EXPECT_FALSE(testing_support::logText().contains(cloud_testing::store()->getMcpHttpToken(QString())));
  EXPECT_FALSE(testing_support::logText().contains(apiToken));
}

// Opened to the network (TESSALY_MCP_HTTP_LAN=1 at start-up), the MCP HTTP server has a LAN
// address for as long as that process runs.
TEST_F(MainControllerTest, McpHttpLanUrlFollowsTheProcessOpenedToTheNetwork) {
  const QString program = engine_testing::runtimeDir() + "/tessaly-mcp";
  if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "tessaly-mcp not built";
  QString lan;
  for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
    const auto flags = nif.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        flags.testFlag(QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& e : nif.addressEntries())
      if (lan.isEmpty() && e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
        lan = e.ip().toString();
  }
  if (lan.isEmpty()) GTEST_SKIP() << "no LAN address on this machine";
  tessaly::ControllerSettings settings;
  {
    engine_testing::ScopedEnv open("TESSALY_MCP_HTTP_LAN", "1");
    settings = tessaly::ControllerSettings::fromEnvironment();
  }
  MainController controller(deps(settings));
  const int port = readyForMcpHttp(controller);
  ASSERT_NE(port, 0);
  controller.mcp()->setTransportMode("http");
  ASSERT_TRUE(cloud_testing::waitFor([&] { return controller.mcp()->isRunning(); }, 120000));
  EXPECT_EQ(controller.mcp()->httpLanUrl(), QStringLiteral("http://%1:%2/mcp").arg(lan).arg(port));
  controller.mcp()->setTransportMode("stdio");
  EXPECT_EQ(controller.mcp()->httpLanUrl(), "");
}

// The environment as start-up reads it: ports out of range or not numbers leave the defaults,
// only "1" opens the MCP HTTP server to the network, and the run's token leaves the environment.
TEST(ControllerSettings, ReadFromTheEnvironment) {
  struct Case {
    const char* apiPort;
    const char* mcpPort;
    const char* lan;
    quint16 expectedApiPort;
    int expectedMcpPort;
    bool expectedLan;
  };
  for (const Case& c :
       {Case{"", "", "", 9600, 18080, false}, Case{"0", "1", "1", 0, 1, true},
        Case{"65535", "65535", "true", 65535, 65535, false}, Case{"65536", "0", "0", 9600, 18080, false},
        Case{"-1", "x", "", 9600, 18080, false}, Case{"8123", "18555", "1", 8123, 18555, true}}) {
    SCOPED_TRACE(std::string(c.apiPort) + " / " + c.mcpPort + " / " + c.lan);
    engine_testing::ScopedEnv api("TESSALY_API_PORT", c.apiPort);
    engine_testing::ScopedEnv mcp("TESSALY_MCP_HTTP_PORT", c.mcpPort);
    engine_testing::ScopedEnv lan("TESSALY_MCP_HTTP_LAN", c.lan);
    engine_testing::ScopedEnv token("TESSALY_HTTP_TOKEN", "run-token");
    engine_testing::ScopedEnv transport("TESSALY_MCP_TRANSPORT", "HTTP");
    const tessaly::ControllerSettings settings = tessaly::ControllerSettings::fromEnvironment();
    EXPECT_EQ(settings.apiPort, c.expectedApiPort);
    EXPECT_EQ(settings.mcpHttpPort, c.expectedMcpPort);
    EXPECT_EQ(settings.mcpHttpLan, c.expectedLan);
    EXPECT_EQ(settings.mcpHttpToken, "run-token");
    EXPECT_EQ(settings.mcpTransport, "HTTP");  // as given: checked when it is applied
    EXPECT_FALSE(qEnvironmentVariableIsSet("TESSALY_HTTP_TOKEN"));
  }
}

// The MCP side without a local API never reads as running, in either mode, and a missing
// program leaves HTTP mode without a process; the mode is stored only when set, not when forced.
TEST_F(MainControllerTest, McpServiceWithoutAnApi) {
  cloud_testing::store()->setMcpTransportMode("stdio");
  tessaly::McpService::Options options;
  options.httpPort = 18123;
  options.programDir = [this] { return emptyDir.path(); };
  tessaly::McpService mcp(nullptr, cloud_testing::store(), options);
  QSignalSpy mode(&mcp, &tessaly::McpService::transportModeChanged);
  mcp.initialize("http");
  EXPECT_EQ(mode.size(), 1);
  EXPECT_EQ(mcp.transportMode(), "http");
  EXPECT_EQ(mcp.process(), nullptr);
  EXPECT_FALSE(mcp.isRunning());
  EXPECT_EQ(mcp.httpUrl(), "");
  EXPECT_EQ(mcp.httpLanUrl(), "");
  EXPECT_EQ(mcp.port(), 18123);
  EXPECT_EQ(cloud_testing::store()->getMcpTransportMode(), "stdio");
  mcp.setTransportMode("stdio");
  EXPECT_EQ(mode.size(), 2);
  EXPECT_FALSE(mcp.isRunning());
  EXPECT_EQ(mcp.port(), 0);
  EXPECT_EQ(mcp.connectedClients(), 0);
  mcp.setTransportMode("http");
  EXPECT_EQ(cloud_testing::store()->getMcpTransportMode(), "http");
  mcp.shutdown();
}

// API events: data built from the signal and the managers' state at push time.
TEST_F(MainControllerTest, RelaysManagerSignalsAsApiEvents) {
  MainController controller(deps());
  FakeApiServer* api = g_lastApi;
  Q_EMIT controller.hostManager()->clientConnected("client_1",
                                                   QJsonObject{{"connectionId", "forged"}, {"username", "u"}});
  Q_EMIT controller.hostManager()->clientDisconnected("client_1", "bye");
  Q_EMIT controller.hostManager()->signalingStateChanged();
  Q_EMIT controller.clientManager()->videoLayoutChanged("900000001", 1280, 720);
  Q_EMIT controller.clientManager()->connectionRemoved("900000001");
  // A connect is sent from the next turn, and the events after it wait their turn behind it.
  EXPECT_TRUE(api->events.isEmpty());
  ASSERT_TRUE(cloud_testing::waitFor([&] { return api->events.size() >= 5; }));
  ASSERT_EQ(api->events.size(), 5);
  EXPECT_EQ(api->events[0].first, "hostClientConnected");
  EXPECT_EQ(api->events[0].second, (QJsonObject{{"connectionId", "client_1"}, {"username", "u"}}));
  EXPECT_EQ(api->events[1].second, (QJsonObject{{"connectionId", "client_1"}, {"reason", "bye"}}));
  EXPECT_EQ(api->events[2].first, "hostSignalingStateChanged");
  EXPECT_EQ(api->events[2].second.value("state").toString(), "disconnected");
  EXPECT_EQ(api->events[2].second.value("retryCount").toInt(-1), 0);
  EXPECT_EQ(api->events[3].second, (QJsonObject{{"deviceId", "900000001"}, {"width", 1280}, {"height", 720}}));
  EXPECT_EQ(api->events[4].first, "connectionRemoved");
  // A clipboard text cut where it came in says so, with the length it had.
  Q_EMIT controller.clientManager()->clipboardReceived("900000001", "abc", 3);
  Q_EMIT controller.clientManager()->clipboardReceived("900000001", "abc", 5000000);
  ASSERT_EQ(api->events.size(), 7);
  EXPECT_EQ(api->events[5].second, (QJsonObject{{"deviceId", "900000001"}, {"text", "abc"}}));
  EXPECT_EQ(api->events[6].second,
            (QJsonObject{{"deviceId", "900000001"}, {"text", "abc"}, {"truncated", true}, {"fullLength", 5000000}}));
  // The host server status follows the signalling state, and the text of an unknown state is itself.
  EXPECT_EQ(controller.hostServerStatus(), tessaly::ServerStatus::Disconnected);
  EXPECT_EQ(controller.signalingStatusText(), "Disconnected");
  // A new language re-announces the texts the controller translates.
  QSignalSpy state(&controller, &MainController::signalingStateChanged);
  QSignalSpy refresh(&controller, &MainController::nextAccessCodeRefreshTimeChanged);
  Q_EMIT LanguageManage::instance()->languageApplied();
  EXPECT_EQ(state.size(), 1);
  EXPECT_EQ(refresh.size(), 1);
  QSignalSpy show(&controller, &MainController::requestShowRemoteWindow);
  controller.showRemoteWindowForDevice("");
  ASSERT_EQ(show.size(), 1);
  EXPECT_EQ(show.at(0).at(0).toString(), "");
}

// A burst of engine connects with disconnects among them: none is sent inside the engine's read,
// every one reaches the API in the order it came, and what is still waiting when the controller
// shuts down goes out before the server stops.
TEST_F(MainControllerTest, ConnectBurstsReachTheApiWholeAndInOrder) {
  MainController controller(deps());
  FakeApiServer* api = g_lastApi;
  QStringList expected;
  const auto burst = [&](int first, int count) {
    for (int i = first; i < first + count; ++i) {
      const QString id = QStringLiteral("client_%1").arg(i);
      Q_EMIT controller.hostManager()->clientConnected(id, QJsonObject{{"n", i}});
      expected << "hostClientConnected " + id;
      if (i % 3 == 0) {
        Q_EMIT controller.hostManager()->clientDisconnected(id, "bye");
        expected << "hostClientDisconnected " + id;
      }
    }
  };
  const auto sent = [&] {
    QStringList out;
    for (const auto& [event, data] : std::as_const(api->events))
      if (event.startsWith("hostClient")) out << event + ' ' + data.value("connectionId").toString();
    return out;
  };
  burst(0, 3000);
  EXPECT_TRUE(api->events.isEmpty());
  ASSERT_TRUE(cloud_testing::waitFor([&] { return api->events.size() >= expected.size(); }));
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(api->events[2].second, (QJsonObject{{"n", 1}, {"connectionId", "client_1"}}));

  burst(3000, 3000);
  controller.shutdown();
  EXPECT_EQ(sent(), expected);
  EXPECT_GE(api->eventsAtStop, expected.size());
  EXPECT_EQ(api->events[api->eventsAtStop - 1].second.value("connectionId"), "client_5999");
}

// A host engine that keeps changing its identity (a thousand hello responses in one read, the
// device ID alternating, a new access code in each): the controller's properties and the API's
// events follow every change at once, but the code is stored and sent to the cloud once per
// event-loop turn, the last one, also when the controller goes before the next turn; the lines
// about the changes are rate-limited.
TEST_F(MainControllerTest, AnEngineThatKeepsChangingItsIdentityIsStoredOncePerTurn) {
  auto* config = cloud_testing::store();
  const auto hellos = [](int first, int count) {
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
      bytes += tessaly::NativeMessaging::encodeMessage({{"type", "helloResponse"},
                                                        {"protocol_version", tessaly::HostManager::kProtocolVersion},
                                                        {"device_id", QString::number(700000100 + i % 2)},
                                                        {"access_code", QStringLiteral("code%1").arg(i)},
                                                        {"device_secret", "flood-secret"}});
    return bytes;
  };
  QSignalSpy saves(config, &core::LocalConfigCenter::signalSavedAccessCodeChanged);
  const qsizetype logBefore = testing_support::logText().size();
  QProcess unused;  // never started: the bytes come through receiveBytes, as one pipe read
  tessaly::NativeMessaging channel(&unused);
  {
    MainController controller(deps());
    FakeApiServer* api = g_lastApi;
    controller.hostManager()->setNativeMessaging(&channel);
    QSignalSpy shownCode(&controller, &MainController::accessCodeChanged);
    QSignalSpy shownId(&controller, &MainController::deviceIdChanged);
    channel.receiveBytes(hellos(0, 1001));
    EXPECT_EQ(shownCode.size(), 1001);
    EXPECT_EQ(shownId.size(), 1001);
    EXPECT_EQ(controller.accessCode(), "code1000");
    EXPECT_EQ(controller.deviceId(), "700000100");
    EXPECT_EQ(saves.size(), 0);  // nothing written inside the engine's read
    ASSERT_TRUE(cloud_testing::waitFor([&] { return saves.size() >= 1; }));
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(config->getSavedAccessCode(), "code1000");
    const auto codeEvents = [&] {
      QStringList out;
      for (const auto& [event, data] : std::as_const(api->events))
        if (event == "accessCodeChanged") out << data.value("accessCode").toString();
      return out;
    };
    ASSERT_TRUE(cloud_testing::waitFor([&] { return codeEvents().size() >= 1001; }));
    EXPECT_EQ(codeEvents().size(), 1001);
    EXPECT_EQ(codeEvents().last(), "code1000");
    // A read, and the engine gone in the same turn (its identity cleared): the read's last code
    // is stored and published all the same, with the secret it came with.
    channel.receiveBytes(hellos(2000, 3));
    controller.hostManager()->setNativeMessaging(nullptr);
    EXPECT_EQ(controller.accessCode(), "");
    ASSERT_TRUE(cloud_testing::waitFor([&] { return saves.size() >= 2; }));
    EXPECT_EQ(config->getSavedAccessCode(), "code2002");
    controller.hostManager()->setNativeMessaging(&channel);
    // A second read, and the controller goes before the next turn: its last code is stored.
    channel.receiveBytes(hellos(1001, 500));
    EXPECT_EQ(controller.accessCode(), "code1500");
    EXPECT_EQ(saves.size(), 2);
  }
  EXPECT_EQ(saves.size(), 3);
  EXPECT_EQ(config->getSavedAccessCode(), "code1500");
  const QString log = testing_support::logText().mid(logBefore);
  // One cloud update per stored code, with the device ID of its time.
  EXPECT_EQ(log.count("Syncing access_code for device="), 3);
  EXPECT_EQ(log.count("Syncing access_code for device=700000100"), 3);
  EXPECT_FALSE(log.contains("flood-secret"));
  // At most one line per 10 s each (a slow run may see a second window).
  EXPECT_GE(log.count("Host access code changed"), 1);
  EXPECT_LE(log.count("Host access code changed"), 3);
  EXPECT_GE(log.count("Host access code saved"), 1);
  EXPECT_LE(log.count("Host access code saved"), 3);
}

// The engine goes in the same turn as its last code change (its channel closed, the process
// gone, a restart): the code it reported with its secret still reaches the cloud, once, with the
// secret it came with (the cloud checks it), and the secret never reaches the log. Without a
// secret there is nothing to publish; the code is stored all the same.
TEST_F(MainControllerTest, TheLastCodeReachesTheCloudWhenTheEngineLeavesInItsTurn) {
  using tessaly::NativeMessaging;
  const auto hello = [](const QString& id, const QString& code, const QString& secret) {
    QJsonObject m{{"type", "helloResponse"},
                  {"protocol_version", tessaly::HostManager::kProtocolVersion},
                  {"device_id", id},
                  {"access_code", code}};
    if (!secret.isEmpty()) m.insert("device_secret", secret);
    return NativeMessaging::encodeMessage(m);
  };
  const auto codeChanged = [](const QString& code) {
    return NativeMessaging::encodeMessage({{"type", "accessCodeChanged"}, {"accessCode", code}});
  };
  struct Case {
    const char* name;
    QString id;
    QString secret;  // empty: the engine never gave one
    QByteArray read;
    QString code;  // the read's last code
    bool restart;  // a new engine's channel comes in the same turn
  };
  const QList<Case> cases{
      {"hello", "710000001", "sec-A-77f1", hello("710000001", "hcode1", "sec-A-77f1"), "hcode1", false},
      {"hello then code changes", "710000002", "sec-B-91c3",
       hello("710000002", "hcode2", "sec-B-91c3") + codeChanged("chg2a") + codeChanged("chg2b"), "chg2b", false},
      {"host ready with the secret", "710000003", "sec-C-20d8",
       NativeMessaging::encodeMessage({{"type", "hostReady"},
                                       {"deviceId", "710000003"},
                                       {"accessCode", "ready3"},
                                       {"device_secret", "sec-C-20d8"}}),
       "ready3", false},
      {"restart", "710000004", "sec-D-5ae2", hello("710000004", "hcode4", "sec-D-5ae2") + codeChanged("chg4"), "chg4",
       true},
      {"no secret", "710000005", "", hello("710000005", "hcode5", ""), "hcode5", false},
  };
  auto* config = cloud_testing::store();
  const qsizetype logBefore = testing_support::logText().size();
  MainController controller(deps());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Known to the cloud with its secret: a publish with another one is refused.
    cloud->addDevice(c.id, c.secret.isEmpty() ? "sec-unknown" : c.secret, "old");
    const QString path = QStringLiteral("v1/devices/%1/access-code").arg(c.id);
    const QString syncLine = "Syncing access_code for device=" + c.id;
    const qsizetype logAt = testing_support::logText().size();
    QProcess unused;  // never started: the bytes come through receiveBytes, as one pipe read
    NativeMessaging channel(&unused);
    NativeMessaging next(&unused);
    controller.hostManager()->setNativeMessaging(&channel);
    channel.receiveBytes(c.read);
    controller.hostManager()->setNativeMessaging(nullptr);
    if (c.restart) controller.hostManager()->setNativeMessaging(&next);
    EXPECT_EQ(controller.accessCode(), "");
    // The store and the publish are done together at the end of the turn.
    ASSERT_TRUE(cloud_testing::waitFor([&] { return config->getSavedAccessCode() == c.code; }));
    if (c.secret.isEmpty()) {
      EXPECT_EQ(testing_support::logText().mid(logAt).count(syncLine), 0);
    } else {
      ASSERT_TRUE(waitRequests("PUT", path, 1));
      ASSERT_TRUE(cloud_testing::waitFor([&] { return cloud->device(c.id).value("access_code") == c.code; }));
      EXPECT_EQ(testing_support::logText().mid(logAt).count(syncLine), 1);
      EXPECT_EQ(cloud->requestCount("PUT", path), 1);
    }
    controller.hostManager()->setNativeMessaging(nullptr);
  }
  const QString log = testing_support::logText().mid(logBefore);
  for (const Case& c : cases) {
    if (c.secret.isEmpty()) continue;
    EXPECT_FALSE(log.contains(c.secret)) << c.name;
  }
}

// The same with hostReady announcements (the refresh set to never, so that the schedule stores
// the code too): the device ID and the code are stored once per turn, the last ones, also when
// the controller goes before the next turn, and the announcement is logged once per interval.
TEST_F(MainControllerTest, AnEngineThatKeepsAnnouncingItselfReadyIsStoredOncePerTurn) {
  auto* config = cloud_testing::store();
  config->setAccessCodeRefreshInterval(-1);
  config->setLastDeviceId(QString());
  const auto readies = [](int first, int count) {
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
      bytes += tessaly::NativeMessaging::encodeMessage({{"type", "hostReady"},
                                                        {"deviceId", QString::number(700000200 + i % 2)},
                                                        {"accessCode", QStringLiteral("ready%1").arg(i)}});
    return bytes;
  };
  QSignalSpy idSaves(config, &core::LocalConfigCenter::signalLastDeviceIdChanged);
  QSignalSpy codeSaves(config, &core::LocalConfigCenter::signalSavedAccessCodeChanged);
  const qsizetype logBefore = testing_support::logText().size();
  QProcess unused;  // never started: the bytes come through receiveBytes, as one pipe read
  tessaly::NativeMessaging channel(&unused);
  {
    MainController controller(deps());
    FakeApiServer* api = g_lastApi;
    controller.hostManager()->setNativeMessaging(&channel);
    channel.receiveBytes(readies(0, 1001));
    EXPECT_EQ(controller.deviceId(), "700000200");
    EXPECT_EQ(controller.accessCode(), "ready1000");
    EXPECT_EQ(idSaves.size(), 0);  // nothing written inside the engine's read
    ASSERT_TRUE(cloud_testing::waitFor([&] { return idSaves.size() >= 1 && codeSaves.size() >= 1; }));
    EXPECT_EQ(idSaves.size(), 1);
    EXPECT_EQ(codeSaves.size(), 1);
    EXPECT_EQ(config->getLastDeviceId(), "700000200");
    EXPECT_EQ(config->getSavedAccessCode(), "ready1000");
    // Every announcement still reaches the API.
    const auto readyEvents = [&] {
      int n = 0;
      for (const auto& [event, data] : std::as_const(api->events)) n += event == "hostReady";
      return n;
    };
    ASSERT_TRUE(cloud_testing::waitFor([&] { return readyEvents() >= 1001; }));
    EXPECT_EQ(readyEvents(), 1001);
    // A code changed after the announcement, in the same read: the change is the last word.
    // Both are stored by the end of the turn (the new device ID marks its end).
    using tessaly::NativeMessaging;
    channel.receiveBytes(
        NativeMessaging::encodeMessage({{"type", "hostReady"}, {"deviceId", "700000299"}, {"accessCode", "ready2"}}) +
        NativeMessaging::encodeMessage({{"type", "accessCodeChanged"}, {"accessCode", "later1"}}));
    ASSERT_TRUE(cloud_testing::waitFor([&] { return idSaves.size() >= 2; }));
    EXPECT_EQ(config->getLastDeviceId(), "700000299");
    EXPECT_EQ(config->getSavedAccessCode(), "later1");
    EXPECT_EQ(controller.accessCode(), "later1");
    channel.receiveBytes(readies(1001, 501));
    EXPECT_EQ(idSaves.size(), 2);
  }
  EXPECT_EQ(config->getLastDeviceId(), "700000201");  // the last read's last
  EXPECT_EQ(config->getSavedAccessCode(), "ready1501");
  EXPECT_EQ(idSaves.size(), 3);
  const QString log = testing_support::logText().mid(logBefore);
  EXPECT_GE(log.count("Host ready, device ID"), 1);
  EXPECT_LE(log.count("Host ready, device ID"), 3);
  EXPECT_LE(log.count("Access code saved for the never-refresh mode"), 3);
  config->setAccessCodeRefreshInterval(120);
}

// The controller destroyed while a verification is pending: the late answer is dropped.
TEST_F(MainControllerTest, DestroyedWhileAVerificationIsPending) {
  cloud->addDevice("700000003", "secret-3", "code3");
  cloud->addFault(cloudsim::Fault{"POST", "v1/devices/700000003/access-code:verify", 0, {}, 300});
  // Requests of an earlier test in the same run (a session record, an access-code publish) end first.
  ASSERT_TRUE(cloud_testing::waitFor([] { return http_testing::requestsInFlight() == 0; }));
  {
    MainController controller(deps());
    controller.connectToRemoteHost("700000003", "code3");
    ASSERT_EQ(http_testing::requestsInFlight(), 1);
  }
  ASSERT_TRUE(cloud_testing::waitFor([] { return http_testing::requestsInFlight() == 0; }));
  // The request went out and its answer came after the controller had gone (no crash, no use).
  EXPECT_EQ(cloud->requestCount("POST", "v1/devices/700000003/access-code:verify"), 1);
}
