#include "api/TrustHandler.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

#include <sys/stat.h>

#include "api/ApiBackend.h"
#include "api/RequestCancel.h"
#include "infra/log/Log.h"
#include "manager/engine/ClientManager.h"

namespace tessaly {

namespace {
QJsonObject answer(bool approved, const QString& reason, const QString& decidedBy) {
  return {{QStringLiteral("approved"), approved},
          {QStringLiteral("reason"), reason},
          {QStringLiteral("decided_by"), decidedBy}};
}
const QString kEmergencyReason = QStringLiteral("emergency stop");

// A caller's own confirmation id: a short prefix of letters, digits, '-' or '_' and then a UUID
// (as tessaly-mcp makes them, "mcp-<uuid>"), so that it is no easier to guess than ours.
bool isUsableRequestedId(const QString& id) {
  constexpr int kUuidLength = 36;
  if (id.size() < kUuidLength || id.size() > TrustHandler::kMaxRequestedIdLength) return false;
  const QString prefix = id.left(id.size() - kUuidLength);
  for (const QChar c : prefix)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_') return false;
  return !QUuid::fromString(QStringView(id).right(kUuidLength)).isNull();
}
}  // namespace

bool TrustCaller::sameAs(const TrustCaller& other) const {
  if (isPerson() || other.isPerson()) return isPerson() && other.isPerson();
  return clientId == other.clientId && sessionId == other.sessionId;
}

QString TrustCaller::label() const { return isPerson() ? QStringLiteral("user") : clientId; }

TrustHandler::TrustHandler(ApiBackend* backend, QObject* parent) : QObject(parent), m_backend(backend) {}

TrustHandler::~TrustHandler() { cancelAll(QStringLiteral("server stopping")); }

QJsonObject TrustHandler::requestConfirmation(const QString& deviceId, const QString& toolName,
                                              const QJsonObject& arguments, const QString& riskLevel,
                                              const QStringList& reasons, int timeoutSecs, const TrustCaller& asker,
                                              bool alwaysAsk, const QString& requestedId) {
  if (toolName.isEmpty())
    return {{QStringLiteral("error"), QStringLiteral("requestConfirmation: tool_name is required")}};
  {
    // An asker acts for an agent from its first request on, whatever that request's fate.
    QMutexLocker lock(&m_mutex);
    noteAgentLocked(asker, true);
  }
  if (m_stopped.load()) return answer(false, kEmergencyReason, kEmergencyReason);
  const QString mode = m_backend ? m_backend->trustConfirmMode() : QStringLiteral("manual");
  if (!alwaysAsk && mode == QLatin1String("auto_approve"))
    return answer(true, QStringLiteral("auto_approved_by_policy"), QStringLiteral("policy"));

  const int secs = std::clamp(timeoutSecs, 0, kMaxTimeoutSecs);
  auto waiter = std::make_shared<Waiter>();
  waiter->asker = asker;
  waiter->policyChange = alwaysAsk;
  QString id;
  {
    QMutexLocker lock(&m_mutex);
    if (m_closed) return answer(false, m_closedReason, m_closedReason);
    // A stop that came between the check above and now.
    if (m_stopped.load()) return answer(false, kEmergencyReason, kEmergencyReason);
    // Random, so that no client can guess the id of a confirmation it was not shown; a caller's
    // own id is taken only when it is as random (it holds a UUID) and names nothing waiting.
    id = isUsableRequestedId(requestedId) && !m_pending.contains(requestedId)
             ? requestedId
             : QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_pending.insert(id, waiter);
  }
  LOG_INFO("TrustHandler: requestConfirmation tool={} id={}", toolName, id);
  const QString argumentsJson = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
  Q_EMIT confirmationRequested(id, deviceId, toolName, argumentsJson, riskLevel, reasons, secs);

  // A deadline, and a loop over wake-ups that bring no answer.
  const QDeadlineTimer deadline(qint64(secs) * 1000);
  // The wait also ends when the connection that asked closes.
  RequestCancel::WakeOnCancel onCancel([waiter] {
    QMutexLocker lock(&waiter->mutex);
    waiter->condition.wakeAll();
  });
  {
    QMutexLocker lock(&waiter->mutex);
    while (!waiter->resolved && !deadline.hasExpired() && !onCancel.cancelled())
      waiter->condition.wait(&waiter->mutex, deadline);
  }
  {
    QMutexLocker lock(&m_mutex);
    m_pending.remove(id);
  }
  QMutexLocker lock(&waiter->mutex);
  if (waiter->resolved) return answer(waiter->approved, waiter->reason, waiter->decidedBy);
  if (onCancel.cancelled()) return answer(false, QStringLiteral("cancelled"), QStringLiteral("cancelled"));
  LOG_WARN("TrustHandler: confirmation {} timed out", id);
  return answer(false, QStringLiteral("timeout"), QStringLiteral("timeout"));
}

QString TrustHandler::resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason,
                                          const TrustCaller& by) {
  QMutexLocker lock(&m_mutex);
  noteAgentLocked(by, false);
  const auto it = m_pending.constFind(confirmationId);
  if (it == m_pending.constEnd()) {
    LOG_WARN("TrustHandler: confirmation {} not found", confirmationId);
    return QStringLiteral("Confirmation not found: %1").arg(confirmationId);
  }
  // Anyone may refuse (a refusal loosens nothing); approval belongs to the person, or to a
  // full-control client that acts for no agent.
  if (approved && !by.isPerson()) {
    const char* refused = (*it)->asker.sameAs(by)                ? kSelfResolveText
                          : (*it)->policyChange                  ? kPolicyApproveText
                          : m_agentClients.contains(by.clientId) ? kAgentApproveText
                                                                 : nullptr;
    if (refused) {
      LOG_WARN("TrustHandler: {} may not approve confirmation {}", by.label(), confirmationId);
      return QString::fromUtf8(refused);
    }
  }
  QMutexLocker waiterLock(&(*it)->mutex);
  (*it)->approved = approved;
  (*it)->reason = reason;
  // The person's dialog answers "timeout" when its own countdown ends: then the time decided.
  const bool dialogTimedOut = by.isPerson() && !approved && reason == QLatin1String("timeout");
  (*it)->decidedBy = dialogTimedOut ? reason : by.label();
  (*it)->resolved = true;
  (*it)->condition.wakeAll();
  return {};
}

