#include "manager/engine/ClientManager.h"

#include <algorithm>
#include <utility>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QtDebug>

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "manager/engine/EngineJson.h"
#include "manager/video/FrameImage.h"
#include "manager/video/SharedMemoryManager.h"
#include "manager/engine/StateText.h"

namespace tessaly {
namespace {

using namespace enginejson;

constexpr int kMaxCursorSide = 512;
constexpr int kMaxVideoSide = 16384;
constexpr qint64 kWarningIntervalMs = 10000;

const QString kDisconnected = QStringLiteral("disconnected");

int iceServerCount(const QJsonObject& ice) { return int(ice.value(QLatin1String("iceServers")).toArray().size()); }

QString iceLifetime(const QJsonObject& ice) {
  const QJsonValue v = ice.value(QLatin1String("lifetimeDuration"));
  return v.isString() ? v.toString() : QStringLiteral("unset");
}

// A picture side as the engine reports it: negative or absurd values count as unknown (0).
int side(int value) { return value < 0 || value > kMaxVideoSide ? 0 : value; }

QJsonObject relayedObject(const QString& data) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8(), &error);
  if (error.error == QJsonParseError::NoError && doc.isObject()) return doc.object();
  return {{QStringLiteral("raw"), data}};
}

QVariantList candidates(const QJsonArray& list) {
  QVariantList out;
  for (const QJsonValue& v : list) {
    const QJsonObject c = v.toObject();
    out.append(QVariantMap{{QStringLiteral("address"), text(c, QLatin1String("address"))},
                           {QStringLiteral("type"), text(c, QLatin1String("type"))},
                           {QStringLiteral("protocol"), text(c, QLatin1String("protocol"))},
                           {QStringLiteral("isIpv6"), flag(c, QLatin1String("isIpv6"))},
                           {QStringLiteral("priority"), whole(c, QLatin1String("priority"), 0)}});
  }
  return out;
}

}  // namespace

ClientManager::ClientManager(QObject* parent) : QObject(parent), m_sharedMemory(new SharedMemoryManager(this)) {
  // Focus leaving the application swallows the releases of what is held: let go of it.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state != Qt::ApplicationActive) releaseHeldInput();
    });
}

ClientManager::~ClientManager() = default;

const QHash<QString, ClientManager::Handler>& ClientManager::handlers() {
  static const QHash<QString, Handler> table = {
      {QStringLiteral("helloResponse"), &ClientManager::onHelloResponse},
      {QStringLiteral("signalingStateChanged"), &ClientManager::onSignalingStateChanged},
      {QStringLiteral("connectToHostResponse"), &ClientManager::onConnectToHostResponse},
      {QStringLiteral("connectionStateChanged"), &ClientManager::onConnectionStateChanged},
      {QStringLiteral("connectionListChanged"), &ClientManager::onConnectionListChanged},
      {QStringLiteral("error"), &ClientManager::onError},
      {QStringLiteral("connectionFailed"), &ClientManager::onConnectionFailed},
      {QStringLiteral("onHostConnected"), &ClientManager::onHostConnected},
      {QStringLiteral("onHostDisconnected"), &ClientManager::onHostDisconnected},
      {QStringLiteral("onHostConnectionFailed"), &ClientManager::onHostConnectionFailed},
      {QStringLiteral("disconnectFromHostResponse"), &ClientManager::onDisconnectFromHostResponse},
      {QStringLiteral("disconnectAllResponse"), &ClientManager::onDisconnectAllResponse},
      {QStringLiteral("videoFrameReady"), &ClientManager::onVideoFrameReady},
      {QStringLiteral("clipboardReceived"), &ClientManager::onClipboardReceived},
      {QStringLiteral("cursorShapeChanged"), &ClientManager::onCursorShapeChanged},
      {QStringLiteral("performanceStatsUpdate"), &ClientManager::onPerformanceStats},
      {QStringLiteral("displayListChanged"), &ClientManager::onDisplayListChanged},
      {QStringLiteral("routeChanged"), &ClientManager::onRouteChanged},
      {QStringLiteral("hostCapabilities"), &ClientManager::onHostCapabilities},
      {QStringLiteral("skillBridgeResponse"), &ClientManager::onSkillBridgeResponse},
      {QStringLiteral("virtualDisplayState"), &ClientManager::onVirtualDisplayState},
      {QStringLiteral("setFramerateResponse"), &ClientManager::onControlResponse},
      {QStringLiteral("setResolutionResponse"), &ClientManager::onControlResponse},
      {QStringLiteral("setFramerateBoostResponse"), &ClientManager::onControlResponse},
      {QStringLiteral("setBitrateResponse"), &ClientManager::onControlResponse},
  };
  return table;
}

// ---- table -------------------------------------------------------------------------------------

int ClientManager::connectionCount() const {
  QMutexLocker lock(&m_mutex);
  return int(m_connections.size());
}

QString ClientManager::activeDeviceId() const {
  QMutexLocker lock(&m_mutex);
  return m_activeDeviceId;
}

