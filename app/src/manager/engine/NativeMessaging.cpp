#include "manager/engine/NativeMessaging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include "infra/log/Log.h"

namespace tessaly {
namespace {

// Qt's document parser refuses a top-level scalar ("text", 3, null); such a frame holds valid
// JSON that is not an object, and is reported as such.
bool isJsonScalar(const QByteArray& payload) {
  QJsonParseError error{};
  const QJsonDocument wrapped = QJsonDocument::fromJson("[" + payload + "]", &error);
  return error.error == QJsonParseError::NoError && wrapped.array().size() == 1;
}

}  // namespace

NativeMessaging::NativeMessaging(QLocalSocket* readSocket, QLocalSocket* writeSocket, QObject* parent)
    : QObject(parent), m_readSocket(readSocket), m_writeSocket(writeSocket) {
  connect(&m_parse, &QFutureWatcher<Decoded>::finished, this, &NativeMessaging::onParsed);
  if (readSocket) {
    connect(readSocket, &QLocalSocket::readyRead, this, &NativeMessaging::onReadyRead);
    connect(readSocket, &QLocalSocket::errorOccurred, this, &NativeMessaging::onSocketError);
  }
  if (writeSocket) {
    connect(writeSocket, &QLocalSocket::errorOccurred, this, &NativeMessaging::onSocketError);
    connect(writeSocket, &QLocalSocket::bytesWritten, this, &NativeMessaging::onBytesWritten);
  }
}

NativeMessaging::NativeMessaging(QProcess* process, QObject* parent) : QObject(parent), m_process(process) {
  connect(&m_parse, &QFutureWatcher<Decoded>::finished, this, &NativeMessaging::onParsed);
  if (process) {
    connect(process, &QProcess::readyReadStandardOutput, this, &NativeMessaging::onReadyRead);
    connect(process, &QProcess::errorOccurred, this, &NativeMessaging::onProcessError);
    connect(process, &QProcess::bytesWritten, this, &NativeMessaging::onBytesWritten);
  }
}

bool NativeMessaging::isConnected() const {
  if (m_process) return m_process->state() == QProcess::Running;
  if (m_readSocket && m_writeSocket)
    return m_readSocket->state() == QLocalSocket::ConnectedState &&
           m_writeSocket->state() == QLocalSocket::ConnectedState;
  return false;
}

QByteArray NativeMessaging::encodeMessage(const QJsonObject& message) {
  const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
  const auto n = quint32(json.size());
  QByteArray frame;
  frame.reserve(json.size() + 4);
  frame.append(char(n & 0xFF));
  frame.append(char((n >> 8) & 0xFF));
  frame.append(char((n >> 16) & 0xFF));
  frame.append(char((n >> 24) & 0xFF));
  frame.append(json);
  return frame;
}

NativeMessaging::SendResult NativeMessaging::trySend(const QJsonObject& message) {
  QIODevice* device = nullptr;
  if (m_process) {
    if (m_process->state() != QProcess::Running) {
      Q_EMIT errorOccurred(QStringLiteral("Process is not running"));
      return SendResult::NotConnected;
    }
    device = m_process;
  } else if (m_writeSocket) {
    if (m_writeSocket->state() != QLocalSocket::ConnectedState) {
      Q_EMIT errorOccurred(QStringLiteral("Socket is not connected"));
      return SendResult::NotConnected;
    }
    device = m_writeSocket;
  } else {
    Q_EMIT errorOccurred(QStringLiteral("No transport configured (process or socket)"));
    return SendResult::NotConnected;
  }
  const QByteArray frame = encodeMessage(message);
  if (frame.size() - 4 > qsizetype(kMaxFrameLength)) {
    // The engine skips a frame this long unread (and past 4 GiB its length would not even fit).
    Q_EMIT errorOccurred(QStringLiteral("Message too large for a frame: %1 bytes (at most %2)")
                             .arg(frame.size() - 4)
                             .arg(kMaxFrameLength));
    return SendResult::TooLarge;
  }
  const qint64 pending = device->bytesToWrite();
  if (pending > 0 && pending + frame.size() > m_maxPending) {
    // The engine does not read what it was sent: the message is refused, said once per episode.
    if (m_refused++ == 0) {
      m_pendingAtRefusal = pending;
      const QString text = QStringLiteral(
                               "The engine is not reading its messages: %1 bytes wait for it; messages are refused "
                               "until it reads")
                               .arg(pending);
      LOG_WARN("{}", text);
      Q_EMIT errorOccurred(text);
    }
    return SendResult::Full;
  }
  const qint64 written = device->write(frame);
  if (written != frame.size()) {
    Q_EMIT errorOccurred(
        QStringLiteral("Failed to write message: wrote %1 of %2 bytes").arg(written).arg(frame.size()));
    return SendResult::WriteFailed;
  }
  // A message small enough for the room left goes while nothing is read: only bytes taken since
  // the refusal show that the engine reads again. Told on the next turn, once the sender of this
  // message is done with it: what was refused follows it, and the sender's own bookkeeping is not
  // overtaken.
  if (m_refused > 0 && pending < m_pendingAtRefusal) endRefusals(false);
  return SendResult::Sent;
}

void NativeMessaging::onBytesWritten() {
  if (m_refused == 0) return;
  QIODevice* device = m_process ? static_cast<QIODevice*>(m_process.data()) : m_writeSocket.data();
  const qint64 pending = device ? device->bytesToWrite() : 0;
  if (pending == 0 || pending <= m_maxPending / 2) endRefusals(true);
}

void NativeMessaging::endRefusals(bool now) {
  LOG_INFO("The engine reads its messages again; {} messages were refused meanwhile", m_refused);
  m_refused = 0;
  if (now)
    Q_EMIT takesMessagesAgain();
  else
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT takesMessagesAgain(); }, Qt::QueuedConnection);
}