void TrustHandler::noteAgentLocked(const TrustCaller& caller, bool asked) {
  if (!caller.isPerson() && (asked || !caller.sessionId.isEmpty())) m_agentClients.insert(caller.clientId);
}

void TrustHandler::forgetClient(const QString& clientId) {
  QMutexLocker lock(&m_mutex);
  m_agentClients.remove(clientId);
}

void TrustHandler::answerAllLocked(const QString& reason) {
  for (const auto& waiter : std::as_const(m_pending)) {
    QMutexLocker waiterLock(&waiter->mutex);
    waiter->approved = false;
    waiter->reason = reason;
    waiter->decidedBy = reason;
    waiter->resolved = true;
    waiter->condition.wakeAll();
  }
  m_pending.clear();
}

void TrustHandler::setStopStateFile(const QString& path) {
  m_stopFile = path;
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return;
  // Whatever stands there holds the stop: a file that cannot be read is not taken for a lift.
  QString reason = QStringLiteral("restored");
  QFile file(path);
  constexpr qint64 kMaxStateBytes = 64 * 1024;
  if (!info.isSymLink() && info.isFile() && info.size() <= kMaxStateBytes && file.open(QIODevice::ReadOnly)) {
    const QJsonObject state = QJsonDocument::fromJson(file.read(kMaxStateBytes)).object();
    const QString stored = state.value(QStringLiteral("reason")).toString();
    if (!stored.isEmpty()) reason = stored;
  }
  LOG_WARN("TrustHandler: the emergency stop set before the last exit holds again — {}", reason);
  handleEmergencyStop(reason, TrustCaller::person());
}

