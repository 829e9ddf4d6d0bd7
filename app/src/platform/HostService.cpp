#include "platform/HostService.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

UnixHostService::UnixHostService(QString socketDir, QString sessionId)
    : m_dir(socketDir.isEmpty() ? defaultSocketDir() : std::move(socketDir)),
      m_session(sessionId.isEmpty() ? defaultSessionId() : std::move(sessionId)) {}

QString UnixHostService::defaultSessionId() {
  const QString session = qEnvironmentVariable("XDG_SESSION_ID");
  return session.isEmpty() ? QString::number(::getuid()) : session;
}

QString UnixHostService::defaultSocketDir() {
  // $XDG_RUNTIME_DIR, or an owner-only folder Qt makes when it is unset.
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString UnixHostService::baseName() const { return QStringLiteral("tessaly_host_%1").arg(m_session); }

QString UnixHostService::writePipeName() const { return QDir(m_dir).filePath(baseName() + QStringLiteral("_in")); }

QString UnixHostService::readPipeName() const { return QDir(m_dir).filePath(baseName() + QStringLiteral("_out")); }

bool UnixHostService::isRunning() {
  const QByteArray path = QFile::encodeName(writePipeName());
  sockaddr_un addr{};
  if (size_t(path.size()) >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  // Non-blocking: a service whose queue is full (it listens but does not accept) would block a
  // plain connect, and with it the caller's thread. A full queue still means the service is
  // there; the connection attempt then runs into its time-out.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool accepts = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  ::close(fd);
  return accepts;
}

qint64 UnixHostService::peerUid(qintptr socketDescriptor) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (socketDescriptor < 0 || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return qint64(cred.uid);
}

bool UnixHostService::isTrustedPeer(qintptr socketDescriptor, QString* error) const {
  const qint64 uid = peerUid(socketDescriptor);
  if (uid == qint64(::getuid()) || uid == 0) return true;
  if (error)
    *error = uid < 0 ? QStringLiteral("the peer's identity cannot be read")
                     : QStringLiteral("the peer runs as another user (uid %1)").arg(uid);
  return false;
}

}  // namespace platform
