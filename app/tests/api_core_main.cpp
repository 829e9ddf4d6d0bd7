// A headless application core for tests that drive the local API from outside (tessaly-mcp
// against the real API): the engine stand-in as host and client, the host and client managers
// wired as the main controller wires them, and the API server on a free loopback port.
// Prints "ws://127.0.0.1:<port> <deviceId> <accessCode>" on its first line once the host is
// ready, and runs until standard input ends. Like the application, it always asks for a token:
// the one in $XDG_DATA_HOME/Tessaly/api-token (written with a new token when missing), where
// tessaly-mcp finds it; an emergency stop is kept beside it across restarts. Screen reading is installed with the OCR models of
// <runtime folder>/models, and the skill host of the runtime folder (with its skills folder), when
// it is there, serves skill calls on this core's own host as the main controller wires it.
//   app_api_core <runtime folder with tessaly_host and tessaly_client>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <unistd.h>

#include "api/ApiBackend.h"
#include "api/SecurityManager.h"
#include "api/WebSocketServer.h"
#include "api/screen/OcrEngine.h"
#include "api/screen/ScreenReadingModule.h"
#include "core/ApiToken.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/ProcessManager.h"
#include "manager/engine/SkillHostManager.h"

using namespace tessaly;

namespace {

// The controller's part: connecting goes straight to the client engine (no cloud check of the
// access code here; the engine stand-in checks it).
class CoreBackend : public ApiBackend {
public:
  CoreBackend(ClientManager* c, HostManager* h) : m_c(c), m_h(h) {}
  ClientManager* clientManager() const override { return m_c; }
  HostManager* hostManager() const override { return m_h; }
  QString serverUrl() const override { return QStringLiteral("wss://signal.invalid"); }
  ProcessStatus::Status hostProcessStatus() const override { return ProcessStatus::Running; }
  ProcessStatus::Status clientProcessStatus() const override { return ProcessStatus::Running; }
  QString nextAccessCodeRefreshTime() const override { return QStringLiteral("Never"); }
  void refreshAccessCode() override { m_h->refreshAccessCode(); }
  QString connectToRemoteHost(const QString& d, const QString& code, const QString& url) override {
    return m_c->connectToHost(d, code, QStringLiteral("signal-token"), url.isEmpty() ? serverUrl() : url);
  }
  void disconnectFromRemoteHost(const QString& d) override { m_c->disconnectFromHost(d); }
  void showRemoteWindowForDevice(const QString&) override {}
  QString trustConfirmMode() const override { return qEnvironmentVariable("TESSALY_TRUST_MODE", "manual"); }

private:
  ClientManager* m_c;
  HostManager* m_h;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: app_api_core <runtime folder>\n");
    return 2;
  }
  const QString runtime = QString::fromLocal8Bit(argv[1]);
  // The API's logs (its audit file among them) go to TESSALY_API_CORE_LOG_DIR when it is set, so
  // that a test can search them after the run; else to a folder removed at exit.
  QTemporaryDir scratch;
  const QString logDir = qEnvironmentVariable("TESSALY_API_CORE_LOG_DIR", scratch.path());
  ProcessManager processes(nullptr);
  HostManager host;
  ClientManager client;
  SkillHostManager skills;
  skills.setHostManager(&host);
  const QString skillHost = runtime + QStringLiteral("/tessaly-skill-host");
  processes.setHostPath(runtime + QStringLiteral("/tessaly_host"));
  processes.setClientPath(runtime + QStringLiteral("/tessaly_client"));
  QObject::connect(&processes, &ProcessManager::hostProcessStarted, [&] {
    host.setNativeMessaging(processes.hostMessaging());
    host.sendHello();
    host.connectToServer(QStringLiteral("wss://signal.invalid"), QString());
    if (QFileInfo(skillHost).isExecutable()) skills.startSkillHost(skillHost, {runtime + QStringLiteral("/skills")});
  });
  QObject::connect(&processes, &ProcessManager::clientProcessStarted, [&] {
    client.setNativeMessaging(processes.clientMessaging());
    client.sendHello();
  });
  initializeOcrEngine(runtime + QStringLiteral("/models"));
  auto server = std::make_unique<WebSocketApiServer>(std::make_unique<CoreBackend>(&client, &host), logDir, nullptr,
                                                     screenReadingModule());
  const QString dataDir =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessaly");
  QString token = core::readApiTokenFile(dataDir);
  if (token.isEmpty()) token = core::generateApiToken();
  if (!core::writeApiTokenFile(dataDir, token)) {
    std::fprintf(stderr, "app_api_core: cannot write the API token file in %s\n", qPrintable(dataDir));
    return 1;
  }
  server->setAuthTokens(token, QString());
  server->keepEmergencyStopIn(dataDir);
  // TESSALY_API_CORE_PORT: a port to listen on (a test that restarts the core keeps its address).
  const quint16 port = quint16(qEnvironmentVariableIntValue("TESSALY_API_CORE_PORT"));
  if (!server->start(port, QHostAddress::LocalHost)) return 1;
  QObject::connect(&host, &HostManager::hostReady, [&](const QString& deviceId, const QString& code) {
    std::printf("ws://127.0.0.1:%u %s %s\n", unsigned(server->serverPort()), qPrintable(deviceId), qPrintable(code));
    std::fflush(stdout);
  });
  // Events as the main controller pushes them.
  QObject::connect(&client, &ClientManager::connectionStateChanged,
                   [&](const QString& d, const QString& state, const QJsonObject& hostInfo) {
                     server->broadcastEvent(QStringLiteral("connectionStateChanged"),
                                            {{"deviceId", d}, {"state", state}, {"hostInfo", hostInfo}});
                   });
  QObject::connect(&client, &ClientManager::clipboardReceived, [&](const QString& d, const QString& text) {
    server->broadcastEvent(QStringLiteral("clipboardChanged"), {{"deviceId", d}, {"text", text}});
  });
  QObject::connect(server.get(), &WebSocketApiServer::emergencyStopActivated, [&](const QString& reason) {
    server->broadcastEvent(QStringLiteral("emergencyStopActivated"), {{"reason", reason}});
  });
  QObject::connect(server.get(), &WebSocketApiServer::emergencyStopDeactivated,
                   [&] { server->broadcastEvent(QStringLiteral("emergencyStopDeactivated"), {}); });
  // The person's dialog: each confirmation is shown as one line
  // "confirm <id> <tool> <arguments as compact JSON>", and answered by the lines below.
  QObject::connect(
      server.get(), &WebSocketApiServer::confirmationRequested, &app,
      [&](const QString& id, const QString& deviceId, const QString& tool, const QString& args, const QString& risk,
          const QStringList& reasons, int secs) {
        std::printf("confirm %s %s %s\n", qPrintable(id), qPrintable(tool), args.toUtf8().constData());
        std::fflush(stdout);
        server->broadcastEvent(QStringLiteral("confirmationRequested"),
                               {{"confirmation_id", id},
                                {"deviceId", deviceId},
                                {"tool_name", tool},
                                {"arguments", SecurityManager::redactedConfirmationArguments(
                                                  tool, QJsonDocument::fromJson(args.toUtf8()).object())},
                                {"risk_level", risk},
                                {"reasons", QJsonArray::fromStringList(reasons)},
                                {"timeout_secs", secs}});
      },
      Qt::QueuedConnection);
  if (!processes.startHostProcess() || !processes.startClientProcess()) return 1;

  // Standard input: the person at the application, one command a line ("approve <id>",
  // "reject <id>", "stop <reason>", "lift"); its end ends the core.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      app.quit();
      return;
    }
    pending.append(buf, qsizetype(n));
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending.left(end)).trimmed();
      pending.remove(0, end + 1);
      const QString word = line.section(QLatin1Char(' '), 0, 0);
      const QString rest = line.section(QLatin1Char(' '), 1);
      if (word == QLatin1String("approve") || word == QLatin1String("reject")) {
        const bool yes = word == QLatin1String("approve");
        server->resolveConfirmation(rest, yes, yes ? QStringLiteral("user_approved") : QStringLiteral("user_rejected"));
      } else if (word == QLatin1String("stop")) {
        server->handleEmergencyStop({{"reason", rest}});
      } else if (word == QLatin1String("lift")) {
        server->handleDeactivateEmergency({});
      }
    }
  });
  const int rc = app.exec();
  server->stop();
  skills.stopSkillHost();
  client.disconnectAll();
  client.setNativeMessaging(nullptr);
  host.setNativeMessaging(nullptr);
  processes.stopAll();
  releaseOcrEngine();
  return rc;
}
