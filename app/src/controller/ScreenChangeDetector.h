#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVideoFrame>

#include <functional>

#include "manager/video/FrameImage.h"

namespace tessaly {

// Tells API clients that a remote screen's content changed, at most once per 200 ms per device.
// A frame is read and hashed when it arrives 200 ms or more after the device's last push. One
// hash per device runs at a time: a frame that arrives meanwhile is checked again once it ends,
// under the same rule, so it is dropped when the device's last push (that hash's, say) is less
// than 200 ms old. The last frame of such a burst is then read only when the device's next frame
// arrives. The read, the conversion to an image and the hash run on a pool of the detector's own
// (so that blocking API waits on the global pool never delay it); the GUI thread only looks up
// the device's state. An unchanged frame keeps its hash without being converted or hashed again.
class ScreenChangeDetector : public QObject {
  Q_OBJECT

public:
  static constexpr qint64 kMinIntervalMs = 200;

  // `attached` says whether a device has a frame segment (GUI thread); `read` copies its current
  // frame (any thread; an invalid frame when there is none).
  ScreenChangeDetector(std::function<bool(const QString&)> attached, std::function<QVideoFrame(const QString&)> read,
                       QObject* parent = nullptr);
  ~ScreenChangeDetector() override;

  // GUI thread, once per new frame of a device.
  void onFrameReady(const QString& deviceId);
  // The device's connection ended; a new one starts afresh.
  void removeDevice(const QString& deviceId);
  // Waits for the hash tasks in flight (tests, benchmarks, shutdown).
  void waitForIdle();
  void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
  int taskCount() const { return m_tasksStarted; }

Q_SIGNALS:
  void screenChanged(QString deviceId, QString frameHash, qint64 timestamp);

private:
  struct State {
    QString lastHash;
    qint64 lastPushTime = 0;
    bool inFlight = false;
    bool frameWaiting = false;  // a frame arrived while the hash was in flight
    quint64 generation = 0;     // bumped on removal, so that a late result of an old session is dropped
  };

  void publish(const QString& deviceId, quint64 generation, const QString& hash, qint64 timestamp);

  std::function<bool(const QString&)> m_attached;
  std::function<QVideoFrame(const QString&)> m_read;
  std::function<qint64()> m_clock;
  QHash<QString, State> m_states;  // GUI thread only
  quint64 m_nextGeneration = 1;
  int m_tasksStarted = 0;
  FrameHasher m_hasher;
  QThreadPool m_pool;
};

}  // namespace tessaly
