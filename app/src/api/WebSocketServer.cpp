#include "api/WebSocketServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include "api/ApiBackend.h"
#include "api/ApiHandler.h"
#include "api/ApiReply.h"
#include "api/RequestCancel.h"
#include "api/SecurityManager.h"
#include "infra/log/Log.h"

namespace tessaly {

namespace {

const QString kId = QStringLiteral("id");
const QString kMethod = QStringLiteral("method");
const QString kParams = QStringLiteral("params");

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QString permissionName(int level) { return level == 1 ? QStringLiteral("read_only") : QStringLiteral("full_control"); }

// True when the request head holds an Origin header, also an empty one or a second one; *origin
// is the first one's value.
bool hasOriginHeader(const QByteArray& head, QByteArray* origin) {
  const QList<QByteArray> lines = head.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    if (line.left(colon).trimmed().compare("origin", Qt::CaseInsensitive) == 0) {
      *origin = line.mid(colon + 1).trimmed();
      return true;
    }
  }
  return false;
}

// The session a request is made for within its connection (empty: the connection's own).
QString sessionOf(const QJsonObject& request) {
  return request.value(QStringLiteral("session")).toString().left(WebSocketApiServer::kMaxSessionChars);
}

// What a message waiting in a client's inbox holds of memory.
qint64 inboxCost(const QString& message) { return qint64(message.size()) * 2 + 64; }

// A request id as a key: ids may be strings or numbers; any other id (or none) has no key.
QString requestKey(const QJsonValue& id) {
  if (id.isString()) return QLatin1Char('s') + id.toString();
  return id.isDouble() ? QStringLiteral("n%1").arg(id.toDouble(), 0, 'g', 17) : QString();
}

}  // namespace

WebSocketApiServer::WebSocketApiServer(std::unique_ptr<ApiBackend> backend, const QString& logDir, QObject* parent,
                                       const ScreenReadingFactory& screen)
    : ApiServer(parent), m_backend(std::move(backend)) {
  m_pool.setMaxThreadCount(kWorkerThreads);
  m_pool.setExpiryTimeout(10000);
  m_handler = new ApiHandler(m_backend.get(), this, screen);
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

void WebSocketApiServer::raiseDescriptorLimit() {
  // Process-wide by nature: the limit is the process's, whichever server asks first.
  static bool done = false;
  if (done) return;
  done = true;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0)
    LOG_INFO("Descriptor limit raised from {} to {}", quint64(before), quint64(limit.rlim_cur));
}

bool WebSocketApiServer::start(quint16 port, const QHostAddress& address) {
  if (m_tcp) return m_tcp->isListening();
  raiseDescriptorLimit();
  m_handler->reopenWaits();
  m_server = new QWebSocketServer(QStringLiteral("Tessaly API"), QWebSocketServer::NonSecureMode, this);
  // The deadline to authenticate covers the handshake too, without a timer per connection.
  m_server->setHandshakeTimeout(-1);
  connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
          &WebSocketApiServer::onOriginAuthenticationRequired);
  connect(m_server, &QWebSocketServer::newConnection, this, &WebSocketApiServer::onNewConnection);
  // The TCP side is ours: connections are counted and capped before any handshake, and an
  // accept that fails for want of descriptors pauses accepting for a moment (the listener would
  // otherwise stay paused for good, or be retried in a busy loop).
  m_tcp = new QTcpServer(this);
  if (!m_tcp->listen(address, port)) {
    LOG_ERROR("WebSocket API server failed to listen on port {}: {}", port, m_tcp->errorString());
    delete m_tcp;
    m_tcp = nullptr;
    delete m_server;
    m_server = nullptr;
    return false;
  }
  connect(m_tcp, &QTcpServer::newConnection, this, &WebSocketApiServer::onTcpConnection);
  connect(m_tcp, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
    ++m_acceptPauses;
    if (m_acceptPauses == 1 || m_acceptPauses % 100 == 0)
      LOG_WARN("WebSocket API: accepting failed ({}, {} times); resting {} ms", int(error), m_acceptPauses,
               kAcceptPauseMs);
    m_tcp->pauseAccepting();
    QTimer::singleShot(kAcceptPauseMs, m_tcp, [tcp = m_tcp, this] {
      if (m_accepting) tcp->resumeAccepting();
    });
  });
  // No Nagle delay: an event and the reply right after it (the emergency stop's) would otherwise
  // wait for the peer's delayed acknowledgement, some 40 ms. Accepted sockets inherit the option.
  if (const qintptr fd = m_tcp->socketDescriptor(); fd >= 0) {
    const int one = 1;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  m_accepting = true;
  LOG_INFO("WebSocket API server listening on {}:{}", address.toString(), m_tcp->serverPort());
  Q_EMIT listeningChanged(true);
  return true;
}