void ClientManager::setActiveDeviceId(const QString& deviceId) {
  {
    QMutexLocker lock(&m_mutex);
    if (deviceId == m_activeDeviceId) return;
    m_activeDeviceId = deviceId;
  }
  Q_EMIT activeConnectionChanged();
}

QStringList ClientManager::connectedDeviceIds() const {
  QMutexLocker lock(&m_mutex);
  return m_connections.keys();
}

ClientManager::ConnectionInfo ClientManager::connectionInfo(const QString& deviceId) const {
  QMutexLocker lock(&m_mutex);
  return m_connections.value(deviceId);
}

std::optional<ClientManager::ConnectionInfo> ClientManager::findConnection(const QString& deviceId) const {
  QMutexLocker lock(&m_mutex);
  const auto it = m_connections.constFind(deviceId);
  return it != m_connections.cend() ? std::optional(*it) : std::nullopt;
}

QList<ClientManager::ConnectionInfo> ClientManager::connectionList() const {
  QMutexLocker lock(&m_mutex);
  return m_connections.values();
}

RtcStatus::Status ClientManager::getConnectionRtcState(const QString& deviceId) const {
  return connectionInfo(deviceId).rtcState;
}
QString ClientManager::getSignalingState(const QString& deviceId) const {
  return connectionInfo(deviceId).signalingState;
}
int ClientManager::getSignalingRetryCount(const QString& deviceId) const {
  return connectionInfo(deviceId).signalingRetryCount;
}
int ClientManager::getSignalingNextRetryIn(const QString& deviceId) const {
  return connectionInfo(deviceId).signalingNextRetryIn;
}
QString ClientManager::getSignalingError(const QString& deviceId) const {
  return connectionInfo(deviceId).signalingError;
}
bool ClientManager::supportsSendAttentionSequence(const QString& deviceId) const {
  return connectionInfo(deviceId).supportsSendAttentionSequence;
}
bool ClientManager::supportsLockWorkstation(const QString& deviceId) const {
  return connectionInfo(deviceId).supportsLockWorkstation;
}
bool ClientManager::supportsFileTransfer(const QString& deviceId) const {
  return connectionInfo(deviceId).supportsFileTransfer;
}
bool ClientManager::supportsPrivacyScreen(const QString& deviceId) const {
  return connectionInfo(deviceId).supportsPrivacyScreen;
}
bool ClientManager::supportsVirtualDisplay(const QString& deviceId) const {
  return connectionInfo(deviceId).supportsVirtualDisplay;
}

// Only the GUI thread writes the table, so its own reads need no lock.
QString ClientManager::connectionIdForDevice(const QString& deviceId) const {
  const auto it = m_connections.constFind(deviceId);
  return it == m_connections.cend() ? QString() : it->connectionId;
}

QString ClientManager::deviceForConnection(const QString& connectionId) const {
  return connectionId.isEmpty() ? QString() : m_connectionIds.value(connectionId);
}

void ClientManager::removeConnectionRecord(const QString& deviceId) {
  m_input.forget(deviceId);
  QMutexLocker lock(&m_mutex);
  const auto it = m_connections.find(deviceId);
  if (it == m_connections.end()) return;
  m_connectionIds.remove(it->connectionId);
  m_connections.erase(it);
}

// An attempt fails once: the engine's "failed" state report and its failure message that
// follows are one transition, so the second one does not report it again (a client waiting on a
// new connect to the device would take the repeat for the new attempt's failure).
void ClientManager::reportFailed(const QString& deviceId) {
  {
    QMutexLocker lock(&m_mutex);
    const auto it = m_connections.find(deviceId);
    if (it == m_connections.end() || it->rtcState == RtcStatus::Failed) return;
    it->rtcState = RtcStatus::Failed;
  }
  Q_EMIT connectionStateChanged(deviceId, QStringLiteral("failed"), {});
}

void ClientManager::setRtcState(const QString& deviceId, RtcStatus::Status state) {
  QMutexLocker lock(&m_mutex);
  const auto it = m_connections.find(deviceId);
  if (it != m_connections.end()) it->rtcState = state;
}

void ClientManager::emitRemoval(const QString& deviceId) {
  Q_EMIT connectionCountChanged();
  Q_EMIT connectionRemoved(deviceId);
  Q_EMIT connectionListChanged();
  if (m_activeDeviceId == deviceId) {
    const QString next = m_connections.isEmpty() ? QString() : m_connections.firstKey();
    setActiveDeviceId(next);
  }
}

// Every record ends "disconnected", loses its segment and is announced removed; then the
// table is empty.
void ClientManager::clearAll() {
  const QStringList devices = m_connections.keys();
  for (const QString& deviceId : devices) {
    setRtcState(deviceId, RtcStatus::Disconnected);
    Q_EMIT connectionStateChanged(deviceId, kDisconnected, {});
    m_sharedMemory->detach(deviceId);
    Q_EMIT connectionRemoved(deviceId);
  }
  m_input.clear();
  QMutexLocker lock(&m_mutex);
  m_connections.clear();
  m_connectionIds.clear();
  m_activeDeviceId.clear();
}

