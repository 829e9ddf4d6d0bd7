#pragma once
// Writer side of a "TYFV" video segment, as the client engine keeps one per connection: a POSIX
// shared-memory object holding a 64-byte header and the I420 planes, and the named semaphore
// "/<segment name>.lock" (initial value 1) held while a frame is written. Header only, with no
// dependencies, so that the engine stand-in and the application's tests write frames alike.

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

namespace tessaly::sim {

inline constexpr std::uint32_t kTyfvMagic = 0x54594656;  // little-endian bytes 56 46 59 54
inline constexpr std::uint32_t kTyfvVersion = 1;
inline constexpr std::size_t kTyfvHeaderSize = 64;

// The header fields the reader checks; offsets as laid out in the segment.
struct TyfvHeader {
  std::uint32_t magic = kTyfvMagic;      // 0
  std::uint32_t version = kTyfvVersion;  // 4
  std::uint32_t width = 0;               // 8
  std::uint32_t height = 0;              // 12
  std::uint32_t frameSequence = 0;       // 20
  std::uint32_t dataSize = 0;            // 32
  std::uint32_t yStride = 0;             // 36
  std::uint32_t uStride = 0;             // 40
  std::uint32_t vStride = 0;             // 44

  // A tight I420 header for width x height.
  static TyfvHeader tight(std::uint32_t w, std::uint32_t h) {
    TyfvHeader hd;
    hd.width = w;
    hd.height = h;
    hd.yStride = w;
    hd.uStride = hd.vStride = (w + 1) / 2;
    hd.dataSize = std::uint32_t(std::uint64_t(h) * hd.yStride + std::uint64_t(h / 2) * (hd.uStride + hd.vStride));
    return hd;
  }
};

inline void putU32(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  at[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
  at[3] = static_cast<unsigned char>((v >> 24) & 0xFF);
}

inline void encodeTyfvHeader(const TyfvHeader& h, unsigned char* out) {
  std::memset(out, 0, kTyfvHeaderSize);
  putU32(out + 0, h.magic);
  putU32(out + 4, h.version);
  putU32(out + 8, h.width);
  putU32(out + 12, h.height);
  putU32(out + 20, h.frameSequence);
  putU32(out + 32, h.dataSize);
  putU32(out + 36, h.yStride);
  putU32(out + 40, h.uStride);
  putU32(out + 44, h.vStride);
}

// One segment and its lock, created (replacing leftovers of the same name) and unlinked again
// when the writer is destroyed.
class TyfvSegmentWriter {
public:
  static constexpr long kDefaultLockTimeoutMs = 100;

  // name: the announced segment name, without the leading '/'.
  TyfvSegmentWriter(std::string name, std::size_t size) : m_name(std::move(name)), m_size(size) {
    const std::string shmName = "/" + m_name;
    const std::string semName = shmName + ".lock";
    ::shm_unlink(shmName.c_str());
    ::sem_unlink(semName.c_str());
    const int fd = ::shm_open(shmName.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) return;
    if (::ftruncate(fd, off_t(m_size)) == 0) {
      void* p = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) m_data = static_cast<unsigned char*>(p);
    }
    ::close(fd);
    sem_t* sem = ::sem_open(semName.c_str(), O_CREAT | O_EXCL, 0600, 1);
    if (sem != SEM_FAILED) m_lock = sem;
  }
  ~TyfvSegmentWriter() {
    if (m_data) ::munmap(m_data, m_size);
    if (m_lock) ::sem_close(m_lock);
    ::shm_unlink(("/" + m_name).c_str());
    ::sem_unlink(("/" + m_name + ".lock").c_str());
  }
  TyfvSegmentWriter(const TyfvSegmentWriter&) = delete;
  TyfvSegmentWriter& operator=(const TyfvSegmentWriter&) = delete;

  bool ok() const { return m_data != nullptr && m_lock != nullptr; }
  const std::string& name() const { return m_name; }
  std::size_t size() const { return m_size; }
  unsigned char* data() { return m_data; }

  void lock() {
    while (::sem_wait(m_lock) != 0) {
    }
  }
  // Takes the lock within ms milliseconds; false when a reader held it all that time (or died
  // holding it: a semaphore has no owner whose death would free it).
  bool tryLockFor(long ms) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);  // not moved by a change of the wall clock
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
      if (::sem_clockwait(m_lock, CLOCK_MONOTONIC, &deadline) == 0) return true;
      if (errno != EINTR) return false;
    }
  }
  void unlock() { ::sem_post(m_lock); }

  // Writes a header and planes under the lock; planes is copied up to the segment's end.
  // false (nothing written) when the lock could not be had within lockTimeoutMs.
  bool writeFrame(const TyfvHeader& h, const unsigned char* planes, std::size_t planeBytes,
                  long lockTimeoutMs = kDefaultLockTimeoutMs) {
    if (!tryLockFor(lockTimeoutMs)) return false;
    writeFrameUnlocked(h, planes, planeBytes);
    unlock();
    return true;
  }
  void writeFrameUnlocked(const TyfvHeader& h, const unsigned char* planes, std::size_t planeBytes) {
    if (m_size < kTyfvHeaderSize) return;
    encodeTyfvHeader(h, m_data);
    const std::size_t room = m_size - kTyfvHeaderSize;
    if (planes) std::memcpy(m_data + kTyfvHeaderSize, planes, planeBytes < room ? planeBytes : room);
  }
  // A test pattern: every plane byte = (row + column + sequence) & 0xFF, the U and V planes 128.
  bool writePattern(const TyfvHeader& h, long lockTimeoutMs = kDefaultLockTimeoutMs) {
    if (!tryLockFor(lockTimeoutMs)) return false;
    writePatternUnlocked(h);
    unlock();
    return true;
  }
  void writePatternUnlocked(const TyfvHeader& h) {
    if (m_size < kTyfvHeaderSize) return;
    encodeTyfvHeader(h, m_data);
    unsigned char* y = m_data + kTyfvHeaderSize;
    const std::size_t room = m_size - kTyfvHeaderSize;
    const std::uint64_t yBytes = std::uint64_t(h.height) * h.yStride;
    for (std::uint64_t i = 0; i < yBytes && i < room; ++i) {
      const std::uint64_t row = i / (h.yStride ? h.yStride : 1), col = i % (h.yStride ? h.yStride : 1);
      y[i] = static_cast<unsigned char>((row + col + h.frameSequence) & 0xFF);
    }
    for (std::uint64_t i = yBytes; i < room && i < h.dataSize; ++i) y[i] = 128;
  }

private:
  std::string m_name;
  std::size_t m_size;
  unsigned char* m_data = nullptr;
  sem_t* m_lock = nullptr;
};

}  // namespace tessaly::sim
