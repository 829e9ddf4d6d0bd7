#include "component/VideoFrameProvider.h"

#include <QDateTime>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "infra/log/Log.h"
#include "component/CursorImageProvider.h"
#include "manager/video/SharedMemoryManager.h"

namespace tessaly {
namespace {
constexpr qint64 kWarningIntervalMs = 10000;

// The threads the reads of all providers run on (a provider has at most one read under way).
// A job handed between the GUI thread and a reading thread: what one side wrote before handOver
// the other reads after takeOver. The pool's own hand-over happens inside Qt, which the thread
// sanitizer does not see; these tell it (and cost nothing in other builds).
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void handOver(void* job) { __tsan_release(job); }
void takeOver(void* job) { __tsan_acquire(job); }
#else
void handOver(void*) {}
void takeOver(void*) {}
#endif

QThreadPool& readers() {
  static QThreadPool pool;
  static const bool sized = (pool.setMaxThreadCount(4), true);
  (void)sized;
  return pool;
}
}  // namespace

VideoFrameProvider::VideoFrameProvider(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  m_retry.setSingleShot(true);
  m_retry.setInterval(kRetryIntervalMs);
  connect(&m_retry, &QTimer::timeout, this, &VideoFrameProvider::retryBusyFrame);
  connect(&m_read, &QFutureWatcher<void>::finished, this, &VideoFrameProvider::onRead);
}

bool VideoFrameProvider::waitForReads(int ms) { return readers().waitForDone(ms); }

void VideoFrameProvider::setVideoSink(QVideoSink* sink) {
  if (sink == m_sink) return;
  m_sink = sink;
  Q_EMIT videoSinkChanged();
}

void VideoFrameProvider::setDeviceId(const QString& deviceId) {
  if (deviceId == m_deviceId) return;
  m_deviceId = deviceId;
  forgetBusyRun();
  Q_EMIT deviceIdChanged();
}

void VideoFrameProvider::setSharedMemoryManager(SharedMemoryManager* manager) {
  if (manager == m_manager) return;
  m_manager = manager;
  forgetBusyRun();
  Q_EMIT sharedMemoryManagerChanged();
}

void VideoFrameProvider::setActive(bool active) {
  if (active == m_active) return;
  m_active = active;
  forgetBusyRun();
  Q_EMIT activeChanged();
}

void VideoFrameProvider::onVideoFrameReady(uint) { pushFrame(); }

// What the provider shows has changed, or it paused: a frame that waited for the lock before
// is not the next one's, whose time-out starts at its own first busy read.
void VideoFrameProvider::forgetBusyRun() {
  m_busySince = -1;
  m_busySource.reset();
  m_retry.stop();
}

void VideoFrameProvider::retryBusyFrame() {
  if (m_busySince >= 0) pushFrame();
}

void VideoFrameProvider::pushFrame() {
  if (!m_active || !m_sink || !m_manager || m_deviceId.isEmpty()) return;
  SharedMemoryManager::Source source = m_manager->source(m_deviceId);
  if (!source) return;
  if (m_reading) {
    m_readAgain = true;
    return;
  }
  m_reading = true;
  auto job = std::make_shared<ReadJob>();
  job->source = std::move(source);
  job->hook = m_readHook;
  m_job = job;
  handOver(job.get());
  m_read.setFuture(QtConcurrent::run(&readers(), [job] {
    takeOver(job.get());
    job->frame = SharedMemoryManager::tryReadVideoFrame(job->source, &job->busy);
    if (job->hook) job->hook();
    handOver(job.get());
  }));
}

void VideoFrameProvider::onRead() {
  m_reading = false;
  const std::shared_ptr<ReadJob> job = std::exchange(m_job, nullptr);
  takeOver(job.get());
  // Read from what the provider no longer shows (another device or manager, or the device
  // attached anew), or no longer wanted: dropped.
  if (m_active && m_sink && m_manager && !m_deviceId.isEmpty() && m_manager->source(m_deviceId) == job->source)
    handOn(*job);
  if (std::exchange(m_readAgain, false)) pushFrame();
}

void VideoFrameProvider::handOn(const ReadJob& read) {
  if (read.busy) {
    // The frame waits for the lock on the event loop, not on the GUI thread; a later
    // announcement is read by the same retries.
    // The time counts from the first busy read of this attachment: a run on another device,
    // manager or earlier attachment of the device is not this frame's.
    const qint64 now = m_clock();
    if (m_busySince < 0 || m_busySource.lock() != read.source) {
      m_busySince = now;
      m_busySource = read.source;
    }
    if (now - m_busySince >= m_manager->lockTimeout()) {
      forgetBusyRun();
      m_manager->noteSkippedFrame(m_deviceId);
    } else if (!m_retry.isActive()) {
      m_retry.start();
    }
    return;
  }
  forgetBusyRun();
  const QVideoFrame& frame = read.frame;
  if (!frame.isValid()) return;
  if (frame.size() != m_frameSize) {
    m_frameSize = frame.size();
    Q_EMIT frameSizeChanged();
  }
  m_sink->setVideoFrame(frame);
  Q_EMIT frameReceived();

  const qint64 now = m_clock();
  if (m_windowStart == 0) {
    m_windowStart = now;
    m_windowFrames = 0;
  }
  ++m_windowFrames;
  const qint64 span = now - m_windowStart;
  if (span >= 1000) {
    const int rate = int(qint64(m_windowFrames) * 1000 / span);
    if (rate != m_frameRate) {
      m_frameRate = rate;
      Q_EMIT frameRateChanged();
    }
    m_windowStart = now;
    m_windowFrames = 0;
  }
}

void VideoFrameProvider::onCursorShapeChanged(int width, int height, int hotspotX, int hotspotY,
                                              const QByteArray& data) {
  if (width <= 0 || height <= 0) {
    m_cursorImage = QImage();
    m_cursorHotspot = QPoint(0, 0);
    Q_EMIT cursorChanged();
    return;
  }
  const bool tooLarge = width > kMaxCursorSide || height > kMaxCursorSide;
  const qint64 expected = qint64(width) * height * 4;
  if (tooLarge || data.size() < expected) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastCursorWarning == 0 || now - m_lastCursorWarning >= kWarningIntervalMs) {
      m_lastCursorWarning = now;
      if (tooLarge)
        LOG_WARN("Cursor of {}x{} exceeds {}x{}, ignored", width, height, kMaxCursorSide, kMaxCursorSide);
      else
        LOG_WARN("Cursor data size mismatch: expected {} got {}", expected, data.size());
    }
    return;
  }
  const QImage view(reinterpret_cast<const uchar*>(data.constData()), width, height, qsizetype(width) * 4,
                    QImage::Format_ARGB32);
  m_cursorImage = view.copy();
  m_cursorHotspot = QPoint(hotspotX, hotspotY);
  if (CursorImageProvider* provider = CursorImageProvider::instance())
    provider->setCursorImage(m_deviceId, m_cursorImage, m_cursorHotspot);
  Q_EMIT cursorChanged();
}

}  // namespace tessaly
