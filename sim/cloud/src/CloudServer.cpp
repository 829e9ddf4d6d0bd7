#include "CloudServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <QtHttpServer/QHttpServerRequest>

#include <algorithm>

namespace cloudsim {
namespace {

constexpr int kEventsKept = 500;
constexpr int kRequestsKept = 10000;

QString randomToken(const char* prefix) {
  QByteArray bytes(24, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return QLatin1String(prefix) +
         QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
QString isoUtc(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate); }

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

CloudServer::Reply error(int status, const char* code, const QString& detail) {
  return {status, json({{"code", QLatin1String(code)}, {"detail", detail}})};
}
CloudServer::Reply ok(const QJsonObject& o = {}) { return {200, json(o)}; }

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

QString methodText(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    default: return QStringLiteral("OTHER");
  }
}

bool pathMatches(const QString& pattern, const QString& path) {
  if (pattern == QLatin1String("*")) return true;
  if (pattern.endsWith(QLatin1Char('*'))) return path.startsWith(pattern.chopped(1));
  return pattern == path;
}

QJsonObject bodyObject(const RecordedRequest& r, bool* valid = nullptr) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
  if (valid) *valid = err.error == QJsonParseError::NoError && doc.isObject();
  return doc.object();
}

// The device as the account's lists show it: no secret, no owner.
QJsonObject publicDevice(QJsonObject d) {
  d.remove(QStringLiteral("secret"));
  d.remove(QStringLiteral("owner"));
  return d;
}

}  // namespace

CloudServer::CloudServer(Options options, QObject* parent)
    : QAbstractHttpServer(parent), m_options(std::move(options)) {
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &CloudServer::onWebSocket);
  load();
}

CloudServer::~CloudServer() = default;

quint16 CloudServer::start(quint16 port) {
  m_port = listen(QHostAddress::LocalHost, port);
  if (m_port && m_preset.isEmpty()) {
    m_preset = QJsonObject{
        {"announcement",
         QJsonObject{{"en_US", "Welcome to the Tessaly test cloud."}, {"zh_CN", "欢迎使用 Tessaly 测试云。"}}},
        {"links",
         QJsonObject{{"en_US", QJsonArray{QJsonObject{
                                   {"icon", "E774"}, {"text", "Help"}, {"url", "https://example.org/help"}}}}}},
        {"webclient_url", QStringLiteral("http://127.0.0.1:%1/web/").arg(m_port)},
        {"min_version", ""}};
  }
  return m_port;
}

QString CloudServer::signalingUrl() const {
  return QStringLiteral("ws://127.0.0.1:%1/").arg(m_port) + m_options.basePath;
}

int CloudServer::addUser(const QString& username, const QString& password, const QString& phone, const QString& email) {
  const int id = m_nextUserId++;
  m_users.insert(
      id, QJsonObject{{"id", id}, {"username", username}, {"password", password}, {"phone", phone}, {"email", email}});
  save();
  return id;
}

int CloudServer::userId(const QString& username) const {
  for (auto it = m_users.cbegin(); it != m_users.cend(); ++it)
    if (it->value("username").toString() == username) return it.key();
  return 0;
}

void CloudServer::addDevice(const QString& deviceId, const QString& secret, const QString& accessCode,
                            const QString& name, int ownerId) {
  m_devices.insert(deviceId, QJsonObject{{"device_id", deviceId},
                                         {"device_name", name.isEmpty() ? deviceId : name},
                                         {"remark", ""},
                                         {"os", "linux"},
                                         {"online", true},
                                         {"logged_in", ownerId != 0},
                                         {"access_code", accessCode},
                                         {"secret", secret},
                                         {"owner", ownerId}});
  save();
}

QJsonObject CloudServer::device(const QString& deviceId) const { return m_devices.value(deviceId); }

int CloudServer::requestCount(const QString& method, const QString& path) const {
  int n = 0;
  for (const auto& r : m_requests) n += (method.isEmpty() || r.method == method) && pathMatches(path, r.path);
  return n;
}

