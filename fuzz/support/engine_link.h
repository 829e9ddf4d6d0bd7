#pragma once
// A connected engine channel without an engine: the application's NativeMessaging over a pair of
// local sockets whose far ends nobody reads but drain(). What the engine "sends" is fed to the
// channel with receiveBytes, the path a read from the transport takes.

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUuid>

#include <memory>

#include "manager/engine/NativeMessaging.h"

namespace fuzz_support {

class EngineLink {
 public:
  EngineLink() {
    m_server.listen(QStringLiteral("tessaly-fuzz-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_appWrite.connectToServer(m_server.fullServerName());
    m_server.waitForNewConnection(2000);
    m_farRead = m_server.nextPendingConnection();
    m_appRead.connectToServer(m_server.fullServerName());
    m_server.waitForNewConnection(2000);
    m_farWrite = m_server.nextPendingConnection();
    channel = std::make_unique<tessaly::NativeMessaging>(&m_appRead, &m_appWrite);
  }

  // One message from the engine, framed as the engine frames it.
  void deliver(const QByteArray& json) {
    QByteArray frame(4, '\0');
    const quint32 n = quint32(json.size());
    for (int i = 0; i < 4; ++i) frame[i] = char((n >> (8 * i)) & 0xff);
    channel->receiveBytes(frame + json);
  }

  // Drops what the application wrote, so that a long run holds no growing buffer.
  void drain() {
    m_appWrite.flush();
    if (m_farRead) m_farRead->readAll();
  }

  std::unique_ptr<tessaly::NativeMessaging> channel;

 private:
  QLocalServer m_server;
  QLocalSocket m_appWrite;
  QLocalSocket m_appRead;
  QLocalSocket* m_farRead = nullptr;
  QLocalSocket* m_farWrite = nullptr;
};

}  // namespace fuzz_support