// ---- channel -----------------------------------------------------------------------------------

bool ClientManager::isReady() const { return m_channel && m_channel->isConnected(); }

void ClientManager::setNativeMessaging(NativeMessaging* channel) {
  if (m_channel) m_channel->disconnect(this);
  m_owedMessages.clear();  // the sessions they end went with the old channel's engine
  m_channel = channel;
  if (channel) {
    channel->setReducer(&ClientManager::reduce);
    connect(channel, &NativeMessaging::messageReceived, this, &ClientManager::onMessageReceived);
    connect(channel, &NativeMessaging::errorOccurred, this, &ClientManager::onMessagingError);
    // A key or button whose release the engine refused is released as soon as it reads again.
    connect(channel, &NativeMessaging::takesMessagesAgain, this, [this] {
      sendOwedMessages();
      m_input.sendOwedReleases();
    });
    return;
  }
  const bool had = !m_connections.isEmpty();
  clearAll();
  if (had) {
    Q_EMIT connectionCountChanged();
    Q_EMIT activeConnectionChanged();
    Q_EMIT connectionListChanged();
  }
}

void ClientManager::setIceConfig(const QJsonObject& iceConfig) {
  m_iceConfig = iceConfig;
  LOG_INFO("Client: ICE config updated: {} server(s)", iceServerCount(iceConfig));
}

void ClientManager::onMessagingError(const QString& error) {
  Q_EMIT errorOccurred(QString(), QStringLiteral("MESSAGING_ERROR"), error);
}

bool ClientManager::sendToDevice(const QString& deviceId, const char* type, QJsonObject extra) {
  if (!isReady()) return false;
  const QString connectionId = connectionIdForDevice(deviceId);
  if (connectionId.isEmpty()) return false;
  extra.insert(QStringLiteral("type"), QLatin1String(type));
  extra.insert(QStringLiteral("connectionId"), connectionId);
  return m_channel->sendMessage(extra);
}

// ---- connections -------------------------------------------------------------------------------

void ClientManager::sendHello(const QString& deviceId, const QString& preferredVideoCodec) {
  if (!isReady()) {
    Q_EMIT errorOccurred(QString(), QStringLiteral("NOT_READY"), QStringLiteral("Client process is not ready"));
    return;
  }
  QJsonObject message{{QStringLiteral("type"), QStringLiteral("hello")},
                      {QStringLiteral("protocol_version"), kProtocolVersion}};
  if (!deviceId.isEmpty()) message.insert(QStringLiteral("deviceId"), deviceId);
  if (!preferredVideoCodec.isEmpty()) message.insert(QStringLiteral("preferredVideoCodec"), preferredVideoCodec);
  m_channel->sendMessage(message);
}

QString ClientManager::connectToHost(const QString& deviceId, const QString& accessCode, const QString& signalToken,
                                     const QString& serverUrl) {
  if (!isReady()) {
    Q_EMIT errorOccurred(deviceId, QStringLiteral("NOT_READY"), QStringLiteral("Client process is not ready"));
    return {};
  }
  if (signalToken.isEmpty()) {
    Q_EMIT errorOccurred(deviceId, QStringLiteral("MISSING_SIGNAL_TOKEN"),
                         QStringLiteral("signalToken is required (call verifyAccessCode first)"));
    return {};
  }
  const auto existing = m_connections.constFind(deviceId);
  const bool hasRecord = existing != m_connections.cend();
  if (hasRecord && (existing->rtcState == RtcStatus::Connecting || existing->rtcState == RtcStatus::Connected)) {
    LOG_INFO("Device {} already connected (connectionId={}), reusing", deviceId, existing->connectionId);
    return deviceId;
  }
  const QString connectionId = QStringLiteral("conn_%1").arg(++m_connectionCounter);
  QJsonObject message{{QStringLiteral("type"), QStringLiteral("connectToHost")},
                      {QStringLiteral("connectionId"), connectionId},
                      {QStringLiteral("deviceId"), deviceId},
                      {QStringLiteral("accessCode"), accessCode},
                      {QStringLiteral("signalToken"), signalToken},
                      {QStringLiteral("serverUrl"), serverUrl}};
  auto* settings = core::LocalConfigCenter::instance();
  const QString apiKey = settings->getApiKey();
  if (!apiKey.isEmpty()) message.insert(QStringLiteral("apiKey"), apiKey);
  const QString codec = settings->getPreferredVideoCodec();
  if (!codec.isEmpty()) message.insert(QStringLiteral("preferredVideoCodec"), codec);
  if (m_iceConfig.isEmpty()) {
    LOG_INFO("Client: No ICE config available, client will use defaults");
  } else {
    message.insert(QStringLiteral("iceConfig"), m_iceConfig);
    LOG_INFO("Client: Sending ICE config with {} server(s), lifetime={}", iceServerCount(m_iceConfig),
             iceLifetime(m_iceConfig));
  }
  LOG_INFO("Connecting to host: {} connectionId: {}", deviceId, connectionId);
  // Behind what is owed (the end of the device's old session among it), and only when the engine
  // takes it: a connect it refused (it was not reading) fails here, with nothing changed, instead
  // of a record "connecting" for ever that the engine never heard of.
  if (!sendOwedMessages() || !m_channel->sendMessage(message)) {
    LOG_WARN("The client engine did not take connectToHost for {} (connectionId={})", deviceId, connectionId);
    Q_EMIT errorOccurred(deviceId, QStringLiteral("NOT_TAKEN"),
                         QStringLiteral("The client engine did not take the message for: %1").arg(deviceId));
    return {};
  }
  if (hasRecord) {
    // A dead record (neither connecting nor connected): its segment goes with it, so the new
    // session attaches its own.
    removeConnectionRecord(deviceId);
    m_sharedMemory->detach(deviceId);
  }
  ConnectionInfo record;
  record.connectionId = connectionId;
  record.deviceId = deviceId;
  record.rtcState = RtcStatus::Connecting;
  {
    QMutexLocker lock(&m_mutex);
    m_connections.insert(deviceId, record);
    m_connectionIds.insert(connectionId, deviceId);
  }
  Q_EMIT connectionCountChanged();
  Q_EMIT connectionAdded(deviceId);
  Q_EMIT connectionListChanged();
  if (m_activeDeviceId.isEmpty()) setActiveDeviceId(deviceId);
  return deviceId;
}