void CloudServer::expireAccessTokens() {
  for (auto& s : m_sessions) s.accessExpiry = nowMs() - 1000;
  save();
}

void CloudServer::revokeSessions(int userId) {
  QStringList families;
  for (int i = m_sessions.size() - 1; i >= 0; --i)
    if (m_sessions[i].userId == userId) {
      families << m_sessions[i].familyId;
      m_sessions.removeAt(i);
    }
  save();
  for (const QString& family : families) pushEvent(userId, QStringLiteral("session.revoked"), {{"family_id", family}});
}

qint64 CloudServer::pushEvent(int userId, const QString& type, const QJsonObject& data) {
  const qint64 rev = ++m_rev;
  const QJsonObject frame{{"type", type}, {"server_rev", rev}, {"data", data}};
  auto& log = m_events[userId];
  log.append(frame);
  while (log.size() > kEventsKept) log.removeFirst();
  for (const Stream& s : m_streams)
    if (s.userId == userId && s.socket) sendFrame(s.socket, frame);
  save();
  return rev;
}

void CloudServer::sendRawRealtime(const QByteArray& text) {
  for (const Stream& s : m_streams)
    if (s.userId && s.socket) s.socket->sendTextMessage(QString::fromUtf8(text));
}

void CloudServer::dropRealtime() {
  const auto streams = m_streams;
  for (const Stream& s : streams)
    if (s.socket) s.socket->abort();
}

int CloudServer::realtimeCount() const {
  int n = 0;
  for (const Stream& s : m_streams) n += s.userId != 0;
  return n;
}

// ---- HTTP ----

void CloudServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
  writeReply(socket, error(404, "NOT_FOUND", QStringLiteral("no such path")), RecordedRequest{});
}

bool CloudServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  // A WebSocket upgrade is accepted without an answer: the server then completes the handshake
  // and announces the new connection.
  for (const auto& [name, value] : request.headers())
    if (name.compare("upgrade", Qt::CaseInsensitive) == 0 && value.compare("websocket", Qt::CaseInsensitive) == 0)
      return true;
  RecordedRequest r;
  r.method = methodText(request.method());
  r.rawPath = request.url().path(QUrl::FullyEncoded).toUtf8();
  QStringList parts;
  for (const QByteArray& seg : r.rawPath.split('/'))
    if (!seg.isEmpty()) parts << QUrl::fromPercentEncoding(seg);
  const QStringList base = m_options.basePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.mid(0, base.size()) != base) {
    writeReply(socket, error(404, "NOT_FOUND", QStringLiteral("no such path")), r);
    return true;
  }
  parts = parts.mid(base.size());
  r.path = parts.join(QLatin1Char('/'));
  r.segments = parts;
  for (const auto& [name, value] : request.headers())
    r.headers.insert(QString::fromUtf8(name).toLower(), QString::fromUtf8(value));
  r.body = request.body();
  m_requests.append(r);
  if (m_requests.size() > kRequestsKept) m_requests.removeFirst();  // a long run stays bounded

  for (int i = 0; i < m_faults.size(); ++i) {
    Fault& f = m_faults[i];
    if ((!f.method.isEmpty() && f.method != r.method) || !pathMatches(f.path, r.path)) continue;
    const Fault fault = f;
    if (f.times > 0 && --f.times == 0) m_faults.removeAt(i);
    QPointer<QTcpSocket> guard(socket);
    auto act = [this, guard, fault, r] {
      if (!guard) return;
      if (fault.drop) {
        guard->abort();
        return;
      }
      writeReply(guard, fault.status ? Reply{fault.status, fault.body} : route(r), r);
      Q_EMIT requestHandled(r.method, r.path);
    };
    if (fault.delayMs > 0 || fault.drop)
      QTimer::singleShot(fault.delayMs, this, act);
    else
      act();
    return true;
  }
  writeReply(socket, route(r), r);
  Q_EMIT requestHandled(r.method, r.path);
  return true;
}

