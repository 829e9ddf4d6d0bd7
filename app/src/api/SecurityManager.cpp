#include "api/SecurityManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>

#include "api/ApiHandler.h"
#include "api/AuditLog.h"

#include "infra/log/Log.h"
#include "tessaly/common/secure_compare.h"

namespace tessaly {

namespace {

bool tokenEquals(const QByteArray& configured, const QByteArray& presented) {
  return !configured.isEmpty() &&
         common::constant_time_equal(std::string_view(configured.constData(), size_t(configured.size())),
                                     std::string_view(presented.constData(), size_t(presented.size())));
}

// Keys whose values are secrets wherever they appear in a request's parameters.
bool isSecretKey(QStringView key) {
  static constexpr QLatin1String secrets[] = {
      QLatin1String("token"),  QLatin1String("accesscode"), QLatin1String("password"), QLatin1String("passwd"),
      QLatin1String("secret"), QLatin1String("apikey"),     QLatin1String("api_key"),  QLatin1String("authorization")};
  for (QLatin1String s : secrets)
    if (key.endsWith(s, Qt::CaseInsensitive)) return true;
  return false;
}

QJsonValue withoutSecrets(const QJsonValue& v, int depth);

QJsonObject withoutSecrets(const QJsonObject& o, int depth) {
  // Most requests hold nothing to remove and no nesting: they are written as they are.
  bool plain = true;
  for (auto it = o.begin(); it != o.end() && plain; ++it)
    plain = !isSecretKey(it.key()) && !it.value().isObject() && !it.value().isArray();
  if (plain) return o;
  QJsonObject out;
  for (auto it = o.begin(); it != o.end(); ++it)
    if (!isSecretKey(it.key())) out.insert(it.key(), withoutSecrets(it.value(), depth + 1));
  return out;
}

QJsonValue withoutSecrets(const QJsonValue& v, int depth) {
  if (depth > 64) return QStringLiteral("[too deep]");
  if (v.isObject()) return withoutSecrets(v.toObject(), depth);
  if (v.isArray()) {
    QJsonArray out;
    for (const QJsonValue& e : v.toArray()) out.append(withoutSecrets(e, depth + 1));
    return out;
  }
  return v;
}

// Secrets written into command lines and other texts: the value after a password or token
// option or assignment, an attached -p password (mysql -pSECRET), a bearer token or the
// credentials of an Authorization header, a user's password after -u or --user (curl -u
// name:secret, -uname:secret), a key assigned by name (AWS_SECRET_ACCESS_KEY=…, SIGNING_KEY=…),
// the password of a URL; a value quoted or not. Only the value goes; the rest of the text stays
// readable.
QString redactSecretsInText(QString text) {
  // Most texts (device IDs, key names) hold none of what every pattern needs.
  if (!text.contains(u'=') && !text.contains(u':') && !text.contains(u'-') &&
      !text.contains(QLatin1String("bearer"), Qt::CaseInsensitive))
    return text;
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral(R"((^|\s)(-p)(?=\S)[^\s]+)")),
      QRegularExpression(
          QStringLiteral(
              R"(((?:password|passwd|pass|pwd|token|secret|[a-z0-9]+[-_]key|apikey|accesskey|access[-_]?code|auth)\s*[=:]\s*['"]?|--?(?:password|passwd|pass|pwd|token|secret|api[-_]?key|auth)\s+['"]?)(?!\[redacted\])[^\s&;"']+)"),
          QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral(R"((bearer\s+)[^\s"']+)"), QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral(R"((://[^/\s:@]+:)[^@\s/]+@)")),
      QRegularExpression(QStringLiteral(R"((authorization\s*:\s*(?!bearer\s)[a-z0-9_-]+\s+)[^\s"']+)"),
                         QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral(R"(((?:^|\s)(?:-u[\s=]*|--user[\s=]+)['"]?[^\s:"']+:['"]?)[^\s"']+)")),
  };
  text.replace(patterns[0], QStringLiteral("\\1-p[redacted]"));
  text.replace(patterns[1], QStringLiteral("\\1[redacted]"));
  text.replace(patterns[2], QStringLiteral("\\1[redacted]"));
  text.replace(patterns[3], QStringLiteral("\\1[redacted]@"));
  text.replace(patterns[4], QStringLiteral("\\1[redacted]"));
  text.replace(patterns[5], QStringLiteral("\\1[redacted]"));
  return text;
}

QJsonValue redactStrings(const QJsonValue& v, int depth) {
  if (depth > 64) return QStringLiteral("[too deep]");
  if (v.isString()) return redactSecretsInText(v.toString());
  if (v.isArray()) {
    QJsonArray out;
    for (const QJsonValue& e : v.toArray()) out.append(redactStrings(e, depth + 1));
    return out;
  }
  if (v.isObject()) {
    QJsonObject out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) out.insert(it.key(), redactStrings(it.value(), depth + 1));
    return out;
  }
  return v;
}

