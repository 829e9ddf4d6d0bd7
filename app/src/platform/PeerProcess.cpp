#include "platform/PeerProcess.h"

#include <QByteArray>
#include <QFile>
#include <QSet>

#include <cstring>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_LINUX
namespace {

// The inodes of the sockets that process pid holds open.
QSet<quint64> socketInodes(qint64 pid) {
  QSet<quint64> inodes;
  const QByteArray path = "/proc/" + QByteArray::number(pid) + "/fd";
  DIR* dir = ::opendir(path.constData());
  if (!dir) return inodes;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[64];
    const ssize_t n = ::readlinkat(dirFd, entry->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    const QByteArray link(target, int(n));
    if (!link.startsWith("socket:[") || !link.endsWith(']')) continue;
    bool ok = false;
    const quint64 inode = link.mid(8, link.size() - 9).toULongLong(&ok);
    if (ok && inode) inodes.insert(inode);
  }
  ::closedir(dir);
  return inodes;
}

// "HEX:PORT" of a socket table: whether the address is a loopback one (IPv4, IPv6 or IPv4
// mapped into IPv6), and its port. The address is printed as 32-bit words in the host's order.
bool loopbackEndpoint(const QByteArray& field, quint16* port) {
  const qsizetype colon = field.indexOf(':');
  if (colon != 8 && colon != 32) return false;
  unsigned char bytes[16] = {};
  for (qsizetype word = 0; word * 8 < colon; ++word) {
    bool ok = false;
    const quint32 value = field.mid(word * 8, 8).toUInt(&ok, 16);
    if (!ok) return false;
    std::memcpy(bytes + word * 4, &value, 4);
  }
  bool ok = false;
  *port = field.mid(colon + 1).toUShort(&ok, 16);
  if (!ok) return false;
  if (colon == 8) return bytes[0] == 127;
  static const unsigned char zeros[16] = {};
  const bool v6Loopback = std::memcmp(bytes, zeros, 15) == 0 && bytes[15] == 1;
  const bool mapped = std::memcmp(bytes, zeros, 10) == 0 && bytes[10] == 0xff && bytes[11] == 0xff && bytes[12] == 127;
  return v6Loopback || mapped;
}

}  // namespace

QSet<quint16> loopbackPeersHeldBy(qint64 pid, quint16 serverPort, const QList<quint16>& peerPorts) {
  QSet<quint16> found;
  if (pid <= 0 || peerPorts.isEmpty()) return found;
  const QSet<quint64> held = socketInodes(pid);
  if (held.isEmpty()) return found;
  const QSet<quint16> ports(peerPorts.cbegin(), peerPorts.cend());
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    file.readLine();  // the heading
    while (!file.atEnd()) {
      // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
      const QList<QByteArray> fields = file.readLine().simplified().split(' ');
      if (fields.size() < 10) continue;
      quint16 local = 0;
      quint16 remote = 0;
      if (!loopbackEndpoint(fields[1], &local) || !loopbackEndpoint(fields[2], &remote)) continue;
      if (remote != serverPort || !ports.contains(local)) continue;
      bool ok = false;
      const quint64 inode = fields[9].toULongLong(&ok);
      if (ok && held.contains(inode)) found.insert(local);
    }
  }
  return found;
}
#else
QSet<quint16> loopbackPeersHeldBy(qint64, quint16, const QList<quint16>&) { return {}; }
#endif

}  // namespace platform
