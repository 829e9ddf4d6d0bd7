#pragma once

#include <QString>

#include <memory>

namespace platform {

// A read-only attachment to a shared-memory video segment written by the client engine, with
// the segment's frame lock. Linux form: the POSIX shared-memory object "/<name>", mapped
// read-only, and the named semaphore "/<name>.lock" (value 1 when free) that the writer holds
// while it writes a frame and a reader holds while it copies one.
class FrameSegment {
public:
  enum class LockResult { Locked, TimedOut, Failed };

  // Attaches to the segment the engine announced (with or without the leading '/').
  // Null on failure, with the reason in error.
  static std::unique_ptr<FrameSegment> open(const QString& name, QString* error);
  ~FrameSegment();
  FrameSegment(const FrameSegment&) = delete;
  FrameSegment& operator=(const FrameSegment&) = delete;

  const unsigned char* data() const { return m_data; }
  quint64 size() const { return m_size; }

  // Brings the mapping to the segment's current size: the engine may shrink or grow a segment
  // in place, and bytes past the end of a shrunk object must never be touched (SIGBUS). Call
  // with the frame lock held, before every copy. False (with the reason) when the segment can
  // no longer be read; data() and size() are then empty.
  bool followSize(QString* error);

  // Takes the frame lock, waiting at most timeoutMs (wall-clock deadline, resumed after
  // signals); a writer that died holding it makes this time out, never hang.
  LockResult lock(int timeoutMs, QString* error);
  void unlock();

private:
  FrameSegment() = default;

  const unsigned char* m_data = nullptr;
  quint64 m_size = 0;
  int m_fd = -1;
  void* m_lock = nullptr;  // sem_t*
};

}  // namespace platform