void CloudServer::writeReply(QTcpSocket* socket, const Reply& reply, const RecordedRequest& r) {
  // Method and path only: bodies and headers carry passwords and tokens.
  if (m_options.verbose)
    QTextStream(stderr) << "tessaly_cloud: " << r.method << ' ' << r.rawPath << " -> " << reply.status << Qt::endl;
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
  out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
  out += reply.body;
  socket->write(out);
}

const CloudServer::Session* CloudServer::bearerSession(const RecordedRequest& r) const {
  const QString auth = r.headers.value(QStringLiteral("authorization"));
  if (!auth.startsWith(QLatin1String("Bearer "))) return nullptr;
  const QString token = auth.mid(7);
  for (const Session& s : m_sessions)
    if (!token.isEmpty() && s.accessToken == token) return &s;
  return nullptr;
}

QJsonObject CloudServer::userJson(int userId) const {
  QJsonObject u = m_users.value(userId);
  u.remove(QStringLiteral("password"));
  return u;
}

QJsonArray CloudServer::userDevices(int userId) const {
  QJsonArray items;
  for (const QJsonObject& d : m_devices)
    if (d.value("owner").toInt() == userId) items.append(publicDevice(d));
  return items;
}

CloudServer::Reply CloudServer::tokenReply(int userId, const QString& familyId) {
  Session s;
  s.familyId = familyId.isEmpty() ? randomToken("fam_") : familyId;
  s.userId = userId;
  s.accessToken = randomToken("at_");
  s.refreshToken = randomToken("rt_");
  s.accessExpiry = nowMs() + m_options.accessTtlSeconds * 1000;
  s.refreshExpiry = nowMs() + m_options.refreshTtlSeconds * 1000;
  m_sessions.append(s);
  save();
  const QJsonObject user = m_users.value(userId);
  return ok({{"access_token", s.accessToken},
             {"refresh_token", s.refreshToken},
             {"access_expires_at", isoUtc(s.accessExpiry)},
             {"refresh_expires_at", isoUtc(s.refreshExpiry)},
             {"user", QJsonObject{{"id", userId}, {"username", user.value("username")}}}});
}

