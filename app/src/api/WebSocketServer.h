#pragma once

#include <QHash>
#include <QMap>
#include <QPair>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

#include "api/ApiServer.h"
#include "api/AuthThrottle.h"
#include "api/DeadlineSweep.h"
#include "infra/log/RefusalTally.h"
#include "api/ScreenReading.h"

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
class QWebSocketCorsAuthenticator;

namespace tessaly {

class ApiBackend;
class ApiHandler;
class RequestCancel;
class SecurityManager;

// The application's local agent API: a WebSocket server (plain ws://) through which
// tessaly-mcp and other local programs read this machine's state and drive remote sessions.
// Each text frame is one JSON request; the server authenticates the client (by its token, or by
// the proof exchange in which neither side sends it and the server proves itself first), applies the
// security rules in a fixed order, writes one audit line and dispatches the request to the
// method table, inline on the GUI thread or on the API's own capped worker pool for the
// methods that wait. Lives on the GUI thread.
//
// What one client can take is bounded so that others are still served: connections per peer
// address and in all (unauthenticated ones far tighter, the oldest giving way, each with a short
// time to authenticate and a small frame size until it has), unsent output per client and in
// all, and requests on the worker pool per client and in all, with room kept for clients that
// have few. A connection's waiting requests end when it closes. Running out of descriptors
// pauses accepting for a moment instead of spinning. What a peer can make the server do without
// authenticating costs a bounded amount per connection: the deadlines to authenticate share one
// timer, the answers to its pings count against its output cap, and its refusals are logged as
// one line per kind every 10 s with their count.
class WebSocketApiServer : public ApiServer {
  Q_OBJECT

public:
  static constexpr quint64 kMaxIncomingMessage = 16 * 1024 * 1024;
  // Until a connection has authenticated, its frames and messages are held to this size.
  static constexpr quint64 kMaxUnauthenticatedMessage = 64 * 1024;
  // A client that stops reading is closed once this much of its output waits unsent; while all
  // clients together hold more than the total, any client holding more than its fair share is.
  static constexpr qint64 kMaxPendingOutput = 16 * 1024 * 1024;
  static constexpr qint64 kMaxPendingOutputTotal = 256 * 1024 * 1024;
  static constexpr qint64 kPendingOutputFairShare = 1024 * 1024;
  // Until it has authenticated a client is sent little but the answers to its pings; it is
  // closed once this much waits unsent.
  static constexpr qint64 kMaxUnauthenticatedOutput = 1024 * 1024;
  // Open connections per peer address and in all; of them not yet authenticated (handshakes
  // included) per peer address and in all.
  static constexpr int kMaxConnections = 1024;
  static constexpr int kMaxConnectionsPerPeer = 512;
  static constexpr int kMaxUnauthenticated = 64;
  static constexpr int kMaxUnauthenticatedPerPeer = 32;
  static constexpr int kAuthTimeoutMs = 10000;
  // Frames a connection may send before it has authenticated (a login takes one or two): past
  // them it is closed, so that a stream of small frames cannot hold the GUI thread until its deadline.
  static constexpr int kMaxUnauthenticatedFrames = 32;
  // The deadlines to authenticate are swept together at this granularity.
  static constexpr int kAuthSweepMs = 250;
  // Connections taken from the listener per turn of the event loop.
  static constexpr int kAcceptsPerTurn = 32;
  static constexpr int kHandshakeMaxBytes = 16 * 1024;
  // After an accept fails for want of descriptors (or memory), accepting rests this long.
  static constexpr int kAcceptPauseMs = 250;
  // Requests on the worker pool (queued or running) per client and in all; beyond the total a
  // client with fewer than kReservedPerClient still gets one of kReservedWaiting further slots.
  static constexpr int kMaxWaitingPerClient = 16;
  static constexpr int kMaxWaiting = 256;
  static constexpr int kReservedPerClient = 2;
  static constexpr int kReservedWaiting = 64;
  static constexpr int kWorkerThreads = kMaxWaiting + kReservedWaiting;
  // The per-client count applies to each session of a connection (the request's "session", as
  // tessaly-mcp names each of its MCP sessions, cut to kMaxSessionChars), and the connections of
  // one token together hold at most kMaxWaitingPerToken, so that they never take all the reserve.
  static constexpr int kMaxWaitingPerToken = kMaxWaiting + kReservedWaiting / 2;
  static constexpr int kMaxSessionChars = 128;
  // Messages of one client handled per turn of the event loop; the rest wait in its inbox, which
  // holds at most kMaxInboxMessages and kMaxInboxBytes (a client past either sends without
  // waiting for answers, and is closed).
  static constexpr int kMessagesPerTurn = 64;
  static constexpr int kMaxInboxMessages = 65536;
  static constexpr qint64 kMaxInboxBytes = 2 * kMaxIncomingMessage;
  static constexpr int kAuthFailureDelayMs = 1000;
  static constexpr int kAuthFailureDelayMaxMs = 30000;

