// The local API's requests: each input is one text frame a local client sends to the WebSocket
// API server, over a real loopback connection, through the envelope (JSON object, method,
// params, id), the security rules and the method table's argument decoding into the handlers,
// with real client and host managers behind a small backend and one open session ("dev"). Waits
// (confirmations, skill calls) answer at once, so that no input stalls. The server asks for a
// token as the application's does: the session's connection logged in with it, and an input that
// begins with 'L' goes (without that byte) to a new connection that has not, through the login
// exchange (an auth with whatever token the input holds, or any request before one). What must
// hold: every frame gets exactly one reply, a JSON object that is either {"result": {...}} or
// {"error": {"code", "message"}}, carrying the request's id when it had one.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QWebSocket>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "api/ApiBackend.h"
#include "api/ApiHandler.h"
#include "api/SecurityManager.h"
#include "api/WebSocketServer.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "support/app_env.h"
#include "support/engine_link.h"
#include "support/fuzz_check.h"

namespace {

const QString kToken = QStringLiteral("fuzz-full-token");
// Generous: a loaded machine (builds beside the fuzzer) must not turn into a false finding.
constexpr int kWaitMs = 30000;

bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < kWaitMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}

void collectReplies(QWebSocket& socket, QList<QString>& replies) {
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&replies](const QString& t) {
    // Events the server broadcasts ({"event": ...}) are not replies.
    const QJsonObject o = QJsonDocument::fromJson(t.toUtf8()).object();
    if (!o.contains(QStringLiteral("event"))) replies.append(t);
  });
}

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
    cm.transfers()->setUrlOpener([](const QUrl&) { return true; });
    cm.transfers()->setDownloadDir(fuzz_support::scratch_dir());
    cm.setNativeMessaging(clientLink.channel.get());
    hm.setNativeMessaging(hostLink.channel.get());
    auto backend = std::make_unique<Backend>();
    backend->cm = &cm;
    backend->hm = &hm;
    server = std::make_unique<tessaly::WebSocketApiServer>(std::move(backend), QString());
    server->securityManager()->setRateLimit(0);
    FUZZ_CHECK(server->start(0, QHostAddress::LocalHost));
    server->handler()->closeWaits();
    server->setAuthTokens(kToken, QStringLiteral("fuzz-read-token"));
    server->setAuthFailureDelay(0);
    collectReplies(socket, replies);
    socket.open(url());
    FUZZ_CHECK(waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.sendTextMessage(QStringLiteral(R"({"id":0,"method":"auth","params":{"token":"%1"}})").arg(kToken));
    FUZZ_CHECK(waitUntil([this] { return !replies.isEmpty(); }));
    FUZZ_CHECK(replies.front().contains(QStringLiteral("\"authenticated\":true")));
    replies.clear();
  }

  QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server->serverPort())); }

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
  const bool login = size > 0 && data[0] == 'L';
  QByteArray frame(reinterpret_cast<const char*>(data) + (login ? 1 : 0), qsizetype(size) - (login ? 1 : 0));
  // Before its login a connection's frames are held small (a larger one closes it, unanswered).
  if (login) frame.truncate(16 * 1024);
  if (login) {
    QWebSocket fresh;
    QList<QString> replies;
    collectReplies(fresh, replies);
    fresh.open(world->url());
    FUZZ_CHECK(waitUntil([&] { return fresh.state() == QAbstractSocket::ConnectedState; }));
    fresh.sendTextMessage(QString::fromUtf8(frame));
    FUZZ_CHECK(waitUntil([&] { return !replies.isEmpty(); }));
    FUZZ_CHECK(replies.size() == 1);
    checkReply(replies.front(), frame);
    fresh.abort();
    world->reset();
    return 0;
  }
  world->replies.clear();
  world->socket.sendTextMessage(QString::fromUtf8(frame));
  FUZZ_CHECK(waitUntil([] { return !world->replies.isEmpty(); }));
  FUZZ_CHECK(world->replies.size() == 1);
  checkReply(world->replies.front(), frame);
  world->reset();
  return 0;
}