CloudServer::Reply CloudServer::route(const RecordedRequest& r) {
  if (!m_options.apiKey.isEmpty() && r.headers.value(QStringLiteral("x-api-key")) != m_options.apiKey)
    return error(403, "API_KEY_INVALID", QStringLiteral("missing or wrong API key"));
  const QStringList& parts = r.segments;
  if (m_options.control && parts.value(0) == QLatin1String("_control")) return control(r);
  if (parts.value(0) != QLatin1String("v1")) return error(404, "NOT_FOUND", QStringLiteral("no such path"));
  const QString p1 = parts.value(1);
  bool valid = true;
  const QJsonObject body = bodyObject(r, &valid);
  const bool post = r.method == QLatin1String("POST");
  const bool hasBodyVerb = post || r.method == QLatin1String("PUT") || r.method == QLatin1String("PATCH");
  if (hasBodyVerb && !valid) return error(400, "INVALID_JSON", QStringLiteral("body is not a JSON object"));

  if (r.method == QLatin1String("GET") && r.path == QLatin1String("v1/features"))
    return ok({{"sms_enabled", m_options.smsEnabled}});
  if (r.method == QLatin1String("GET") && r.path == QLatin1String("v1/preset")) return ok(m_preset);

  if (post && r.path == QLatin1String("v1/auth/sessions")) {
    const QString id = body.value("identifier").toString();
    const QString password = body.value("password").toString();
    if (id.isEmpty() || password.isEmpty())
      return error(400, "INVALID_ARGUMENT", QStringLiteral("identifier and password required"));
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
      const QJsonObject& u = *it;
      const bool named = u.value("username").toString() == id ||
                         (!u.value("phone").toString().isEmpty() && u.value("phone").toString() == id) ||
                         (!u.value("email").toString().isEmpty() && u.value("email").toString() == id);
      if (named && u.value("password").toString() == password) return tokenReply(it.key());
    }
    return error(401, "INVALID_CREDENTIALS", QStringLiteral("wrong identifier or password"));
  }
  if (post && r.path == QLatin1String("v1/auth/sessions:sms")) {
    const QString phone = body.value("phone").toString();
    const QString code = body.value("sms_code").toString();
    if (phone.isEmpty() || code.isEmpty() || m_smsCodes.value(phone) != code)
      return error(401, "INVALID_SMS_CODE", QStringLiteral("wrong or expired SMS code"));
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it)
      if (it->value("phone").toString() == phone) {
        m_smsCodes.remove(phone);
        return tokenReply(it.key());
      }
    return error(404, "USER_NOT_FOUND", QStringLiteral("no account with this phone"));
  }
  if (post && r.path == QLatin1String("v1/verification-codes")) {
    if (!m_options.smsEnabled) return error(403, "SMS_DISABLED", QStringLiteral("SMS is not enabled"));
    const QString phone = body.value("phone").toString();
    if (phone.isEmpty()) return error(400, "INVALID_ARGUMENT", QStringLiteral("phone required"));
    m_smsCodes.insert(phone, m_options.smsCode);
    return ok();
  }
  if (post && r.path == QLatin1String("v1/auth/register")) {
    const QString username = body.value("username").toString();
    const QString password = body.value("password").toString();
    const QString phone = body.value("phone").toString();
    if (username.isEmpty() || password.isEmpty())
      return error(400, "INVALID_ARGUMENT", QStringLiteral("username and password required"));
    if (userId(username)) return error(409, "USERNAME_TAKEN", QStringLiteral("user name already registered"));
    if (!phone.isEmpty()) {
      if (m_smsCodes.value(phone) != body.value("sms_code").toString() || body.value("sms_code").toString().isEmpty())
        return error(400, "INVALID_SMS_CODE", QStringLiteral("wrong or expired SMS code"));
      m_smsCodes.remove(phone);
    }
    return tokenReply(addUser(username, password, phone, body.value("email").toString()));
  }
  if (post && r.path == QLatin1String("v1/auth/tokens:refresh")) {
    const QString refresh = body.value("refresh_token").toString();
    for (int i = 0; i < m_sessions.size(); ++i) {
      if (refresh.isEmpty() || m_sessions[i].refreshToken != refresh) continue;
      const Session old = m_sessions.takeAt(i);
      if (old.refreshExpiry < nowMs()) break;
      return tokenReply(old.userId, old.familyId);  // rotated: the old pair is gone
    }
    save();
    return error(401, "REFRESH_INVALID", QStringLiteral("refresh token invalid or expired"));
  }

  // Publishing and verifying access codes: authenticated by the device, not by a user.
  if (p1 == QLatin1String("devices") && parts.size() == 4) {
    const QString id = parts.value(2);
    if (r.method == QLatin1String("PUT") && parts.value(3) == QLatin1String("access-code")) {
      const QString auth = r.headers.value(QStringLiteral("authorization"));
      const QString secret = auth.startsWith(QLatin1String("Bearer ")) ? auth.mid(7) : QString();
      if (secret.isEmpty()) return error(401, "DEVICE_SECRET_REQUIRED", QStringLiteral("device secret required"));
      const QString code = body.value("access_code").toString();
      if (code.isEmpty()) return error(400, "INVALID_ARGUMENT", QStringLiteral("access_code required"));
      if (!m_devices.contains(id)) addDevice(id, secret, code);  // first publish registers the device
      QJsonObject d = m_devices.value(id);
      // A device bound before it ever published takes the secret it first presents.
      if (d.value("secret").toString().isEmpty()) d.insert("secret", secret);
      if (d.value("secret").toString() != secret)
        return error(401, "DEVICE_SECRET_INVALID", QStringLiteral("wrong device secret"));
      d.insert("access_code", code);
      d.insert("online", true);
      m_devices.insert(id, d);
      save();
      if (const int owner = d.value("owner").toInt())
        pushEvent(owner, QStringLiteral("device.access_code.changed"), {{"device_id", id}});
      return ok();
    }
    if (post && parts.value(3) == QLatin1String("access-code:verify")) {
      if (!m_devices.contains(id)) return error(404, "DEVICE_NOT_FOUND", QStringLiteral("unknown device"));
      const QString code = body.value("code").toString();
      if (code.isEmpty() || m_devices.value(id).value("access_code").toString() != code)
        return error(403, "INVALID_CODE", QStringLiteral("access code does not match"));
      m_lastSignalToken = randomToken("st_");
      return ok({{"signal_token", m_lastSignalToken}, {"expires_at", isoUtc(nowMs() + 300000)}});
    }
  }

  if (p1 == QLatin1String("me")) {
    const Session* s = bearerSession(r);
    if (!s) return error(401, "TOKEN_INVALID", QStringLiteral("missing or unknown access token"));
    if (s->accessExpiry < nowMs()) return error(401, "TOKEN_EXPIRED", QStringLiteral("access token expired"));
    if (r.method == QLatin1String("DELETE") && r.path == QLatin1String("v1/me/sessions/current")) {
      for (int i = 0; i < m_sessions.size(); ++i)
        if (m_sessions[i].accessToken == s->accessToken) {
          m_sessions.removeAt(i);
          break;
        }
      save();
      return ok();
    }
    return routeMe(r, parts, s->userId);
  }
  return error(404, "NOT_FOUND", QStringLiteral("no such path"));
}

