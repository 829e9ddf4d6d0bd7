/*
 * Copies the engine's current video frame out of shared memory into a QVideoFrame. attach opens a
 * segment and enters it in the table; a read looks the attachment up, takes that attachment's
 * lock, then the segment's frame lock, checks the header and copies the three planes. The table
 * lock is released before either of the other two is taken, and the reader's shared pointer keeps
 * the attachment alive through the copy even when it is detached meanwhile.
 */
#include "manager/video/SharedMemoryManager.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <vector>

#include "infra/log/Log.h"
#include "manager/video/VideoFrameHeader.h"
#include "manager/video/YUVPlanarVideoBuffer.h"
#include "platform/FrameSegment.h"

namespace tessaly {
namespace {

constexpr qint64 kWarningIntervalMs = 10000;
// Padding between rows that is still read along with them in one piece: strides close to the
// row's bytes (alignment, small pictures) keep the single read.
constexpr quint64 kOneReadPadding = 64 * 1024;
// Each kind is throttled by itself, so a lock warning does not silence a size warning of the same
// device.
enum WarningKind { LockWarning = 0, SizeWarning = 1, SegmentWarning = 2, AttachWarning = 3 };

}  // namespace

// When each device's per-frame warnings were last written: at most once per interval per device
// and kind.
struct SharedMemoryManager::Warnings {
  // Needed because readers of different devices reach this map at the same time, each holding only
  // its own attachment's lock.
  QMutex mutex;
  QHash<QString, QElapsedTimer> last;
  bool shouldWarn(const QString& deviceId, int kind) {
    QMutexLocker lock(&mutex);
    // Device "a" with kind 1 has the key "a#1". A key seen for the first time gets an invalid
    // timer, which lets its warning through.
    QElapsedTimer& at = last[deviceId + QLatin1Char('#') + QString::number(kind)];
    if (at.isValid() && at.elapsed() < kWarningIntervalMs) return false;
    // Restarted only when a warning is let through, so a steady failure still shows up: calls at
    // 0, 4 and 11 s warn at 0 and 11 s.
    at.start();
    return true;
  }
};

struct SharedMemoryManager::AttachmentInfo {
  std::shared_ptr<Warnings> warnings;
  QString deviceId;
  QString segmentName;
  std::unique_ptr<platform::FrameSegment> memory;
  QMutex lock;                              // one copy at a time; guards what follows
  VideoFramePool frames;                    // recycled frames of this segment
  std::unique_ptr<unsigned char[]> buffer;  // the frame bytes read from the segment
  quint64 bufferSize = 0;
  // Atomic because it is counted and read without taking `lock`.
  std::atomic<quint64> skipped{0};
};

SharedMemoryManager::SharedMemoryManager(QObject* parent) : QObject(parent), m_warnings(std::make_shared<Warnings>()) {}

SharedMemoryManager::~SharedMemoryManager() { detachAll(); }

bool SharedMemoryManager::attach(const QString& deviceId, const QString& sharedMemoryName) {
  bool replacing = false;
  {
    QMutexLocker lock(&m_mutex);
    const auto it = m_attachments.find(deviceId.toUtf8());
    if (it != m_attachments.end() && it->second->segmentName == sharedMemoryName && it->second->memory) return true;
    replacing = it != m_attachments.end();
  }
  // Called with the table lock released, since detach takes that same non-recursive mutex. The old
  // segment is given up before the new one is opened, so a failed open leaves the device detached.
  if (replacing) detach(deviceId);
  QString error;
  auto memory = platform::FrameSegment::open(sharedMemoryName, &error);
  if (!memory) {
    if (m_warnings->shouldWarn(deviceId, AttachWarning))  // a client retries the attach on every frame
      LOG_WARN("Failed to attach to shared memory '{}' for device {}: {}", infra::bounded(sharedMemoryName, 200),
               deviceId, error);
    Q_EMIT frameReadError(deviceId, QStringLiteral("Failed to attach: %1").arg(error));
    return false;
  }
  auto attachment = std::make_shared<AttachmentInfo>();
  attachment->warnings = m_warnings;
  attachment->deviceId = deviceId;
  attachment->segmentName = sharedMemoryName;
  attachment->memory = std::move(memory);
  {
    // The attachment enters the table only once it is filled in, so no reader can find it half
    // built; opening the segment above did not hold up lookups of other devices.
    QMutexLocker lock(&m_mutex);
    m_attachments[deviceId.toUtf8()] = std::move(attachment);
  }
  LOG_INFO("Attached to shared memory '{}' for device {}", infra::bounded(sharedMemoryName, 200), deviceId);
  Q_EMIT attachmentChanged(deviceId, true);
  return true;
}

void SharedMemoryManager::detach(const QString& deviceId) {
  std::shared_ptr<AttachmentInfo> dropped;  // a reader still copying keeps it until it is done
  {
    QMutexLocker lock(&m_mutex);
    const auto it = m_attachments.find(deviceId.toUtf8());
    if (it == m_attachments.end()) return;
    dropped = std::move(it->second);
    m_attachments.erase(it);
  }
  LOG_INFO("Detached from shared memory for device {}", deviceId);
  // Emitted after the lock is released, so that a directly connected slot can call isAttached or
  // attach without a deadlock.
  Q_EMIT attachmentChanged(deviceId, false);
}

void SharedMemoryManager::detachAll() {
  // The ids are copied out because clearing the table may destroy the attachments, and the signals
  // have to wait until the lock is released.
  std::vector<QString> dropped;
  {
    QMutexLocker lock(&m_mutex);
    for (const auto& entry : m_attachments) dropped.push_back(entry.second->deviceId);
    m_attachments.clear();
  }
  for (const QString& id : dropped) Q_EMIT attachmentChanged(id, false);
  LOG_INFO("Detached from all shared memory regions");
}

bool SharedMemoryManager::isAttached(const QString& deviceId) const { return bool(find(deviceId)); }

QString SharedMemoryManager::segmentName(const QString& deviceId) const {
  const auto attachment = find(deviceId);
  return attachment ? attachment->segmentName : QString();
}

std::shared_ptr<SharedMemoryManager::AttachmentInfo> SharedMemoryManager::find(const QString& deviceId) const {
  QMutexLocker lock(&m_mutex);
  const auto it = m_attachments.find(deviceId.toUtf8());
  return it == m_attachments.end() ? nullptr : it->second;
}

SharedMemoryManager::Source SharedMemoryManager::source(const QString& deviceId) const { return find(deviceId); }

quint64 SharedMemoryManager::skippedFrames(const QString& deviceId) const {
  const auto attachment = find(deviceId);
  return attachment ? attachment->skipped.load() : 0;
}

quint64 SharedMemoryManager::copyBufferBytes(const QString& deviceId) const {
  const auto attachment = find(deviceId);
  if (!attachment) return 0;
  // Waits for a copy in progress, which may be replacing the buffer and its size.
  QMutexLocker lock(&attachment->lock);
  return attachment->bufferSize;
}

void SharedMemoryManager::noteSkippedFrame(const QString& deviceId) {
  const auto attachment = find(deviceId);
  if (!attachment) return;
  // Every skip is counted, also when the warning below is held back, so the next one written shows
  // the full number.
  const quint64 skipped = ++attachment->skipped;
  if (m_warnings->shouldWarn(deviceId, LockWarning))
    LOG_WARN("Failed to lock shared memory for device {}: timed out waiting for the frame lock ({} frames skipped)",
             deviceId, skipped);
}

QVideoFrame SharedMemoryManager::readVideoFrame(const QString& deviceId) {
  bool busy = false;
  // The temporary shared pointer from find lives until the end of this whole statement, so the raw
  // pointer stays valid throughout the read.
  QVideoFrame frame = read(find(deviceId).get(), m_lockTimeoutMs, &busy);
  if (busy) noteSkippedFrame(deviceId);
  return frame;
}

QVideoFrame SharedMemoryManager::tryReadVideoFrame(const QString& deviceId, bool* busy) {
  return tryReadVideoFrame(find(deviceId), busy);
}

QVideoFrame SharedMemoryManager::tryReadVideoFrame(const Source& source, bool* busy) {
  // read writes through its busy pointer unconditionally; this local lets the caller pass null.
  bool held = false;
  QVideoFrame frame = read(source.get(), 0, &held);
  if (busy) *busy = held;
  return frame;
}

QVideoFrame SharedMemoryManager::read(AttachmentInfo* attachment, int timeoutMs, bool* busy) {
  *busy = false;
  if (!attachment) return {};
  // Another reader of this device may itself be waiting for the engine: wait no longer than
  // for the frame lock.
  if (!attachment->lock.tryLock(std::max(timeoutMs, 0))) {
    *busy = true;
    return {};
  }
  // The frame lock gets the full timeout again: with 200 ms, a read can wait up to 200 ms for
  // another reader and then up to 200 ms here.
  QVideoFrame frame = copyFrame(*attachment, timeoutMs, busy);
  attachment->lock.unlock();
  return frame;
}

QVideoFrame SharedMemoryManager::readPlanes(AttachmentInfo& a, const VideoFrameLayout& layout, QString* error) {
  const int width = int(layout.width);
  const int height = int(layout.height);
  QVideoFrame frame = a.frames.mapForWriting(width, height);
  if (!frame.isValid()) return {};
  bool complete = true;
  for (int p = 0; p < 3 && complete; ++p) {
    const quint64 stride = layout.strides[p];
    const quint64 sourceRows = layout.planeRows(p);
    // A height of 5 asks for 3 chroma rows; the cap at the rows the frame's plane has keeps the
    // writes inside it.
    const int frameRows = std::min(p == 0 ? height : (height + 1) / 2, frameRowsOf(frame, p));
    const quint64 rowBytes = quint64(p == 0 ? width : (width + 1) / 2);
    const quint64 offset = layout.planeOffset(p);
    uchar* dst = frame.bits(p);
    const int dstStride = frame.bytesPerLine(p);
    if (quint64(dstStride) == stride && sourceRows == quint64(frameRows)) {
      // The frame's rows have the segment's stride: the plane is read straight into it.
      const quint64 bytes = (sourceRows - 1) * stride + rowBytes;
      // The last row is read without its padding, which the plane need not have: 4 rows of 60
      // bytes at stride 64 take 3 * 64 + 60 = 252 bytes. A short read counts as a failure.
      complete = a.memory->read(offset, dst, bytes, error) == qint64(bytes);
      continue;
    }
    // Limited to the frame's stride, so that one row cannot run into the next.
    const quint64 n = std::min<quint64>(rowBytes, quint64(dstStride));
    const quint64 bytes = sourceRows * stride;
    // For 100 rows of 320 bytes the limit is the larger of 64000 and 65536. Stride 640 makes 64000
    // bytes and goes through the buffer; stride 4096 makes 409600 and is read row by row.
    if (bytes > std::max(2 * sourceRows * rowBytes, kOneReadPadding)) {
      // Rows far apart (a header may give any stride up to the limit): each row's bytes are read
      // straight into the frame, so that a small picture costs its own size, not its strides'.
      for (int row = 0; row < frameRows && complete; ++row) {
        uchar* out = dst + qsizetype(row) * dstStride;
        // With no source rows `bytes` is 0 and this branch is not entered, so the subtraction
        // cannot wrap. Frame rows past the source's last one read that last row again.
        const quint64 from = std::min<quint64>(quint64(row), sourceRows - 1);  // sourceRows > 0 here
        complete = a.memory->read(offset + from * stride, out, n, error) == qint64(n);
      }
      continue;
    }
    // Otherwise in one read through the buffer, then row by row (an odd height repeats the last
    // chroma row).
    if (a.bufferSize < bytes) {
      // The buffer only grows and is kept between frames, so a stream of one size allocates it
      // once.
      a.buffer.reset(new unsigned char[bytes]);
      a.bufferSize = bytes;
    }
    complete = a.memory->read(offset, a.buffer.get(), bytes, error) == qint64(bytes);
    if (!complete) break;
    for (int row = 0; row < frameRows; ++row) {
      uchar* out = dst + qsizetype(row) * dstStride;
      // A plane without any source row is filled with 128, the neutral chroma value, which adds no
      // colour tint.
      if (quint64(row) < sourceRows)
        std::memcpy(out, a.buffer.get() + quint64(row) * stride, size_t(n));
      else if (sourceRows > 0)
        std::memcpy(out, a.buffer.get() + (sourceRows - 1) * stride, size_t(n));
      else
        std::memset(out, 128, size_t(n));
    }
  }
  frame.unmap();
  if (!complete) {
    // A short read may come without an error text, and copyFrame warns only when there is one.
    if (error && error->isEmpty()) *error = QStringLiteral("the segment ended inside the frame");
    return {};
  }
  return frame;
}

QVideoFrame SharedMemoryManager::copyFrame(AttachmentInfo& a, int timeoutMs, bool* busy) {
  platform::FrameSegment& segment = *a.memory;
  const QString& deviceId = a.deviceId;
  const auto warn = [&a](int kind) { return a.warnings->shouldWarn(a.deviceId, kind); };

  QString error;
  // The two early returns leave without an unlock because the lock was not obtained. Only a
  // timeout sets busy; a failed lock is not reported as a frame to try again.
  switch (segment.lock(timeoutMs, &error)) {
    case platform::FrameSegment::LockResult::Locked: break;
    case platform::FrameSegment::LockResult::TimedOut: *busy = true; return {};
    case platform::FrameSegment::LockResult::Failed:
      if (warn(LockWarning)) LOG_WARN("Failed to lock shared memory for device {}: {}", deviceId, error);
      return {};
  }
  // Everything is read through the descriptor: a segment that shrinks meanwhile gives a short
  // read, never a signal.
  unsigned char header[VideoFrameLayout::kHeaderSize];
  const quint64 segmentSize = segment.size();
  // The layout is checked and used from this local copy, so a later change to the segment's header
  // cannot alter sizes already checked. A header that cannot be read whole is treated as no frame.
  const qint64 headerRead = segment.read(0, header, sizeof header, &error);
  VideoFrameLayout layout;
  const VideoFrameLayout::Check check = headerRead == qint64(sizeof header)
                                            ? VideoFrameLayout::read(header, segmentSize, &layout)
                                            : VideoFrameLayout::Check::NoFrame;
  QVideoFrame frame;
  if (check == VideoFrameLayout::Check::Valid) {
    frame = readPlanes(a, layout, &error);
    if (!frame.isValid() && !error.isEmpty() && warn(SegmentWarning))
      LOG_WARN("Video frame of device {} could not be read whole: {}", deviceId, error);
  }
  // The pixels are in the frame's own memory by now, so the engine gets its lock back before the
  // header warnings below are written.
  segment.unlock();

  switch (check) {
    case VideoFrameLayout::Check::Valid: return frame;
    case VideoFrameLayout::Check::SizeMismatch:
      if (warn(SizeWarning))
        LOG_WARN("YUV I420 data size mismatch for device {}: {} vs expected {}", deviceId, layout.dataSize,
                 layout.expectedDataSize);
      return {};
    case VideoFrameLayout::Check::PastSegment:
      if (warn(SegmentWarning))
        LOG_WARN("Video frame of device {} runs past its shared memory segment ({} of {} bytes)", deviceId,
                 quint64(VideoFrameLayout::kHeaderSize) + layout.dataSize, segmentSize);
      return {};
    case VideoFrameLayout::Check::NoFrame: return {};
  }
  return {};
}

}  // namespace tessaly