void NativeMessaging::onReadyRead() {
  QByteArray bytes;
  if (m_process)
    bytes = m_process->readAllStandardOutput();
  else if (m_readSocket)
    bytes = m_readSocket->readAll();
  receiveBytes(bytes);
}

void NativeMessaging::receiveBytes(const QByteArray& bytes) {
  qsizetype start = 0;
  if (m_discarding > 0) {
    // The rest of a refused frame: skip it without keeping it.
    const auto skip = qsizetype(std::min<quint64>(m_discarding, quint64(bytes.size())));
    m_discarding -= quint64(skip);
    start = skip;
  }
  if (start < bytes.size()) m_buffer.append(bytes.constData() + start, bytes.size() - start);
  processBuffer();
}

NativeMessaging::Decoded NativeMessaging::decode(const QByteArray& payload, Reducer reducer) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(payload, &parseError);
  if (parseError.error != QJsonParseError::NoError && isJsonScalar(payload))
    return {{}, QStringLiteral("Received non-object JSON")};
  if (parseError.error != QJsonParseError::NoError)
    return {{}, QStringLiteral("JSON parse error: %1").arg(parseError.errorString())};
  if (!doc.isObject()) return {{}, QStringLiteral("Received non-object JSON")};
  return {reducer ? reducer(doc.object()) : doc.object(), {}};
}

bool NativeMessaging::deliver(const Decoded& decoded) {
  const QPointer<NativeMessaging> self(this);
  if (decoded.error.isEmpty())
    Q_EMIT messageReceived(decoded.message);
  else
    Q_EMIT errorOccurred(decoded.error);
  return bool(self);
}

void NativeMessaging::processBuffer() {
  const QPointer<NativeMessaging> self(this);
  ++m_depth;
  while (!m_parsing && m_discarding == 0 && m_buffer.size() - m_offset >= 4) {
    const auto* p = reinterpret_cast<const uchar*>(m_buffer.constData() + m_offset);
    const quint32 length = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    const quint64 available = quint64(m_buffer.size() - m_offset);
    if (length > kMaxFrameLength) {
      // Skip what is already here and the rest as it arrives.
      const quint64 total = 4 + quint64(length);
      const quint64 here = std::min(total, available);
      m_offset += qsizetype(here);
      m_discarding = total - here;
      Q_EMIT errorOccurred(QStringLiteral("Frame too large"));
      if (!self) return;
      continue;
    }
    if (available < 4 + quint64(length)) {
      // Room for the whole frame once, so that a large frame grows the buffer only once.
      m_buffer.reserve(m_offset + 4 + qsizetype(length));
      break;
    }
    if (qsizetype(length) >= m_workerFrameLength) {
      // Parsed (and reduced) on a worker, which takes the buffer with it rather than a copy of
      // the frame; the bytes after the frame stay here. onParsed delivers it and reads on.
      QByteArray held = std::exchange(m_buffer, QByteArray());
      const qsizetype start = m_offset + 4;
      m_buffer = held.mid(start + qsizetype(length));
      m_offset = 0;
      m_parsing = true;
      const Reducer reducer = m_reducer;
      m_parse.setFuture(QtConcurrent::run([held = std::move(held), start, length, reducer] {
        return decode(QByteArray::fromRawData(held.constData() + start, qsizetype(length)), reducer);
      }));
      break;
    }
    const QByteArray payload = m_buffer.mid(m_offset + 4, qsizetype(length));
    m_offset += 4 + qsizetype(length);
    if (!deliver(decode(payload, m_reducer))) return;  // a handler deleted the channel
  }
  if (--m_depth == 0 && m_offset > 0) {
    // Drop the consumed bytes once per read, not once per frame, so reading stays linear.
    if (m_discarding > 0 || m_offset >= m_buffer.size()) {
      m_buffer.clear();
    } else {
      m_buffer.remove(0, m_offset);
    }
    m_offset = 0;
  }
}

void NativeMessaging::onParsed() {
  if (!m_parsing) return;
  m_parsing = false;
  Decoded decoded = m_parse.result();
  m_parse.setFuture(QFuture<Decoded>());  // the large message is not kept beyond its delivery
  const bool alive = deliver(decoded);
  // Freed on a worker as well: a document of millions of values (a remote skill reply that no
  // call waits for, say) takes about as long to free as to build.
  QThreadPool::globalInstance()->start([freed = std::move(decoded)] { Q_UNUSED(freed); });
  if (!alive) return;
  processBuffer();
}

void NativeMessaging::onProcessError(QProcess::ProcessError error) {
  switch (error) {
    case QProcess::FailedToStart: Q_EMIT errorOccurred(QStringLiteral("Process failed to start")); break;
    case QProcess::Crashed: Q_EMIT errorOccurred(QStringLiteral("Process crashed")); break;
    case QProcess::Timedout: Q_EMIT errorOccurred(QStringLiteral("Process timed out")); break;
    case QProcess::ReadError: Q_EMIT errorOccurred(QStringLiteral("Process read error")); break;
    case QProcess::WriteError: Q_EMIT errorOccurred(QStringLiteral("Process write error")); break;
    default: Q_EMIT errorOccurred(QStringLiteral("Unknown process error")); break;
  }
}

void NativeMessaging::onSocketError(QLocalSocket::LocalSocketError error) {
  if (auto* socket = qobject_cast<QLocalSocket*>(sender()))
    Q_EMIT errorOccurred(socket->errorString());
  else
    Q_EMIT errorOccurred(QStringLiteral("Socket error %1").arg(int(error)));
}

}  // namespace tessaly
