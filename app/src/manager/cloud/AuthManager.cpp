#include "manager/cloud/AuthManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QElapsedTimer>

#include <memory>

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "manager/engine/HostIdentity.h"
#include "manager/settings/ServerManager.h"

namespace tessaly {
namespace {

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QJsonObject objectOf(const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  return doc.isObject() ? doc.object() : QJsonObject();
}

const char* kNoTokenMessage = "server returned no access_token";

}  // namespace

AuthManager::AuthManager(ServerManager* serverManager, QObject* parent)
    : QObject(parent), m_serverManager(serverManager) {
  m_refreshTimer.setSingleShot(true);
  connect(&m_refreshTimer, &QTimer::timeout, this, &AuthManager::onRefreshTimer);
  m_refreshGapTimer.setSingleShot(true);
  connect(&m_refreshGapTimer, &QTimer::timeout, this, &AuthManager::sendRefresh);
  m_monotonicMs = [clock = std::make_shared<QElapsedTimer>()] {
    if (!clock->isValid()) clock->start();
    return clock->elapsed();
  };
}

AuthManager::~AuthManager() = default;

void AuthManager::onOwnThread(std::function<void()> f) {
  QMetaObject::invokeMethod(this, std::move(f), Qt::AutoConnection);
}

// ---- request layer ----

QString AuthManager::restBaseFromSignalingUrl(const QString& signalingUrl) {
  QString base = signalingUrl;
  base.replace(QLatin1String("ws://"), QLatin1String("http://"));
  base.replace(QLatin1String("wss://"), QLatin1String("https://"));
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base;
}

QString AuthManager::restBaseUrl() const {
  return restBaseFromSignalingUrl(m_serverManager ? m_serverManager->serverUrl() : QString());
}

QUrl AuthManager::endpoint(const QString& path) const { return QUrl(restBaseUrl() + path); }

QString AuthManager::segment(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

infra::HttpHeaders AuthManager::apiKeyHeaders() const {
  const QString key = core::LocalConfigCenter::instance()->getApiKey();
  if (key.isEmpty()) return {};
  return {{QStringLiteral("X-API-Key"), key}};
}

infra::HttpHeaders AuthManager::authHeaders(bool withContentType) const {
  infra::HttpHeaders headers = apiKeyHeaders();
  if (withContentType) headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
  if (!m_accessToken.isEmpty())
    headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_accessToken});
  return headers;
}

void AuthManager::rawRequest(const QString& method, const QUrl& url, const infra::HttpHeaders& headers,
                             const QString& body, Callback callback) {
  // The reply is copied and handled on this object's thread; it is dropped if the object is gone.
  QPointer<AuthManager> self(this);
  infra::HttpCallback deliver = [self, callback](int status, const QByteArray& error, const QByteArray& replyBody) {
    if (!self) return;
    self->onOwnThread([callback, status, error, replyBody] { callback(status, error, replyBody); });
  };
  auto* http = infra::HttpRequest::instance();
  if (method == QLatin1String("GET"))
    http->get(url, headers, kTimeoutMs, std::move(deliver));
  else if (method == QLatin1String("POST"))
    http->post(url, headers, body, kTimeoutMs, std::move(deliver));
  else if (method == QLatin1String("PUT"))
    http->put(url, headers, body, kTimeoutMs, std::move(deliver));
  else if (method == QLatin1String("PATCH"))
    http->patch(url, headers, body, kTimeoutMs, std::move(deliver));
  else if (method == QLatin1String("DELETE"))
    http->deleteResource(url, headers, kTimeoutMs, std::move(deliver));
  else {
    LOG_ERROR("[AuthManager] unknown HTTP method: {}", method);
    callback(0, QByteArrayLiteral("unknown HTTP method"), QByteArray());
  }
}

void AuthManager::request(const QString& method, const QUrl& url, const QString& body, Callback callback) {
  const bool withContentType = !body.isEmpty() || method == QLatin1String("POST") || method == QLatin1String("PUT") ||
                               method == QLatin1String("PATCH");
  const QString sentWith = m_accessToken;
  rawRequest(
      method, url, authHeaders(withContentType), body,
      [this, method, url, body, callback, sentWith](int status, const QByteArray& error, const QByteArray& reply) {
        if (status != 401 || !m_loggedIn) {
          callback(status, error, reply);
          return;
        }
        auto repeat = [this, method, url, body, callback] {
          rawRequest(method, url, authHeaders(true), body,
                     [this, callback](int status2, const QByteArray& error2, const QByteArray& reply2) {
                       if (status2 == 401) {
                         LOG_WARN("[AuthManager] second 401 after refresh — clearing session");
                         clearSession();
                       }
                       callback(status2, error2, reply2);
                     });
        };
        // The token this call carried was replaced after it went out: repeat with the new one.
        if (!m_accessToken.isEmpty() && m_accessToken != sentWith) {
          repeat();
          return;
        }
        refreshAccessToken([callback, repeat](bool ok, int refreshStatus) {
          if (ok)
            repeat();
          else if (refreshStatus == 401)
            callback(401, QByteArrayLiteral("session expired"), QByteArray());
          else
            callback(refreshStatus, QByteArrayLiteral("token refresh unavailable"), QByteArray());
        });
      });
}

