#include "controller/ApiEventQueue.h"

#include <QElapsedTimer>

#include <utility>

namespace tessaly {

ApiEventQueue::ApiEventQueue(Sink sink, QObject* parent) : QObject(parent), m_sink(std::move(sink)) {}

ApiEventQueue::~ApiEventQueue() = default;

void ApiEventQueue::post(QString event, QJsonObject data) {
  m_events.push_back(Event{std::move(event), std::move(data)});
  schedule();
}

void ApiEventQueue::send(const QString& event, const QJsonObject& data) {
  if (m_events.empty()) {
    m_sink(event, data);
    return;
  }
  post(event, data);
}

void ApiEventQueue::drain() {
  while (!m_events.empty()) {
    const Event next = std::move(m_events.front());
    m_events.pop_front();
    m_sink(next.name, next.data);
  }
}

void ApiEventQueue::schedule() {
  if (std::exchange(m_scheduled, true)) return;
  QMetaObject::invokeMethod(this, &ApiEventQueue::sendSlice, Qt::QueuedConnection);
}

void ApiEventQueue::sendSlice() {
  m_scheduled = false;
  QElapsedTimer slice;
  slice.start();
  // At least one event a turn, so that a slow sink still moves on.
  while (!m_events.empty()) {
    const Event next = std::move(m_events.front());
    m_events.pop_front();
    m_sink(next.name, next.data);
    if (slice.elapsed() >= kSliceMs) break;
  }
  if (!m_events.empty()) schedule();
}

}  // namespace tessaly