void ClientManager::disconnectFromHost(const QString& deviceId) {
  if (!isReady()) return;
  const QString connectionId = connectionIdForDevice(deviceId);
  if (connectionId.isEmpty()) return;
  payOwedReleaseAll(deviceId, connectionId);
  sendInOrder(
      {{QStringLiteral("type"), QStringLiteral("disconnectFromHost")}, {QStringLiteral("connectionId"), connectionId}});
  setRtcState(deviceId, RtcStatus::Disconnected);
  Q_EMIT connectionStateChanged(deviceId, kDisconnected, {});
  m_sharedMemory->detach(deviceId);
  removeConnectionRecord(deviceId);
  emitRemoval(deviceId);
}

bool ClientManager::disconnectAll() {
  if (!isReady()) return false;
  for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
    payOwedReleaseAll(it.key(), it->connectionId);
  sendInOrder({{QStringLiteral("type"), QStringLiteral("disconnectAll")}});
  clearAll();
  Q_EMIT connectionCountChanged();
  Q_EMIT activeConnectionChanged();
  Q_EMIT connectionListChanged();
  return true;
}

// An owed release of all input goes before the end of its session, and so do owed releases of
// keys and buttons, as one release of all. What the engine refuses of the two is owed, and sent
// once it takes messages again: the session would otherwise stay open there, with its keys held
// down.
void ClientManager::payOwedReleaseAll(const QString& deviceId, const QString& connectionId) {
  m_input.oweReleaseAllInstead(deviceId);
  if (!m_input.payReleaseAll(deviceId))
    m_owedMessages.append({{QStringLiteral("type"), QStringLiteral("sendAction")},
                           {QStringLiteral("connectionId"), connectionId},
                           {QStringLiteral("action"), QStringLiteral("releaseAllInputAction")}});
}

bool ClientManager::sendOwedMessages() {
  while (!m_owedMessages.isEmpty() && m_channel && m_channel->sendMessage(m_owedMessages.first()))
    m_owedMessages.removeFirst();
  return m_owedMessages.isEmpty();
}

void ClientManager::sendInOrder(const QJsonObject& message) {
  if (!m_owedMessages.isEmpty() || !m_channel->sendMessage(message)) m_owedMessages.append(message);
}

// ---- dispatcher --------------------------------------------------------------------------------

void ClientManager::onMessageReceived(const QJsonObject& message) {
  const QString type = text(message, QLatin1String("type"));
  const QString deviceId = deviceForConnection(text(message, QLatin1String("connectionId")));
  if (const auto it = handlers().constFind(type); it != handlers().cend()) {
    (this->*it.value())(message, deviceId);
    return;
  }
  if (m_transfers.handle(type, message, deviceId)) return;
  quint64 suppressed = 0;
  if (m_unknownTypeWarnings.allow(&suppressed))
    LOG_WARN("Unknown message type from client: {}{}", clip(type, 200),
             enginejson::WarningLimit::leftOut(suppressed, "unknown messages"));
}

// ---- lifecycle messages ------------------------------------------------------------------------

void ClientManager::onHelloResponse(const QJsonObject& m, const QString&) {
  const QString version = text(m, QLatin1String("version"));
  quint64 suppressed = 0;
  if (m_helloLines.allow(&suppressed))
    LOG_INFO("Client hello response, version: {}{}", clip(version),
             enginejson::WarningLimit::leftOut(suppressed, "hello responses"));
  Q_EMIT helloResponseReceived(version);
}

