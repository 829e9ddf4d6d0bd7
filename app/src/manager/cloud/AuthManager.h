#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

#include "infra/http/HttpRequest.h"

namespace tessaly {

class HostIdentity;
class ServerManager;

// The account session with the cloud service, and the rules every cloud REST call follows.
//
// Requests: the REST base address comes from the signaling URL ("ws://" -> "http://", "wss://" ->
// "https://", ending in "/"); a reply is a success only with status 200 and no error text.
// request() sends with the user's bearer token; a 401 while logged in causes one token refresh
// (shared by every call that meets a 401 meanwhile) and one repeat with the new token. A call
// whose 401 arrives after the token it was sent with has already been replaced is repeated with
// the current token without a second refresh, so that any number of calls caught by one expiry
// cost one refresh and at most one repeat each.
//
// Session: a refresh refused with 401 ends the session; one that fails otherwise (network, 5xx,
// a reply without token) keeps it, and the calls waiting for it receive that failure (status of
// the refresh, "token refresh unavailable"), not a 401. A login or registration reply without an
// access token is a failed login: nothing is stored. Passwords, codes and tokens are never logged.
class AuthManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY loginStateChanged)
  Q_PROPERTY(QString username READ username NOTIFY loginStateChanged)
  Q_PROPERTY(uint userId READ userId NOTIFY loginStateChanged)
  Q_PROPERTY(QString token READ token NOTIFY loginStateChanged)
  Q_PROPERTY(bool smsEnabled READ smsEnabled NOTIFY smsEnabledChanged)

public:
  using Callback = std::function<void(int status, const QByteArray& errorText, const QByteArray& body)>;
  static constexpr int kTimeoutMs = 10000;

  AuthManager(ServerManager* serverManager, QObject* parent = nullptr);
  ~AuthManager() override;

  bool isLoggedIn() const { return m_loggedIn; }
  QString username() const { return m_username; }
  uint userId() const { return m_userId; }
  QString token() const { return m_accessToken; }
  bool smsEnabled() const { return m_smsEnabled; }

  // Request layer.
  QString restBaseUrl() const;
  static QString restBaseFromSignalingUrl(const QString& signalingUrl);
  infra::HttpHeaders apiKeyHeaders() const;
  infra::HttpHeaders authHeaders(bool withContentType) const;
  void rawRequest(const QString& method, const QUrl& url, const infra::HttpHeaders& headers, const QString& body,
                  Callback callback);
  void request(const QString& method, const QUrl& url, const QString& body, Callback callback);
  static QPair<QString, QString> parseErrorBody(const QByteArray& body, const QByteArray& errorText);
  // The URL of an endpoint: base + path; path segments given through segment() are encoded.
  QUrl endpoint(const QString& path) const;
  // One URL path segment with every character that could change the path percent-encoded.
  static QString segment(const QString& value);
  static bool isSuccess(int status, const QByteArray& errorText) { return status == 200 && errorText.isEmpty(); }

  Q_INVOKABLE void fetchFeatures();
  Q_INVOKABLE void login(const QString& identifier, const QString& password);
  Q_INVOKABLE void loginWithSms(const QString& phone, const QString& smsCode);
  Q_INVOKABLE void sendSmsCode(const QString& phone, const QString& scene);
  Q_INVOKABLE void registerUser(const QString& username, const QString& password, const QString& phone,
                                const QString& email, const QString& smsCode = QString());
  Q_INVOKABLE void logout(const QString& deviceId = QString());
  Q_INVOKABLE void fetchUserInfo();

  void restoreSession();
  void setHostManager(HostIdentity* hostManager) { m_hostManager = hostManager; }
  void clearSession();
  void handleServerSessionRevoked();

  // The proactive refresh timer, for tests: its interval and whether it runs.
  const QTimer& refreshTimer() const { return m_refreshTimer; }
  // Two token refreshes start at least this far apart.
  static constexpr qint64 kMinRefreshGapMs = 30000;
  // The monotonic clock (milliseconds) that spaces the refreshes, for tests.
  void setMonotonicClock(std::function<qint64()> clock) { m_monotonicMs = std::move(clock); }

Q_SIGNALS:
  void loginStateChanged();
  void smsEnabledChanged();
  void loginSuccess();
  void loginFailed(QString errorCode, QString errorMsg);
  void registerSuccess();
  void registerFailed(QString errorCode, QString errorMsg);
  void loggedOut();
  void smsCodeSent();
  void smsCodeFailed(QString errorCode, QString errorMsg);

private:
  // Completion of a refresh: whether new tokens are stored, and the refresh reply's status.
  using RefreshCompletion = std::function<void(bool ok, int status)>;
  enum class TokenOutcome { Applied, NoToken };

  void refreshAccessToken(RefreshCompletion completion);
  void sendRefresh();
  // Ends the refresh in flight: its callers get (ok, status).
  void finishRefresh(bool ok, int status);
  void scheduleAccessTokenRefresh();
  TokenOutcome applyTokenResponse(const QByteArray& body);
  void onRefreshTimer();
  // Sends one of the unauthenticated POST calls; failures go to the log line and the signal given.
  void sendCredentialCall(const QString& path, const QJsonObject& body, const char* failureLog,
                          void (AuthManager::*failure)(QString, QString),
                          std::function<void(const QByteArray&)> onSuccess);
  // A login, SMS login or registration: the reply must carry a session.
  void sendLoginCall(const QString& path, const QJsonObject& body, const char* failureLog,
                     void (AuthManager::*failure)(QString, QString), const char* successLog, bool registration);
  // Runs f on this object's thread: at once when already there, queued otherwise.
  void onOwnThread(std::function<void()> f);

  ServerManager* m_serverManager;
  HostIdentity* m_hostManager = nullptr;
  bool m_loggedIn = false;
  bool m_smsEnabled = false;
  QString m_username;
  uint m_userId = 0;
  QString m_accessToken;
  QString m_refreshToken;
  QDateTime m_accessExpiry;
  QDateTime m_refreshExpiry;
  QTimer m_refreshTimer;
  QTimer m_refreshGapTimer;
  std::function<qint64()> m_monotonicMs;
  qint64 m_lastRefreshAtMs = -1;
  // Set from the request until its reply (or the session's end), also while it waits for its gap.
  bool m_refreshInFlight = false;
  QList<RefreshCompletion> m_refreshWaiters;
  // Counts the sessions ended: a reply to a call of an earlier session changes nothing.
  quint64 m_sessionGeneration = 0;
};

}  // namespace tessaly