QPair<QString, QString> AuthManager::parseErrorBody(const QByteArray& body, const QByteArray& errorText) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (doc.isObject()) {
    const QJsonObject o = doc.object();
    const QString code = o.value(QLatin1String("code")).toString();
    QString message;
    for (const char* key : {"detail", "title", "error", "message"}) {
      message = o.value(QLatin1String(key)).toString();
      if (!message.isEmpty()) break;
    }
    if (!code.isEmpty() || !message.isEmpty()) return {code, message};
  }
  return {QString(), QString::fromUtf8(errorText)};
}

// ---- session ----

AuthManager::TokenOutcome AuthManager::applyTokenResponse(const QByteArray& body) {
  const QJsonObject o = objectOf(body);
  const QString access = o.value(QLatin1String("access_token")).toString();
  // A reply without an access token is no session: nothing of it is stored.
  if (access.isEmpty()) return TokenOutcome::NoToken;
  m_accessToken = access;
  m_refreshToken = o.value(QLatin1String("refresh_token")).toString();
  const QString accessExpiry = o.value(QLatin1String("access_expires_at")).toString();
  const QString refreshExpiry = o.value(QLatin1String("refresh_expires_at")).toString();
  m_accessExpiry = QDateTime::fromString(accessExpiry, Qt::ISODate);
  m_refreshExpiry = QDateTime::fromString(refreshExpiry, Qt::ISODate);
  const QJsonObject user = o.value(QLatin1String("user")).toObject();
  if (!user.isEmpty()) {
    m_userId = uint(user.value(QLatin1String("id")).toInteger(0));
    m_username = user.value(QLatin1String("username")).toString();
  }
  m_loggedIn = true;
  auto* config = core::LocalConfigCenter::instance();
  config->setUserToken(m_accessToken);
  config->setRefreshToken(m_refreshToken);
  config->setAccessTokenExpiresAt(accessExpiry);
  config->setRefreshTokenExpiresAt(refreshExpiry);
  if (m_userId != 0) config->setUserId(QString::number(m_userId));
  if (!m_username.isEmpty()) config->setUsername(m_username);
  scheduleAccessTokenRefresh();
  return TokenOutcome::Applied;
}

void AuthManager::sendCredentialCall(const QString& path, const QJsonObject& body, const char* failureLog,
                                     void (AuthManager::*failure)(QString, QString),
                                     std::function<void(const QByteArray&)> onSuccess) {
  infra::HttpHeaders headers = apiKeyHeaders();
  headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
  rawRequest(QStringLiteral("POST"), endpoint(path), headers, compact(body),
             [this, failureLog, failure, onSuccess](int status, const QByteArray& error, const QByteArray& reply) {
               if (!isSuccess(status, error)) {
                 const auto [code, message] = parseErrorBody(reply, error);
                 LOG_WARN(fmt::runtime(failureLog), message);
                 Q_EMIT(this->*failure)(code, message);
                 return;
               }
               onSuccess(reply);
             });
}

void AuthManager::sendLoginCall(const QString& path, const QJsonObject& body, const char* failureLog,
                                void (AuthManager::*failure)(QString, QString), const char* successLog,
                                bool registration) {
  sendCredentialCall(path, body, failureLog, failure,
                     [this, failureLog, failure, successLog, registration](const QByteArray& reply) {
                       // A reply without a session is a failed login, and nothing of it is stored.
                       if (applyTokenResponse(reply) == TokenOutcome::NoToken) {
                         LOG_WARN(fmt::runtime(failureLog), kNoTokenMessage);
                         Q_EMIT(this->*failure)(QStringLiteral("INVALID_RESPONSE"), QLatin1String(kNoTokenMessage));
                         return;
                       }
                       LOG_INFO(fmt::runtime(successLog), m_username, m_userId);
                       if (registration) Q_EMIT registerSuccess();
                       Q_EMIT loginStateChanged();
                       Q_EMIT loginSuccess();
                     });
}

