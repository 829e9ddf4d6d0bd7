#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "manager/engine/ClientControls.h"
#include "manager/engine/ClientInput.h"
#include "manager/engine/ClientLink.h"
#include "manager/engine/ClientTransfers.h"
#include "manager/engine/EngineJson.h"
#include "manager/engine/NativeMessaging.h"
#include "manager/engine/RtcStatus.h"
#include "manager/video/SharedMemoryManager.h"

namespace tessaly {

// This machine's outgoing remote sessions: the application's side of the engine's client
// process. Keeps one connection record per remote device ID, turns requests of the user
// interface, the main controller and the local API into client-engine messages, and the
// engine's messages into per-connection state and signals. Lives on the GUI thread; the
// record readers (connectionInfo, connectionList, connectedDeviceIds, the state getters) are
// also called from the local API's worker threads and read under the table's lock.
// The session table and its lifecycle, video and status are kept here; input (ClientInput),
// session controls and virtual displays (ClientControls), and file transfers with the download
// policy (ClientTransfers) are parts it owns, reaching the engine through it. Callers, QML among
// them, reach a part through its property (input, controls, transfers) and call it directly.
class ClientManager : public QObject, private ClientLink {
  Q_OBJECT
  Q_PROPERTY(int connectionCount READ connectionCount NOTIFY connectionCountChanged)
  Q_PROPERTY(QString activeDeviceId READ activeDeviceId WRITE setActiveDeviceId NOTIFY activeConnectionChanged)
  Q_PROPERTY(QStringList connectedDeviceIds READ connectedDeviceIds NOTIFY connectionListChanged)
  Q_PROPERTY(tessaly::SharedMemoryManager* sharedMemoryManager READ sharedMemoryManager CONSTANT)
  Q_PROPERTY(tessaly::ClientInput* input READ input CONSTANT)
  Q_PROPERTY(tessaly::ClientControls* controls READ controls CONSTANT)
  Q_PROPERTY(tessaly::ClientTransfers* transfers READ transfers CONSTANT)

public:
  static constexpr int kProtocolVersion = 3;
  // The longest remote clipboard text taken in (UTF-16 code units): a longer one is cut to this
  // before anyone sees it, and its report gives the length it had.
  static constexpr qsizetype kMaxClipboardText = 1024 * 1024;
  // An engine message with a remote clipboard text over kMaxClipboardText gets the text cut and
  // its length as it came in (fullLength); any other message is returned as it is. The channel
  // runs it on every message as it is read, on a worker thread for a large one.
  static QJsonObject cutLargeText(QJsonObject message);
  // The longest virtual display report taken in (UTF-16 code units of its `data` text): it lists
  // a few displays, so a longer one is no report and is refused unread, with a warning.
  static constexpr qsizetype kMaxVirtualDisplayState = 64 * 1024;
  // What the channel runs on every message as it is read, on a worker thread for a large one:
  // cutLargeText; a skill reply gets its relayed `data` document read there (the JSON text in
  // the text of a remote peer, megabytes of it for a screenshot), in its place under `relayed`;
  // a virtual display report longer than kMaxVirtualDisplayState loses its `data` and gets its
  // length (fullLength). Any other message is returned as it is.
  static QJsonObject reduce(QJsonObject message);

  struct ConnectionInfo {
    QString connectionId;
    QString deviceId;
    QString deviceName;
    RtcStatus::Status rtcState = RtcStatus::Disconnected;
    QString connectedAt;
    int width = 0;
    int height = 0;
    QString signalingState = QStringLiteral("disconnected");
    int signalingRetryCount = 0;
    int signalingNextRetryIn = 0;
    QString signalingError;
    bool supportsSendAttentionSequence = false;
    bool supportsLockWorkstation = false;
    bool supportsFileTransfer = false;
    bool supportsPrivacyScreen = false;
    bool supportsVirtualDisplay = false;
  };

  explicit ClientManager(QObject* parent = nullptr);
  ~ClientManager() override;

  int connectionCount() const;
  QString activeDeviceId() const;
  void setActiveDeviceId(const QString& deviceId);
  QStringList connectedDeviceIds() const;
  SharedMemoryManager* sharedMemoryManager() const { return m_sharedMemory; }
  ClientInput* input() { return &m_input; }
  const ClientInput* input() const { return &m_input; }
  ClientControls* controls() { return &m_controls; }
  ClientTransfers* transfers() { return &m_transfers; }
  const ClientTransfers* transfers() const { return &m_transfers; }