void WebSocketApiServer::stopAccepting() {
  if (!m_tcp || !m_accepting) return;
  m_accepting = false;
  m_tcp->close();
  // Handshakes in progress end too; open connections stay until stop() answers and closes them.
  const QList<quint64> serials = m_conns.keys();
  for (quint64 serial : serials)
    if (!m_conns.value(serial).upgraded) dropConnection(serial);
  LOG_INFO("WebSocket API server stopped accepting");
}

void WebSocketApiServer::stop() {
  if (!m_tcp) return;
  stopAccepting();
  // Waiting requests end with an error first; their replies still reach their clients, and the
  // pool drains before anything they use goes away.
  m_handler->closeWaits();
  m_pool.waitForDone();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  m_stopping = true;
  const QList<QWebSocket*> sockets = m_clients.keys();
  for (QWebSocket* s : sockets) {
    if (!m_clients.contains(s)) continue;
    s->flush();
    s->close(QWebSocketProtocol::CloseCodeNormal, QString());
  }
  for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
    m_security->removeClient(it->clientId);
    m_handler->releaseKeysOf(it->clientId);
    for (const auto& cancel : it->cancels) cancel->cancel();
    it.key()->disconnect(this);
    it.key()->deleteLater();
  }
  m_clients.clear();
  m_bySerial.clear();
  m_byClientId.clear();
  m_authenticated.clear();
  m_waiting = 0;
  m_waitingPerToken.clear();
  m_pendingTotal = 0;
  ++m_generation;
  m_stopping = false;
  m_pool.waitForDone();
  delete m_tcp;
  m_tcp = nullptr;
  delete m_server;
  m_server = nullptr;
  m_security->flushAuditLog();
  LOG_INFO("WebSocket API server stopped");
  Q_EMIT listeningChanged(false);
}

bool WebSocketApiServer::isListening() const { return m_tcp && m_tcp->isListening(); }

quint16 WebSocketApiServer::serverPort() const { return m_tcp ? m_tcp->serverPort() : 0; }

int WebSocketApiServer::authenticatedClientCount() const { return int(m_authenticated.size()); }

QList<quint16> WebSocketApiServer::authenticatedLoopbackPeerPorts() const {
  QList<quint16> ports;
  for (const QWebSocket* socket : m_authenticated)
    if (isLoopbackPeer(socket->peerAddress())) ports << socket->peerPort();
  return ports;
}

void WebSocketApiServer::setAuthTokens(const QString& fullControlToken, const QString& readOnlyToken) {
  m_security->setTokens(fullControlToken, readOnlyToken);
  m_authRequired = !fullControlToken.isEmpty() || !readOnlyToken.isEmpty();
}

void WebSocketApiServer::onOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator) {
  // Browsers always send Origin; local programs (tessaly-mcp) send none. A web page must never
  // reach the API, whatever the page's origin.
  if (!authenticator->origin().isEmpty()) {
    if (firstRefusal(QStringLiteral("an unknown peer"), QStringLiteral("handshakes with an Origin")))
      LOG_WARN("WebSocket API: refused a handshake with Origin {}", infra::bounded(authenticator->origin()));
    authenticator->setAllowed(false);
  }
}

