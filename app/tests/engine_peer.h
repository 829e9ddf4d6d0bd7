#pragma once

// A small engine for the protocol tests: it speaks the framed JSON channel over a pair of
// local sockets with the application's NativeMessaging, records what the application sends
// and delivers what a test makes it send.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QStringList>
#include <QUuid>

#include <memory>

#include "manager/engine/NativeMessaging.h"

namespace engine_testing {

class EnginePeer {
public:
  EnginePeer();

  // The application's end, ready to attach to a manager.
  tessaly::NativeMessaging* channel() const { return m_appChannel.get(); }
  bool ready() const { return m_appChannel->isConnected() && m_peerRead && m_peerWrite; }

  // Sends one message to the application and returns once the application's channel has
  // delivered it to its receivers.
  void deliver(const QJsonObject& message);

  // Everything the application sent since the last call: a marker goes down the same channel
  // behind it, so nothing in flight is missed and no time-out is needed to see "nothing".
  QList<QJsonObject> takeSent();

  // The peer stops reading what the application sends (it stays connected): once a byte waits in
  // its socket nothing more is taken, so what the application sends waits in its own socket.
  void stopReading();
  // The peer reads again, and returns once all that waited for it was taken.
  void resumeReading();
  // The bytes waiting in the application's socket for the peer to read.
  qint64 waiting() const { return m_appWrite->bytesToWrite(); }

  // The peer goes away: both of its sockets close.
  void close();

private:
  QLocalServer m_server;
  std::unique_ptr<QLocalSocket> m_appWrite;
  std::unique_ptr<QLocalSocket> m_appRead;
  QLocalSocket* m_peerRead = nullptr;  // owned by the server
  QLocalSocket* m_peerWrite = nullptr;
  std::unique_ptr<tessaly::NativeMessaging> m_appChannel;
  std::unique_ptr<tessaly::NativeMessaging> m_peerChannel;
  QList<QJsonObject> m_received;
  int m_delivered = 0;
  int m_markers = 0;
};

}  // namespace engine_testing
