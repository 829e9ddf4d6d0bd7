/*
 * Runs an API server on a loopback port and talks to it through a WebSocket client, both in one
 * process. Requests go out with increasing ids; incoming messages are sorted into replies and
 * events as they arrive, and the waiting methods poll those lists until a match or a timeout.
 * Construct the fixture before a client, since the client needs the server's port.
 */
#include "api_test_support.h"

#include <QFile>

namespace api_testing {

ApiFixture::ApiFixture(const tessaly::ScreenReadingFactory& screen) {
  cm.setNativeMessaging(peer.channel());
  auto b = std::make_unique<TestBackend>();
  // Keep the raw pointer before the move below; the server then owns the backend, so this is valid
  // only while the server lives.
  backend = b.get();
  backend->cm = &cm;
  backend->hm = &hm;
  server = std::make_unique<tessaly::WebSocketApiServer>(std::move(b), logDir.path(), nullptr, screen);
  server->setAuthFailureDelay(40);
  server->start(0, QHostAddress::LocalHost);
}

ApiFixture::~ApiFixture() { server.reset(); }

void ApiFixture::connectDevice(const QString& deviceId) {
  cm.connectToHost(deviceId, QStringLiteral("code"), QStringLiteral("signal-token"), QString());
  // takeSent empties the peer's record, so a later sent() starts after this connect.
  for (const QJsonObject& m : peer.takeSent())
    if (m.value("type").toString() == QLatin1String("connectToHost"))
      connectionIds.insert(deviceId, m.value("connectionId").toString());
}

QString ApiFixture::auditText() {
  server->securityManager()->flushAuditLog();
  QString text;
  waitFor(
      [&] {
        QFile f(logDir.filePath(QStringLiteral("tessaly_audit.log")));
        if (!f.open(QIODevice::ReadOnly)) return false;
        text = QString::fromUtf8(f.readAll());
        return !text.isEmpty();
      },
      2000);
  return text;
}

Client::Client(const QUrl& url, const QString& origin) : ws(origin) {
  QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString& t) {
    const QJsonObject o = QJsonDocument::fromJson(t.toUtf8()).object();
    if (o.contains("event"))
      events.append(o);
    else
      replies.append(o);
  });
  QObject::connect(&ws, &QWebSocket::disconnected, [this] {
    closed = true;
    closeCode = ws.closeCode();
  });
  ws.open(url);
  waitFor(
      [&] {
        // A fresh socket reports UnknownSocketError, so another value means the attempt failed and
        // the wait can end early.
        return ws.state() == QAbstractSocket::ConnectedState || closed ||
               ws.error() != QAbstractSocket::UnknownSocketError;
      },
      3000);
}

int Client::send(const QString& method, const QJsonObject& params) {
  const int id = ++m_id;
  sendRaw(QString::fromUtf8(
      QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
  return id;
}

QJsonObject Client::replyTo(int id, int timeoutMs) {
  QJsonObject found;
  waitFor(
      [&] {
        for (const QJsonObject& r : replies)
          if (r.value("id") == QJsonValue(id)) {
            // The match stays in replies, so a later nextReply can still return it.
            found = r;
            return true;
          }
        return false;
      },
      timeoutMs);
  return found;
}

QJsonObject Client::nextReply() {
  waitFor([&] { return !replies.isEmpty(); });
  return replies.isEmpty() ? QJsonObject() : replies.takeFirst();
}

// A reply without an error yields 0, through empty objects.
int errorCode(const QJsonObject& reply) { return reply.value("error").toObject().value("code").toInt(); }

QString errorMessage(const QJsonObject& reply) { return reply.value("error").toObject().value("message").toString(); }

QJsonObject result(const QJsonObject& reply) { return reply.value("result").toObject(); }

}  // namespace api_testing