void WebSocketApiServer::onTcpConnection() {
  while (m_tcp && m_tcp->hasPendingConnections() && takeAcceptTurn()) {
    QTcpSocket* tcp = m_tcp->nextPendingConnection();
    if (!tcp) break;
    const QString peer = tcp->peerAddress().toString();
    if (!m_accepting || m_conns.size() >= kMaxConnections || m_perPeer.value(peer) >= kMaxConnectionsPerPeer) {
      if (firstRefusal(peer, QStringLiteral("connections over the limits")))
        LOG_WARN("WebSocket API: refused a connection from {} ({} open, {} from there)", peer, m_conns.size(),
                 m_perPeer.value(peer));
      tcp->abort();
      tcp->deleteLater();
      continue;
    }
    // Not yet authenticated connections are few: the oldest of the peer, or of all, gives way.
    if (m_unauthPerPeer.value(peer) >= kMaxUnauthenticatedPerPeer) {
      for (auto it = m_unauth.cbegin(); it != m_unauth.cend(); ++it)
        if (it.value() == peer) {
          dropConnection(it.key());
          break;
        }
    }
    if (m_unauth.size() >= kMaxUnauthenticated) dropConnection(m_unauth.firstKey());

    const quint64 serial = m_nextSerial++;
    tcp->setParent(nullptr);  // its owner from now on: us, then the WebSocket layer
    m_conns.insert(serial, Conn{tcp, peer, tcp->peerPort(), false});
    m_unauth.insert(serial, peer);
    ++m_perPeer[peer];
    ++m_unauthPerPeer[peer];
    connect(tcp, &QObject::destroyed, this, [this, serial] { tcpGone(serial); });
    connect(tcp, &QTcpSocket::readyRead, this, [this, serial] { checkHandshake(serial); });
    connect(tcp, &QTcpSocket::disconnected, this, [this, serial] {
      const auto it = m_conns.constFind(serial);
      if (it != m_conns.constEnd() && !it->upgraded && it->tcp) it->tcp->deleteLater();
    });
    // Authenticated within the time, or closed.
    m_authDeadlines.add(serial, m_authTimeoutMs);
    checkHandshake(serial);
  }
}

void WebSocketApiServer::refuseHandshake(QTcpSocket* tcp, const char* status) {
  // Still counted until its socket is gone (its destroyed signal stays connected).
  disconnect(tcp, &QTcpSocket::readyRead, this, nullptr);
  tcp->write(QByteArray("HTTP/1.1 ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  tcp->disconnectFromHost();
}

void WebSocketApiServer::checkHandshake(quint64 serial) {
  const auto it = m_conns.find(serial);
  if (it == m_conns.end() || it->upgraded) return;
  QTcpSocket* tcp = it->tcp;
  if (!tcp) return;
  const QByteArray head = tcp->peek(kHandshakeMaxBytes);
  const qsizetype end = head.indexOf("\r\n\r\n");
  if (end < 0) {
    if (head.size() >= kHandshakeMaxBytes) refuseHandshake(tcp, "431 Request Header Fields Too Large");
    return;
  }
  // Every Origin header counts, not only the one the WebSocket layer would look at.
  QByteArray origin;
  if (hasOriginHeader(head.left(end), &origin)) {
    if (firstRefusal(it->peer, QStringLiteral("handshakes with an Origin")))
      LOG_WARN("WebSocket API: refused a handshake with Origin {}", infra::bounded(QString::fromUtf8(origin)));
    refuseHandshake(tcp, "403 Forbidden");
    return;
  }
  it->upgraded = true;
  disconnect(tcp, &QTcpSocket::readyRead, this, nullptr);
  m_handshaking.insert({it->peer, it->port}, serial);
  m_server->handleConnection(tcp);
}

void WebSocketApiServer::leaveUnauthenticated(quint64 serial) {
  const auto it = m_unauth.find(serial);
  if (it == m_unauth.end()) return;
  if (--m_unauthPerPeer[it.value()] <= 0) m_unauthPerPeer.remove(it.value());
  m_unauth.erase(it);
  m_authDeadlines.remove(serial);
}

bool WebSocketApiServer::takeAcceptTurn() {
  // The listener accepts for as long as connections come and announces each one; while a flood
  // lasts that would hold the GUI thread for good. Past a few per turn the rest wait in the
  // listener (which stops reading once its small queue is full) until the next turn, after the
  // other clients have been served.
  if (m_acceptedThisTurn == 0)
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_acceptedThisTurn = 0;
          onTcpConnection();
        },
        Qt::QueuedConnection);
  if (m_acceptedThisTurn >= kAcceptsPerTurn) return false;
  ++m_acceptedThisTurn;
  return true;
}

