#include "api/TrustHandler.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

#include <algorithm>

#include "api/ApiBackend.h"
#include "api/RequestCancel.h"
#include "log/Log.h"

namespace tessaly {

namespace {
QJsonObject answer(bool approved, const QString& reason) {
  return {{QStringLiteral("approved"), approved}, {QStringLiteral("reason"), reason}};
}
}  // namespace

TrustHandler::TrustHandler(ApiBackend* backend, QObject* parent) : QObject(parent), m_backend(backend) {}

TrustHandler::~TrustHandler() { cancelAll(QStringLiteral("server stopping")); }

QJsonObject TrustHandler::requestConfirmation(const QString& deviceId, const QString& toolName,
                                              const QJsonObject& arguments, const QString& riskLevel,
                                              const QStringList& reasons, int timeoutSecs, const QString& requestedId) {
  if (toolName.isEmpty())
    return {{QStringLiteral("error"), QStringLiteral("requestConfirmation: tool_name is required")}};
  const QString mode = m_backend ? m_backend->trustConfirmMode() : QStringLiteral("manual");
  if (mode == QLatin1String("auto_approve")) return answer(true, QStringLiteral("auto_approved_by_policy"));

  const int secs = std::clamp(timeoutSecs, 0, kMaxTimeoutSecs);
  auto waiter = std::make_shared<Waiter>();
  QString id;
  {
    QMutexLocker lock(&m_mutex);
    if (m_closed) return answer(false, m_closedReason);
    // A caller's id never takes over a confirmation that is already waiting.
    const bool usable = !requestedId.isEmpty() && requestedId.size() <= kMaxRequestedIdLength &&
                        !requestedId.startsWith(QLatin1String("confirm-")) && !m_pending.contains(requestedId);
    id = usable ? requestedId : QStringLiteral("confirm-%1").arg(m_nextId.fetch_add(1));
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
  if (waiter->resolved) return answer(waiter->approved, waiter->reason);
  if (onCancel.cancelled()) return answer(false, QStringLiteral("cancelled"));
  LOG_WARN("TrustHandler: confirmation {} timed out", id);
  return answer(false, QStringLiteral("timeout"));
}

bool TrustHandler::resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason) {
  QMutexLocker lock(&m_mutex);
  const auto it = m_pending.constFind(confirmationId);
  if (it == m_pending.constEnd()) {
    LOG_WARN("TrustHandler: confirmation {} not found", confirmationId);
    return false;
  }
  QMutexLocker waiterLock(&(*it)->mutex);
  (*it)->approved = approved;
  (*it)->reason = reason;
  (*it)->resolved = true;
  (*it)->condition.wakeAll();
  return true;
}

void TrustHandler::answerAllLocked(const QString& reason) {
  for (const auto& waiter : std::as_const(m_pending)) {
    QMutexLocker waiterLock(&waiter->mutex);
    waiter->approved = false;
    waiter->reason = reason;
    waiter->resolved = true;
    waiter->condition.wakeAll();
  }
  m_pending.clear();
}

QJsonObject TrustHandler::handleEmergencyStop(const QString& reason) {
  {
    QMutexLocker lock(&m_mutex);
    answerAllLocked(QStringLiteral("emergency stop"));
  }
  Q_EMIT emergencyStopActivated(reason);
  LOG_INFO("TrustHandler: emergency stop activated \u2014 {}", reason);
  return {{QStringLiteral("status"), QStringLiteral("emergency_stop_activated")}, {QStringLiteral("reason"), reason}};
}

QJsonObject TrustHandler::handleDeactivateEmergency() {
  Q_EMIT emergencyStopDeactivated();
  LOG_INFO("TrustHandler: emergency stop deactivated");
  return {{QStringLiteral("status"), QStringLiteral("emergency_stop_deactivated")}};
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
