#pragma once

#include <QByteArray>
#include <QFutureWatcher>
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
//
// A large frame (kWorkerFrameLength or more) is parsed on a worker thread, so that a message of
// tens of megabytes (a remote clipboard, say) never holds the GUI thread; the frames behind it
// wait, so messages are still delivered in the order they came. The reader's reducer runs on
// every message before it is delivered (on the worker for a large one), so that what reaches the
// GUI thread can already be cut to what the reader keeps.
class NativeMessaging : public QObject {
  Q_OBJECT

public:
  // Frames longer than this are refused: their bytes are skipped as they arrive, never buffered.
  static constexpr quint32 kMaxFrameLength = 64u * 1024u * 1024u;
  // Frames at least this long are parsed off the GUI thread.
  static constexpr qsizetype kWorkerFrameLength = 1024 * 1024;
  // What a reader does to each message before it is delivered: a plain function of the message
  // alone, since it may run on a worker thread.
  using Reducer = QJsonObject (*)(QJsonObject message);

  NativeMessaging(QLocalSocket* readSocket, QLocalSocket* writeSocket, QObject* parent = nullptr);
  NativeMessaging(QProcess* process, QObject* parent = nullptr);

  bool isConnected() const;
  // Bytes that may wait for the engine to read them: past this a message is refused rather than
  // buffered without end for a peer that stopped reading (a lone larger message still goes). What
  // a turn of the event loop writes waits until the loop hands it on, so the bound lets a burst
  // of large messages to a reading engine (skill results of 4 MiB, clipboards of 8 MB) through.
  static constexpr qint64 kMaxPendingBytes = 256 * 1024 * 1024;
  void setMaxPendingBytes(qint64 bytes) { m_maxPending = bytes; }  // tests
  qint64 maxPendingBytes() const { return m_maxPending; }

  // What became of a message handed to trySend.
  enum class SendResult {
    Sent,          // queued for the engine
    NotConnected,  // no transport, or one not connected
    Full,          // kMaxPendingBytes already wait for the engine (a peer that stopped reading)
    TooLarge,      // its frame is longer than kMaxFrameLength, which the engine reads no more than
    WriteFailed,   // the transport took less than the whole frame
  };
  // Frames and queues one message for the engine, and says whether it was queued and if not why.
  // Failures are reported through errorOccurred, those of a peer that stopped reading once until
  // a message goes again.
  SendResult trySend(const QJsonObject& message);
  // trySend, true when the message was queued.
  bool sendMessage(const QJsonObject& message) { return trySend(message) == SendResult::Sent; }
  static QByteArray encodeMessage(const QJsonObject& message);

  // Feeds received bytes through the frame extraction, as a read from the transport does.
  void receiveBytes(const QByteArray& bytes);

  void setReducer(Reducer reducer) { m_reducer = reducer; }
  // The length from which frames are parsed on a worker (kWorkerFrameLength by default; the
  // benchmark compares it with parsing every frame in place).
  void setWorkerFrameLength(qsizetype length) { m_workerFrameLength = length; }
  // True while a large frame is being parsed on a worker (the frames behind it wait).
  bool isParsing() const { return m_parsing; }

Q_SIGNALS:
  void messageReceived(QJsonObject message);
  void errorOccurred(QString error);
  // Messages were refused for what waited, and the engine takes them again: it read half of
  // what waits (or all of it), or a message went. Once per episode, so that what was refused
  // and must not be lost (the release of a key) can be sent again.
  void takesMessagesAgain();

private Q_SLOTS:
  void onReadyRead();
  void onProcessError(QProcess::ProcessError error);
  void onSocketError(QLocalSocket::LocalSocketError error);
  void onBytesWritten();

private:
  void endRefusals(bool now);  // now: from the event loop, with no sender in the midst of a send
  // One frame's outcome: the message, or the error to report instead.
  struct Decoded {
    QJsonObject message;
    QString error;
  };
  static Decoded decode(const QByteArray& payload, Reducer reducer);
  // Reports a frame's outcome; false when a receiver deleted the channel.
  bool deliver(const Decoded& decoded);
  void processBuffer();
  void onParsed();

  QPointer<QProcess> m_process;
  QPointer<QLocalSocket> m_readSocket;
  QPointer<QLocalSocket> m_writeSocket;
  QByteArray m_buffer;
  qsizetype m_offset = 0;    // bytes of m_buffer already consumed
  quint64 m_discarding = 0;  // bytes of a refused frame still to skip
  int m_depth = 0;           // nesting of processBuffer through handlers that read again
  Reducer m_reducer = nullptr;
  qsizetype m_workerFrameLength = kWorkerFrameLength;
  quint64 m_refused = 0;          // messages refused since the peer last took messages again
  qint64 m_pendingAtRefusal = 0;  // bytes waiting when the first of them was refused
  qint64 m_maxPending = kMaxPendingBytes;
  bool m_parsing = false;  // a large frame is on the worker; nothing behind it is read meanwhile
  QFutureWatcher<Decoded> m_parse;
};

}  // namespace tessaly