void WebSocketApiServer::authDeadlinePassed(quint64 serial) {
  const auto it = m_unauth.constFind(serial);
  if (it == m_unauth.constEnd()) return;
  if (firstRefusal(it.value(), QStringLiteral("connections that did not authenticate in time")))
    LOG_INFO("WebSocket API: closing a connection from {} that did not authenticate in time", it.value());
  dropConnection(serial);
}

void WebSocketApiServer::countFrameBeforeAuth(QWebSocket* socket) {
  const auto it = m_clients.find(socket);
  if (it == m_clients.end() || it->authenticated || ++it->framesBeforeAuth <= kMaxUnauthenticatedFrames) return;
  if (firstRefusal(it->peer, QStringLiteral("connections that sent too much before authenticating")))
    LOG_INFO("WebSocket API: closing {} from {}, which sent {} frames without authenticating", it->clientId, it->peer,
             it->framesBeforeAuth);
  leaveUnauthenticated(it->serial);
  socket->abort();
  forget(socket);
}

bool WebSocketApiServer::firstRefusal(const QString& peer, const QString& kind, const QString& detail) {
  return m_refusals.note(peer, kind, detail);
}

void WebSocketApiServer::logRefusals(const RefusalTally::Summary& sum) {
  LOG_WARN("WebSocket API: {} more {} from {} within {} s", sum.count, sum.kind, sum.source,
           std::max<qint64>(1, (sum.spanMs + 999) / 1000));
}

void WebSocketApiServer::dropConnection(quint64 serial) {
  // Out of the unauthenticated count at once: its socket may go only at the next turn.
  leaveUnauthenticated(serial);
  if (QWebSocket* socket = socketForSerial(serial)) {
    socket->abort();
    forget(socket);
    return;
  }
  const auto it = m_conns.constFind(serial);
  if (it == m_conns.constEnd()) return;
  QTcpSocket* tcp = it->tcp;
  if (!tcp) {  // its handshake failed and the WebSocket layer deleted it
    tcpGone(serial);
    return;
  }
  if (it->upgraded) {
    // Inside the WebSocket handshake: its end comes through the WebSocket layer.
    tcp->abort();
    return;
  }
  tcp->disconnect(this);
  tcp->abort();
  tcpGone(serial);
  tcp->deleteLater();
}

void WebSocketApiServer::tcpGone(quint64 serial) {
  const auto it = m_conns.find(serial);
  if (it == m_conns.end()) return;
  const QString peer = it->peer;
  m_handshaking.remove({peer, it->port});
  m_conns.erase(it);
  if (--m_perPeer[peer] <= 0) m_perPeer.remove(peer);
  leaveUnauthenticated(serial);
}

void WebSocketApiServer::markAuthenticated(quint64 serial, QWebSocket* socket) {
  leaveUnauthenticated(serial);
  socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
  socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessage);
}