  // The audit log goes to logDir (the application's logs folder); `screen` makes the screen
  // reading of its handler (none: the screen methods are unavailable).
  WebSocketApiServer(std::unique_ptr<ApiBackend> backend, const QString& logDir, QObject* parent = nullptr,
                     const ScreenReadingFactory& screen = {});
  ~WebSocketApiServer() override;

  bool start(quint16 port, const QHostAddress& address = QHostAddress::LocalHost) override;
  // Stops accepting at once, answers the requests that wait with an error, then closes every
  // client and the listener.
  void stop() override;
  // Stops accepting connections and reading requests at once (a termination signal arrived);
  // stop() follows.
  void stopAccepting() override;
  bool isListening() const override;
  quint16 serverPort() const override;
  void broadcastEvent(const QString& event, const QJsonObject& data) override;
  int authenticatedClientCount() const override;
  // The peer ports of the authenticated clients connected over loopback.
  QList<quint16> authenticatedLoopbackPeerPorts() const override;
  void setAuthTokens(const QString& fullControlToken, const QString& readOnlyToken);
  SecurityManager* securityManager() const { return m_security; }
  ApiHandler* handler() const { return m_handler; }
  // The first wait after a wrong token (it grows with further failures, up to 30 s).
  void setAuthFailureDelay(int ms) { m_throttle.setBaseMs(ms); }
  void setAuthTimeout(int ms) { m_authTimeoutMs = ms; }
  // Treats every peer as remote (tests of the loopback-only rule).
  void setTreatPeersAsRemote(bool remote) { m_peersRemote = remote; }
  void setMaxPendingOutput(qint64 bytes) { m_maxPendingOutput = bytes; }
  // Bytes queued for the clients and not yet sent, as last seen.
  qint64 pendingOutputTotal() const { return m_pendingTotal; }
  // Open TCP connections, and those of them not authenticated yet.
  int connectionCount() const { return int(m_conns.size()); }
  int unauthenticatedCount() const { return int(m_unauth.size()); }
  int acceptPauses() const { return m_acceptPauses; }
  // The deadlines of the connections that have not authenticated yet (one timer for all).
  const DeadlineSweep& authDeadlines() const { return m_authDeadlines; }
  // The clock of the summed refusal lines, and their writing once their 10 s have passed (tests).
  void setRefusalClock(RefusalTally::Clock clock) { m_refusals.setClock(std::move(clock)); }
  void flushRefusals() { m_refusals.flush(); }

  // The confirmation handler's operations, for the main controller.
  // Keeps the emergency stop in <dataDir>/emergency-stop across restarts (TrustHandler); call
  // before start(): a stop kept there holds again at once.
  void keepEmergencyStopIn(const QString& dataDir);
  QJsonObject handleEmergencyStop(const QJsonObject& params) override;
  QJsonObject handleDeactivateEmergency(const QJsonObject& params = {}) override;
  void resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason) override;

