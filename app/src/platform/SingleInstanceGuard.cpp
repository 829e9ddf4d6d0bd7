#include "platform/SingleInstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

SingleInstanceGuard::SingleInstanceGuard(QString key, QString folder) {
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  m_path = folder + QDir::separator() + key + QStringLiteral(".lock");
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (m_fd >= 0) ::close(m_fd);
}

SingleInstanceGuard::State SingleInstanceGuard::acquire() {
  m_failure.clear();
  if (m_fd < 0) {
    // Close-on-exec: an engine process started by us must not inherit (and keep) the lock.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
      m_failure = QString::fromLocal8Bit(std::strerror(errno));
      return State::Unavailable;
    }
  }
  if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return State::Acquired;
  const int error = errno;
  ::close(m_fd);
  m_fd = -1;
  if (error == EWOULDBLOCK) return State::HeldElsewhere;
  m_failure = QString::fromLocal8Bit(std::strerror(error));
  return State::Unavailable;
}

}  // namespace platform