void ClientManager::onSignalingStateChanged(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) {
    quint64 suppressed = 0;
    if (m_unknownConnectionWarnings.allow(&suppressed))
      LOG_WARN("Signaling state changed for unknown connection: {}{}",
               clip(text(m, QLatin1String("connectionId")), 200),
               enginejson::WarningLimit::leftOut(suppressed, "messages for unknown connections"));
    return;
  }
  const QString state = text(m, QLatin1String("state"));
  const int retry = whole(m, QLatin1String("retryCount"));
  const int next = whole(m, QLatin1String("nextRetryIn"));
  const QString error = text(m, QLatin1String("error"));
  LOG_INFO("Client signaling state changed: device={}, state={}, retry={}, next={}s, error={}", deviceId, clip(state),
           retry, next, clip(error));
  {
    QMutexLocker lock(&m_mutex);
    ConnectionInfo& record = m_connections[deviceId];
    if (record.deviceId.isEmpty()) record.deviceId = deviceId;
    record.signalingState = state;
    record.signalingRetryCount = retry;
    record.signalingNextRetryIn = next;
    record.signalingError = error;
  }
  Q_EMIT signalingStateChanged(deviceId, state, retry, next, error);
}

void ClientManager::onConnectToHostResponse(const QJsonObject& m, const QString& deviceId) {
  const QString connectionId = text(m, QLatin1String("connectionId"));
  if (connectionId.isEmpty())
    LOG_WARN("connectToHostResponse missing connectionId");
  else if (quint64 suppressed = 0; deviceId.isEmpty() && m_unknownConnectionWarnings.allow(&suppressed))
    LOG_WARN("connectToHostResponse for unknown connectionId: {}{}", clip(connectionId, 200),
             enginejson::WarningLimit::leftOut(suppressed, "messages for unknown connections"));
}

void ClientManager::onConnectionStateChanged(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const QString state = text(m, QLatin1String("state"));
  const QJsonObject hostInfo = object(m, QLatin1String("hostInfo"));
  {
    QMutexLocker lock(&m_mutex);
    const auto it = m_connections.find(deviceId);
    if (it != m_connections.end()) {
      if (const auto rtc = stateFromText<RtcStatus::Status>(state)) it->rtcState = *rtc;
      if (hostInfo.contains(QLatin1String("resolution"))) {
        const QStringList parts = text(hostInfo, QLatin1String("resolution")).split(QLatin1Char('x'));
        if (parts.size() == 2) {
          it->width = side(parts[0].toInt());
          it->height = side(parts[1].toInt());
        }
      }
      if (hostInfo.contains(QLatin1String("deviceName"))) it->deviceName = text(hostInfo, QLatin1String("deviceName"));
    }
  }
  LOG_INFO("Connection {} (device {}) RTC state changed to: {}", text(m, QLatin1String("connectionId")), deviceId,
           clip(state, 200));
  Q_EMIT connectionStateChanged(deviceId, state, hostInfo);
  Q_EMIT connectionListChanged();
}

void ClientManager::onConnectionListChanged(const QJsonObject& m, const QString&) {
  QMap<QString, ConnectionInfo> connections;
  QHash<QString, QString> ids;
  for (const QJsonValue& v : array(m, QLatin1String("connections"))) {
    const QJsonObject entry = v.toObject();
    ConnectionInfo record;
    record.connectionId = text(entry, QLatin1String("connectionId"));
    record.deviceId = text(entry, QLatin1String("deviceId"));
    if (record.deviceId.isEmpty()) continue;  // nothing to key it by
    record.deviceName = text(entry, QLatin1String("deviceName"));
    record.connectedAt = text(entry, QLatin1String("connectedAt"));
    record.rtcState =
        stateFromText<RtcStatus::Status>(text(entry, QLatin1String("state"))).value_or(RtcStatus::Disconnected);
    if (const auto old = connections.constFind(record.deviceId); old != connections.cend())
      ids.remove(old->connectionId);
    connections.insert(record.deviceId, record);
    ids.insert(record.connectionId, record.deviceId);
  }
  QStringList gone;
  {
    QMutexLocker lock(&m_mutex);
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
      if (!connections.contains(it.key())) gone.append(it.key());
    m_connections.swap(connections);
    m_connectionIds.swap(ids);
  }
  // A device that left the list has no session any more: its segment and held input go too, it
  // is announced removed, and the active device moves on when it was the one.
  for (const QString& deviceId : gone) {
    m_input.forget(deviceId);
    m_sharedMemory->detach(deviceId);
    Q_EMIT connectionRemoved(deviceId);
  }
  Q_EMIT connectionCountChanged();
  Q_EMIT connectionListChanged();
  if (gone.contains(m_activeDeviceId))
    setActiveDeviceId(m_connections.isEmpty() ? QString() : m_connections.firstKey());
}

