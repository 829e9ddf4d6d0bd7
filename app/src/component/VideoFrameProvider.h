#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <functional>
#include <memory>

#include "manager/video/SharedMemoryManager.h"

namespace tessaly {

// Bridges one connection's shared-memory video to a QML video output: on each announced frame
// it reads the segment's current frame and hands it to the sink, and it keeps the frame size,
// a frames-per-second figure and the remote cursor. GUI thread, but for the read itself (a 4K
// frame is 12 MB), which runs on a reading thread: one read at a time, and announcements that
// arrive meanwhile make one more read once it ends, of the newest frame then. A read's frame is
// handed on only when the provider is still active with a sink and still shows the attachment
// it was read from (the same device of the same manager, attached no other time since). The
// read never waits for the engine's frame lock: while it is held the read is tried again every
// few milliseconds, and a frame still locked after the manager's lock timeout is skipped (and
// counted there).
class VideoFrameProvider : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
  Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
  Q_PROPERTY(tessaly::SharedMemoryManager* sharedMemoryManager READ sharedMemoryManager WRITE setSharedMemoryManager
                 NOTIFY sharedMemoryManagerChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
  Q_PROPERTY(int frameRate READ frameRate NOTIFY frameRateChanged)
  Q_PROPERTY(QImage cursorImage READ cursorImage NOTIFY cursorChanged)
  Q_PROPERTY(QPoint cursorHotspot READ cursorHotspot NOTIFY cursorChanged)
  Q_PROPERTY(bool hasCursor READ hasCursor NOTIFY cursorChanged)

public:
  static constexpr int kMaxCursorSide = 512;

  explicit VideoFrameProvider(QObject* parent = nullptr);

  QVideoSink* videoSink() const { return m_sink; }
  void setVideoSink(QVideoSink* sink);
  QString deviceId() const { return m_deviceId; }
  void setDeviceId(const QString& deviceId);
  SharedMemoryManager* sharedMemoryManager() const { return m_manager; }
  void setSharedMemoryManager(SharedMemoryManager* manager);
  bool active() const { return m_active; }
  void setActive(bool active);
  QSize frameSize() const { return m_frameSize; }
  int frameRate() const { return m_frameRate; }
  QImage cursorImage() const { return m_cursorImage; }
  QPoint cursorHotspot() const { return m_cursorHotspot; }
  bool hasCursor() const { return !m_cursorImage.isNull(); }

  // Milliseconds since the epoch; tests give their own clock.
  void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
  // Run on the reading thread after each read, before its frame is handed back: tests hold a
  // read under way there.
  void setReadHook(std::function<void()> hook) { m_readHook = std::move(hook); }
  // A read is under way or asked for.
  bool reading() const { return m_reading; }
  // Waits until the reads under way on every provider's reading threads have ended (a read
  // whose provider is gone still runs to its end, on memory it holds itself).
  static bool waitForReads(int ms);

public Q_SLOTS:
  void pushFrame();
  void onVideoFrameReady(uint frameIndex);
  void onCursorShapeChanged(int width, int height, int hotspotX, int hotspotY, const QByteArray& data);

Q_SIGNALS:
  void videoSinkChanged();
  void deviceIdChanged();
  void sharedMemoryManagerChanged();
  void activeChanged();
  void frameSizeChanged();
  void frameRateChanged();
  void frameReceived();
  void cursorChanged();

private:
  static constexpr int kRetryIntervalMs = 5;
  // One read: what it reads and the hook, then what it read. Written by the GUI thread before the
  // read, by the reading thread during it, and read by the GUI thread after it.
  struct ReadJob {
    SharedMemoryManager::Source source;
    std::function<void()> hook;
    QVideoFrame frame;
    bool busy = false;
  };
  void retryBusyFrame();
  void onRead();
  void handOn(const ReadJob& read);
  void forgetBusyRun();

  QFutureWatcher<void> m_read;
  std::shared_ptr<ReadJob> m_job;  // the read under way
  bool m_reading = false;
  bool m_readAgain = false;  // an announcement came during the read
  std::function<void()> m_readHook;

  QPointer<QVideoSink> m_sink;
  QTimer m_retry;
  qint64 m_busySince = -1;  // when the first read of the waiting frame found the lock held
  std::weak_ptr<SharedMemoryManager::Source::element_type> m_busySource;  // what that read was of
  QString m_deviceId;
  QPointer<SharedMemoryManager> m_manager;
  bool m_active = true;
  QSize m_frameSize;
  int m_frameRate = 0;
  int m_windowFrames = 0;
  qint64 m_windowStart = 0;
  QImage m_cursorImage;
  QPoint m_cursorHotspot;
  std::function<qint64()> m_clock;
  qint64 m_lastCursorWarning = 0;
};

}  // namespace tessaly
