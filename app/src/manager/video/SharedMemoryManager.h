#pragma once

#include <QByteArray>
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
// frame lock an engine holds delays the readers of that device and no other. The session views
// read with tryReadVideoFrame, which never waits, on threads of their own through a Source.
class SharedMemoryManager : public QObject {
  Q_OBJECT

public:
  struct AttachmentInfo;
  // One device's attachment as a reader on another thread holds it: it stays readable after a
  // detach, a new attach of the device or the manager's end, until the last holder lets it go.
  // Two sources are equal when they are the same attachment.
  using Source = std::shared_ptr<AttachmentInfo>;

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
  // The device's current attachment (null when it is not attached), and the read without wait
  // of its current frame on any thread.
  Source source(const QString& deviceId) const;
  static QVideoFrame tryReadVideoFrame(const Source& source, bool* busy);
  // A frame given up because the engine held the lock too long: counted, and a warning at most
  // once per 10 s per device.
  void noteSkippedFrame(const QString& deviceId);
  quint64 skippedFrames(const QString& deviceId) const;
  // The bytes the device's copy buffer holds (planes whose rows cannot be read straight into the
  // frame pass through it).
  quint64 copyBufferBytes(const QString& deviceId) const;

  // How long a read waits for the frame lock before it skips the frame.
  void setLockTimeout(int ms) { m_lockTimeoutMs = ms; }
  int lockTimeout() const { return m_lockTimeoutMs; }

Q_SIGNALS:
  void attachmentChanged(QString deviceId, bool attached);
  void frameReadError(QString deviceId, QString error);

private:
  struct Warnings;
  std::shared_ptr<AttachmentInfo> find(const QString& deviceId) const;
  static QVideoFrame read(AttachmentInfo* a, int timeoutMs, bool* busy);
  // With the attachment's own lock held.
  static QVideoFrame copyFrame(AttachmentInfo& a, int timeoutMs, bool* busy);
  // The planes of a checked header read from the segment into a pooled frame; invalid (with the
  // reason) when the segment ends sooner. With the frame lock held.
  static QVideoFrame readPlanes(AttachmentInfo& a, const VideoFrameLayout& layout, QString* error);

  mutable QMutex m_mutex;                                               // the table
  std::map<QByteArray, std::shared_ptr<AttachmentInfo>> m_attachments;  // by the UTF-8 bytes of the device id
  std::shared_ptr<Warnings> m_warnings;  // shared with the attachments, for reads after the manager's end
  std::atomic<int> m_lockTimeoutMs{200};
};

}  // namespace tessaly
