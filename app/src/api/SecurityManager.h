#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

#include "infra/log/RefusalTally.h"

namespace tessaly {

class AuditLog;

// The rule book of the local API: tokens and permission levels, the per-client rate limit,
// the read-only method set, the device allow-list, the dangerous-operation rule, session
// idle time-outs, and the audit log "tessaly_audit.log". GUI thread only.
class SecurityManager : public QObject {
  Q_OBJECT

public:
  static constexpr qint64 kRateWindowMs = 60000;
  static constexpr qint64 kAuditFileSize = 10485760;
  static constexpr int kAuditFiles = 5;
  static constexpr int kAuditParamsChars = 500;
  static constexpr int kAuditMethodChars = 100;
  static constexpr const char* kAuditFileName = "tessaly_audit.log";

  using Clock = std::function<qint64()>;  // milliseconds since the Unix epoch

  explicit SecurityManager(QObject* parent = nullptr);
  ~SecurityManager() override;

  // Opens the audit log in the folder (created when missing). Lines are handed to a writer
  // thread, so no request waits for the disk. False when the file cannot be opened.
  bool initAuditLog(const QString& logDir);
  // Asks the writer to write out what it holds (tests).
  void flushAuditLog();
  // Audit on or off (for measuring its cost); on after initAuditLog.
  void setAuditEnabled(bool enabled) { m_auditEnabled = enabled; }

  int checkToken(const QString& token) const;
  // The proof exchange, in which the client checks the server before it proves that it holds a
  // token itself, and no token crosses the socket. A proof is the lowercase hex HMAC-SHA256,
  // keyed with the token, of "tessaly-api-<role>\n<client nonce>\n<server nonce>", the role
  // "server" or "client". serverProofs: one per configured token (full control first);
  // checkProof: the permission level of the token the client's proof is made with, 0 for none.
  QStringList serverProofs(const QByteArray& clientNonce, const QByteArray& serverNonce) const;
  int checkProof(const QByteArray& clientNonce, const QByteArray& serverNonce, const QString& proof) const;
  bool checkRateLimit(const QString& clientId);
  bool isMethodAllowed(const QString& method, int permission) const;
  bool isDeviceAllowed(const QString& deviceId) const;
  // A request refused as dangerous: text that shuts down, reboots or wipes, or keys that would be
  // held down together as Alt+F4 or Ctrl+Alt+Delete. `keysDown` are the keys already held on the
  // request's device (by anyone): a key pressed on top of them completes the combination as surely
  // as one hotkey does. Releasing a key is never dangerous.
  bool isDangerousOperation(const QString& method, const QJsonObject& params, const QSet<int>& keysDown = {}) const;
  // The keys a request presses on its device (scan codes), none for a method that presses none.
  static QSet<int> keysPressedBy(const QString& method, const QJsonObject& params);
  // One audit row (and, for a refusal, one warning). Refusals of one client for one reason are
  // summed: the first of each 10 s is written in full, the others as one row with their count
  // once the 10 s have passed (or the client went away).
  void logAudit(const QString& clientId, const QString& method, const QJsonObject& params, bool allowed,
                const QString& reason = QString());
  // Writes the sums of refusals whose 10 s have passed (a timer does it on its own).
  void flushRefusals() { m_refusals.flush(); }
  void recordActivity(const QString& clientId);
  void removeClient(const QString& clientId);

  void setTokens(const QString& fullControlToken, const QString& readOnlyToken);
  bool hasTokens() const { return !m_fullToken.isEmpty() || !m_readOnlyToken.isEmpty(); }
  void setRateLimit(int requestsPerMinute) { m_rateLimit = requestsPerMinute; }
  void setSessionTimeout(int seconds);
  void setDeviceAllowList(bool enabled, const QStringList& deviceIds);
  void setClock(Clock clock) { m_clock = std::move(clock); }
  // The clock of the refusal sums (monotonic milliseconds; tests).
  void setRefusalClock(RefusalTally::Clock clock) { m_refusals.setClock(std::move(clock)); }

  // The audit text of one request: the message "[ALLOW|DENY] client method=... params=...".
  QString auditMessage(const QString& clientId, const QString& method, const QJsonObject& params, bool allowed,
                       const QString& reason) const;
  // The parameters as written to the audit line: secrets and typed or pasted text redacted,
  // compact JSON, cut to 500 characters.
  static QString auditParams(const QString& method, const QJsonObject& params);
  // The arguments of a confirmation as others than the person see them (the audit line and the
  // event to other clients): secrets and typed or pasted text redacted as above.
  static QJsonObject redactedConfirmationArguments(const QString& tool, const QJsonObject& arguments);

public Q_SLOTS:
  void checkSessionTimeouts();

Q_SIGNALS:
  void dangerousOperationBlocked(QString clientId, QString method, QJsonObject params);
  void rateLimitExceeded(QString clientId, QString method);
  void sessionExpired(QString clientId);
  void anomalyDetected(QString clientId, QString description);

private:
  qint64 now() const { return m_clock ? m_clock() : defaultNow(); }
  void writeRefusal(const QString& message);
  static qint64 defaultNow();

  QByteArray m_fullToken;
  QByteArray m_readOnlyToken;
  QSet<QString> m_allowedDevices;
  bool m_allowListOn = false;
  int m_rateLimit = 0;
  QHash<QString, QList<qint64>> m_requestTimes;
  int m_sessionTimeout = 0;
  QMap<QString, qint64> m_lastActivity;
  QTimer m_idleTimer;
  const QSet<QString> m_readOnlyMethods;
  std::unique_ptr<AuditLog> m_audit;
  bool m_auditEnabled = true;
  Clock m_clock;
  RefusalTally m_refusals;
};

}  // namespace tessaly
