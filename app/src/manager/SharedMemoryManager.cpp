#include "manager/SharedMemoryManager.h"

#include <QMutexLocker>

#include <vector>

#include "infra/log/Log.h"
#include "manager/VideoFrameHeader.h"
#include "manager/YUVPlanarVideoBuffer.h"
#include "platform/FrameSegment.h"

namespace tessaly {
namespace {

constexpr qint64 kWarningIntervalMs = 10000;
enum WarningKind { LockWarning = 0, SizeWarning = 1, SegmentWarning = 2, AttachWarning = 3 };

}  // namespace

SharedMemoryManager::SharedMemoryManager(QObject* parent) : QObject(parent) {}

SharedMemoryManager::~SharedMemoryManager() { detachAll(); }

bool SharedMemoryManager::attach(const QString& deviceId, const QString& sharedMemoryName) {
  bool replacing = false;
  {
    QMutexLocker lock(&m_mutex);
    const auto it = m_attachments.find(deviceId.toUtf8());
    if (it != m_attachments.end() && it->second.segmentName == sharedMemoryName && it->second.memory) return true;
    replacing = it != m_attachments.end();
  }
  if (replacing) detach(deviceId);
  QString error;
  auto memory = platform::FrameSegment::open(sharedMemoryName, &error);
  if (!memory) {
    bool warn;
    {
      QMutexLocker lock(&m_mutex);
      warn = shouldWarn(deviceId, AttachWarning);  // a client retries the attach on every frame
    }
    if (warn)
      LOG_WARN("Failed to attach to shared memory '{}' for device {}: {}", sharedMemoryName.left(200), deviceId, error);
    Q_EMIT frameReadError(deviceId, QStringLiteral("Failed to attach: %1").arg(error));
    return false;
  }
  {
    QMutexLocker lock(&m_mutex);
    m_attachments[deviceId.toUtf8()] =
        AttachmentInfo{deviceId, sharedMemoryName, std::move(memory), std::make_unique<VideoFramePool>()};
  }
  LOG_INFO("Attached to shared memory '{}' for device {}", sharedMemoryName, deviceId);
  Q_EMIT attachmentChanged(deviceId, true);
  return true;
}

void SharedMemoryManager::detach(const QString& deviceId) {
  {
    QMutexLocker lock(&m_mutex);
    const auto it = m_attachments.find(deviceId.toUtf8());
    if (it == m_attachments.end()) return;
    m_attachments.erase(it);
  }
  LOG_INFO("Detached from shared memory for device {}", deviceId);
  Q_EMIT attachmentChanged(deviceId, false);
}

void SharedMemoryManager::detachAll() {
  std::vector<QString> dropped;
  {
    QMutexLocker lock(&m_mutex);
    for (const auto& entry : m_attachments) dropped.push_back(entry.second.deviceId);
    m_attachments.clear();
  }
  for (const QString& id : dropped) Q_EMIT attachmentChanged(id, false);
  LOG_INFO("Detached from all shared memory regions");
}

bool SharedMemoryManager::isAttached(const QString& deviceId) const {
  QMutexLocker lock(&m_mutex);
  const auto it = m_attachments.find(deviceId.toUtf8());
  return it != m_attachments.end() && it->second.memory;
}

QString SharedMemoryManager::segmentName(const QString& deviceId) const {
  QMutexLocker lock(&m_mutex);
  const auto it = m_attachments.find(deviceId.toUtf8());
  return it == m_attachments.end() ? QString() : it->second.segmentName;
}

bool SharedMemoryManager::shouldWarn(const QString& deviceId, int kind) {
  QElapsedTimer& last = m_lastWarning[deviceId + QLatin1Char('#') + QString::number(kind)];
  if (last.isValid() && last.elapsed() < kWarningIntervalMs) return false;
  last.start();
  return true;
}

QVideoFrame SharedMemoryManager::readVideoFrame(const QString& deviceId) {
  QMutexLocker lock(&m_mutex);
  const auto it = m_attachments.find(deviceId.toUtf8());
  if (it == m_attachments.end() || !it->second.memory) return {};
  platform::FrameSegment& segment = *it->second.memory;

  QString error;
  if (segment.lock(m_lockTimeoutMs, &error) != platform::FrameSegment::LockResult::Locked) {
    if (shouldWarn(deviceId, LockWarning)) LOG_WARN("Failed to lock shared memory for device {}: {}", deviceId, error);
    return {};
  }
  if (!segment.followSize(&error)) {
    segment.unlock();
    if (shouldWarn(deviceId, SegmentWarning))
      LOG_WARN("Shared memory of device {} cannot be read: {}", deviceId, error);
    return {};
  }
  QVideoFrame frame;
  VideoFrameLayout layout;
  switch (VideoFrameLayout::read(segment.data(), segment.size(), &layout)) {
    case VideoFrameLayout::Check::Valid: {
      const unsigned char* planes[3];
      int strides[3];
      for (int p = 0; p < 3; ++p) {
        planes[p] = segment.data() + layout.planeOffset(p);
        strides[p] = int(layout.strides[p]);
      }
      frame = it->second.frames->copy(int(layout.width), int(layout.height), planes, strides);
      break;
    }
    case VideoFrameLayout::Check::SizeMismatch:
      if (shouldWarn(deviceId, SizeWarning))
        LOG_WARN("YUV I420 data size mismatch for device {}: {} vs expected {}", deviceId, layout.dataSize,
                 layout.expectedDataSize);
      break;
    case VideoFrameLayout::Check::PastSegment:
      if (shouldWarn(deviceId, SegmentWarning))
        LOG_WARN("Video frame of device {} runs past its shared memory segment ({} of {} bytes)", deviceId,
                 quint64(VideoFrameLayout::kHeaderSize) + layout.dataSize, segment.size());
      break;
    case VideoFrameLayout::Check::NoFrame: break;
  }
  segment.unlock();
  return frame;
}

}  // namespace tessaly