void TrustHandler::saveStopState(bool active, const QString& reason) const {
  if (m_stopFile.isEmpty()) return;
  if (!active) {
    if (QFileInfo(m_stopFile).exists() && !QFile::remove(m_stopFile))
      LOG_WARN("TrustHandler: could not remove {}: the stop would hold again after a restart", m_stopFile);
    return;
  }
  QSaveFile file(m_stopFile);
  // The reason is a client's text: what is kept of it is bounded, so that a flood of stops with
  // huge reasons writes little.
  constexpr qsizetype kMaxKeptReason = 1024;
  const QString kept = reason.size() > kMaxKeptReason ? reason.left(kMaxKeptReason) : reason;
  const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("active"), true}, {QStringLiteral("reason"), kept}})
                              .toJson(QJsonDocument::Compact);
  // Private, as the other files of the data folder: the reason is an agent's text.
  const bool saved = file.open(QIODevice::WriteOnly) && ::fchmod(file.handle(), 0600) == 0 &&
                     file.write(text) == text.size() && file.commit();
  if (!saved)
    LOG_WARN("TrustHandler: could not keep the emergency stop in {}: it ends with the application", m_stopFile);
}

QJsonObject TrustHandler::handleEmergencyStop(const QString& reason, const TrustCaller& by) {
  {
    QMutexLocker lock(&m_mutex);
    noteAgentLocked(by, false);
    // The first setter owns the stop until it is lifted; the person's own stop is the person's.
    if (!m_stopped.load() || by.isPerson()) m_stopOwner = by;
    m_stopReason = reason;
    m_stopped.store(true);
    answerAllLocked(kEmergencyReason);
  }
  if (ClientManager* cm = m_backend ? m_backend->clientManager() : nullptr) cm->releaseHeldInput();
  saveStopState(true, reason);
  Q_EMIT emergencyStopActivated(reason);
  LOG_INFO("TrustHandler: emergency stop activated by {} \u2014 {}", by.label(), reason);
  return {{QStringLiteral("status"), QStringLiteral("emergency_stop_activated")}, {QStringLiteral("reason"), reason}};
}

QJsonObject TrustHandler::handleDeactivateEmergency(const TrustCaller& by, QString* refused) {
  {
    QMutexLocker lock(&m_mutex);
    noteAgentLocked(by, false);
    if (m_stopped.load() && !by.isPerson() && !m_stopOwner.sameAs(by)) {
      LOG_WARN("TrustHandler: {} may not lift the emergency stop set by {}", by.label(), m_stopOwner.label());
      if (refused) *refused = QString::fromUtf8(kNotOwnerText);
      return {};
    }
    if (!m_stopped.exchange(false)) return {{QStringLiteral("status"), QStringLiteral("emergency_stop_deactivated")}};
    m_stopOwner = {};
    m_stopReason.clear();
  }
  saveStopState(false, {});
  Q_EMIT emergencyStopDeactivated();
  LOG_INFO("TrustHandler: emergency stop deactivated by {}", by.label());
  return {{QStringLiteral("status"), QStringLiteral("emergency_stop_deactivated")}};
}

QJsonObject TrustHandler::emergencyStatus() const {
  QMutexLocker lock(&m_mutex);
  return {{QStringLiteral("active"), m_stopped.load()}, {QStringLiteral("reason"), m_stopReason}};
}

void TrustHandler::cancelAll(const QString& reason) {
  QMutexLocker lock(&m_mutex);
  answerAllLocked(reason);
}

void TrustHandler::setClosed(bool closed) {
  QMutexLocker lock(&m_mutex);
  m_closed = closed;
  m_closedReason = QStringLiteral("server stopping");
  if (closed) answerAllLocked(m_closedReason);
}

int TrustHandler::pendingCount() const {
  QMutexLocker lock(&m_mutex);
  return int(m_pending.size());
}

}  // namespace tessaly
