#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVideoFrame>

#include <map>
#include <memory>

namespace platform {
class FrameSegment;
}

namespace tessaly {

class VideoFramePool;

// Read-only attachments to the client engine's video segments, one per remote device, and the
// copy of a segment's current frame into a QVideoFrame. Attach and detach run on the GUI
// thread; isAttached and readVideoFrame also on the local API's worker threads.
class SharedMemoryManager : public QObject {
  Q_OBJECT

public:
  struct AttachmentInfo {
    QString deviceId;
    QString segmentName;
    std::unique_ptr<platform::FrameSegment> memory;
    std::unique_ptr<VideoFramePool> frames;  // recycled frames of this segment
  };

  explicit SharedMemoryManager(QObject* parent = nullptr);
  ~SharedMemoryManager() override;

  bool attach(const QString& deviceId, const QString& sharedMemoryName);
  void detach(const QString& deviceId);
  void detachAll();
  bool isAttached(const QString& deviceId) const;
  QString segmentName(const QString& deviceId) const;
  QVideoFrame readVideoFrame(const QString& deviceId);

  // How long a read waits for the frame lock before it skips the frame.
  void setLockTimeout(int ms) { m_lockTimeoutMs = ms; }

Q_SIGNALS:
  void attachmentChanged(QString deviceId, bool attached);
  void frameReadError(QString deviceId, QString error);

private:
  // Per-frame warnings are written at most once per interval per device and kind.
  bool shouldWarn(const QString& deviceId, int kind);

  mutable QMutex m_mutex;
  std::map<QByteArray, AttachmentInfo> m_attachments;  // by the UTF-8 bytes of the device id
  QHash<QString, QElapsedTimer> m_lastWarning;
  int m_lockTimeoutMs = 200;
};

}  // namespace tessaly