  void setNativeMessaging(NativeMessaging* channel);
  void setIceConfig(const QJsonObject& iceConfig);
  ConnectionInfo connectionInfo(const QString& deviceId) const;
  // The device's connection record; nothing when it has none. Virtual, so that the session
  // window's tests can stand in their own records.
  virtual std::optional<ConnectionInfo> findConnection(const QString& deviceId) const;
  QList<ConnectionInfo> connectionList() const;

  // Connections.
  // The device ID once the engine took the request (or it is already under way); empty, with
  // errorOccurred, when it failed: no engine, no token, or the engine did not take it (it was not
  // reading, or owed messages still wait before it).
  Q_INVOKABLE QString connectToHost(const QString& deviceId, const QString& accessCode, const QString& signalToken,
                                    const QString& serverUrl);
  Q_INVOKABLE void disconnectFromHost(const QString& deviceId);
  // Ends every session; false when there is no engine to tell. A message the engine refused (it
  // was not reading) is owed, as those of disconnectFromHost, and sent once it reads.
  Q_INVOKABLE bool disconnectAll();
  Q_INVOKABLE void sendHello(const QString& deviceId = QString(), const QString& preferredVideoCodec = QString());
  Q_INVOKABLE tessaly::RtcStatus::Status getConnectionRtcState(const QString& deviceId) const;
  Q_INVOKABLE QString getSignalingState(const QString& deviceId) const;
  Q_INVOKABLE int getSignalingRetryCount(const QString& deviceId) const;
  Q_INVOKABLE int getSignalingNextRetryIn(const QString& deviceId) const;
  Q_INVOKABLE QString getSignalingError(const QString& deviceId) const;

  // Requests beyond any one part; a device with no connection, or an engine that is not ready,
  // sends nothing (and returns false). releaseAllInput forgets what the device holds and has the
  // remote machine let go of all of it.
  Q_INVOKABLE void releaseAllInput(const QString& deviceId);
  Q_INVOKABLE bool syncClipboard(const QString& deviceId, const QString& text);
  Q_INVOKABLE bool sendSkillCommand(const QString& deviceId, const QString& jsonData);

  // Lets go of every key and mouse button still held on a remote machine (the release was never
  // seen because focus left the application): sends releaseAllInputAction to each connection
  // that has input held. Called when the application stops being active.
  void releaseHeldInput();

  // Host capabilities, false for a device with no record.
  Q_INVOKABLE bool supportsSendAttentionSequence(const QString& deviceId) const;
  Q_INVOKABLE bool supportsLockWorkstation(const QString& deviceId) const;
  Q_INVOKABLE bool supportsFileTransfer(const QString& deviceId) const;
  Q_INVOKABLE bool supportsPrivacyScreen(const QString& deviceId) const;
  Q_INVOKABLE bool supportsVirtualDisplay(const QString& deviceId) const;

  // Frame saving.
  Q_INVOKABLE bool saveFrameToFile(const QString& deviceId, const QString& filePath);

Q_SIGNALS:
  void connectionCountChanged();
  void activeConnectionChanged();
  void helloResponseReceived(QString version);
  void signalingStateChanged(QString deviceId, QString state, int retryCount, int nextRetryIn, QString error);
  void connectionStateChanged(QString deviceId, QString state, QJsonObject hostInfo);
  void connectionAdded(QString deviceId);
  void connectionRemoved(QString deviceId);
  void connectionListChanged();
  void videoFrameReady(QString deviceId, int frameIndex);
  // fullLength is the length the remote text had: more than text's when it was cut.
  void clipboardReceived(QString deviceId, QString text, qint64 fullLength);
  void skillBridgeResponseReceived(QString deviceId, QJsonObject response);
  void errorOccurred(QString deviceId, QString code, QString message);
  void cursorShapeChanged(QString deviceId, int width, int height, int hotspotX, int hotspotY, QByteArray data);
  void performanceStatsUpdated(QString deviceId, QVariantMap stats);
  void videoLayoutChanged(QString deviceId, int widthDips, int heightDips);
  void displayListChanged(QString deviceId, QJsonArray displays, int activeDisplayIndex);
  void routeChanged(QString deviceId, QVariantMap routeInfo);
  void hostCapabilitiesChanged(QString deviceId, bool supportsSendAttentionSequence, bool supportsLockWorkstation,
                               bool supportsFileTransfer, bool supportsPrivacyScreen, bool supportsVirtualDisplay);
  void virtualDisplayStateChanged(QString deviceId, QJsonObject state);

private Q_SLOTS:
  void onMessageReceived(const QJsonObject& message);
  void onMessagingError(const QString& error);

private:
  using Handler = void (ClientManager::*)(const QJsonObject&, const QString& deviceId);
  static const QHash<QString, Handler>& handlers();