void AuthManager::login(const QString& identifier, const QString& password) {
  LOG_INFO("[AuthManager] Logging in as: {}", identifier);
  sendLoginCall(QStringLiteral("v1/auth/sessions"), {{"identifier", identifier}, {"password", password}},
                "[AuthManager] Login failed: {}", &AuthManager::loginFailed,
                "[AuthManager] Login successful: {} (id={})", false);
}

void AuthManager::loginWithSms(const QString& phone, const QString& smsCode) {
  LOG_INFO("[AuthManager] Logging in with SMS: {}", phone);
  sendLoginCall(QStringLiteral("v1/auth/sessions:sms"), {{"phone", phone}, {"sms_code", smsCode}},
                "[AuthManager] SMS login failed: {}", &AuthManager::loginFailed,
                "[AuthManager] SMS login successful: {} (id={})", false);
}

void AuthManager::registerUser(const QString& username, const QString& password, const QString& phone,
                               const QString& email, const QString& smsCode) {
  QJsonObject body{{"username", username}, {"password", password}};
  if (!phone.isEmpty()) body.insert(QStringLiteral("phone"), phone);
  if (!email.isEmpty()) body.insert(QStringLiteral("email"), email);
  if (!smsCode.isEmpty()) body.insert(QStringLiteral("sms_code"), smsCode);
  LOG_INFO("[AuthManager] Registering user: {}", username);
  sendLoginCall(QStringLiteral("v1/auth/register"), body, "[AuthManager] Registration failed: {}",
                &AuthManager::registerFailed, "[AuthManager] Registration successful: {} (id={})", true);
}

void AuthManager::sendSmsCode(const QString& phone, const QString& scene) {
  LOG_INFO("[AuthManager] Sending SMS code to {} (scene={})", phone, scene);
  sendCredentialCall(QStringLiteral("v1/verification-codes"), {{"phone", phone}, {"scene", scene}},
                     "[AuthManager] SMS send failed: {}", &AuthManager::smsCodeFailed, [this](const QByteArray&) {
                       LOG_INFO("[AuthManager] SMS code sent successfully");
                       Q_EMIT smsCodeSent();
                     });
}

void AuthManager::refreshAccessToken(RefreshCompletion completion) {
  if (m_refreshToken.isEmpty()) {
    LOG_WARN("[AuthManager] refresh requested but no refresh token");
    clearSession();
    completion(false, 401);
    return;
  }
  m_refreshWaiters.append(std::move(completion));
  if (m_refreshInFlight) return;
  m_refreshInFlight = true;
  // Refreshes keep their distance whatever the token's lifetime or the clock says: one asked too
  // soon after the last waits for the rest of the gap, its callers with it.
  const qint64 sinceLast = m_lastRefreshAtMs < 0 ? kMinRefreshGapMs : m_monotonicMs() - m_lastRefreshAtMs;
  if (sinceLast < kMinRefreshGapMs) {
    const qint64 wait = kMinRefreshGapMs - std::max<qint64>(sinceLast, 0);
    LOG_INFO("[AuthManager] Token refresh deferred {}ms (last one {}ms ago)", wait, sinceLast);
    m_refreshGapTimer.start(int(wait));
    return;
  }
  sendRefresh();
}

void AuthManager::sendRefresh() {
  if (!m_refreshInFlight) return;
  m_lastRefreshAtMs = m_monotonicMs();
  LOG_INFO("[AuthManager] Refreshing access token");
  infra::HttpHeaders headers = apiKeyHeaders();
  headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
  const quint64 generation = m_sessionGeneration;
  rawRequest(QStringLiteral("POST"), endpoint(QStringLiteral("v1/auth/tokens:refresh")), headers,
             compact({{"refresh_token", m_refreshToken}}),
             [this, generation](int status, const QByteArray& error, const QByteArray& reply) {
               // The session ended (logout, revocation) while this was on its way: its tokens
               // must not bring it back. Its callers were answered when it ended.
               if (generation != m_sessionGeneration) {
                 LOG_INFO("[AuthManager] Ignoring token refresh reply of an ended session");
                 return;
               }
               bool ok = false;
               if (isSuccess(status, error)) {
                 if (applyTokenResponse(reply) == TokenOutcome::Applied) {
                   LOG_INFO("[AuthManager] Access token refreshed");
                   ok = true;
                 } else {
                   LOG_WARN("[AuthManager] Refresh unavailable: status={} code={} msg={}; preserving session", status,
                            "INVALID_RESPONSE", kNoTokenMessage);
                 }
               } else {
                 const auto [code, message] = parseErrorBody(reply, error);
                 if (status == 401) {
                   LOG_WARN("[AuthManager] Refresh rejected: code={} msg={}; clearing session", code, message);
                   clearSession();  // answers the waiters with 401
                   return;
                 }
                 LOG_WARN("[AuthManager] Refresh unavailable: status={} code={} msg={}; preserving session", status,
                          code, message);
               }
               finishRefresh(ok, status);
             });
}

