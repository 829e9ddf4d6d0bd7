#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

namespace tessaly {

// One message channel to an engine process: JSON objects, each preceded by its length as a
// 4-byte little-endian unsigned integer, over the child's standard input and output or over a
// pair of local sockets (one read, one written). The channel never opens, closes or deletes its
// transport; the process supervisor owns it and deletes the channel no later than the transport.
class NativeMessaging : public QObject {
  Q_OBJECT

public:
  // Frames longer than this are refused: their bytes are skipped as they arrive, never buffered.
  static constexpr quint32 kMaxFrameLength = 64u * 1024u * 1024u;

  NativeMessaging(QLocalSocket* readSocket, QLocalSocket* writeSocket, QObject* parent = nullptr);
  NativeMessaging(QProcess* process, QObject* parent = nullptr);

  bool isConnected() const;
  // Frames and writes one message; every failure is reported through errorOccurred.
  void sendMessage(const QJsonObject& message);
  static QByteArray encodeMessage(const QJsonObject& message);

  // Feeds received bytes through the frame extraction, as a read from the transport does.
  void receiveBytes(const QByteArray& bytes);

Q_SIGNALS:
  void messageReceived(QJsonObject message);
  void errorOccurred(QString error);

private Q_SLOTS:
  void onReadyRead();
  void onProcessError(QProcess::ProcessError error);
  void onSocketError(QLocalSocket::LocalSocketError error);

private:
  void processBuffer();

  QPointer<QProcess> m_process;
  QPointer<QLocalSocket> m_readSocket;
  QPointer<QLocalSocket> m_writeSocket;
  QByteArray m_buffer;
  qsizetype m_offset = 0;    // bytes of m_buffer already consumed
  quint64 m_discarding = 0;  // bytes of a refused frame still to skip
  int m_depth = 0;           // nesting of processBuffer through handlers that read again
};

}  // namespace tessaly