void ClientManager::onError(const QJsonObject& m, const QString& deviceId) {
  const QString code = text(m, QLatin1String("code"));
  const QString message = text(m, QLatin1String("message"));
  LOG_WARN("Client error: device={} {} {}", deviceId, clip(code), clip(message));
  Q_EMIT errorOccurred(deviceId, code, message);
}

void ClientManager::onConnectionFailed(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const QString code = text(m, QLatin1String("errorCode"));
  const QString message = text(m, QLatin1String("message"));
  qWarning() << "Connection failed: device" << deviceId << "error:" << clip(code) << "-" << clip(message);
  reportFailed(deviceId);
  Q_EMIT errorOccurred(deviceId, code, message);
  removeConnectionRecord(deviceId);
  m_sharedMemory->detach(deviceId);
  emitRemoval(deviceId);
}

void ClientManager::onHostConnected(const QJsonObject&, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  LOG_INFO("Host connected: device={}", deviceId);
  if (m_connections.contains(deviceId)) {
    setRtcState(deviceId, RtcStatus::Connected);
    Q_EMIT connectionStateChanged(deviceId, QStringLiteral("connected"), {});
  }
  Q_EMIT connectionListChanged();
}

void ClientManager::onHostDisconnected(const QJsonObject&, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  LOG_INFO("Host disconnected: device={}", deviceId);
  if (m_connections.contains(deviceId)) {
    setRtcState(deviceId, RtcStatus::Disconnected);
    Q_EMIT connectionStateChanged(deviceId, kDisconnected, {});
  }
  m_sharedMemory->detach(deviceId);
  removeConnectionRecord(deviceId);
  emitRemoval(deviceId);
}

void ClientManager::onHostConnectionFailed(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const int code = whole(m, QLatin1String("errorCode"));
  LOG_WARN("Host connection failed: device={} error code: {}", deviceId, code);
  reportFailed(deviceId);
  QString text;
  switch (code) {
    case 1: text = tr("Authentication failed"); break;
    case 2: text = tr("Channel error"); break;
    case 3: text = tr("Connection timeout"); break;
    case 4: text = tr("Network error"); break;
    default: text = tr("Connection failed (error code: %1)").arg(code); break;
  }
  Q_EMIT errorOccurred(deviceId, QStringLiteral("CONNECTION_FAILED"), text);
  removeConnectionRecord(deviceId);
  m_sharedMemory->detach(deviceId);
  emitRemoval(deviceId);
}

void ClientManager::onDisconnectFromHostResponse(const QJsonObject& m, const QString&) {
  const QString connectionId = text(m, QLatin1String("connectionId"));
  if (!connectionId.isEmpty()) LOG_INFO("Disconnect response received for connection: {}", clip(connectionId, 200));
}

void ClientManager::onDisconnectAllResponse(const QJsonObject&, const QString&) {
  LOG_INFO("Disconnect all response received");
}

// ---- video and status --------------------------------------------------------------------------

void ClientManager::onVideoFrameReady(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const int frameIndex = whole(m, QLatin1String("frameIndex"));
  const int width = side(whole(m, QLatin1String("width")));
  const int height = side(whole(m, QLatin1String("height")));
  const QString name = text(m, QLatin1String("sharedMemoryName"));
  // A new segment name (the engine re-created the segment, say for a new size) is followed.
  const bool attached = m_sharedMemory->isAttached(deviceId);
  if (!attached || (!name.isEmpty() && m_sharedMemory->segmentName(deviceId) != name)) {
    if (!m_sharedMemory->attach(deviceId, name)) {
      // Tried again on every frame: the warning is written at most once per interval.
      const qint64 now = QDateTime::currentMSecsSinceEpoch();
      qint64& last = m_lastAttachWarning[deviceId];
      if (last == 0 || now - last >= kWarningIntervalMs) {
        last = now;
        LOG_WARN("Failed to attach to shared memory for device {}", deviceId);
      }
      return;
    }
    m_lastAttachWarning.remove(deviceId);
    LOG_INFO("Attached to shared memory: {} ({}x{})", clip(name), width, height);
  }
  {
    QMutexLocker lock(&m_mutex);
    const auto it = m_connections.find(deviceId);
    if (it != m_connections.end()) {
      it->width = width;
      it->height = height;
    }
  }
  Q_EMIT videoFrameReady(deviceId, frameIndex);
}

QJsonObject ClientManager::cutLargeText(QJsonObject m) {
  if (m.value(QLatin1String("type")) != QLatin1String("clipboardReceived")) return m;
  const QJsonValue value = m.value(QLatin1String("text"));
  if (!value.isString()) return m;
  QString clip = value.toString();
  if (clip.size() <= kMaxClipboardText) return m;
  // Cut at a character boundary: a surrogate pair stays whole or goes.
  const qint64 fullLength = clip.size();
  qsizetype keep = kMaxClipboardText;
  if (clip.at(keep - 1).isHighSurrogate()) --keep;
  clip.truncate(keep);
  clip.squeeze();
  // A new object: the one read still holds the whole text's bytes.
  QJsonObject cut;
  for (auto it = m.constBegin(); it != m.constEnd(); ++it)
    if (it.key() != QLatin1String("text")) cut.insert(it.key(), it.value());
  cut.insert(QLatin1String("text"), clip);
  cut.insert(QLatin1String("fullLength"), fullLength);
  return cut;
}

