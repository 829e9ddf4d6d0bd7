#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "manager/engine/NativeMessaging.h"

namespace platform {
class HostService;
}

namespace tessaly {

// The host engine reached as a running service instead of a child: its two sockets (one the
// application writes, one it reads), each peer checked, and the framed channel over them.
class HostServiceAttachment : public QObject {
  Q_OBJECT

public:
  // service: not owned; null means no service ever runs.
  HostServiceAttachment(platform::HostService* service, QObject* parent = nullptr);
  ~HostServiceAttachment() override;

  void setTimeout(int ms) { m_timeoutMs = ms; }
  bool serviceRunning() const;
  // Connects both sockets, the write socket first; ends in connected() or failed().
  void connectAsync();
  // Closes both sockets without a lost() event.
  void close();
  bool isConnecting() const { return m_connecting; }
  bool isAttached() const;
  bool hasSockets() const { return m_readPipe || m_writePipe; }
  NativeMessaging* messaging() const { return m_messaging; }

Q_SIGNALS:
  void connected();
  void failed();  // the attempt did not succeed (unreachable, time-out, untrusted peer)
  void lost();    // an attached service went away
  void errorOccurred(QString error);

private:
  void onWriteConnected();
  void onReadConnected();
  void onSocketError(QLocalSocket::LocalSocketError error);
  void onFailed();
  void onLost();
  bool checkPeer(QLocalSocket* socket);

  platform::HostService* m_service;
  int m_timeoutMs = 5000;
  QPointer<QLocalSocket> m_readPipe;
  QPointer<QLocalSocket> m_writePipe;
  QPointer<NativeMessaging> m_messaging;
  bool m_connecting = false;
  QTimer m_timer;
};

}  // namespace tessaly
