#include "api/WebSocketServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMetaObject>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "api/ApiBackend.h"
#include "api/ApiHandler.h"
#include "api/ApiReply.h"
#include "api/SecurityManager.h"
#include "log/Log.h"

namespace tessaly {

namespace {

const QString kId = QStringLiteral("id");
const QString kMethod = QStringLiteral("method");
const QString kParams = QStringLiteral("params");

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QString permissionName(int level) { return level == 1 ? QStringLiteral("read_only") : QStringLiteral("full_control"); }

}  // namespace

WebSocketApiServer::WebSocketApiServer(std::unique_ptr<ApiBackend> backend, const QString& logDir, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {
  m_pool.setMaxThreadCount(kWorkerThreads);
  m_handler = new ApiHandler(m_backend.get(), this);
  m_security = new SecurityManager(this);
  connect(m_security, &SecurityManager::sessionExpired, this, &WebSocketApiServer::onSessionExpired);
  TrustHandler* trust = m_handler->trustHandler();
  connect(trust, &TrustHandler::confirmationRequested, this, &WebSocketApiServer::confirmationRequested);
  connect(trust, &TrustHandler::emergencyStopActivated, this, &WebSocketApiServer::emergencyStopActivated);
  connect(trust, &TrustHandler::emergencyStopDeactivated, this, &WebSocketApiServer::emergencyStopDeactivated);
  if (!logDir.isEmpty()) m_security->initAuditLog(logDir);
}

WebSocketApiServer::~WebSocketApiServer() {
  stop();
  // Workers still queued from before (none after stop) must end before the handler goes.
  m_handler->closeWaits();
  m_pool.waitForDone();
}

bool WebSocketApiServer::isLoopbackPeer(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);  // also reads IPv4-mapped IPv6 forms
  if (isV4) return (v4 >> 24) == 127;
  return address == QHostAddress(QHostAddress::LocalHostIPv6);
}

bool WebSocketApiServer::start(quint16 port, const QHostAddress& address) {
  if (m_server) return m_server->isListening();
  m_handler->reopenWaits();
  m_server = new QWebSocketServer(QStringLiteral("Tessaly API"), QWebSocketServer::NonSecureMode, this);
  connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
          &WebSocketApiServer::onOriginAuthenticationRequired);
  if (!m_server->listen(address, port)) {
    LOG_ERROR("WebSocket API server failed to listen on port {}: {}", port, m_server->errorString());
    delete m_server;
    m_server = nullptr;
    return false;
  }
  // No Nagle delay: an event and the reply right after it (the emergency stop's) would otherwise
  // wait for the peer's delayed acknowledgement, some 40 ms. Accepted sockets inherit the option.
  if (const qintptr fd = m_server->nativeDescriptor(); fd >= 0) {
    const int one = 1;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  connect(m_server, &QWebSocketServer::newConnection, this, &WebSocketApiServer::onNewConnection);
  LOG_INFO("WebSocket API server listening on {}:{}", address.toString(), m_server->serverPort());
  Q_EMIT listeningChanged(true);
  return true;
}

void WebSocketApiServer::stop() {
  if (!m_server) return;
  // Waiting requests end first (their replies are dropped with their connections), so the
  // pool drains before anything they use goes away.
  m_handler->closeWaits();
  m_stopping = true;
  const QList<QWebSocket*> sockets = m_clients.keys();
  for (QWebSocket* s : sockets) {
    if (!m_clients.contains(s)) continue;
    s->close(QWebSocketProtocol::CloseCodeNormal, QString());
  }
  for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
    m_security->removeClient(it->clientId);
    it.key()->disconnect(this);
    it.key()->deleteLater();
  }
  m_clients.clear();
  m_bySerial.clear();
  m_byClientId.clear();
  m_authenticated.clear();
  m_waiting = 0;
  ++m_generation;
  m_stopping = false;
  m_pool.waitForDone();
  m_server->close();
  delete m_server;
  m_server = nullptr;
  m_security->flushAuditLog();
  LOG_INFO("WebSocket API server stopped");
  Q_EMIT listeningChanged(false);
}

bool WebSocketApiServer::isListening() const { return m_server && m_server->isListening(); }

quint16 WebSocketApiServer::serverPort() const { return m_server ? m_server->serverPort() : 0; }

int WebSocketApiServer::authenticatedClientCount() const { return int(m_authenticated.size()); }

void WebSocketApiServer::setAuthTokens(const QString& fullControlToken, const QString& readOnlyToken) {
  m_security->setTokens(fullControlToken, readOnlyToken);
  m_authRequired = !fullControlToken.isEmpty() || !readOnlyToken.isEmpty();
}

