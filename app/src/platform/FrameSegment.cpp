#include "platform/FrameSegment.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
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

  // Non-blocking: a FIFO planted under the name must not hang the open (it is refused below).
  const int fd = ::shm_open(shmName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = lastError();
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    if (error)
      *error = !S_ISREG(st.st_mode) ? QStringLiteral("not a shared-memory segment")
               : st.st_size <= 0    ? QStringLiteral("segment is empty")
                                    : lastError();
    ::close(fd);
    return nullptr;
  }
  sem_t* sem = ::sem_open(semName.constData(), 0);
  if (sem == SEM_FAILED) {
    if (error) *error = QStringLiteral("frame lock: %1").arg(lastError());
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<FrameSegment> segment(new FrameSegment());
  segment->m_lock = sem;
  segment->m_fd = fd;
  return segment;
}

FrameSegment::~FrameSegment() {
  if (m_fd >= 0) ::close(m_fd);
  if (m_lock) ::sem_close(static_cast<sem_t*>(m_lock));
}

quint64 FrameSegment::size() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || st.st_size <= 0) return 0;
  return quint64(st.st_size);
}

qint64 FrameSegment::read(quint64 offset, void* out, quint64 length, QString* error) const {
  auto* at = static_cast<char*>(out);
  quint64 done = 0;
  while (done < length) {
    const ssize_t n = ::pread(m_fd, at + done, size_t(length - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = lastError();
      return -1;
    }
    if (n == 0) break;  // the object ends here
    done += quint64(n);
  }
  return qint64(done);
}

FrameSegment::LockResult FrameSegment::lock(int timeoutMs, QString* error) {
  auto* sem = static_cast<sem_t*>(m_lock);
  if (timeoutMs <= 0) {
    for (;;) {
      if (::sem_trywait(sem) == 0) return LockResult::Locked;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        if (error) *error = QStringLiteral("the frame lock is held");
        return LockResult::TimedOut;
      }
      if (error) *error = lastError();
      return LockResult::Failed;
    }
  }
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  const long long ns = (long long)deadline.tv_nsec + (long long)timeoutMs * 1000000LL;
  deadline.tv_sec += time_t(ns / 1000000000LL);
  deadline.tv_nsec = long(ns % 1000000000LL);
  for (;;) {
    if (::sem_timedwait(sem, &deadline) == 0) return LockResult::Locked;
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

int FrameSegment::removeOrphans(const QString& prefix) {
  const QByteArray want = QFile::encodeName(prefix);
  if (want.isEmpty() || want.contains('/')) return 0;
  DIR* dir = ::opendir("/dev/shm");
  if (!dir) return 0;
  const int dirFd = ::dirfd(dir);
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    QByteArray name(entry->d_name);
    const bool semaphore = name.startsWith("sem.");
    const QByteArray object = semaphore ? name.mid(4) : name;
    if (!object.startsWith(want)) continue;
    // The writer's process id follows the prefix, ended by '_'.
    qsizetype end = want.size();
    while (end < object.size() && object.at(end) >= '0' && object.at(end) <= '9') ++end;
    if (end == want.size() || end >= object.size() || object.at(end) != '_' || end - want.size() > 9) continue;
    const pid_t pid = pid_t(object.mid(want.size(), end - want.size()).toLong());
    if (pid <= 0) continue;
    // Only this user's plain files, and only while no process of that id exists (a process of
    // another user still counts as alive: EPERM).
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::getuid())
      continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    const QByteArray unlinkName = '/' + object;
    const int rc = semaphore ? ::sem_unlink(unlinkName.constData()) : ::shm_unlink(unlinkName.constData());
    if (rc == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace platform