QString redactedLength(const QJsonValue& text) {
  return QStringLiteral("[redacted %1 chars]").arg(text.toString().size());
}

// Control characters (C0, DEL, C1) and the Unicode line separators become \uXXXX, so that a
// request can never break an audit line or forge one.
bool isControl(char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029; }

QString escapeControls(const QString& s) {
  if (std::none_of(s.cbegin(), s.cend(), [](QChar c) { return isControl(c.unicode()); })) return s;
  QString out;
  out.reserve(s.size());
  for (QChar c : s) {
    const char16_t u = c.unicode();
    if (isControl(u))
      out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

}  // namespace

SecurityManager::SecurityManager(QObject* parent)
    : QObject(parent),
      m_readOnlyMethods{QStringLiteral("auth"),
                        QStringLiteral("getHostInfo"),
                        QStringLiteral("getHostClients"),
                        QStringLiteral("getStatus"),
                        QStringLiteral("getEmergencyStatus"),
                        QStringLiteral("getSignalingStatus"),
                        QStringLiteral("listConnections"),
                        QStringLiteral("getConnectionInfo"),
                        QStringLiteral("screenshot"),
                        QStringLiteral("getScreenSize")},
      m_refusals([this](const RefusalTally::Summary& sum) {
        writeRefusal(
            auditMessage(sum.source, sum.last, {}, false,
                         QStringLiteral("%1 repeated=%2 within_ms=%3").arg(sum.kind).arg(sum.count).arg(sum.spanMs)));
      }) {
  // getClipboard is left out of the read-only set: a read-only client gets no clipboard text.
  connect(&m_idleTimer, &QTimer::timeout, this, &SecurityManager::checkSessionTimeouts);
}

SecurityManager::~SecurityManager() {
  m_idleTimer.stop();
  m_refusals.finishAll();
  m_audit.reset();  // its thread writes what is queued, then ends
}

qint64 SecurityManager::defaultNow() { return QDateTime::currentMSecsSinceEpoch(); }

bool SecurityManager::initAuditLog(const QString& logDir) {
  const QString path = QDir(logDir).filePath(QString::fromLatin1(kAuditFileName));
  try {
    if (!QDir().mkpath(logDir)) throw spdlog::spdlog_ex("cannot create folder " + logDir.toStdString());
    ::chmod(QFile::encodeName(logDir).constData(), 0700);
    m_audit = std::make_unique<AuditLog>(path.toStdString(), size_t(kAuditFileSize), size_t(kAuditFiles));
    LOG_INFO("Audit log initialized at: {}", path);
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR("Failed to init audit logger: {}", e.what());
    m_audit.reset();
    return false;
  }
}

void SecurityManager::flushAuditLog() {
  if (m_audit) m_audit->flush();
}

int SecurityManager::checkToken(const QString& token) const {
  const QByteArray presented = token.toUtf8();
  // Both comparisons always run, so the time taken does not tell which token matched.
  const bool full = tokenEquals(m_fullToken, presented);
  const bool readOnly = tokenEquals(m_readOnlyToken, presented);
  return full ? 2 : readOnly ? 1 : 0;
}

namespace {

QByteArray proofOf(const QByteArray& token, QLatin1String role, const QByteArray& clientNonce,
                   const QByteArray& serverNonce) {
  const QByteArray message = QByteArray("tessaly-api-") + role.data() + '\n' + clientNonce + '\n' + serverNonce;
  return QMessageAuthenticationCode::hash(message, token, QCryptographicHash::Sha256).toHex();
}

}  // namespace

QStringList SecurityManager::serverProofs(const QByteArray& clientNonce, const QByteArray& serverNonce) const {
  QStringList proofs;
  for (const QByteArray* token : {&m_fullToken, &m_readOnlyToken}) {
    if (!token->isEmpty())
      proofs.append(QString::fromLatin1(proofOf(*token, QLatin1String("server"), clientNonce, serverNonce)));
  }
  return proofs;
}

int SecurityManager::checkProof(const QByteArray& clientNonce, const QByteArray& serverNonce,
                                const QString& proof) const {
  const QByteArray presented = proof.toUtf8();
  const QLatin1String role("client");
  // Both comparisons always run, so the time taken does not tell which token matched.
  const bool full =
      !m_fullToken.isEmpty() && tokenEquals(proofOf(m_fullToken, role, clientNonce, serverNonce), presented);
  const bool readOnly =
      !m_readOnlyToken.isEmpty() && tokenEquals(proofOf(m_readOnlyToken, role, clientNonce, serverNonce), presented);
  return full ? 2 : readOnly ? 1 : 0;
}

bool SecurityManager::checkRateLimit(const QString& clientId) {
  if (m_rateLimit <= 0) return true;
  const qint64 t = now();
  QList<qint64>& times = m_requestTimes[clientId];
  while (!times.isEmpty() && times.first() < t - kRateWindowMs) times.removeFirst();
  if (times.size() >= m_rateLimit) return false;
  times.append(t);
  return true;
}

bool SecurityManager::isMethodAllowed(const QString& method, int permission) const {
  if (permission == 2) return true;
  if (permission == 1) return m_readOnlyMethods.contains(method);
  return false;
}

bool SecurityManager::isDeviceAllowed(const QString& deviceId) const {
  return !m_allowListOn || m_allowedDevices.contains(deviceId);
}

QSet<int> SecurityManager::keysPressedBy(const QString& method, const QJsonObject& params) {
  QSet<int> keys;
  if (method == QLatin1String("keyboardHotkey")) {
    for (const QJsonValue& v : params.value(QStringLiteral("keys")).toArray()) {
      const int code = ApiHandler::keyCodeForName(v.toString());
      if (code >= 0) keys.insert(code);
    }
  } else if (method == QLatin1String("keyPress")) {
    const int code = ApiHandler::keyCodeForName(params.value(QStringLiteral("key")).toString());
    if (code >= 0) keys.insert(code);
  } else if (method == QLatin1String("keyboardType")) {
    // Typing pastes: Ctrl+V.
    keys = {ApiHandler::kCtrlScanCode, ApiHandler::kVScanCode};
  }
  return keys;
}

bool SecurityManager::isDangerousOperation(const QString& method, const QJsonObject& params,
                                           const QSet<int>& keysDown) const {
  const QSet<int> pressed = keysPressedBy(method, params);
  if (!pressed.isEmpty()) {
    // Keys compared as the keys they press: "lctrl" and "rctrl" are Ctrl, "del" is Delete.
    QSet<int> keys;
    for (int code : pressed) keys.insert(code & 0xFF);
    for (int code : keysDown) keys.insert(code & 0xFF);
    constexpr int kCtrl = 0x1D, kAlt = 0x38, kDelete = 0x53, kF4 = 0x3E;
    if ((keys.contains(kAlt) && keys.contains(kF4)) ||
        (keys.contains(kCtrl) && keys.contains(kAlt) && keys.contains(kDelete)))
      return true;
  }
  if (method == QLatin1String("keyboardType")) {
    // Compared on a normalised form: compatibility forms folded, invisible format characters
    // (zero-width spaces and joiners) dropped, runs of blanks made one; whole words only, so
    // that "information" is not "format".
    QString text = params.value(QStringLiteral("text")).toString().normalized(QString::NormalizationForm_KC);
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
    text = text.toLower().simplified();
    static const QRegularExpression words(
        QStringLiteral(R"((?<![\w-])(?:(?:shutdown|reboot|format|mkfs)(?![\w-])|rm -rf|del /f /s /q))"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (words.match(text).hasMatch()) return true;
  }
  return false;
}

QJsonObject SecurityManager::redactedConfirmationArguments(const QString& tool, const QJsonObject& arguments) {
  QJsonObject shown = redactStrings(withoutSecrets(arguments, 0), 0).toObject();
  const QJsonValue text = shown.value(QStringLiteral("text"));
  if (text.isString() && (tool.contains(QLatin1String("type")) || tool.contains(QLatin1String("clipboard")) ||
                          tool.contains(QLatin1String("key"))))
    shown.insert(QStringLiteral("text"), redactedLength(text));
  return shown;
}

QString SecurityManager::auditParams(const QString& method, const QJsonObject& params) {
  QJsonObject shown = withoutSecrets(params, 0);
  // Typed and pasted text can be a password: the line shows only its length.
  if (method == QLatin1String("keyboardType") || method == QLatin1String("setClipboard")) {
    const QJsonValue text = shown.value(QStringLiteral("text"));
    if (text.isString()) shown.insert(QStringLiteral("text"), redactedLength(text));
  }
  // Secrets inside any other text go too: a server URL with a password, a command line given to
  // a skill.
  shown = redactStrings(shown, 0).toObject();
  // The same for the text of a typing or pasting tool that asks for confirmation.
  if (method == QLatin1String("requestConfirmation")) {
    const QJsonObject arguments = redactedConfirmationArguments(shown.value(QStringLiteral("tool_name")).toString(),
                                                                shown.value(QStringLiteral("arguments")).toObject());
    if (shown.contains(QStringLiteral("arguments"))) shown.insert(QStringLiteral("arguments"), arguments);
  }
  QString json = QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));
  if (json.size() > kAuditParamsChars) json = infra::cutText(json, kAuditParamsChars - 3) + QStringLiteral("...");
  return json;
}

QString SecurityManager::auditMessage(const QString& clientId, const QString& method, const QJsonObject& params,
                                      bool allowed, const QString& reason) const {
  QString msg = allowed ? QStringLiteral("[ALLOW] ") : QStringLiteral("[DENY] ");
  msg += clientId;
  msg += QStringLiteral(" method=");
  // A method name is the client's text: bounded like the parameters, so one line stays small.
  msg += method.size() > kAuditMethodChars ? infra::cutText(method, kAuditMethodChars - 3) + QStringLiteral("...")
                                           : method;
  msg += QStringLiteral(" params=");
  msg += auditParams(method, params);
  if (!reason.isEmpty()) msg += QStringLiteral(" reason=") + reason;
  return escapeControls(msg);
}

void SecurityManager::writeRefusal(const QString& message) {
  if (m_audit && m_auditEnabled) m_audit->write(message.toStdString());
  LOG_WARN("Security: {}", message);
}

void SecurityManager::logAudit(const QString& clientId, const QString& method, const QJsonObject& params, bool allowed,
                               const QString& reason) {
  if (allowed) {
    if (m_audit && m_auditEnabled)
      m_audit->write(auditMessage(clientId, method, params, allowed, reason).toStdString());
    return;
  }
  // A flood of refused calls must not rotate the audit history out nor fill the day's log.
  if (m_refusals.note(clientId, reason, method)) writeRefusal(auditMessage(clientId, method, params, allowed, reason));
  if (reason.contains(QLatin1String("rate_limit"))) {
    Q_EMIT rateLimitExceeded(clientId, method);
    Q_EMIT anomalyDetected(clientId, QStringLiteral("Rate limit exceeded on %1").arg(method));
  }
}

void SecurityManager::recordActivity(const QString& clientId) { m_lastActivity.insert(clientId, now()); }

void SecurityManager::removeClient(const QString& clientId) {
  m_refusals.finish(clientId);
  m_lastActivity.remove(clientId);
  m_requestTimes.remove(clientId);
}

void SecurityManager::checkSessionTimeouts() {
  if (m_sessionTimeout <= 0) return;
  const qint64 limit = now() - qint64(m_sessionTimeout) * 1000;
  QStringList expired;
  for (auto it = m_lastActivity.cbegin(); it != m_lastActivity.cend(); ++it)
    if (it.value() < limit) expired.append(it.key());
  for (const QString& id : expired) {
    LOG_INFO("Session timeout for client: {}", id);
    Q_EMIT sessionExpired(id);
  }
}

void SecurityManager::setTokens(const QString& fullControlToken, const QString& readOnlyToken) {
  m_fullToken = fullControlToken.toUtf8();
  m_readOnlyToken = readOnlyToken.toUtf8();
}

void SecurityManager::setSessionTimeout(int seconds) {
  m_sessionTimeout = seconds;
  if (seconds > 0)
    m_idleTimer.start(int(std::clamp<qint64>(qint64(seconds) * 100, 1000, 30000)));  // a tenth of it
  else
    m_idleTimer.stop();
}

void SecurityManager::setDeviceAllowList(bool enabled, const QStringList& deviceIds) {
  m_allowListOn = enabled;
  m_allowedDevices = QSet<QString>(deviceIds.cbegin(), deviceIds.cend());
}

}  // namespace tessaly
