#include "manager/engine/AuthorizationQueue.h"

namespace tessaly {

AuthorizationQueue::AuthorizationQueue(Answer answer, QObject* parent) : QObject(parent), m_answer(std::move(answer)) {}

QVariantMap AuthorizationQueue::toMap(const Request& request) {
  return {{QStringLiteral("connectionId"), request.connectionId},
          {QStringLiteral("username"), request.username},
          {QStringLiteral("ip"), request.ip}};
}

QVariantList AuthorizationQueue::requests() const {
  QVariantList list;
  for (const Request& request : m_requests) list.append(toMap(request));
  return list;
}

QVariantMap AuthorizationQueue::first() const {
  return m_requests.isEmpty() ? QVariantMap() : toMap(m_requests.first());
}

void AuthorizationQueue::add(const QString& connectionId, const QString& username, const QString& ip) {
  m_requests.append({connectionId, username, ip});
  Q_EMIT requestsChanged();
}

void AuthorizationQueue::answer(const QString& connectionId, bool allowed) {
  for (qsizetype i = 0; i < m_requests.size(); ++i) {
    if (m_requests[i].connectionId != connectionId) continue;
    m_requests.removeAt(i);
    Q_EMIT requestsChanged();
    if (m_answer) m_answer(connectionId, allowed);
    return;
  }
}

}  // namespace tessaly