QJsonObject ClientManager::reduce(QJsonObject m) {
  const QJsonValue type = m.value(QLatin1String("type"));
  if (type == QLatin1String("clipboardReceived")) return cutLargeText(std::move(m));
  const bool skillReply = type == QLatin1String("skillBridgeResponse");
  if (!skillReply && type != QLatin1String("virtualDisplayState")) return m;
  const QString data = text(m, QLatin1String("data"));
  if (!skillReply && data.size() <= kMaxVirtualDisplayState) return m;  // read by its handler, it is small
  // A new object without the text: the one read still holds its bytes.
  QJsonObject reduced;
  for (auto it = m.constBegin(); it != m.constEnd(); ++it)
    if (it.key() != QLatin1String("data") && it.key() != QLatin1String("relayed") &&
        it.key() != QLatin1String("fullLength"))
      reduced.insert(it.key(), it.value());
  if (skillReply)
    reduced.insert(QLatin1String("relayed"), relayedObject(data));
  else
    reduced.insert(QLatin1String("fullLength"), qint64(data.size()));
  return reduced;
}

void ClientManager::onClipboardReceived(const QJsonObject& message, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  // Messages from the channel were cut as they were read (on a worker for a large one); one
  // handed in otherwise is cut here.
  const QJsonObject m = cutLargeText(message);
  const QString clip = text(m, QLatin1String("text"));
  const qint64 fullLength = std::max<qint64>(clip.size(), m.value(QLatin1String("fullLength")).toInteger(0));
  if (fullLength > clip.size())
    LOG_WARN("Remote clipboard text of {} characters from {} cut to {}", fullLength, deviceId, clip.size());
  Q_EMIT clipboardReceived(deviceId, clip, fullLength);
}

void ClientManager::onCursorShapeChanged(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const int width = whole(m, QLatin1String("width"));
  const int height = whole(m, QLatin1String("height"));
  if (width > kMaxCursorSide || height > kMaxCursorSide) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastCursorWarning >= kWarningIntervalMs) {
      m_lastCursorWarning = now;
      LOG_WARN("Cursor of {}x{} for device {} exceeds {}x{}, ignored", width, height, deviceId, kMaxCursorSide,
               kMaxCursorSide);
    }
    return;
  }
  const QByteArray bytes = QByteArray::fromBase64(text(m, QLatin1String("data")).toLatin1());
  Q_EMIT cursorShapeChanged(deviceId, width, height, whole(m, QLatin1String("hotspotX")),
                            whole(m, QLatin1String("hotspotY")), bytes);
}

void ClientManager::onPerformanceStats(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  QVariantMap stats;
  for (const char* key : {"captureMs", "encodeMs", "networkDelayMs", "decodeMs", "paintMs", "totalLatencyMs",
                          "inputRoundtripMs", "bandwidthKbps", "frameRate", "packetRate"})
    stats.insert(QLatin1String(key), number(m, QLatin1String(key)));
  const QJsonValue codec = m.value(QLatin1String("codec"));
  stats.insert(QStringLiteral("codec"), codec.isString() ? codec.toString() : QStringLiteral("Unknown"));
  stats.insert(QStringLiteral("frameQuality"), whole(m, QLatin1String("frameQuality"), -1));
  stats.insert(QStringLiteral("encodedRectWidth"), whole(m, QLatin1String("encodedRectWidth")));
  stats.insert(QStringLiteral("encodedRectHeight"), whole(m, QLatin1String("encodedRectHeight")));
  Q_EMIT performanceStatsUpdated(deviceId, stats);
}

void ClientManager::onDisplayListChanged(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const QJsonArray displays = array(m, QLatin1String("displays"));
  const int active = whole(m, QLatin1String("activeDisplayIndex"));
  Q_EMIT displayListChanged(deviceId, displays, active);
  if (active >= 0 && active < displays.size()) {
    const QJsonObject display = displays.at(active).toObject();
    Q_EMIT videoLayoutChanged(deviceId, whole(display, QLatin1String("width")),
                              whole(display, QLatin1String("height")));
  }
}

void ClientManager::onRouteChanged(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  QVariantMap route;
  for (const char* key :
       {"routeType", "transportProtocol", "localCandidateType", "remoteCandidateType", "localAddress", "remoteAddress"})
    route.insert(QLatin1String(key), text(m, QLatin1String(key)));
  route.insert(QStringLiteral("localCandidates"), candidates(array(m, QLatin1String("localCandidates"))));
  route.insert(QStringLiteral("remoteCandidates"), candidates(array(m, QLatin1String("remoteCandidates"))));
  LOG_INFO("Route changed: device={}, type={}, local={}, remote={}", deviceId,
           clip(route.value("routeType").toString()), clip(route.value("localCandidateType").toString()),
           clip(route.value("remoteCandidateType").toString()));
  Q_EMIT routeChanged(deviceId, route);
}