CloudServer::Reply CloudServer::routeMe(const RecordedRequest& r, const QStringList& parts, int uid) {
  const QString p2 = parts.value(2);
  const QString id = parts.value(3);
  const QJsonObject body = bodyObject(r);
  const QString& m = r.method;

  if (parts.size() == 2 && m == QLatin1String("GET")) return ok({{"user", userJson(uid)}});

  if (p2 == QLatin1String("devices")) {
    if (parts.size() == 3 && m == QLatin1String("GET")) return ok({{"items", userDevices(uid)}});
    if (parts.size() == 3 && m == QLatin1String("POST")) {
      const QString deviceId = body.value("device_id").toString();
      if (deviceId.isEmpty()) return error(400, "INVALID_ARGUMENT", QStringLiteral("device_id required"));
      QJsonObject d = m_devices.value(deviceId);
      if (d.isEmpty()) {
        addDevice(deviceId, QString(), QString(), QString(), uid);
        d = m_devices.value(deviceId);
      } else if (d.value("owner").toInt() && d.value("owner").toInt() != uid) {
        return error(409, "DEVICE_OWNED", QStringLiteral("device is bound to another account"));
      }
      d.insert("owner", uid);
      d.insert("logged_in", true);
      m_devices.insert(deviceId, d);
      save();
      pushEvent(uid, QStringLiteral("device.bound"), publicDevice(d));
      return ok(publicDevice(d));
    }
    QJsonObject d = m_devices.value(id);
    const bool mine = !d.isEmpty() && d.value("owner").toInt() == uid;
    if (parts.size() == 5 && parts.value(4) == QLatin1String("session") && m == QLatin1String("DELETE")) {
      if (!mine) return error(404, "DEVICE_NOT_FOUND", QStringLiteral("device not bound to this account"));
      d.insert("logged_in", false);
      m_devices.insert(id, d);
      save();
      pushEvent(uid, QStringLiteral("device.session.updated"), {{"device_id", id}, {"logged_in", false}});
      return ok();
    }
    if (parts.size() != 4) return error(404, "NOT_FOUND", QStringLiteral("no such path"));
    if (!mine) return error(404, "DEVICE_NOT_FOUND", QStringLiteral("device not bound to this account"));
    if (m == QLatin1String("GET")) return ok(publicDevice(d));
    if (m == QLatin1String("DELETE")) {
      d.insert("owner", 0);
      d.insert("logged_in", false);
      m_devices.insert(id, d);
      save();
      pushEvent(uid, QStringLiteral("device.unbound"), {{"device_id", id}});
      return ok();
    }
    if (m == QLatin1String("PATCH")) {
      if (body.contains("remark")) {
        d.insert("remark", body.value("remark").toString());
        m_devices.insert(id, d);
        save();
        pushEvent(uid, QStringLiteral("device.remark.changed"), {{"device_id", id}, {"remark", d.value("remark")}});
      }
      return ok(publicDevice(d));
    }
  }

  if (p2 == QLatin1String("favorites")) {
    QJsonArray& favs = m_favorites[uid];
    if (parts.size() == 3 && m == QLatin1String("GET")) return ok({{"items", favs}});
    if (parts.size() == 3 && m == QLatin1String("POST")) {
      const QString deviceId = body.value("device_id").toString();
      if (deviceId.isEmpty()) return error(400, "INVALID_ARGUMENT", QStringLiteral("device_id required"));
      QJsonObject fav{{"device_id", deviceId},
                      {"device_name", body.value("device_name").toString()},
                      {"access_password", body.value("access_password").toString()},
                      {"created_at", isoUtc(nowMs())}};
      for (int i = favs.size() - 1; i >= 0; --i)
        if (favs[i].toObject().value("device_id").toString() == deviceId) favs.removeAt(i);
      favs.append(fav);
      save();
      pushEvent(uid, QStringLiteral("favorite.added"), {{"device_id", deviceId}});
      return ok(fav);
    }
    if (parts.size() != 4) return error(404, "NOT_FOUND", QStringLiteral("no such path"));
    int index = -1;
    for (int i = 0; i < favs.size(); ++i)
      if (favs[i].toObject().value("device_id").toString() == id) index = i;
    if (index < 0) return error(404, "FAVORITE_NOT_FOUND", QStringLiteral("no such favourite"));
    if (m == QLatin1String("DELETE")) {
      favs.removeAt(index);
      save();
      pushEvent(uid, QStringLiteral("favorite.removed"), {{"device_id", id}});
      return ok();
    }
    if (m == QLatin1String("PATCH")) {
      QJsonObject fav = favs[index].toObject();
      for (const char* key : {"device_name", "access_password"})
        if (body.contains(QLatin1String(key)))
          fav.insert(QLatin1String(key), body.value(QLatin1String(key)).toString());
      favs[index] = fav;
      save();
      pushEvent(uid, QStringLiteral("favorite.updated"), {{"device_id", id}});
      return ok(fav);
    }
  }

  if (p2 == QLatin1String("connections") && parts.size() == 3) {
    QJsonArray& records = m_connections[uid];
    if (m == QLatin1String("GET")) return ok({{"items", records}});
    if (m == QLatin1String("POST")) {
      if (body.value("device_id").toString().isEmpty())
        return error(400, "INVALID_ARGUMENT", QStringLiteral("device_id required"));
      QJsonObject rec = body;
      rec.insert("id", m_nextConnectionId++);
      rec.insert("created_at", isoUtc(nowMs()));
      records.prepend(rec);
      save();
      return ok(rec);
    }
  }
  return error(404, "NOT_FOUND", QStringLiteral("no such path"));
}

