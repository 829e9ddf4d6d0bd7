#pragma once

// The cloud stand-in: the REST paths below "v1/" and the realtime event WebSocket
// "v1/realtime/events" on one loopback port, with its state in memory or in a JSON file, and
// failures that tests script (status codes, raw bodies, delays, dropped sockets).

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include <QtHttpServer/QAbstractHttpServer>

class QTcpSocket;
class QWebSocket;

namespace cloudsim {

struct Options {
  QString stateFile;              // empty: memory only
  qint64 accessTtlSeconds = 900;  // access-token lifetime
  qint64 refreshTtlSeconds = 30 * 24 * 3600;
  QString apiKey;  // when set, every request must carry it as X-API-Key
  bool smsEnabled = true;
  QString smsCode = QStringLiteral("123456");  // the code every SMS "sends"
  bool control = false;                        // serve the scripting paths below "_control/"
  bool verbose = false;                        // one line per answered request on standard error
  QString basePath;                            // served below this path ("signal": "/signal/v1/..."), empty for "/"
  // Devices per realtime snapshot frame: a larger account's snapshot goes in pages, each a
  // "snapshot" frame of the same server_rev whose data carries `page` (0, 1, ...) and `more`
  // (true while another page follows). 0: the whole snapshot in one frame.
  int snapshotPageSize = 10000;
};

// One scripted failure: the next `times` requests that match method and path get it instead of
// their normal answer. path is the decoded path without the leading "/", "*" for any, or a
// prefix followed by "*".
struct Fault {
  QString method;  // empty: any
  QString path = QStringLiteral("*");
  int status = 0;     // 0: the normal answer (after the delay), else this status
  QByteArray body;    // the raw body with status (may be malformed on purpose)
  int delayMs = 0;    // answer this much later
  bool drop = false;  // close the connection without an answer
  int times = 1;      // -1: for ever
};

struct RecordedRequest {
  QString method;
  QString path;                     // decoded path without the leading "/"
  QByteArray rawPath;               // as sent, percent-encoded
  QStringList segments;             // the decoded path segments ("a%2Fb" stays one segment)
  QHash<QString, QString> headers;  // names in lower case
  QByteArray body;
};

class CloudServer : public QAbstractHttpServer {
  Q_OBJECT

public:
  struct Reply {
    int status = 200;
    QByteArray body;
  };

  explicit CloudServer(Options options = {}, QObject* parent = nullptr);
  ~CloudServer() override;

  // Listens on 127.0.0.1 (port 0: a free one); answers the port, 0 on failure.
  quint16 start(quint16 port = 0);
  quint16 port() const { return m_port; }
  QString signalingUrl() const;  // "ws://127.0.0.1:<port>/[base path]": the application's server setting

  // Accounts and devices.
  int addUser(const QString& username, const QString& password, const QString& phone = {}, const QString& email = {});
  void addDevice(const QString& deviceId, const QString& secret, const QString& accessCode, const QString& name = {},
                 int ownerId = 0);
  QJsonObject device(const QString& deviceId) const;
  int userId(const QString& username) const;
  void setPreset(const QJsonObject& preset) { m_preset = preset; }
  void setSmsEnabled(bool on) { m_options.smsEnabled = on; }
  void setSnapshotPageSize(int devices) { m_options.snapshotPageSize = devices; }

  // Scripting.
  void addFault(const Fault& fault) { m_faults.append(fault); }
  void clearFaults() { m_faults.clear(); }
  QList<RecordedRequest> requests() const { return m_requests; }
  int requestCount(const QString& method, const QString& path) const;
  void clearRequests() { m_requests.clear(); }
  void expireAccessTokens();        // every access token is past its expiry from now on
  void revokeSessions(int userId);  // every session of the user ends (with session.revoked)
  // Appends an event for the user's streams with the next revision; answers the revision.
  qint64 pushEvent(int userId, const QString& type, const QJsonObject& data);
  void sendRawRealtime(const QByteArray& text);  // to every authenticated stream, as it is
  void dropRealtime();                           // aborts every realtime socket
  int realtimeCount() const;                     // authenticated streams
  QList<QJsonObject> authFrames() const { return m_authFrames; }
  qint64 revision() const { return m_rev; }
  qint64 realtimeBytesSent() const { return m_realtimeBytes; }  // UTF-8 bytes of every frame sent
  QString lastSignalToken() const { return m_lastSignalToken; }

Q_SIGNALS:
  void requestHandled(const QString& method, const QString& path);
  void realtimeAuthenticated();

protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
  struct Session {
    QString familyId;
    int userId = 0;
    QString accessToken;
    QString refreshToken;
    qint64 accessExpiry = 0;  // ms since the epoch
    qint64 refreshExpiry = 0;
  };
  struct Stream {
    QWebSocket* socket = nullptr;
    int userId = 0;
    QString familyId;
  };

  Reply route(const RecordedRequest& request);
  Reply control(const RecordedRequest& request);
  Reply routeMe(const RecordedRequest& request, const QStringList& parts, int userId);
  const Session* bearerSession(const RecordedRequest& request) const;
  Reply tokenReply(int userId, const QString& familyId = {});
  QJsonObject userJson(int userId) const;
  QJsonArray userDevices(int userId) const;
  void onWebSocket();
  void onRealtimeText(QWebSocket* socket, const QString& text);
  void sendFrame(QWebSocket* socket, const QJsonObject& frame);
  void writeReply(QTcpSocket* socket, const Reply& reply, const RecordedRequest& request);
  void load();
  void save() const;

  Options m_options;
  qint64 m_realtimeBytes = 0;
  quint16 m_port = 0;
  QList<Fault> m_faults;
  QList<RecordedRequest> m_requests;

  QMap<int, QJsonObject> m_users;  // id -> {id, username, password, phone, email}
  int m_nextUserId = 1;
  QMap<QString, QJsonObject> m_devices;  // device_id -> device (with "secret", "owner")
  QMap<int, QJsonArray> m_favorites;     // user id -> favourites
  QMap<int, QJsonArray> m_connections;   // user id -> records
  QList<Session> m_sessions;
  QHash<QString, QString> m_smsCodes;  // phone -> code sent
  QJsonObject m_preset;
  qint64 m_rev = 1;                        // a fresh state is revision 1: every frame carries a revision above 0
  QMap<int, QList<QJsonObject>> m_events;  // user id -> recent frames, oldest first
  QList<Stream> m_streams;
  QList<QJsonObject> m_authFrames;
  QString m_lastSignalToken;
  int m_nextConnectionId = 1;
};

}  // namespace cloudsim