void ClientManager::onHostCapabilities(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const bool sas = flag(m, QLatin1String("supportsSendAttentionSequence"));
  const bool lockWs = flag(m, QLatin1String("supportsLockWorkstation"));
  const bool files = flag(m, QLatin1String("supportsFileTransfer"));
  const bool privacy = flag(m, QLatin1String("supportsPrivacyScreen"));
  const bool virtualDisplay = flag(m, QLatin1String("supportsVirtualDisplay"));
  {
    QMutexLocker lock(&m_mutex);
    const auto it = m_connections.find(deviceId);
    if (it != m_connections.end()) {
      it->supportsSendAttentionSequence = sas;
      it->supportsLockWorkstation = lockWs;
      it->supportsFileTransfer = files;
      it->supportsPrivacyScreen = privacy;
      it->supportsVirtualDisplay = virtualDisplay;
    }
  }
  LOG_INFO("Host capabilities for {}: SAS={} Lock={} FileTransfer={} PrivacyScreen={} VirtualDisplay={}", deviceId, sas,
           lockWs, files, privacy, virtualDisplay);
  Q_EMIT hostCapabilitiesChanged(deviceId, sas, lockWs, files, privacy, virtualDisplay);
}

void ClientManager::onSkillBridgeResponse(const QJsonObject& message, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  // Messages from the channel had their document read as they were read (on a worker for a
  // large one); one handed in otherwise is read here.
  const QJsonObject m = message.contains(QLatin1String("relayed")) ? message : reduce(message);
  Q_EMIT skillBridgeResponseReceived(deviceId, m.value(QLatin1String("relayed")).toObject());
}

void ClientManager::onVirtualDisplayState(const QJsonObject& message, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const QJsonObject m = reduce(message);
  const QString data = text(m, QLatin1String("data"));
  const qint64 fullLength = std::max<qint64>(data.size(), m.value(QLatin1String("fullLength")).toInteger(0));
  if (fullLength > kMaxVirtualDisplayState) {
    quint64 suppressed = 0;
    if (m_virtualDisplayWarnings.allow(&suppressed))
      LOG_WARN("Virtual display state of {} characters from {} ignored: a report is at most {}{}", fullLength, deviceId,
               kMaxVirtualDisplayState,
               enginejson::WarningLimit::leftOut(suppressed, "overlong virtual display states"));
    return;
  }
  LOG_INFO("Virtual display state for {}: {}", deviceId, clip(data, 2000));
  Q_EMIT virtualDisplayStateChanged(deviceId, relayedObject(data));
}

// ---- input and controls together, and messages of no part --------------------------------------

void ClientManager::releaseAllInput(const QString& deviceId) {
  if (!readyOrWarn("Cannot release input: messaging not ready")) {
    m_input.forget(deviceId);
    return;
  }
  if (hasConnection(deviceId)) LOG_INFO("Sending action 'releaseAllInputAction' for {}", deviceId);
  // Refused by an engine that does not read, it is owed: everything held would stay down on the
  // remote machine.
  m_input.releaseAll(deviceId);
}

void ClientManager::releaseHeldInput() {
  for (const QString& deviceId : m_input.takeHeld()) releaseAllInput(deviceId);
}

bool ClientManager::syncClipboard(const QString& deviceId, const QString& text) {
  return sendToDevice(deviceId, "clipboardSync", {{QStringLiteral("text"), text}});
}

bool ClientManager::sendSkillCommand(const QString& deviceId, const QString& jsonData) {
  return sendToDevice(deviceId, "skillBridgeSend", {{QStringLiteral("data"), jsonData}});
}

void ClientManager::onControlResponse(const QJsonObject& m, const QString&) { ClientControls::onResponse(m); }

// ---- frame saving ------------------------------------------------------------------------------

bool ClientManager::saveFrameToFile(const QString& deviceId, const QString& filePath) {
  if (!m_sharedMemory->isAttached(deviceId)) {
    LOG_WARN("Cannot save frame: not attached to shared memory for {}", deviceId);
    return false;
  }
  const QVideoFrame frame = m_sharedMemory->readVideoFrame(deviceId);
  if (!frame.isValid()) {
    LOG_WARN("Cannot save frame: failed to read video frame for {}", deviceId);
    return false;
  }
  const QImage image = frameToImage(frame);
  if (image.isNull()) {
    LOG_WARN("Cannot save frame: failed to convert video frame to image for {}", deviceId);
    return false;
  }
  const QFileInfo target(filePath);
  if (!target.absoluteDir().exists()) QDir().mkpath(target.absolutePath());
  if (!image.save(filePath)) {
    LOG_WARN("Failed to save frame to: {}", filePath);
    return false;
  }
  LOG_INFO("Saved frame to: {} ({}x{})", filePath, image.width(), image.height());
  return true;
}

}  // namespace tessaly