void WebSocketApiServer::onNewConnection() {
  while (m_server && m_server->hasPendingConnections()) {
    QWebSocket* socket = m_server->nextPendingConnection();
    if (!socket) break;
    const QHostAddress peer = socket->peerAddress();
    const quint64 serial = m_handshaking.take({peer.toString(), socket->peerPort()});
    // The upgrade cut the TCP socket's own signals: the connection now ends with this object.
    if (serial) connect(socket, &QObject::destroyed, this, [this, serial] { tcpGone(serial); });
    const bool local = !m_peersRemote && isLoopbackPeer(peer);
    if (!serial || !m_accepting || (!m_authRequired && !local)) {
      if (serial && m_accepting &&
          firstRefusal(peer.toString(), QStringLiteral("connections from afar without a token configured")))
        LOG_WARN("WebSocket API: refused a connection from {} (no token configured: local connections only)",
                 peer.toString());
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QString());
      socket->deleteLater();
      continue;
    }
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(kMaxUnauthenticatedMessage);
    socket->setMaxAllowedIncomingFrameSize(kMaxUnauthenticatedMessage);
    connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketApiServer::onTextMessageReceived);
    connect(socket, &QWebSocket::disconnected, this, &WebSocketApiServer::onClientDisconnected);
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] { notePendingOutput(socket); });
    // Every data frame counts, continuation frames and binary ones (which nothing answers) too.
    connect(socket, &QWebSocket::textFrameReceived, this, [this, socket] { countFrameBeforeAuth(socket); });
    connect(socket, &QWebSocket::binaryFrameReceived, this, [this, socket] { countFrameBeforeAuth(socket); });
    // The WebSocket layer answers pings by itself: after each read, its answers count too.
    if (QTcpSocket* tcp = m_conns.value(serial).tcp)
      connect(
          tcp, &QIODevice::readyRead, socket, [this, socket] { checkOutputAfterRead(socket); }, Qt::QueuedConnection);
    Client client;
    client.serial = serial;
    client.clientId = QStringLiteral("client_%1").arg(m_nextClientNumber++);
    client.peer = peer.toString();
    m_clients.insert(socket, client);
    m_bySerial.insert(client.serial, socket);
    m_byClientId.insert(client.clientId, socket);
    if (!m_authRequired) {
      m_clients[socket].authenticated = true;
      markAuthenticated(serial, socket);
      m_authenticated.insert(socket);
      Q_EMIT authenticatedClientCountChanged(int(m_authenticated.size()));
    }
    m_security->recordActivity(client.clientId);
    LOG_INFO("WebSocket API client connected: {} from {}", client.clientId, client.peer);
  }
}

void WebSocketApiServer::notePendingOutput(QWebSocket* socket) {
  const auto it = m_clients.find(socket);
  if (it == m_clients.end()) return;
  const qint64 now = socket->bytesToWrite();
  m_pendingTotal += now - it->pendingOutput;
  it->pendingOutput = now;
}

void WebSocketApiServer::checkOutputAfterRead(QWebSocket* socket) {
  const auto it = m_clients.constFind(socket);
  if (it == m_clients.constEnd()) return;
  notePendingOutput(socket);
  const qint64 pending = socket->bytesToWrite();
  const qint64 cap = it->authenticated ? m_maxPendingOutput : std::min(m_maxPendingOutput, kMaxUnauthenticatedOutput);
  if (pending <= cap && (m_pendingTotal <= kMaxPendingOutputTotal || pending <= kPendingOutputFairShare)) return;
  if (firstRefusal(it->peer, QStringLiteral("clients closed for not reading")))
    LOG_WARN("WebSocket API: closing {}, which does not read what it is sent ({} bytes wait)", it->clientId, pending);
  socket->abort();
  forget(socket);
}

bool WebSocketApiServer::sendText(QWebSocket* socket, const QString& text) {
  // A client that stops reading must not make the application hold its output for ever, nor
  // many such clients together.
  const qint64 pending = socket->bytesToWrite();
  if (pending > m_maxPendingOutput || (m_pendingTotal > kMaxPendingOutputTotal && pending > kPendingOutputFairShare)) {
    LOG_WARN("WebSocket API: closing {}, which does not read its replies", m_clients.value(socket).clientId);
    socket->abort();
    forget(socket);  // abort() need not report the disconnection
    return false;
  }
  socket->sendTextMessage(text);
  // Written now rather than at the event loop's next turn: a reply costs no extra poll round.
  socket->flush();
  notePendingOutput(socket);
  return true;
}

