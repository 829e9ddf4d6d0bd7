/*
 * Joins two NativeMessaging channels through two local socket connections, one for each direction.
 * What the application sends gathers in m_received until takeSent hands it out, and deliver
 * watches m_delivered to see that the application's channel has passed a message on.
 */
#include "engine_peer.h"

#include "test_support.h"

namespace engine_testing {

EnginePeer::EnginePeer() {
  m_server.listen(QStringLiteral("tessaly-peer-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
  m_appWrite = std::make_unique<QLocalSocket>();
  // Each connection is accepted before the next is opened, so the first pending socket is the
  // other end of m_appWrite and the second that of m_appRead.
  m_appWrite->connectToServer(m_server.fullServerName());
  m_server.waitForNewConnection(2000);
  m_peerRead = m_server.nextPendingConnection();
  m_appRead = std::make_unique<QLocalSocket>();
  m_appRead->connectToServer(m_server.fullServerName());
  m_server.waitForNewConnection(2000);
  m_peerWrite = m_server.nextPendingConnection();
  m_appChannel = std::make_unique<tessaly::NativeMessaging>(m_appRead.get(), m_appWrite.get());
  m_peerChannel = std::make_unique<tessaly::NativeMessaging>(m_peerRead, m_peerWrite);
  QObject::connect(m_peerChannel.get(), &tessaly::NativeMessaging::messageReceived,
                   [this](const QJsonObject& m) { m_received.append(m); });
  QObject::connect(m_appChannel.get(), &tessaly::NativeMessaging::messageReceived,
                   [this](const QJsonObject&) { ++m_delivered; });
}

void EnginePeer::deliver(const QJsonObject& message) {
  const int before = m_delivered;
  m_peerChannel->sendMessage(message);
  m_peerWrite->flush();
  testing_support::waitFor([&] { return m_delivered > before; });
}

QList<QJsonObject> EnginePeer::takeSent() {
  // The running number makes each marker different, so a late one from an earlier call cannot end
  // this wait; the filter below leaves it out of the result as well.
  const QString marker = QStringLiteral("__marker_%1").arg(++m_markers);
  m_appChannel->sendMessage({{QStringLiteral("type"), marker}});
  m_appWrite->flush();
  // What the application sends meanwhile (from another thread, say) may come after the marker.
  testing_support::waitFor([&] {
    for (const QJsonObject& m : m_received)
      if (m.value("type").toString() == marker) return true;
    return false;
  });
  QList<QJsonObject> out;
  for (const QJsonObject& m : m_received)
    if (!m.value("type").toString().startsWith(QLatin1String("__marker_"))) out.append(m);
  m_received.clear();
  return out;
}

void EnginePeer::stopReading() {
  m_peerRead->setReadBufferSize(1);
  QObject::disconnect(m_peerRead, &QLocalSocket::readyRead, nullptr, nullptr);
}

void EnginePeer::resumeReading() {
  QObject::connect(m_peerRead, &QLocalSocket::readyRead, m_peerChannel.get(),
                   [this] { m_peerChannel->receiveBytes(m_peerRead->readAll()); });
  m_peerRead->setReadBufferSize(0);
  // Bytes that came in before the connect above may bring no further readyRead, so they are read
  // here by hand.
  m_peerChannel->receiveBytes(m_peerRead->readAll());
  testing_support::waitFor([&] { return waiting() == 0; }, 30000);
}

void EnginePeer::close() {
  if (m_peerRead) m_peerRead->close();
  if (m_peerWrite) m_peerWrite->close();
  testing_support::waitFor([&] { return !m_appChannel->isConnected(); });
}

}  // namespace engine_testing