  static bool isLoopbackPeer(const QHostAddress& address);
  // Raises this process's descriptor soft limit to its hard limit (once; later calls do nothing).
  static void raiseDescriptorLimit();

private Q_SLOTS:
  void onTcpConnection();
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
    int framesBeforeAuth = 0;  // data frames received while not authenticated
    int handledThisTurn = 0;   // its messages handled in this turn of the event loop
    QStringList inbox;         // its messages waiting for a later turn, in order
    qint64 inboxBytes = 0;
    int waiting = 0;                                // its requests on the worker pool
    qint64 pendingOutput = 0;                       // unsent bytes as last seen
    qint64 droppedEvents = 0;                       // events not sent in the current run of drops
    QList<std::shared_ptr<RequestCancel>> cancels;  // of its requests on the pool
    QByteArray clientNonce, serverNonce;            // of the proof exchange, once asked for
    // Its requests on the pool per session, and by request id (for cancelRequest).
    QHash<QString, int> waitingBySession;
    QHash<QString, std::shared_ptr<RequestCancel>> cancelById;
  };
  // One accepted TCP connection, from accept to its socket's end.
  struct Conn {
    QPointer<QTcpSocket> tcp;  // the WebSocket layer deletes it on a failed handshake
    QString peer;
    quint16 port = 0;
    bool upgraded = false;  // handed to the WebSocket layer
  };

  void authenticate(QWebSocket* socket, Client& client, const QJsonObject& request);
  void answerChallenge(QWebSocket* socket, Client& client, const QJsonObject& request);
  int proofLevel(Client& client, const QJsonObject& request) const;
  void markAuthenticated(quint64 serial, QWebSocket* socket);
  void finishFailedAuth(quint64 serial, QJsonValue id);
  void checkHandshake(quint64 serial);
  void refuseHandshake(QTcpSocket* tcp, const char* status);
  void dropConnection(quint64 serial);
  void leaveUnauthenticated(quint64 serial);
  void tcpGone(quint64 serial);
  void authDeadlinePassed(quint64 serial);
  void handleMessage(QWebSocket* socket, const QString& message);
  // Serves each client's share of its waiting messages, once per turn of the event loop.
  void queueInboxTurn();
  void inboxTurn();
  // Counts a data frame of a connection not yet authenticated; closes it past its budget.
  void countFrameBeforeAuth(QWebSocket* socket);
  // True while this turn of the event loop may take another connection from the listener.
  bool takeAcceptTurn();
  // True when this refusal is the first of its peer and kind in 10 s and is logged in full; the
  // others are counted into one line.
  bool firstRefusal(const QString& peer, const QString& kind, const QString& detail = QString());
  static void logRefusals(const RefusalTally::Summary& sum);
  // After the WebSocket layer has read a client's data (and answered its pings by itself).
  void checkOutputAfterRead(QWebSocket* socket);
  void send(QWebSocket* socket, const QJsonObject& reply, const QJsonObject& request);
  bool sendText(QWebSocket* socket, const QString& text);
  bool sendEvent(QWebSocket* socket, const QString& text);
  void notePendingOutput(QWebSocket* socket);
  bool admitsWait(const Client& client, const QString& session, int permission) const;
  void cancelWaiting(QWebSocket* socket, Client& client, const QJsonObject& request);
  void dispatchToWorker(QWebSocket* socket, Client& client, const QJsonObject& request, int permission);
  void deliverWorkerReply(quint64 serial, quint64 generation, QJsonObject reply, const QJsonObject& request,
                          int permission, const std::shared_ptr<RequestCancel>& cancel);
  QJsonObject forPermission(QJsonObject reply, const QString& method, int permission) const;
  QWebSocket* socketForSerial(quint64 serial) const;
  void forget(QWebSocket* socket);

  std::unique_ptr<ApiBackend> m_backend;
  ApiHandler* m_handler = nullptr;
  SecurityManager* m_security = nullptr;
  QTcpServer* m_tcp = nullptr;
  QWebSocketServer* m_server = nullptr;
  QThreadPool m_pool;
  QHash<QWebSocket*, Client> m_clients;
  QHash<quint64, QWebSocket*> m_bySerial;
  QHash<QString, QWebSocket*> m_byClientId;
  QSet<QWebSocket*> m_authenticated;
  QMap<quint64, Conn> m_conns;                            // every open TCP connection, oldest first
  QMap<quint64, QString> m_unauth;                        // those not authenticated yet, oldest first
  QHash<QString, int> m_perPeer;                          // open connections per peer address
  QHash<QString, int> m_unauthPerPeer;                    // unauthenticated ones per peer address
  QHash<QPair<QString, quint16>, quint64> m_handshaking;  // peer endpoint -> serial, during the upgrade
  AuthThrottle m_throttle{kAuthFailureDelayMs, kAuthFailureDelayMaxMs};
  DeadlineSweep m_authDeadlines{kAuthSweepMs, [this](quint64 serial) { authDeadlinePassed(serial); }};
  RefusalTally m_refusals{&WebSocketApiServer::logRefusals};
  bool m_authRequired = false;
  bool m_peersRemote = false;
  bool m_stopping = false;
  bool m_accepting = false;  // false once stopAccepting() ran: frames are no longer read
  bool m_inboxTurnQueued = false;
  int m_waiting = 0;  // requests on the worker pool, all clients
  // Of them, by the permission level of the token.
  QHash<int, int> m_waitingPerToken;
  int m_acceptPauses = 0;
  int m_acceptedThisTurn = 0;
  quint64 m_generation = 0;  // one per start, so that replies from before a stop count nothing
  int m_authTimeoutMs = kAuthTimeoutMs;
  qint64 m_maxPendingOutput = kMaxPendingOutput;
  qint64 m_pendingTotal = 0;
  quint32 m_nextClientNumber = 1;
  quint64 m_nextSerial = 1;
};

}  // namespace tessaly
