#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

class QWebSocket;
class QWebSocketServer;
class QWebSocketCorsAuthenticator;

namespace tessaly {

class ApiBackend;
class ApiHandler;
class SecurityManager;

// The application's local agent API: a WebSocket server (plain ws://) through which
// tessaly-mcp and other local programs read this machine's state and drive remote sessions.
// Each text frame is one JSON request; the server authenticates the client, applies the
// security rules in a fixed order, writes one audit line and dispatches the request to the
// method table, inline on the GUI thread or on the API's own capped worker pool for the
// methods that wait. Lives on the GUI thread.
class WebSocketApiServer : public QObject {
  Q_OBJECT

public:
  static constexpr quint64 kMaxIncomingMessage = 16 * 1024 * 1024;
  // A client that stops reading is closed once this much of its output waits unsent.
  static constexpr qint64 kMaxPendingOutput = 64 * 1024 * 1024;
  static constexpr int kWorkerThreads = 64;
  // Waiting requests (queued or running on the pool) per client and in all; beyond them a
  // request is refused at once, so that one client cannot hold every worker and queue memory.
  static constexpr int kMaxWaitingPerClient = 16;
  static constexpr int kMaxWaiting = 256;
  static constexpr int kAuthFailureDelayMs = 1000;
  static constexpr int kAuthFailureDelayMaxMs = 30000;

  // The audit log goes to logDir (the application's logs folder).
  WebSocketApiServer(std::unique_ptr<ApiBackend> backend, const QString& logDir, QObject* parent = nullptr);
  ~WebSocketApiServer() override;

  bool start(quint16 port, const QHostAddress& address = QHostAddress::AnyIPv4);
  void stop();
  bool isListening() const;
  quint16 serverPort() const;
  void broadcastEvent(const QString& event, const QJsonObject& data);
  int authenticatedClientCount() const;
  void setAuthTokens(const QString& fullControlToken, const QString& readOnlyToken);
  SecurityManager* securityManager() const { return m_security; }
  ApiHandler* handler() const { return m_handler; }
  // The wait after a wrong token (doubling per failure of the same peer address, capped).
  void setAuthFailureDelay(int ms) { m_authDelayMs = ms; }
  // Treats every peer as remote (tests of the loopback-only rule).
  void setTreatPeersAsRemote(bool remote) { m_peersRemote = remote; }
  void setMaxPendingOutput(qint64 bytes) { m_maxPendingOutput = bytes; }

  // The confirmation handler's operations, for the main controller.
  QJsonObject handleEmergencyStop(const QJsonObject& params);
  QJsonObject handleDeactivateEmergency(const QJsonObject& params = {});
  void resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason);

  static bool isLoopbackPeer(const QHostAddress& address);

Q_SIGNALS:
  void listeningChanged(bool listening);
  void authenticatedClientCountChanged(int count);
  void confirmationRequested(QString confirmationId, QString deviceId, QString toolName, QString argumentsJson,
                             QString riskLevel, QStringList reasons, int timeoutSecs);
  void emergencyStopActivated(QString reason);
  void emergencyStopDeactivated();

private Q_SLOTS:
  void onNewConnection();
  void onTextMessageReceived(const QString& message);
  void onClientDisconnected();
  void onSessionExpired(const QString& clientId);
  void onOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator);

private:
  struct Client {
    quint64 serial = 0;  // never reused: identifies the connection for late worker replies
    QString clientId;
    QString peer;
    int permission = 2;
    bool authenticated = false;
    bool authPending = false;  // a wrong token's answer is being delayed
    int waiting = 0;           // its requests on the worker pool
  };
  struct PeerFailures {
    int count = 0;
    qint64 lockedUntil = 0;
  };

  void authenticate(QWebSocket* socket, Client& client, const QJsonObject& request);
  void finishFailedAuth(quint64 serial, QJsonValue id);
  void send(QWebSocket* socket, const QJsonObject& reply, const QJsonObject& request);
  bool sendText(QWebSocket* socket, const QString& text);
  void dispatchToWorker(quint64 serial, const QJsonObject& request, int permission, const QString& clientId);
  void deliverWorkerReply(quint64 serial, quint64 generation, QJsonObject reply, const QJsonObject& request,
                          int permission);
  QJsonObject forPermission(QJsonObject reply, const QString& method, int permission) const;
  QWebSocket* socketForSerial(quint64 serial) const;
  void forget(QWebSocket* socket);

  std::unique_ptr<ApiBackend> m_backend;
  ApiHandler* m_handler = nullptr;
  SecurityManager* m_security = nullptr;
  QWebSocketServer* m_server = nullptr;
  QThreadPool m_pool;
  QHash<QWebSocket*, Client> m_clients;
  QHash<quint64, QWebSocket*> m_bySerial;
  QHash<QString, QWebSocket*> m_byClientId;
  QSet<QWebSocket*> m_authenticated;
  QHash<QString, PeerFailures> m_failures;
  bool m_authRequired = false;
  bool m_peersRemote = false;
  bool m_stopping = false;
  int m_waiting = 0;  // requests on the worker pool, all clients
  quint64 m_generation =
      0;  // one per start, so that replies from before a stop count nothing  // stop() announces no count changes of its own
  int m_authDelayMs = kAuthFailureDelayMs;
  qint64 m_maxPendingOutput = kMaxPendingOutput;
  quint32 m_nextClientNumber = 1;
  quint64 m_nextSerial = 1;
};

}  // namespace tessaly
