// The local API's requests: each input is one text frame a local client sends to the WebSocket
// API server, over a real loopback connection, through the envelope (JSON object, method,
// params, id), the security rules and the method table's argument decoding into the handlers,
// with real client and host managers behind a small backend and one open session ("dev"). Waits
// (confirmations, skill calls) answer at once, so that no input stalls. What must hold: every
// frame gets exactly one reply, a JSON object that is either {"result": {...}} or
// {"error": {"code", "message"}}, carrying the request's id when it had one.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QWebSocket>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "api/ApiBackend.h"
#include "api/ApiHandler.h"
#include "api/SecurityManager.h"
#include "api/WebSocketServer.h"
#include "manager/ClientManager.h"
#include "manager/HostManager.h"
#include "support/app_env.h"
#include "support/engine_link.h"
#include "support/fuzz_check.h"

namespace {

// The controller's part: nothing is started, nothing recorded.
class Backend : public tessaly::ApiBackend {
 public:
  tessaly::ClientManager* cm = nullptr;
  tessaly::HostManager* hm = nullptr;
  tessaly::ClientManager* clientManager() const override { return cm; }
  tessaly::HostManager* hostManager() const override { return hm; }
  QString serverUrl() const override { return QStringLiteral("ws://127.0.0.1:1"); }
  tessaly::ProcessStatus::Status hostProcessStatus() const override { return tessaly::ProcessStatus::Running; }
  tessaly::ProcessStatus::Status clientProcessStatus() const override { return tessaly::ProcessStatus::Running; }
  QString nextAccessCodeRefreshTime() const override { return QStringLiteral("Never"); }
  void refreshAccessCode() override {}
  QString connectToRemoteHost(const QString& d, const QString&, const QString&) override { return d; }
  void disconnectFromRemoteHost(const QString& d) override { cm->disconnectFromHost(d); }
  void showRemoteWindowForDevice(const QString&) override {}
  QString trustConfirmMode() const override { return QStringLiteral("manual"); }
};

struct World {
  fuzz_support::EngineLink clientLink;
  fuzz_support::EngineLink hostLink;
  tessaly::ClientManager cm;
  tessaly::HostManager hm;
  std::unique_ptr<tessaly::WebSocketApiServer> server;
  QWebSocket socket;
  QList<QString> replies;

  World() {
    cm.setUrlOpener([](const QUrl&) { return true; });
    cm.setDownloadDir(fuzz_support::scratch_dir());
    cm.setNativeMessaging(clientLink.channel.get());
    hm.setNativeMessaging(hostLink.channel.get());
    auto backend = std::make_unique<Backend>();
    backend->cm = &cm;
    backend->hm = &hm;
    server = std::make_unique<tessaly::WebSocketApiServer>(std::move(backend), QString());
    server->securityManager()->setRateLimit(0);
    FUZZ_CHECK(server->start(0, QHostAddress::LocalHost));
    server->handler()->closeWaits();
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) {
      // Events the server broadcasts ({"event": ...}) are not replies.
      const QJsonObject o = QJsonDocument::fromJson(t.toUtf8()).object();
      if (!o.contains(QStringLiteral("event"))) replies.append(t);
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server->serverPort())));
    QElapsedTimer t;
    t.start();
    while (socket.state() != QAbstractSocket::ConnectedState && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    FUZZ_CHECK(socket.state() == QAbstractSocket::ConnectedState);
  }

  // The state one input may leave behind goes: the session is open again, no emergency stop.
  void reset() {
    if (cm.connectionInfo(QStringLiteral("dev")).deviceId.isEmpty())
      cm.connectToHost(QStringLiteral("dev"), QStringLiteral("123456"), QStringLiteral("token"),
                       QStringLiteral("ws://127.0.0.1:1"));
    server->handleDeactivateEmergency();
    clientLink.drain();
    hostLink.drain();
  }
};

World* world = nullptr;

void checkReply(const QString& text, const QByteArray& frame) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  FUZZ_CHECK(doc.isObject());
  const QJsonObject reply = doc.object();
  const bool isError = reply.contains(QStringLiteral("error"));
  FUZZ_CHECK(isError != reply.contains(QStringLiteral("result")));
  if (isError) {
    const QJsonObject e = reply.value(QStringLiteral("error")).toObject();
    FUZZ_CHECK(e.value(QStringLiteral("code")).isDouble());
    FUZZ_CHECK(!e.value(QStringLiteral("message")).toString().isEmpty());
  } else {
    FUZZ_CHECK(reply.value(QStringLiteral("result")).isObject());
  }
  const QJsonDocument request = QJsonDocument::fromJson(QString::fromUtf8(frame).toUtf8());
  if (request.isObject() && request.object().contains(QStringLiteral("id")))
    FUZZ_CHECK(reply.value(QStringLiteral("id")) == request.object().value(QStringLiteral("id")));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::start_app(argc, argv);
  world = new World;
  world->reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray frame(reinterpret_cast<const char*>(data), qsizetype(size));
  world->replies.clear();
  world->socket.sendTextMessage(QString::fromUtf8(frame));
  QElapsedTimer t;
  t.start();
  while (world->replies.isEmpty() && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  FUZZ_CHECK(world->replies.size() == 1);
  checkReply(world->replies.front(), frame);
  world->reset();
  return 0;
}
