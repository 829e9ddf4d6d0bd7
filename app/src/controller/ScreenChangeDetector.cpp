#include "controller/ScreenChangeDetector.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPointer>

#include "manager/FrameImage.h"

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

QString ScreenChangeDetector::frameHash(const QImage& image) {
  if (image.isNull()) return {};
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()), QCryptographicHash::Md5);
  return QString::fromLatin1(digest.toHex());
}

void ScreenChangeDetector::onFrameReady(const QString& deviceId) {
  const qint64 now = m_clock();
  auto it = m_states.find(deviceId);
  if (it == m_states.end()) {
    it = m_states.insert(deviceId, State{});
    it->generation = m_nextGeneration++;
  }
  if (it->inFlight || now - it->lastPushTime < kMinIntervalMs || now - it->lastCheckTime < kMinIntervalMs) return;
  if (!m_attached || !m_attached(deviceId)) return;
  it->inFlight = true;
  it->lastCheckTime = now;
  ++m_tasksStarted;
  const quint64 generation = it->generation;
  QPointer<ScreenChangeDetector> self(this);
  auto read = m_read;
  m_pool.start([self, read, deviceId, generation, now] {
    const QImage image = frameToImage(read(deviceId));
    const QString hash = frameHash(image);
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
  if (hash.isEmpty()) return;
  if (hash != it->lastHash && timestamp - it->lastPushTime >= kMinIntervalMs) {
    it->lastHash = hash;
    it->lastPushTime = timestamp;
    Q_EMIT screenChanged(deviceId, hash, timestamp);
  }
}

void ScreenChangeDetector::removeDevice(const QString& deviceId) { m_states.remove(deviceId); }

void ScreenChangeDetector::waitForIdle() { m_pool.waitForDone(); }

}  // namespace tessaly
