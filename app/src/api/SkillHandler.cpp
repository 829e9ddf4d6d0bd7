/*
 * Sends a tool call or a tool listing to a remote device as a JSON message and blocks the calling
 * thread until there is an answer. Both requests end in waitForReply, which files a waiter under
 * device and message id, queues the send to the client manager's thread and sleeps on the waiter's
 * condition. A matching reply, a failed send, the end of the session or a close stores a result in
 * the waiter and wakes it; the time limit and a cancelled request end the wait without one.
 */
#include "api/SkillHandler.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QMetaObject>

#include "api/ApiBackend.h"
#include "api/RequestCancel.h"
#include "manager/engine/ClientManager.h"

namespace tessaly {

namespace {
QJsonObject errorObject(const QString& text) { return {{QStringLiteral("error"), text}}; }
const QString kStopped = QStringLiteral("skillExec cancelled: the API server is stopping");
}  // namespace

SkillHandler::SkillHandler(ApiBackend* backend, QObject* parent) : QObject(parent), m_backend(backend) {
  if (ClientManager* cm = m_backend ? m_backend->clientManager() : nullptr) {
    connect(cm, &ClientManager::skillBridgeResponseReceived, this, &SkillHandler::onSkillBridgeResponse);
    connect(cm, &ClientManager::connectionRemoved, this, &SkillHandler::onSessionEnded);
    // A session may be reported ended by both signals; the second pass finds no entries left for
    // the device and does nothing.
    connect(cm, &ClientManager::connectionStateChanged, this, [this](const QString& deviceId, const QString& state) {
      if (state == QLatin1String("disconnected") || state == QLatin1String("failed")) onSessionEnded(deviceId);
    });
  }
}

SkillHandler::~SkillHandler() { setClosed(true); }

bool SkillHandler::hasConnection(const QString& deviceId) const {
  ClientManager* cm = m_backend ? m_backend->clientManager() : nullptr;
  return cm && cm->connectedDeviceIds().contains(deviceId);
}

QJsonObject SkillHandler::exec(const QString& deviceId, const QString& tool, const std::optional<QJsonValue>& args) {
  if (deviceId.isEmpty() || tool.isEmpty())
    return errorObject(QStringLiteral("skillExec: device_id and tool are required"));
  if (!hasConnection(deviceId)) return errorObject(QStringLiteral("skillExec: device '%1' not found").arg(deviceId));
  // Absent args go out as an empty object, while an explicit JSON null is passed on as null. The
  // first message gets the id "skill-1", the next "skill-2", with one counter shared by exec and
  // listTools.
  QJsonObject message{{QStringLiteral("id"), QStringLiteral("skill-%1").arg(m_nextId.fetch_add(1))},
                      {QStringLiteral("type"), QStringLiteral("toolCall")},
                      {QStringLiteral("tool"), tool},
                      {QStringLiteral("args"), args ? *args : QJsonValue(QJsonObject())}};
  return waitForReply(deviceId, message, m_timeoutMs);
}

QJsonObject SkillHandler::listTools(const QString& deviceId) {
  if (deviceId.isEmpty()) return errorObject(QStringLiteral("skillListTools: device_id is required"));
  if (!hasConnection(deviceId))
    return errorObject(QStringLiteral("skillListTools: device '%1' not found").arg(deviceId));
  QJsonObject message{{QStringLiteral("id"), QStringLiteral("skill-%1").arg(m_nextId.fetch_add(1))},
                      {QStringLiteral("type"), QStringLiteral("listTools")}};
  return waitForReply(deviceId, message, m_timeoutMs);
}

QJsonObject SkillHandler::waitForReply(const QString& deviceId, const QJsonObject& message, int timeoutMs) {
  const Key key{deviceId, message.value(QStringLiteral("id")).toString()};
  auto waiter = std::make_shared<Waiter>();
  {
    QMutexLocker lock(&m_mutex);
    // Checked under the same lock as the insert: a concurrent setClosed either finds this waiter
    // in the map or is seen here, so no call slips in between and sleeps through the close.
    if (m_closed) return errorObject(kStopped);
    m_pending.insert(key, waiter);
  }
  // A session that ended before the call was noted here announced it to nobody.
  if (!hasConnection(deviceId)) onSessionEnded(deviceId);
  const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
  if (ClientManager* cm = m_backend->clientManager())
    QMetaObject::invokeMethod(
        cm,
        [cm, deviceId, text, waiter] {
          // The lambda shares ownership of the waiter, since it may run after the caller has timed
          // out and returned.
          if (cm->sendSkillCommand(deviceId, text)) return;
          // The call never left (the engine does not read, or the session is gone): its caller
          // learns so now rather than at the end of its time limit.
          QMutexLocker lock(&waiter->mutex);
          // An answer already stored, such as the end of the session, keeps its own cause.
          if (waiter->received) return;
          waiter->reply =
              errorObject(QStringLiteral("skillExec failed: the client engine did not take the call for device '%1'")
                              .arg(deviceId));
          waiter->received = true;
          waiter->condition.wakeAll();
        },
        Qt::QueuedConnection);

  // A fixed end point, so wake-ups don't prolong the wait: after one at 30000 of 120000 ms, 90000
  // remain.
  const QDeadlineTimer deadline(timeoutMs);
  // The wait also ends when the connection that asked closes.
  RequestCancel::WakeOnCancel onCancel([waiter] {
    // Taking the mutex keeps the wake-up from falling between the loop's check of cancelled() and
    // its wait, where it would be lost.
    QMutexLocker lock(&waiter->mutex);
    waiter->condition.wakeAll();
  });
  {
    QMutexLocker lock(&waiter->mutex);
    while (!waiter->received && !deadline.hasExpired() && !onCancel.cancelled())
      waiter->condition.wait(&waiter->mutex, deadline);
  }
  {
    QMutexLocker lock(&m_mutex);
    // The entry is already gone when a reply, a session end or a close took it out.
    if (m_pending.value(key) == waiter) m_pending.remove(key);
  }
  QMutexLocker lock(&waiter->mutex);
  // Tested before cancellation and time-out, so a reply that came in just after the wait ended is
  // still returned.
  if (waiter->received) return waiter->reply;
  if (onCancel.cancelled()) return errorObject(QStringLiteral("skillExec cancelled: the caller went away"));
  return errorObject(QStringLiteral("skillExec timed out after %1 ms").arg(timeoutMs));
}

void SkillHandler::onSkillBridgeResponse(const QString& deviceId, const QJsonObject& response) {
  const QString id = response.value(QStringLiteral("id")).toString();
  if (id.isEmpty()) return;
  QMutexLocker lock(&m_mutex);
  // Matched by device and id: another connected host cannot answer this device's call.
  const auto waiter = m_pending.value(Key{deviceId, id});
  // A reply that comes after its call has ended finds no entry and is dropped.
  if (!waiter) return;
  m_pending.remove(Key{deviceId, id});  // at most one reply per call
  QMutexLocker waiterLock(&waiter->mutex);
  waiter->reply = response;
  waiter->received = true;
  waiter->condition.wakeAll();
}

void SkillHandler::onSessionEnded(const QString& deviceId) {
  QMutexLocker lock(&m_mutex);
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (it.key().first != deviceId) {
      ++it;
      continue;
    }
    QMutexLocker waiterLock(&(*it)->mutex);
    (*it)->reply = errorObject(QStringLiteral("skillExec failed: the session to device '%1' ended").arg(deviceId));
    (*it)->received = true;
    (*it)->condition.wakeAll();
    // The map's reference goes while waiterLock still holds the waiter's mutex. The waiter
    // survives because its caller has a reference too and must take m_mutex, held here, before it
    // can return.
    it = m_pending.erase(it);
  }
}

void SkillHandler::setClosed(bool closed) {
  QMutexLocker lock(&m_mutex);
  m_closed = closed;
  // Reopening only lets new calls in; those ended by the close stay ended.
  if (!closed) return;
  for (const auto& waiter : std::as_const(m_pending)) {
    QMutexLocker waiterLock(&waiter->mutex);
    waiter->reply = errorObject(kStopped);
    waiter->received = true;
    waiter->condition.wakeAll();
  }
  m_pending.clear();
}

int SkillHandler::pendingCount() const {
  QMutexLocker lock(&m_mutex);
  return int(m_pending.size());
}

}  // namespace tessaly