void AuthManager::finishRefresh(bool ok, int status) {
  m_refreshGapTimer.stop();
  const auto waiters = std::exchange(m_refreshWaiters, {});
  m_refreshInFlight = false;
  for (const auto& waiter : waiters) waiter(ok, status);
}

void AuthManager::scheduleAccessTokenRefresh() {
  m_refreshTimer.stop();
  if (!m_loggedIn || m_refreshToken.isEmpty()) return;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  qint64 delay = 0;
  if (m_accessExpiry.isValid() && m_accessExpiry > now)
    delay = std::clamp<qint64>(now.msecsTo(m_accessExpiry.addSecs(-300)), 0, 2147483647);
  if (m_lastRefreshAtMs >= 0) delay = std::max(delay, kMinRefreshGapMs - (m_monotonicMs() - m_lastRefreshAtMs));
  delay = std::clamp<qint64>(delay, 0, 2147483647);
  m_refreshTimer.start(int(delay));
  LOG_INFO("[AuthManager] Scheduled proactive access token refresh in {}s", delay / 1000);
}

void AuthManager::onRefreshTimer() {
  if (!m_loggedIn || m_refreshToken.isEmpty()) return;
  LOG_INFO("[AuthManager] Proactive access token refresh triggered");
  refreshAccessToken([this](bool ok, int) {
    if (!m_loggedIn || m_refreshToken.isEmpty()) return;
    if (ok) {
      scheduleAccessTokenRefresh();
      return;
    }
    LOG_WARN("[AuthManager] Proactive refresh unavailable; retrying in {}s", 60);
    m_refreshTimer.start(60000);
  });
}

void AuthManager::restoreSession() {
  auto* config = core::LocalConfigCenter::instance();
  m_accessToken = config->getUserToken();
  m_refreshToken = config->getRefreshToken();
  m_accessExpiry = QDateTime::fromString(config->getAccessTokenExpiresAt(), Qt::ISODate);
  m_refreshExpiry = QDateTime::fromString(config->getRefreshTokenExpiresAt(), Qt::ISODate);
  fetchFeatures();
  if (m_accessToken.isEmpty() && m_refreshToken.isEmpty()) {
    LOG_INFO("[AuthManager] No saved tokens, not logged in");
    return;
  }
  if (m_refreshToken.isEmpty()) {
    m_loggedIn = true;
    fetchUserInfo();
    return;
  }
  const bool valid = !m_accessToken.isEmpty() && m_accessExpiry.isValid() &&
                     QDateTime::currentDateTimeUtc().addSecs(60) < m_accessExpiry;
  if (valid) {
    LOG_INFO("[AuthManager] Access token still valid, fetching user info");
    m_loggedIn = true;
    fetchUserInfo();
    return;
  }
  LOG_INFO("[AuthManager] Access token near/past expiry, refreshing");
  refreshAccessToken([this](bool ok, int) {
    if (ok) fetchUserInfo();
  });
}

void AuthManager::fetchUserInfo() {
  if (m_accessToken.isEmpty()) return;
  const quint64 generation = m_sessionGeneration;
  request(QStringLiteral("GET"), endpoint(QStringLiteral("v1/me")), QString(),
          [this, generation](int status, const QByteArray& error, const QByteArray& reply) {
            // Logged out (or out and in again) meanwhile: this reply must not bring the old
            // session back, nor end the new one.
            if (generation != m_sessionGeneration) {
              LOG_INFO("[AuthManager] Ignoring /v1/me reply of an ended session");
              return;
            }
            if (!isSuccess(status, error)) {
              LOG_WARN("[AuthManager] Fetch /v1/me failed ({}): {}", status, error);
              if (status == 401) clearSession();
              return;
            }
            QJsonObject o = objectOf(reply);
            if (o.contains(QLatin1String("user"))) o = o.value(QLatin1String("user")).toObject();
            m_userId = uint(o.value(QLatin1String("id")).toInteger(0));
            m_username = o.value(QLatin1String("username")).toString();
            m_loggedIn = true;
            auto* config = core::LocalConfigCenter::instance();
            if (m_userId != 0) config->setUserId(QString::number(m_userId));
            if (!m_username.isEmpty()) config->setUsername(m_username);
            LOG_INFO("[AuthManager] Session restored: {} (id={})", m_username, m_userId);
            Q_EMIT loginStateChanged();
            Q_EMIT loginSuccess();
          });
}

