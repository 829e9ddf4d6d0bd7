#pragma once

#include <QList>
#include <QSet>
#include <QtGlobal>

namespace platform {

// Of the loopback TCP connections made to this machine's serverPort from the given peer ports,
// the ports of those whose client end process pid holds open. The kernel's socket tables
// (/proc/net/tcp and tcp6, read once) give each connection's socket inode and /proc/<pid>/fd the
// sockets the process holds, so a peer cannot pass for that process. Outside Linux none is found.
QSet<quint16> loopbackPeersHeldBy(qint64 pid, quint16 serverPort, const QList<quint16>& peerPorts);

}  // namespace platform
