#include "platform/FrameSegment.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

std::unique_ptr<FrameSegment> FrameSegment::open(const QString& name, QString* error) {
  const QString bare = name.startsWith(QLatin1Char('/')) ? name.mid(1) : name;
  // One path component of a sane length: the name is the engine's, not a path of ours.
  if (bare.isEmpty() || bare.contains(QLatin1Char('/')) || bare.size() > 200 || bare == QLatin1String(".") ||
      bare == QLatin1String("..")) {
    if (error) *error = QStringLiteral("invalid segment name");
    return nullptr;
  }
  const QByteArray shmName = QFile::encodeName(QLatin1Char('/') + bare);
  const QByteArray semName = shmName + ".lock";

  const int fd = ::shm_open(shmName.constData(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = lastError();
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    if (error) *error = st.st_size <= 0 ? QStringLiteral("segment is empty") : lastError();
    ::close(fd);
    return nullptr;
  }
  void* mapped = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    if (error) *error = lastError();
    ::close(fd);
    return nullptr;
  }
  sem_t* sem = ::sem_open(semName.constData(), 0);
  if (sem == SEM_FAILED) {
    if (error) *error = QStringLiteral("frame lock: %1").arg(lastError());
    ::munmap(mapped, size_t(st.st_size));
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<FrameSegment> segment(new FrameSegment());
  segment->m_data = static_cast<const unsigned char*>(mapped);
  segment->m_size = quint64(st.st_size);
  segment->m_lock = sem;
  segment->m_fd = fd;  // kept to see the object's current size before each copy
  return segment;
}

bool FrameSegment::followSize(QString* error) {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) {
    if (error) *error = lastError();
    return false;
  }
  const quint64 current = st.st_size > 0 ? quint64(st.st_size) : 0;
  if (current == m_size && m_data) return true;
  if (m_data) ::munmap(const_cast<unsigned char*>(m_data), size_t(m_size));
  m_data = nullptr;
  m_size = 0;
  if (current == 0) {
    if (error) *error = QStringLiteral("segment is empty");
    return false;
  }
  void* mapped = ::mmap(nullptr, size_t(current), PROT_READ, MAP_SHARED, m_fd, 0);
  if (mapped == MAP_FAILED) {
    if (error) *error = lastError();
    return false;
  }
  m_data = static_cast<const unsigned char*>(mapped);
  m_size = current;
  return true;
}

FrameSegment::~FrameSegment() {
  if (m_data) ::munmap(const_cast<unsigned char*>(m_data), size_t(m_size));
  if (m_fd >= 0) ::close(m_fd);
  if (m_lock) ::sem_close(static_cast<sem_t*>(m_lock));
}

FrameSegment::LockResult FrameSegment::lock(int timeoutMs, QString* error) {
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  const long long ns = (long long)deadline.tv_nsec + (long long)std::max(timeoutMs, 0) * 1000000LL;
  deadline.tv_sec += time_t(ns / 1000000000LL);
  deadline.tv_nsec = long(ns % 1000000000LL);
  for (;;) {
    if (::sem_timedwait(static_cast<sem_t*>(m_lock), &deadline) == 0) return LockResult::Locked;
    if (errno == EINTR) continue;  // same absolute deadline
    if (errno == ETIMEDOUT) {
      if (error) *error = QStringLiteral("timed out waiting for the frame lock");
      return LockResult::TimedOut;
    }
    if (error) *error = lastError();
    return LockResult::Failed;
  }
}

void FrameSegment::unlock() { ::sem_post(static_cast<sem_t*>(m_lock)); }

}  // namespace platform