void AuthManager::fetchFeatures() {
  rawRequest(QStringLiteral("GET"), endpoint(QStringLiteral("v1/features")), apiKeyHeaders(), QString(),
             [this](int status, const QByteArray& error, const QByteArray& reply) {
               if (!isSuccess(status, error)) {
                 LOG_WARN("[AuthManager] Failed to fetch features: {}", error);
                 return;
               }
               const bool enabled = objectOf(reply).value(QLatin1String("sms_enabled")).toBool(false);
               if (enabled == m_smsEnabled) return;
               m_smsEnabled = enabled;
               LOG_INFO("[AuthManager] Features: sms_enabled={}", enabled);
               Q_EMIT smsEnabledChanged();
             });
}

void AuthManager::logout(const QString& deviceId) {
  if (!m_loggedIn && m_accessToken.isEmpty() && m_refreshToken.isEmpty()) {
    clearSession();
    return;
  }
  QString id = deviceId;
  if (id.isEmpty() && m_hostManager) id = m_hostManager->deviceId();
  if (id.isEmpty()) id = core::LocalConfigCenter::instance()->getLastDeviceId();

  const quint64 generation = m_sessionGeneration;
  auto revokeCurrent = [this, generation] {
    rawRequest(QStringLiteral("DELETE"), endpoint(QStringLiteral("v1/me/sessions/current")), authHeaders(false),
               QString(), [this, generation](int status, const QByteArray& error, const QByteArray&) {
                 if (isSuccess(status, error))
                   LOG_INFO("[AuthManager] Current session revoked");
                 else
                   LOG_WARN("[AuthManager] DELETE /v1/me/sessions/current failed: status={} err={}", status, error);
                 // The session this logout was for ended otherwise meanwhile (and perhaps a new
                 // one began): that one is not ended by this reply.
                 if (generation == m_sessionGeneration) clearSession();
               });
  };
  if (id.isEmpty()) {
    LOG_INFO("[AuthManager] Logout: no device_id available, skipping session/clear");
    revokeCurrent();
    return;
  }
  LOG_INFO("[AuthManager] Logout step 1: DELETE /v1/me/devices/{}/session", id);
  rawRequest(QStringLiteral("DELETE"),
             endpoint(QStringLiteral("v1/me/devices/") + segment(id) + QStringLiteral("/session")), authHeaders(false),
             QString(), [id, revokeCurrent](int status, const QByteArray& error, const QByteArray&) {
               if (status == 200 || status == 404)
                 LOG_INFO("[AuthManager] device/session cleared for {}", id);
               else
                 LOG_WARN("[AuthManager] device/session clear failed: status={} err={}", status, error);
               revokeCurrent();
             });
}

void AuthManager::clearSession() {
  ++m_sessionGeneration;
  // A refresh still on its way belongs to the ended session: its callers learn now that the
  // session is over, and its reply is ignored.
  if (m_refreshInFlight) finishRefresh(false, 401);
  const bool hadSomething = m_loggedIn || !m_accessToken.isEmpty() || !m_refreshToken.isEmpty();
  m_loggedIn = false;
  m_username.clear();
  m_accessToken.clear();
  m_refreshToken.clear();
  m_userId = 0;
  m_accessExpiry = QDateTime();
  m_refreshExpiry = QDateTime();
  m_refreshTimer.stop();
  auto* config = core::LocalConfigCenter::instance();
  config->setUserToken(QString());
  config->setRefreshToken(QString());
  config->setAccessTokenExpiresAt(QString());
  config->setRefreshTokenExpiresAt(QString());
  config->setUserId(QString());
  config->setUsername(QString());
  if (!hadSomething) return;
  LOG_INFO("[AuthManager] Session cleared");
  Q_EMIT loginStateChanged();
  Q_EMIT loggedOut();
}

void AuthManager::handleServerSessionRevoked() {
  LOG_WARN("[AuthManager] Server revoked current user session; preserving device session intent");
  clearSession();
}

}  // namespace tessaly