  // ClientLink, for the parts.
  bool isReady() const override;
  bool hasConnection(const QString& deviceId) const override { return !connectionIdForDevice(deviceId).isEmpty(); }
  bool sendToDevice(const QString& deviceId, const char* type, QJsonObject extra) override;

  QString connectionIdForDevice(const QString& deviceId) const;
  QString deviceForConnection(const QString& connectionId) const;
  void removeConnectionRecord(const QString& deviceId);
  void emitRemoval(const QString& deviceId);
  void clearAll();
  // Sends the release of all input owed to a session whose end follows (its owed key and button
  // releases among it), or owes it.
  void payOwedReleaseAll(const QString& deviceId, const QString& connectionId);
  // Sends a message that ends sessions, or owes it: refused, or behind an owed one (so that they
  // reach the engine in order).
  void sendInOrder(const QJsonObject& message);
  // Sends what is owed, in order, until the engine refuses one; true when nothing is owed then.
  bool sendOwedMessages();
  void reportFailed(const QString& deviceId);
  void setRtcState(const QString& deviceId, RtcStatus::Status state);

  // Lifecycle.
  void onHelloResponse(const QJsonObject& m, const QString& deviceId);
  void onSignalingStateChanged(const QJsonObject& m, const QString& deviceId);
  void onConnectToHostResponse(const QJsonObject& m, const QString& deviceId);
  void onConnectionStateChanged(const QJsonObject& m, const QString& deviceId);
  void onConnectionListChanged(const QJsonObject& m, const QString& deviceId);
  void onError(const QJsonObject& m, const QString& deviceId);
  void onConnectionFailed(const QJsonObject& m, const QString& deviceId);
  void onHostConnected(const QJsonObject& m, const QString& deviceId);
  void onHostDisconnected(const QJsonObject& m, const QString& deviceId);
  void onHostConnectionFailed(const QJsonObject& m, const QString& deviceId);
  void onDisconnectFromHostResponse(const QJsonObject& m, const QString& deviceId);
  void onDisconnectAllResponse(const QJsonObject& m, const QString& deviceId);
  // Video and status.
  void onVideoFrameReady(const QJsonObject& m, const QString& deviceId);
  void onClipboardReceived(const QJsonObject& m, const QString& deviceId);
  void onCursorShapeChanged(const QJsonObject& m, const QString& deviceId);
  void onPerformanceStats(const QJsonObject& m, const QString& deviceId);
  void onDisplayListChanged(const QJsonObject& m, const QString& deviceId);
  void onRouteChanged(const QJsonObject& m, const QString& deviceId);
  void onHostCapabilities(const QJsonObject& m, const QString& deviceId);
  void onSkillBridgeResponse(const QJsonObject& m, const QString& deviceId);
  void onVirtualDisplayState(const QJsonObject& m, const QString& deviceId);
  // Replies to session controls.
  void onControlResponse(const QJsonObject& m, const QString& deviceId);

  QPointer<NativeMessaging> m_channel;
  SharedMemoryManager* m_sharedMemory = nullptr;
  // Written on the GUI thread under the lock; read under it from other threads.
  mutable QMutex m_mutex;
  QMap<QString, ConnectionInfo> m_connections;
  QHash<QString, QString> m_connectionIds;  // connection id -> device ID
  QString m_activeDeviceId;
  int m_connectionCounter = 0;
  QJsonObject m_iceConfig;
  qint64 m_lastCursorWarning = 0;
  QHash<QString, qint64> m_lastAttachWarning;
  enginejson::WarningLimit m_unknownTypeWarnings;
  enginejson::WarningLimit m_helloLines;                 // an engine may answer hello any number of times
  enginejson::WarningLimit m_unknownConnectionWarnings;  // messages naming no connection of ours
  enginejson::WarningLimit m_virtualDisplayWarnings;     // reports too long to be one
  ClientInput m_input{*this, this};
  ClientControls m_controls{*this, this};
  // Messages of sessions ended here that the engine refused (it was not reading), in order.
  QList<QJsonObject> m_owedMessages;
  ClientTransfers m_transfers{*this, this};
};

}  // namespace tessaly