// An event never closes a client: one that would take its unsent output past the limits a reply
// is held to is not sent to it (a run of such drops is logged once, with its count at the end),
// so a client that reads its replies keeps them.
bool WebSocketApiServer::sendEvent(QWebSocket* socket, const QString& text) {
  const auto it = m_clients.find(socket);
  if (it == m_clients.end()) return false;
  const qint64 after = socket->bytesToWrite() + qint64(text.size()) * 3;  // UTF-8 takes at most 3 bytes a unit
  if (after > m_maxPendingOutput ||
      (m_pendingTotal + qint64(text.size()) * 3 > kMaxPendingOutputTotal && after > kPendingOutputFairShare)) {
    if (it->droppedEvents++ == 0)
      LOG_WARN("WebSocket API: {} does not keep up with its events; events are dropped until it does", it->clientId);
    return false;
  }
  if (it->droppedEvents > 0) {
    LOG_INFO("WebSocket API: {} dropped {} event(s)", it->clientId, it->droppedEvents);
    it->droppedEvents = 0;
  }
  return sendText(socket, text);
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
  if (!socket || it == m_clients.end() || !m_accepting) return;
  // The WebSocket layer hands over every message it has read at once. Past its share of this
  // turn a client's messages wait in its inbox, in order, for the next turns, so that one that
  // pipelines without end does not hold every other client (and their emergency stop) back.
  if (!it->inbox.isEmpty() || it->handledThisTurn >= kMessagesPerTurn) {
    const qint64 bytes = inboxCost(message);
    if (it->inbox.size() >= kMaxInboxMessages || it->inboxBytes + bytes > kMaxInboxBytes) {
      if (firstRefusal(it->peer, QStringLiteral("clients closed for sending without waiting")))
        LOG_WARN("WebSocket API: closing {}, which sends requests far faster than they are answered ({} bytes wait)",
                 it->clientId, it->inboxBytes);
      socket->abort();
      forget(socket);
      return;
    }
    it->inbox.append(message);
    it->inboxBytes += bytes;
    queueInboxTurn();
    return;
  }
  ++it->handledThisTurn;
  queueInboxTurn();
  handleMessage(socket, message);
}

void WebSocketApiServer::queueInboxTurn() {
  if (m_inboxTurnQueued) return;
  m_inboxTurnQueued = true;
  QMetaObject::invokeMethod(this, &WebSocketApiServer::inboxTurn, Qt::QueuedConnection);
}

void WebSocketApiServer::inboxTurn() {
  m_inboxTurnQueued = false;
  // A new turn: every client's share starts again, and those with waiting messages are served
  // their share of them.
  QList<QWebSocket*> waiting;
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    it->handledThisTurn = 0;
    if (!it->inbox.isEmpty()) waiting.append(it.key());
  }
  for (QWebSocket* socket : std::as_const(waiting)) {
    for (int n = 0; n < kMessagesPerTurn && m_accepting; ++n) {
      const auto it = m_clients.find(socket);  // a message may have closed it
      if (it == m_clients.end() || it->inbox.isEmpty()) break;
      const QString message = it->inbox.takeFirst();
      it->inboxBytes -= inboxCost(message);
      ++it->handledThisTurn;
      handleMessage(socket, message);
    }
  }
  for (const Client& client : std::as_const(m_clients))
    if (!client.inbox.isEmpty() || client.handledThisTurn > 0) {
      queueInboxTurn();
      break;
    }
}

void WebSocketApiServer::handleMessage(QWebSocket* socket, const QString& message) {
  const auto it = m_clients.find(socket);
  if (it == m_clients.end() || !m_accepting) return;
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

  if (method == QLatin1String("cancelRequest")) {
    cancelWaiting(socket, *it, request);
    return;
  }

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
  // A key pressed on top of keys already held on the device (by this client, another one or the
  // person) is judged with them: the remote machine sees them all down together.
  if (m_security->isDangerousOperation(method, params,
                                       m_handler->keysDown(params.value(QStringLiteral("deviceId")).toString()))) {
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
    if (!admitsWait(*it, sessionOf(request), permission)) {
      send(socket, api::error(503, QStringLiteral("Server busy: too many requests are waiting. Try again later.")),
           request);
      return;
    }
    dispatchToWorker(socket, *it, request, permission);
    return;
  }
  send(socket, forPermission(m_handler->handleRequest(request, clientId), method, permission), request);
}

