#include "manager/engine/AuthorizationQueue.h"

#include "infra/log/Log.h"

namespace tessaly {

AuthorizationQueue::AuthorizationQueue(Answer answer, QObject* parent) : QObject(parent), m_answer(std::move(answer)) {}

QVariantMap AuthorizationQueue::toMap(const Request& request) {
  return {{QStringLiteral("connectionId"), request.connectionId},
          {QStringLiteral("username"), request.username},
          {QStringLiteral("ip"), request.ip}};
}

void AuthorizationQueue::changed() {
  QVariantList list;
  list.reserve(m_requests.size());
  for (const Request& request : std::as_const(m_requests)) list.append(toMap(request));
  m_list = std::move(list);
  Q_EMIT requestsChanged();
}

QVariantMap AuthorizationQueue::first() const {
  return m_requests.isEmpty() ? QVariantMap() : toMap(m_requests.first());
}

void AuthorizationQueue::add(const QString& connectionId, const QString& username, const QString& ip) {
  for (Request& waiting : m_requests) {
    if (waiting.connectionId != connectionId) continue;
    if (waiting.username == username && waiting.ip == ip) return;
    waiting.username = username;
    waiting.ip = ip;
    changed();
    return;
  }
  if (m_requests.size() >= kMaxWaiting) {
    if (!std::exchange(m_refusing, true))
      LOG_WARN("{} authorization requests wait already; refusing further ones until they are answered", kMaxWaiting);
    if (m_answer) m_answer(connectionId, false);
    return;
  }
  m_requests.append({connectionId, username, ip});
  changed();
}

void AuthorizationQueue::answer(const QString& connectionId, bool allowed) {
  for (qsizetype i = 0; i < m_requests.size(); ++i) {
    if (m_requests[i].connectionId != connectionId) continue;
    m_requests.removeAt(i);
    m_refusing = false;
    changed();
    if (m_answer) m_answer(connectionId, allowed);
    return;
  }
}

void AuthorizationQueue::withdraw(const QString& connectionId) {
  if (connectionId.isEmpty()) return;
  if (m_requests.removeIf([&](const Request& r) { return r.connectionId == connectionId; }) == 0) return;
  m_refusing = false;
  changed();
}

void AuthorizationQueue::withdrawAll() {
  if (m_requests.isEmpty()) return;
  m_requests.clear();
  m_refusing = false;
  changed();
}

}  // namespace tessaly
