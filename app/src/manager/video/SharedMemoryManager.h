#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVideoFrame>

#include <atomic>
#include <map>
#include <memory>

namespace platform {
class FrameSegment;
}

namespace tessaly {

class VideoFramePool;
struct VideoFrameLayout;

// Read-only attachments to the client engine's video segments, one per remote device, and the
// copy of a segment's current frame into a QVideoFrame. Attach and detach run on the GUI
// thread; isAttached and readVideoFrame also on the local API's worker threads.
//
// Each attachment has its own lock: the manager's lock guards only the table, so a segment whose
// frame lock an engine holds delays the readers of that device and no other. The GUI thread
// reads with tryReadVideoFrame, which never waits.
class SharedMemoryManager : public QObject {
  Q_OBJECT

public:
  struct AttachmentInfo;

  explicit SharedMemoryManager(QObject* parent = nullptr);
  ~SharedMemoryManager() override;

  bool attach(const QString& deviceId, const QString& sharedMemoryName);
  void detach(const QString& deviceId);
  void detachAll();
  bool isAttached(const QString& deviceId) const;
  QString segmentName(const QString& deviceId) const;
  // The segment's current frame, waiting up to the lock timeout for the frame lock (worker
  // threads). Invalid when there is none or it cannot be read; a timed-out wait counts as a
  // skipped frame.
  QVideoFrame readVideoFrame(const QString& deviceId);
  // The same without any wait: when the frame lock (or another reader of this device) is busy,
  // an invalid frame with busy set, so that the caller can try again later.
  QVideoFrame tryReadVideoFrame(const QString& deviceId, bool* busy);
  // A frame given up because the engine held the lock too long: counted, and a warning at most
  // once per 10 s per device.
  void noteSkippedFrame(const QString& deviceId);
  quint64 skippedFrames(const QString& deviceId) const;

  // How long a read waits for the frame lock before it skips the frame.
  void setLockTimeout(int ms) { m_lockTimeoutMs = ms; }
  int lockTimeout() const { return m_lockTimeoutMs; }

Q_SIGNALS:
  void attachmentChanged(QString deviceId, bool attached);
  void frameReadError(QString deviceId, QString error);

private:
  // Per-frame warnings are written at most once per interval per device and kind.
  bool shouldWarn(const QString& deviceId, int kind);
  std::shared_ptr<AttachmentInfo> find(const QString& deviceId) const;
  QVideoFrame read(const QString& deviceId, int timeoutMs, bool* busy);
  // With the attachment's own lock held.
  QVideoFrame copyFrame(AttachmentInfo& a, int timeoutMs, bool* busy);
  // The planes of a checked header read from the segment into a pooled frame; invalid (with the
  // reason) when the segment ends sooner. With the frame lock held.
  QVideoFrame readPlanes(AttachmentInfo& a, const VideoFrameLayout& layout, QString* error);

  mutable QMutex m_mutex;                                               // the table and the warning times
  std::map<QByteArray, std::shared_ptr<AttachmentInfo>> m_attachments;  // by the UTF-8 bytes of the device id
  QHash<QString, QElapsedTimer> m_lastWarning;
  std::atomic<int> m_lockTimeoutMs{200};
};

}  // namespace tessaly