// Scripting from another process (started with the control option): the same faults and events
// that in-process tests set through the C++ interface.
CloudServer::Reply CloudServer::control(const RecordedRequest& r) {
  const QJsonObject body = bodyObject(r);
  const QString what = r.path.section(QLatin1Char('/'), 1);
  if (what == QLatin1String("fault")) {
    Fault f;
    f.method = body.value("method").toString();
    f.path = body.value("path").toString(QStringLiteral("*"));
    f.status = body.value("status").toInt();
    f.body = body.value("body").toString().toUtf8();
    f.delayMs = body.value("delay_ms").toInt();
    f.drop = body.value("drop").toBool();
    f.times = body.value("times").toInt(1);
    addFault(f);
  } else if (what == QLatin1String("clear-faults")) {
    clearFaults();
  } else if (what == QLatin1String("event")) {
    const int uid = userId(body.value("username").toString());
    if (!uid) return error(404, "USER_NOT_FOUND", QStringLiteral("no such user"));
    return ok({{"server_rev", pushEvent(uid, body.value("type").toString(), body.value("data").toObject())}});
  } else if (what == QLatin1String("preset")) {
    setPreset(body);
  } else if (what == QLatin1String("revoke")) {
    const int uid = userId(body.value("username").toString());
    if (!uid) return error(404, "USER_NOT_FOUND", QStringLiteral("no such user"));
    revokeSessions(uid);
  } else if (what == QLatin1String("drop-realtime")) {
    dropRealtime();
  } else if (what == QLatin1String("expire-tokens")) {
    expireAccessTokens();
  } else {
    return error(404, "NOT_FOUND", QStringLiteral("no such control"));
  }
  return ok();
}

