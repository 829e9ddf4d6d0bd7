#include "platform/FrameSegment.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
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

// The copy in progress on this thread: a SIGBUS at an address inside [t_from, t_to) returns
// to t_recovery.
thread_local sigjmp_buf* t_recovery = nullptr;
thread_local const char* t_from = nullptr;
thread_local const char* t_to = nullptr;
struct sigaction g_previousBus {};

void onBus(int signal, siginfo_t* info, void* context) {
  const char* address = info ? static_cast<const char*>(info->si_addr) : nullptr;
  // Only a fault of the copy's own access (the kernel's, not a signal someone sent).
  if (t_recovery && info && info->si_code > 0 && address >= t_from && address < t_to) siglongjmp(*t_recovery, 1);
  // Not a frame copy's: what happened before this handler was installed.
  if (g_previousBus.sa_flags & SA_SIGINFO) {
    if (g_previousBus.sa_sigaction) g_previousBus.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previousBus.sa_handler == SIG_IGN) return;
  if (g_previousBus.sa_handler == SIG_DFL || !g_previousBus.sa_handler) {
    // The faulting access runs again and ends the process as it would have.
    ::signal(signal, SIG_DFL);
    return;
  }
  g_previousBus.sa_handler(signal);
}

// Installs onBus for SIGBUS, passing on to the handler found there, unless it is there already.
void installBusHandler() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  struct sigaction current {};
  if (::sigaction(SIGBUS, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onBus) return;
  struct sigaction action {};
  action.sa_sigaction = onBus;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  g_previousBus = current;
  ::sigaction(SIGBUS, &action, nullptr);
}

// Copies n bytes from the mapping; false when the mapping ended under the copy (SIGBUS).
bool guardedCopy(void* out, const char* from, size_t n) {
  sigjmp_buf recovery;
  if (sigsetjmp(recovery, 1) != 0) {
    t_recovery = nullptr;
    return false;
  }
  t_from = from;
  t_to = from + n;
  t_recovery = &recovery;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_recovery = nullptr;
  return true;
}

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
  if (m_map) ::munmap(const_cast<char*>(m_map), size_t(m_mapSize));
  if (m_fd >= 0) ::close(m_fd);
  if (m_lock) ::sem_close(static_cast<sem_t*>(m_lock));
}

quint64 FrameSegment::size() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || st.st_size <= 0) return 0;
  return quint64(st.st_size);
}

qint64 FrameSegment::read(quint64 offset, void* out, quint64 length, QString* error) const {
  if (length == 0) return 0;
  const quint64 size = this->size();
  if (offset >= size) return 0;
  const quint64 n = std::min(length, size - offset);
  {
    std::lock_guard lock(m_mapMutex);
    if (size > m_mapSize) {
      // The object grew (or is mapped for the first time): mapped again at its size.
      if (m_map) ::munmap(const_cast<char*>(m_map), size_t(m_mapSize));
      m_map = nullptr;
      m_mapSize = 0;
      void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, m_fd, 0);
      if (map != MAP_FAILED) {
        m_map = static_cast<const char*>(map);
        m_mapSize = size;
        installBusHandler();
      }
    }
    if (m_map && offset + n <= m_mapSize && guardedCopy(out, m_map + offset, size_t(n))) return qint64(n);
  }
  // No mapping, or the object shrank under the copy: the descriptor tells where it ends now.
  return readThroughDescriptor(offset, out, length, error);
}

qint64 FrameSegment::readThroughDescriptor(quint64 offset, void* out, quint64 length, QString* error) const {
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
  // Measured on the monotonic clock: a change of the wall clock neither lengthens nor cuts the wait.
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long ns = (long long)deadline.tv_nsec + (long long)timeoutMs * 1000000LL;
  deadline.tv_sec += time_t(ns / 1000000000LL);
  deadline.tv_nsec = long(ns % 1000000000LL);
  for (;;) {
    if (::sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) == 0) return LockResult::Locked;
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