void WebSocketApiServer::authenticate(QWebSocket* socket, Client& client, const QJsonObject& request) {
  const QString method = request.value(kMethod).toString();
  if (method == QLatin1String("authChallenge")) {
    answerChallenge(socket, client, request);
    return;
  }
  const bool byProof = method == QLatin1String("authProof");
  if (!byProof && method != QLatin1String("auth")) {
    send(socket,
         api::error(401, QStringLiteral("Authentication required. Send "
                                        "{\"method\":\"auth\",\"params\":{\"token\":\"...\"}} first.")),
         request);
    return;
  }
  const int level =
      byProof ? proofLevel(client, request)
              : m_security->checkToken(request.value(kParams).toObject().value(QStringLiteral("token")).toString());
  if (level > 0) {
    // A right token is answered at once, whatever wrong ones of the same peer wait for.
    client.authenticated = true;
    client.permission = level;
    markAuthenticated(client.serial, socket);
    m_authenticated.insert(socket);
    Q_EMIT authenticatedClientCountChanged(int(m_authenticated.size()));
    m_security->logAudit(client.clientId, QStringLiteral("auth"), {}, true);
    send(socket,
         api::success({{QStringLiteral("authenticated"), true}, {QStringLiteral("permission"), permissionName(level)}}),
         request);
    return;
  }
  // A wrong token: its answer waits (growing with the failures of this peer and of all peers),
  // and the connection reads nothing meanwhile, so each guess holds one of the few
  // unauthenticated connections for that long.
  const qint64 delay = m_throttle.recordFailure(client.peer, QDateTime::currentMSecsSinceEpoch());
  client.authPending = true;
  const quint64 serial = client.serial;
  const QJsonValue id = request.value(kId);
  QTimer::singleShot(int(delay), this, [this, serial, id] { finishFailedAuth(serial, id); });
}