// ---- realtime ----

void CloudServer::onWebSocket() {
  while (hasPendingWebSocketConnections()) {
    QWebSocket* socket = nextPendingWebSocketConnection().release();
    if (!socket) continue;
    socket->setParent(this);
    QString expected = m_options.basePath.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    expected = (expected.isEmpty() ? QString() : QLatin1Char('/') + expected) + QStringLiteral("/v1/realtime/events");
    if (socket->requestUrl().path() != expected) {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no such path"));
      socket->deleteLater();
      continue;
    }
    m_streams.append({socket, 0, {}});
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onRealtimeText(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
      for (int i = 0; i < m_streams.size(); ++i)
        if (m_streams[i].socket == socket) m_streams.removeAt(i--);
      socket->deleteLater();
    });
  }
}

void CloudServer::sendFrame(QWebSocket* socket, const QJsonObject& frame) {
  const QByteArray text = json(frame);
  m_realtimeBytes += text.size();
  socket->sendTextMessage(QString::fromUtf8(text));
}

void CloudServer::onRealtimeText(QWebSocket* socket, const QString& text) {
  const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
  if (frame.value("type").toString() != QLatin1String("auth")) return;
  m_authFrames.append(frame);
  const QString token = frame.value("access_token").toString();
  const Session* session = nullptr;
  for (const Session& s : m_sessions)
    if (!token.isEmpty() && s.accessToken == token && s.accessExpiry >= nowMs()) session = &s;
  if (!session) {
    sendFrame(socket, {{"type", "error"}, {"data", QJsonObject{{"code", "TOKEN_INVALID"}}}});
    socket->close();
    return;
  }
  const int uid = session->userId;
  for (Stream& s : m_streams)
    if (s.socket == socket) {
      s.userId = uid;
      s.familyId = session->familyId;
    }
  sendFrame(socket, {{"type", "auth_ok"}, {"data", QJsonObject{{"family_id", session->familyId}}}});

  const qint64 since = frame.value("since_rev").toInteger(0);
  const QList<QJsonObject>& log = m_events[uid];
  const bool canReplay =
      since > 0 && (log.isEmpty() || log.first().value("server_rev").toInteger() <= since + 1 || since >= m_rev);
  if (canReplay) {
    for (const QJsonObject& e : log)
      if (e.value("server_rev").toInteger() > since) sendFrame(socket, e);
  } else {
    if (since > 0) sendFrame(socket, {{"type", "snapshot_required"}});
    const QJsonArray devices = userDevices(uid);
    const int pageSize = m_options.snapshotPageSize;
    if (pageSize <= 0 || devices.size() <= pageSize) {
      sendFrame(socket, {{"type", "snapshot"},
                         {"server_rev", m_rev},
                         {"data", QJsonObject{{"devices", devices}, {"favorites", m_favorites.value(uid)}}}});
    } else {
      // In pages; the favourites go with the first.
      for (qsizetype at = 0, page = 0; at < devices.size(); at += pageSize, ++page) {
        QJsonArray part;
        for (qsizetype i = at; i < std::min<qsizetype>(at + pageSize, devices.size()); ++i) part.append(devices[i]);
        QJsonObject data{{"devices", part}, {"page", page}, {"more", at + pageSize < devices.size()}};
        if (page == 0) data.insert("favorites", m_favorites.value(uid));
        sendFrame(socket, {{"type", "snapshot"}, {"server_rev", m_rev}, {"data", data}});
      }
    }
  }
  sendFrame(socket, {{"type", "bootstrap_done"}, {"server_rev", m_rev}});
  Q_EMIT realtimeAuthenticated();
}