void WebSocketApiServer::onOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator) {
  // Browsers always send Origin; local programs (tessaly-mcp) send none. A web page must never
  // reach the API, whatever the page's origin.
  if (!authenticator->origin().isEmpty()) {
    LOG_WARN("WebSocket API: refused a handshake with Origin {}", authenticator->origin());
    authenticator->setAllowed(false);
  }
}

void WebSocketApiServer::onNewConnection() {
  while (m_server && m_server->hasPendingConnections()) {
    QWebSocket* socket = m_server->nextPendingConnection();
    if (!socket) break;
    const QHostAddress peer = socket->peerAddress();
    const bool local = !m_peersRemote && isLoopbackPeer(peer);
    if (!m_authRequired && !local) {
      LOG_WARN("WebSocket API: refused a connection from {} (no token configured: local connections only)",
               peer.toString());
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QString());
      socket->deleteLater();
      continue;
    }
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessage);
    connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketApiServer::onTextMessageReceived);
    connect(socket, &QWebSocket::disconnected, this, &WebSocketApiServer::onClientDisconnected);
    Client client;
    client.serial = m_nextSerial++;
    client.clientId = QStringLiteral("client_%1").arg(m_nextClientNumber++);
    client.peer = peer.toString();
    m_clients.insert(socket, client);
    m_bySerial.insert(client.serial, socket);
    m_byClientId.insert(client.clientId, socket);
    if (!m_authRequired) {
      m_clients[socket].authenticated = true;
      m_authenticated.insert(socket);
      Q_EMIT authenticatedClientCountChanged(int(m_authenticated.size()));
    }
    m_security->recordActivity(client.clientId);
    LOG_INFO("WebSocket API client connected: {} from {}", client.clientId, client.peer);
  }
}

bool WebSocketApiServer::sendText(QWebSocket* socket, const QString& text) {
  // A client that stops reading must not make the application hold its output for ever.
  if (socket->bytesToWrite() > m_maxPendingOutput) {
    LOG_WARN("WebSocket API: closing {}, which does not read its replies", m_clients.value(socket).clientId);
    socket->abort();
    forget(socket);  // abort() need not report the disconnection
    return false;
  }
  socket->sendTextMessage(text);
  // Written now rather than at the event loop's next turn: a reply costs no extra poll round.
  socket->flush();
  return true;
}

void WebSocketApiServer::send(QWebSocket* socket, const QJsonObject& reply, const QJsonObject& request) {
  QJsonObject out = reply;
  const auto id = request.constFind(kId);
  if (id != request.constEnd()) out.insert(kId, *id);
  sendText(socket, compact(out));
}

void WebSocketApiServer::onTextMessageReceived(const QString& message) {
  auto* socket = qobject_cast<QWebSocket*>(sender());
  const auto it = m_clients.find(socket);
  if (!socket || it == m_clients.end()) return;
  const QString clientId = it->clientId;
  m_security->recordActivity(clientId);
  if (it->authPending) {
    // The answer to a wrong token is still being held back; nothing else is read meanwhile.
    return;
  }

  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &parseError);
  if (!doc.isObject()) {
    sendText(socket, compact(api::error(-32700, QStringLiteral("Parse error"))));
    return;
  }
  const QJsonObject request = doc.object();
  const QString method = request.value(kMethod).toString();
  const QJsonObject params = request.value(kParams).toObject();

  if (m_authRequired && !it->authenticated) {
    authenticate(socket, *it, request);
    return;
  }
  const int permission = it->permission;

  // The emergency stop and its lifting are never refused for the rate.
  const bool stopMethod = method == QLatin1String("emergencyStop") || method == QLatin1String("deactivateEmergency");
  if (!stopMethod && !m_security->checkRateLimit(clientId)) {
    m_security->logAudit(clientId, method, params, false, QStringLiteral("rate_limit"));
    send(socket, api::error(429, QStringLiteral("Rate limit exceeded. Please slow down.")), request);
    return;
  }
  if (!m_security->isMethodAllowed(method, permission)) {
    m_security->logAudit(clientId, method, params, false, QStringLiteral("permission_denied"));
    send(socket,
         api::error(403, QStringLiteral("Permission denied. Method '%1' requires full control access.").arg(method)),
         request);
    return;
  }
  if (method == QLatin1String("connectToHost")) {
    const QString deviceId = params.value(QStringLiteral("deviceId")).toString();
    if (!m_security->isDeviceAllowed(deviceId)) {
      m_security->logAudit(clientId, method, params, false, QStringLiteral("device_not_allowed"));
      send(socket, api::error(403, QStringLiteral("Device '%1' is not in the allowed device list.").arg(deviceId)),
           request);
      return;
    }
  }
  if (m_security->isDangerousOperation(method, params)) {
    m_security->logAudit(clientId, method, params, false, QStringLiteral("dangerous_operation"));
    Q_EMIT m_security->dangerousOperationBlocked(clientId, method, params);
    send(socket,
         api::error(403, QStringLiteral("This operation has been blocked for safety. Dangerous operations (shutdown, "
                                        "format, rm -rf, Alt+F4, Ctrl+Alt+Delete, disconnect all) are not allowed "
                                        "via the API.")),
         request);
    return;
  }
  m_security->logAudit(clientId, method, params, true);

  if (m_handler->runsOnWorker(method)) {
    if (it->waiting >= kMaxWaitingPerClient || m_waiting >= kMaxWaiting) {
      send(socket, api::error(503, QStringLiteral("Server busy: too many requests are waiting. Try again later.")),
           request);
      return;
    }
    ++it->waiting;
    ++m_waiting;
    dispatchToWorker(it->serial, request, permission, clientId);
    return;
  }
  send(socket, forPermission(m_handler->handleRequest(request, clientId), method, permission), request);
}

