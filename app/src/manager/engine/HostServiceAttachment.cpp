#include "manager/engine/HostServiceAttachment.h"

#include "infra/log/Log.h"
#include "platform/HostService.h"

namespace tessaly {

HostServiceAttachment::HostServiceAttachment(platform::HostService* service, QObject* parent)
    : QObject(parent), m_service(service) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &HostServiceAttachment::onFailed);
}

HostServiceAttachment::~HostServiceAttachment() {
  m_timer.stop();
  delete m_messaging.data();
  for (QLocalSocket* pipe : {m_readPipe.data(), m_writePipe.data()}) {
    if (!pipe) continue;
    pipe->disconnect();
    pipe->abort();
    delete pipe;
  }
}

bool HostServiceAttachment::serviceRunning() const { return m_service && m_service->isRunning(); }

bool HostServiceAttachment::isAttached() const {
  return m_messaging && m_readPipe && m_readPipe->state() == QLocalSocket::ConnectedState;
}

void HostServiceAttachment::connectAsync() {
  close();
  m_readPipe = new QLocalSocket(this);
  m_writePipe = new QLocalSocket(this);
  m_connecting = true;
  LOG_INFO("Connecting to host service pipes: {}", m_service->baseName());
  connect(m_writePipe, &QLocalSocket::connected, this, &HostServiceAttachment::onWriteConnected);
  connect(m_readPipe, &QLocalSocket::connected, this, &HostServiceAttachment::onReadConnected);
  connect(m_writePipe, &QLocalSocket::errorOccurred, this, &HostServiceAttachment::onSocketError);
  connect(m_readPipe, &QLocalSocket::errorOccurred, this, &HostServiceAttachment::onSocketError);
  connect(m_readPipe, &QLocalSocket::disconnected, this, &HostServiceAttachment::onLost);
  m_timer.start(m_timeoutMs);
  m_writePipe->connectToServer(m_service->writePipeName(), QIODevice::WriteOnly);
}

bool HostServiceAttachment::checkPeer(QLocalSocket* socket) {
  QString why;
  if (m_service->isTrustedPeer(socket->socketDescriptor(), &why)) return true;
  LOG_WARN("Host service socket refused: {}", why);
  QTimer::singleShot(0, this, &HostServiceAttachment::onFailed);
  return false;
}

void HostServiceAttachment::onWriteConnected() {
  if (!m_connecting || !m_writePipe || !checkPeer(m_writePipe)) return;
  LOG_INFO("Write pipe connected, connecting read pipe...");
  m_readPipe->connectToServer(m_service->readPipeName(), QIODevice::ReadOnly);
}

void HostServiceAttachment::onReadConnected() {
  if (!m_connecting || !m_readPipe || !checkPeer(m_readPipe)) return;
  m_connecting = false;
  m_timer.stop();
  delete m_messaging.data();
  m_messaging = new NativeMessaging(m_readPipe.data(), m_writePipe.data(), this);
  LOG_INFO("Connected to host service via Named Pipes");
  Q_EMIT connected();
}

void HostServiceAttachment::onSocketError(QLocalSocket::LocalSocketError error) {
  if (m_connecting) {
    QTimer::singleShot(0, this, &HostServiceAttachment::onFailed);
    return;
  }
  if (error == QLocalSocket::PeerClosedError) return;  // the loss is handled by onLost
  auto* pipe = qobject_cast<QLocalSocket*>(sender());
  const QString text = pipe ? pipe->errorString() : QStringLiteral("Unknown pipe error");
  LOG_WARN("Host pipe error: {}", text);
  Q_EMIT errorOccurred(text);
}

void HostServiceAttachment::onFailed() {
  if (!m_connecting) return;
  close();
  Q_EMIT failed();
}

void HostServiceAttachment::onLost() {
  if (m_connecting) return;
  LOG_INFO("Disconnected from host service pipe");
  close();
  Q_EMIT lost();
}

void HostServiceAttachment::close() {
  m_connecting = false;
  m_timer.stop();
  delete m_messaging.data();
  m_messaging = nullptr;
  for (QPointer<QLocalSocket>* pipe : {&m_readPipe, &m_writePipe}) {
    if (!*pipe) continue;
    (*pipe)->disconnect();  // no loss event from our own closing
    (*pipe)->abort();
    (*pipe)->deleteLater();
    *pipe = nullptr;
  }
}

}  // namespace tessaly
