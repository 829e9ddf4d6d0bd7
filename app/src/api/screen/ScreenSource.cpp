/*
 * Fetches video frames from shared memory and sends mouse input through the client manager. The
 * source class only translates calls, while grabFrame adds the wait for a first frame and the
 * error texts, and grabFrameImage adds the conversion to an image. Callers on the manager's thread
 * are never made to wait, and their clicks run at once; other threads may wait, and their clicks
 * are queued to the manager.
 */
#include "api/screen/ScreenSource.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>

#include "manager/engine/ClientManager.h"
#include "manager/video/FrameImage.h"
#include "manager/video/SharedMemoryManager.h"

namespace tessaly {

ScreenSource::Connection ClientManagerScreenSource::connection(const QString& deviceId) const {
  const ClientManager::ConnectionInfo info = m_manager->connectionInfo(deviceId);
  // An empty deviceId in the record is how a missing connection shows.
  if (info.deviceId.isEmpty()) return {};
  return Connection{true, info.width, info.height};
}

bool ClientManagerScreenSource::hasFrames(const QString& deviceId) const {
  SharedMemoryManager* shm = m_manager->sharedMemoryManager();
  return shm && shm->isAttached(deviceId);
}

QVideoFrame ClientManagerScreenSource::readFrame(const QString& deviceId) {
  SharedMemoryManager* shm = m_manager->sharedMemoryManager();
  return shm ? shm->readVideoFrame(deviceId) : QVideoFrame();
}

void ClientManagerScreenSource::click(const QString& deviceId, int x, int y, int button) {
  ClientManager* manager = m_manager;
  // Captures by value because a queued call runs after click has returned, when its parameters are
  // gone. It holds the manager rather than this, so it does not need the source to be alive.
  const auto send = [manager, deviceId, x, y, button] {
    manager->input()->sendMouseMove(deviceId, x, y);
    manager->input()->sendMousePress(deviceId, x, y, button);
    manager->input()->sendMouseRelease(deviceId, x, y, button);
  };
  // One queued call keeps the three in order; on the manager's own thread they go at once.
  if (QThread::currentThread() == manager->thread())
    send();
  else
    QMetaObject::invokeMethod(manager, send, Qt::QueuedConnection);
}

bool ClientManagerScreenSource::canWaitForFirstFrame() const { return QThread::currentThread() != m_manager->thread(); }

QVideoFrame grabFrame(ScreenSource& source, const QString& deviceId, QString& error) {
  error.clear();
  // An agent's first look right after "connected" comes before the first frame: it waits for
  // the frame (a deadline, polled) instead of failing.
  if (!source.hasFrames(deviceId) && source.canWaitForFirstFrame() && source.connection(deviceId).found) {
    // Checks every 10 ms for up to 5000 ms, so a frame that arrives after 120 ms is picked up
    // within about 10 ms more. A device without a connection record does not get here and fails at
    // once.
    const QDeadlineTimer deadline(kFirstFrameWaitMs);
    while (!source.hasFrames(deviceId) && !deadline.hasExpired()) QThread::msleep(10);
  }
  if (!source.hasFrames(deviceId)) {
    error = QStringLiteral("No video frame available for: %1").arg(deviceId);
    return {};
  }
  QVideoFrame frame = source.readFrame(deviceId);
  // On success error stays empty from the clear above, so callers may test either the frame or the
  // text.
  if (!frame.isValid()) error = QStringLiteral("Failed to read video frame");
  return frame;
}

QImage grabFrameImage(ScreenSource& source, const QString& deviceId, QString& error, const QString& convertError) {
  const QVideoFrame frame = grabFrame(source, deviceId, error);
  if (!frame.isValid()) return {};
  QImage image = frameToImage(frame);
  if (image.isNull()) error = convertError;
  return image;
}

}  // namespace tessaly