void WebSocketApiServer::authenticate(QWebSocket* socket, Client& client, const QJsonObject& request) {
  if (request.value(kMethod).toString() != QLatin1String("auth")) {
    send(socket,
         api::error(401, QStringLiteral("Authentication required. Send "
                                        "{\"method\":\"auth\",\"params\":{\"token\":\"...\"}} first.")),
         request);
    return;
  }
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  PeerFailures& failures = m_failures[client.peer];
  const int level = m_security->checkToken(request.value(kParams).toObject().value(QStringLiteral("token")).toString());
  if (level > 0 && failures.lockedUntil <= now) {
    m_failures.remove(client.peer);
    client.authenticated = true;
    client.permission = level;
    m_authenticated.insert(socket);
    Q_EMIT authenticatedClientCountChanged(int(m_authenticated.size()));
    m_security->logAudit(client.clientId, QStringLiteral("auth"), {}, true);
    send(socket,
         api::success({{QStringLiteral("authenticated"), true}, {QStringLiteral("permission"), permissionName(level)}}),
         request);
    return;
  }
  // A wrong token, or any attempt while this peer address still serves its wait: the answer
  // comes only after the wait, which doubles with each failure, so guessing stays slow also
  // over many connections of one peer.
  if (level == 0) ++failures.count;
  const qint64 delay =
      std::min<qint64>(qint64(m_authDelayMs) << std::min(failures.count - 1, 16), kAuthFailureDelayMaxMs);
  const qint64 start = std::max(now, failures.lockedUntil);
  if (level == 0) failures.lockedUntil = start + delay;
  if (m_failures.size() > 4096) m_failures.clear();  // bounded; loopback peers share one entry
  client.authPending = true;
  const quint64 serial = client.serial;
  const QJsonValue id = request.value(kId);
  const QJsonObject retry = request;
  const bool wrong = level == 0;
  QTimer::singleShot(std::max<qint64>(0, (wrong ? failures.lockedUntil : start) - now), this,
                     [this, serial, id, retry, wrong] {
                       QWebSocket* s = socketForSerial(serial);
                       if (!s) return;
                       Client& c = m_clients[s];
                       c.authPending = false;
                       if (wrong)
                         finishFailedAuth(serial, id);
                       else
                         authenticate(s, c, retry);  // its turn came: check it again
                     });
}