// ---- state file ----

void CloudServer::load() {
  if (m_options.stateFile.isEmpty()) return;
  QFile file(m_options.stateFile);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
  m_rev = qMax<qint64>(1, state.value("rev").toInteger());
  m_nextUserId = qMax(1, state.value("next_user_id").toInt(1));
  m_nextConnectionId = qMax(1, state.value("next_connection_id").toInt(1));
  for (const QJsonValue& u : state.value("users").toArray())
    m_users.insert(u.toObject().value("id").toInt(), u.toObject());
  for (const QJsonValue& d : state.value("devices").toArray())
    m_devices.insert(d.toObject().value("device_id").toString(), d.toObject());
  const QJsonObject favs = state.value("favorites").toObject();
  for (auto it = favs.begin(); it != favs.end(); ++it) m_favorites.insert(it.key().toInt(), it->toArray());
  const QJsonObject recs = state.value("connections").toObject();
  for (auto it = recs.begin(); it != recs.end(); ++it) m_connections.insert(it.key().toInt(), it->toArray());
  for (const QJsonValue& v : state.value("sessions").toArray()) {
    const QJsonObject o = v.toObject();
    m_sessions.append({o.value("family_id").toString(), o.value("user_id").toInt(), o.value("access_token").toString(),
                       o.value("refresh_token").toString(), o.value("access_expiry").toInteger(),
                       o.value("refresh_expiry").toInteger()});
  }
  if (state.contains("preset")) m_preset = state.value("preset").toObject();
}

void CloudServer::save() const {
  if (m_options.stateFile.isEmpty()) return;
  QJsonArray users, devices, sessions;
  for (const QJsonObject& u : m_users) users.append(u);
  for (const QJsonObject& d : m_devices) devices.append(d);
  for (const Session& s : m_sessions)
    sessions.append(QJsonObject{{"family_id", s.familyId},
                                {"user_id", s.userId},
                                {"access_token", s.accessToken},
                                {"refresh_token", s.refreshToken},
                                {"access_expiry", s.accessExpiry},
                                {"refresh_expiry", s.refreshExpiry}});
  QJsonObject favs, recs;
  for (auto it = m_favorites.cbegin(); it != m_favorites.cend(); ++it) favs.insert(QString::number(it.key()), *it);
  for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) recs.insert(QString::number(it.key()), *it);
  const QJsonObject state{
      {"rev", m_rev},      {"next_user_id", m_nextUserId}, {"next_connection_id", m_nextConnectionId},
      {"users", users},    {"devices", devices},           {"sessions", sessions},
      {"favorites", favs}, {"connections", recs},          {"preset", m_preset}};
  // The file holds passwords and tokens of test accounts: owner only, replaced in one step.
  QSaveFile file(m_options.stateFile);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
  file.commit();
}

}  // namespace cloudsim
