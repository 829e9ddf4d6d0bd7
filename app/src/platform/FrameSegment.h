#pragma once

#include <QString>

#include <memory>
#include <mutex>

namespace platform {

// A read-only attachment to a shared-memory video segment written by the client engine, with
// the segment's frame lock. Linux form: the POSIX shared-memory object "/<name>", read through
// its descriptor, and the named semaphore "/<name>.lock" (value 1 when free) that the writer
// holds while it writes a frame and a reader holds while it copies one.
//
// Frames are copied from a read-only mapping of the object, at the speed of a plain copy. A
// writer that shrinks the object while a frame is copied (it may ignore the lock) turns an
// access past the new end into SIGBUS: the copy runs under a per-thread recovery point, a
// SIGBUS inside it ends the copy, and the range is read again through the descriptor, which
// ends short instead. The caller drops that frame. Other SIGBUS signals go where they went.
class FrameSegment {
public:
  enum class LockResult { Locked, TimedOut, Failed };

  // Attaches to the segment the engine announced (with or without the leading '/').
  // Null on failure, with the reason in error.
  static std::unique_ptr<FrameSegment> open(const QString& name, QString* error);
  ~FrameSegment();
  FrameSegment(const FrameSegment&) = delete;
  FrameSegment& operator=(const FrameSegment&) = delete;

  // The object's current size in bytes (0 when it cannot be read).
  quint64 size() const;
  // Copies up to length bytes from offset into out; the count copied, which is short when the
  // object ends sooner, or -1 on a read error (with the reason).
  qint64 read(quint64 offset, void* out, quint64 length, QString* error) const;

  // Takes the frame lock, waiting at most timeoutMs (wall-clock deadline, resumed after
  // signals); 0 only tries. A writer that died holding it makes this time out, never hang.
  LockResult lock(int timeoutMs, QString* error);
  void unlock();

  // Removes the segments (and their frame locks) that the engine stand-in or an engine of the
  // same naming left behind when it was killed: names "<prefix><pid>_..." owned by this user
  // whose writer process no longer exists. Returns the number of objects removed.
  static int removeOrphans(const QString& prefix);

private:
  FrameSegment() = default;

  // Reads through the descriptor: the count read, short where the object ends.
  qint64 readThroughDescriptor(quint64 offset, void* out, quint64 length, QString* error) const;

  int m_fd = -1;
  void* m_lock = nullptr;               // sem_t*
  mutable std::mutex m_mapMutex;        // the mapping, for readers on several threads
  mutable const char* m_map = nullptr;  // of the object's first m_mapSize bytes
  mutable quint64 m_mapSize = 0;
};

}  // namespace platform