void WebSocketApiServer::answerChallenge(QWebSocket* socket, Client& client, const QJsonObject& request) {
  // The server proves first that it holds the token, over the client's nonce and one of its own;
  // one challenge per connection.
  static const QRegularExpression nonceForm(QStringLiteral("^[A-Za-z0-9_-]{16,128}$"));
  const QString nonce = request.value(kParams).toObject().value(QStringLiteral("nonce")).toString();
  if (!client.serverNonce.isEmpty() || !nonceForm.match(nonce).hasMatch()) {
    send(socket,
         api::error(400, QStringLiteral("authChallenge takes one nonce of 16 to 128 letters, digits, '-' "
                                        "or '_', once per connection")),
         request);
    return;
  }
  QByteArray random(32, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
  client.clientNonce = nonce.toLatin1();
  client.serverNonce = random.toHex();
  send(socket,
       api::success({{QStringLiteral("nonce"), QString::fromLatin1(client.serverNonce)},
                     {QStringLiteral("proofs"),
                      QJsonArray::fromStringList(m_security->serverProofs(client.clientNonce, client.serverNonce))}}),
       request);
}

int WebSocketApiServer::proofLevel(Client& client, const QJsonObject& request) const {
  if (client.clientNonce.isEmpty()) return 0;  // no challenge given, or it served its proof
  const QString proof = request.value(kParams).toObject().value(QStringLiteral("proof")).toString();
  const int level = m_security->checkProof(client.clientNonce, client.serverNonce, proof);
  client.clientNonce.clear();  // a challenge serves one proof
  return level;
}

void WebSocketApiServer::finishFailedAuth(quint64 serial, QJsonValue id) {
  QWebSocket* socket = socketForSerial(serial);
  if (!socket) return;
  Client& client = m_clients[socket];
  client.authPending = false;
  const QString clientId = client.clientId;
  m_security->logAudit(clientId, QStringLiteral("auth"), {}, false, QStringLiteral("invalid_token"));
  Q_EMIT m_security->anomalyDetected(clientId, QStringLiteral("Failed authentication attempt"));
  QJsonObject reply = api::error(401, QStringLiteral("Invalid token"));
  if (!id.isUndefined()) reply.insert(kId, id);
  if (!sendText(socket, compact(reply))) return;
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

bool WebSocketApiServer::admitsWait(const Client& client, const QString& session, int permission) const {
  // The session's own count and its token's first; past the total, a session with few requests
  // waiting still gets a slot.
  const int mine = client.waitingBySession.value(session);
  if (mine >= kMaxWaitingPerClient || m_waitingPerToken.value(permission) >= kMaxWaitingPerToken) return false;
  return m_waiting < kMaxWaiting || (mine < kReservedPerClient && m_waiting < kMaxWaiting + kReservedWaiting);
}

void WebSocketApiServer::cancelWaiting(QWebSocket* socket, Client& client, const QJsonObject& request) {
  // A request of this connection that its client gave up: its wait ends now, and its (late)
  // answer is sent as usual.
  const auto it = client.cancelById.constFind(requestKey(request.value(kParams).toObject().value(kId)));
  const bool found = it != client.cancelById.constEnd();
  if (found) (*it)->cancel();
  send(socket, api::success({{QStringLiteral("cancelled"), found}}), request);
}

void WebSocketApiServer::dispatchToWorker(QWebSocket* socket, Client& client, const QJsonObject& request,
                                          int permission) {
  (void)socket;
  ++client.waiting;
  ++client.waitingBySession[sessionOf(request)];
  ++m_waiting;
  ++m_waitingPerToken[permission];
  auto cancel = std::make_shared<RequestCancel>();
  client.cancels.append(cancel);
  if (const QString key = requestKey(request.value(kId)); !key.isEmpty()) client.cancelById.insert(key, cancel);
  ApiHandler* handler = m_handler;
  const quint64 serial = client.serial;
  // The pool is the server's own and stop() drains it, so the server outlives every task; a
  // reply queued after the server is gone is discarded with it.
  const quint64 generation = m_generation;
  m_pool.start([this, handler, serial, generation, request, permission, cancel, clientId = client.clientId] {
    QJsonObject reply;
    if (!cancel->cancelled()) {  // a request whose connection closed while it was queued is not run
      RequestCancel::Scope scope(cancel.get());
      reply = handler->handleRequest(request, clientId);
    }
    QMetaObject::invokeMethod(
        this,
        [this, serial, generation, reply = std::move(reply), request, permission, cancel]() mutable {
          deliverWorkerReply(serial, generation, std::move(reply), request, permission, cancel);
        },
        Qt::QueuedConnection);
  });
}

void WebSocketApiServer::deliverWorkerReply(quint64 serial, quint64 generation, QJsonObject reply,
                                            const QJsonObject& request, int permission,
                                            const std::shared_ptr<RequestCancel>& cancel) {
  // What the request held for its reply (a frame-work pass) goes once the reply is written.
  const auto release = qScopeGuard([&cancel] { cancel->releaseHeld(); });
  if (generation != m_generation) return;  // from before a stop
  --m_waiting;
  if (--m_waitingPerToken[permission] <= 0) m_waitingPerToken.remove(permission);
  QWebSocket* socket = socketForSerial(serial);
  if (!socket) return;  // closed meanwhile, or the server stopped
  Client& client = m_clients[socket];
  --client.waiting;
  const QString session = sessionOf(request);
  if (--client.waitingBySession[session] <= 0) client.waitingBySession.remove(session);
  const QString key = requestKey(request.value(kId));
  if (client.cancelById.value(key) == cancel) client.cancelById.remove(key);
  client.cancels.removeOne(cancel);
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
      sendEvent(s, reduced.isEmpty() ? full : reduced);
    } else {
      sendEvent(s, full);
    }
  }
}

void WebSocketApiServer::forget(QWebSocket* socket) {
  const auto it = m_clients.find(socket);
  if (it == m_clients.end()) return;
  const Client client = *it;
  // Its waiting requests (confirmations, skill calls, UI-state waits) end now: they hold a worker
  // and a slot only for a reader that is gone.
  for (const auto& cancel : client.cancels) cancel->cancel();
  m_pendingTotal -= client.pendingOutput;
  m_security->removeClient(client.clientId);
  m_handler->releaseKeysOf(client.clientId);
  m_handler->trustHandler()->forgetClient(client.clientId);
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

void WebSocketApiServer::keepEmergencyStopIn(const QString& dataDir) {
  if (dataDir.isEmpty()) return;
  QDir().mkpath(dataDir);
  m_handler->trustHandler()->setStopStateFile(QDir(dataDir).filePath(QStringLiteral("emergency-stop")));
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