void WebSocketApiServer::finishFailedAuth(quint64 serial, QJsonValue id) {
  QWebSocket* socket = socketForSerial(serial);
  if (!socket) return;
  const QString clientId = m_clients.value(socket).clientId;
  m_security->logAudit(clientId, QStringLiteral("auth"), {}, false, QStringLiteral("invalid_token"));
  Q_EMIT m_security->anomalyDetected(clientId, QStringLiteral("Failed authentication attempt"));
  QJsonObject reply = api::error(401, QStringLiteral("Invalid token"));
  if (!id.isUndefined()) reply.insert(kId, id);
  sendText(socket, compact(reply));
  socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

QJsonObject WebSocketApiServer::forPermission(QJsonObject reply, const QString& method, int permission) const {
  if (permission != 1) return reply;
  // A read-only client gets no access code: it would let it connect to this machine.
  QJsonObject result = reply.value(QStringLiteral("result")).toObject();
  if (method == QLatin1String("getHostInfo") && result.contains(QStringLiteral("accessCode"))) {
    result.insert(QStringLiteral("accessCode"), QString());
  } else if (method == QLatin1String("getStatus")) {
    QJsonObject host = result.value(QStringLiteral("host")).toObject();
    host.insert(QStringLiteral("accessCode"), QString());
    result.insert(QStringLiteral("host"), host);
  } else {
    return reply;
  }
  reply.insert(QStringLiteral("result"), result);
  return reply;
}

void WebSocketApiServer::dispatchToWorker(quint64 serial, const QJsonObject& request, int permission,
                                          const QString& clientId) {
  ApiHandler* handler = m_handler;
  // The pool is the server's own and stop() drains it, so the server outlives every task; a
  // reply queued after the server is gone is discarded with it.
  const quint64 generation = m_generation;
  m_pool.start([this, handler, serial, generation, request, permission, clientId] {
    QJsonObject reply = handler->handleRequest(request, clientId);
    QMetaObject::invokeMethod(
        this,
        [this, serial, generation, reply = std::move(reply), request, permission]() mutable {
          deliverWorkerReply(serial, generation, std::move(reply), request, permission);
        },
        Qt::QueuedConnection);
  });
}

void WebSocketApiServer::deliverWorkerReply(quint64 serial, quint64 generation, QJsonObject reply,
                                            const QJsonObject& request, int permission) {
  if (generation != m_generation) return;  // from before a stop
  --m_waiting;
  QWebSocket* socket = socketForSerial(serial);
  if (!socket) return;  // closed meanwhile, or the server stopped
  --m_clients[socket].waiting;
  send(socket, forPermission(std::move(reply), request.value(kMethod).toString(), permission), request);
}

QWebSocket* WebSocketApiServer::socketForSerial(quint64 serial) const { return m_bySerial.value(serial, nullptr); }

void WebSocketApiServer::broadcastEvent(const QString& event, const QJsonObject& data) {
  if (m_clients.isEmpty()) return;
  const QString full = compact({{QStringLiteral("event"), event}, {QStringLiteral("data"), data}});
  // Read-only clients get neither access codes nor clipboard text.
  QString reduced;
  // Nor the confirmations waiting for an answer, which only a full-control client may give.
  bool skipReadOnly = event == QLatin1String("clipboardChanged") || event == QLatin1String("confirmationRequested");
  if (data.contains(QStringLiteral("accessCode"))) {
    QJsonObject d = data;
    d.insert(QStringLiteral("accessCode"), QString());
    reduced = compact({{QStringLiteral("event"), event}, {QStringLiteral("data"), d}});
  }
  const QList<QWebSocket*> targets = m_authRequired ? m_authenticated.values() : m_clients.keys();
  for (QWebSocket* s : targets) {
    const auto it = m_clients.constFind(s);
    if (it == m_clients.constEnd()) continue;
    if (it->permission == 1) {
      if (skipReadOnly) continue;
      sendText(s, reduced.isEmpty() ? full : reduced);
    } else {
      sendText(s, full);
    }
  }
}

void WebSocketApiServer::forget(QWebSocket* socket) {
  const auto it = m_clients.find(socket);
  if (it == m_clients.end()) return;
  const Client client = *it;
  m_security->removeClient(client.clientId);
  // Its confirmations end with it: they hold a worker each and would stay in the dialog.
  m_handler->trustHandler()->cancelClient(client.clientId, QStringLiteral("client disconnected"));
  const bool wasAuthenticated = m_authenticated.remove(socket);
  m_clients.erase(it);
  m_bySerial.remove(client.serial);
  m_byClientId.remove(client.clientId);
  socket->deleteLater();
  LOG_INFO("WebSocket API client disconnected: {}", client.clientId);
  if (wasAuthenticated && !m_stopping) Q_EMIT authenticatedClientCountChanged(int(m_authenticated.size()));
}

void WebSocketApiServer::onClientDisconnected() {
  if (auto* socket = qobject_cast<QWebSocket*>(sender())) forget(socket);
}

void WebSocketApiServer::onSessionExpired(const QString& clientId) {
  QWebSocket* socket = m_byClientId.value(clientId, nullptr);
  if (!socket) return;
  m_security->logAudit(clientId, QStringLiteral("SESSION_TIMEOUT"), {}, false, QStringLiteral("session_timeout"));
  sendText(socket,
           compact({{QStringLiteral("event"), QStringLiteral("sessionTimeout")},
                    {QStringLiteral("data"), QJsonObject{{QStringLiteral("message"),
                                                          QStringLiteral("Session timed out due to inactivity.")}}}}));
  socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

QJsonObject WebSocketApiServer::handleEmergencyStop(const QJsonObject& params) {
  return m_handler->handleRequest({{kMethod, QStringLiteral("emergencyStop")}, {kParams, params}})
      .value(QStringLiteral("result"))
      .toObject();
}

QJsonObject WebSocketApiServer::handleDeactivateEmergency(const QJsonObject& params) {
  return m_handler->handleRequest({{kMethod, QStringLiteral("deactivateEmergency")}, {kParams, params}})
      .value(QStringLiteral("result"))
      .toObject();
}

void WebSocketApiServer::resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason) {
  m_handler->trustHandler()->resolveConfirmation(confirmationId, approved, reason);
}

}  // namespace tessaly
