#include "controller/ScreenChangeDetector.h"

#include <QDateTime>
#include <QPointer>

#include <utility>

namespace tessaly {

ScreenChangeDetector::ScreenChangeDetector(std::function<bool(const QString&)> attached,
                                           std::function<QVideoFrame(const QString&)> read, QObject* parent)
    : QObject(parent),
      m_attached(std::move(attached)),
      m_read(std::move(read)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  m_pool.setMaxThreadCount(2);
  m_pool.setObjectName(QStringLiteral("screen-change"));
}

ScreenChangeDetector::~ScreenChangeDetector() { m_pool.waitForDone(); }

void ScreenChangeDetector::onFrameReady(const QString& deviceId) {
  const qint64 now = m_clock();
  auto it = m_states.find(deviceId);
  if (it == m_states.end()) {
    it = m_states.insert(deviceId, State{});
    it->generation = m_nextGeneration++;
  }
  if (now - it->lastPushTime < kMinIntervalMs) return;
  if (it->inFlight) {
    it->frameWaiting = true;
    return;
  }
  if (!m_attached || !m_attached(deviceId)) return;
  it->inFlight = true;
  ++m_tasksStarted;
  const quint64 generation = it->generation;
  QPointer<ScreenChangeDetector> self(this);
  auto read = m_read;
  FrameHasher* hasher = &m_hasher;  // outlives the task: the destructor waits for the pool
  m_pool.start([self, read, hasher, deviceId, generation, now] {
    const QString hash = hasher->hash(deviceId, read(deviceId)).hash;
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, deviceId, generation, hash, now] {
          if (self) self->publish(deviceId, generation, hash, now);
        },
        Qt::QueuedConnection);
  });
}

void ScreenChangeDetector::publish(const QString& deviceId, quint64 generation, const QString& hash, qint64 timestamp) {
  auto it = m_states.find(deviceId);
  if (it == m_states.end() || it->generation != generation) return;
  it->inFlight = false;
  const bool recheck = std::exchange(it->frameWaiting, false);
  if (!hash.isEmpty() && hash != it->lastHash && timestamp - it->lastPushTime >= kMinIntervalMs) {
    it->lastHash = hash;
    it->lastPushTime = timestamp;
    Q_EMIT screenChanged(deviceId, hash, timestamp);
  }
  if (recheck) onFrameReady(deviceId);
}

void ScreenChangeDetector::removeDevice(const QString& deviceId) {
  m_states.remove(deviceId);
  m_hasher.forget(deviceId);
}

void ScreenChangeDetector::waitForIdle() { m_pool.waitForDone(); }

}  // namespace tessaly
