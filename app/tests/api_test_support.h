#pragma once

// Fixtures of the local API tests: the API server on a free loopback port with real client
// and host managers whose engine end is a test peer, and a WebSocket client that sends
// requests and collects replies and events.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>

#include <memory>

#include "api/ApiBackend.h"
#include "api/ApiHandler.h"
#include "api/SecurityManager.h"
#include "api/WebSocketServer.h"
#include "engine_peer.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "test_support.h"

namespace api_testing {

using engine_testing::EnginePeer;

using testing_support::waitFor;

// The controller's part, recorded.
class TestBackend : public tessaly::ApiBackend {
public:
  tessaly::ClientManager* cm = nullptr;
  tessaly::HostManager* hm = nullptr;
  QString url;
  tessaly::ProcessStatus::Status hostStatus = tessaly::ProcessStatus::Running;
  tessaly::ProcessStatus::Status clientStatus = tessaly::ProcessStatus::Running;
  QStringList calls;  // "connect:<id>:<code>:<url>", "show:<id>", "disconnect:<id>", "refresh"

  void setMode(const QString& m) {
    QMutexLocker lock(&m_mutex);
    m_mode = m;
  }

  tessaly::ClientManager* clientManager() const override { return cm; }
  tessaly::HostManager* hostManager() const override { return hm; }
  QString serverUrl() const override { return url; }
  tessaly::ProcessStatus::Status hostProcessStatus() const override { return hostStatus; }
  tessaly::ProcessStatus::Status clientProcessStatus() const override { return clientStatus; }
  QString nextAccessCodeRefreshTime() const override { return QStringLiteral("Never"); }
  void refreshAccessCode() override { calls << QStringLiteral("refresh"); }
  QString connectToRemoteHost(const QString& d, const QString& c, const QString& u) override {
    calls << QStringLiteral("connect:%1:%2:%3").arg(d, c, u);
    return d;
  }
  void disconnectFromRemoteHost(const QString& d) override {
    calls << QStringLiteral("disconnect:") + d;
    cm->disconnectFromHost(d);
  }
  void showRemoteWindowForDevice(const QString& d) override { calls << QStringLiteral("show:") + d; }
  QString trustConfirmMode() const override {
    QMutexLocker lock(&m_mutex);
    return m_mode;
  }

private:
  mutable QMutex m_mutex;
  QString m_mode = QStringLiteral("manual");
};

// One API server with its managers; the engine's side is `peer`.
class ApiFixture {
public:
  // `screen`: the server's screen reading (none: the screen methods are unavailable).
  explicit ApiFixture(const tessaly::ScreenReadingFactory& screen = {});
  ~ApiFixture();

  QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server->serverPort())); }

  // A connection record for the device (the engine is told; what it was told is dropped).
  void connectDevice(const QString& deviceId);
  // What the engine received since the last call, without the connection bookkeeping.
  QList<QJsonObject> sent() { return peer.takeSent(); }

  // The audit log's text once it has any.
  QString auditText();

  EnginePeer peer;
  tessaly::ClientManager cm;
  tessaly::HostManager hm;
  QTemporaryDir logDir;
  TestBackend* backend = nullptr;
  std::unique_ptr<tessaly::WebSocketApiServer> server;
  QHash<QString, QString> connectionIds;
};

// A WebSocket client of the API.
class Client {
public:
  explicit Client(const QUrl& url, const QString& origin = QString());

  bool connected() const { return ws.state() == QAbstractSocket::ConnectedState; }

  void sendRaw(const QString& text) { ws.sendTextMessage(text); }
  int send(const QString& method, const QJsonObject& params = {});
  QJsonObject replyTo(int id, int timeoutMs = 5000);
  QJsonObject call(const QString& method, const QJsonObject& params = {}) { return replyTo(send(method, params)); }
  // The next reply without an id (parse errors).
  QJsonObject nextReply();

  QWebSocket ws;
  QList<QJsonObject> replies;
  QList<QJsonObject> events;
  bool closed = false;
  int closeCode = 0;

private:
  int m_id = 0;
};

int errorCode(const QJsonObject& reply);
QString errorMessage(const QJsonObject& reply);
QJsonObject result(const QJsonObject& reply);

}  // namespace api_testing
