#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "infra/log/RefusalTally.h"
#include "manager/engine/AuthorizationQueue.h"
#include "manager/engine/EngineJson.h"
#include "manager/engine/HostClientModel.h"
#include "manager/engine/NativeMessaging.h"

namespace tessaly {

// This machine as a host: the application's side of the conversation with the engine's host
// process. Holds the host's identity (device ID, access code, device secret), its signaling
// state, the remote clients connected to it and its auto-lock capability; sends the host its
// requests and turns the host's messages into state changes and signals. GUI thread, except
// clientList(), which the local API also calls from its worker threads.
class HostManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString deviceId READ deviceId NOTIFY deviceIdChanged)
  Q_PROPERTY(QString accessCode READ accessCode NOTIFY accessCodeChanged)
  Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectionStatusChanged)
  Q_PROPERTY(int clientCount READ clientCount NOTIFY clientCountChanged)
  Q_PROPERTY(QStringList clientIds READ clientIds NOTIFY clientListChanged)
  // The same clients as rows, for views: one row inserted or removed per change.
  Q_PROPERTY(tessaly::HostClientModel* clientModel READ clientModel CONSTANT)
  // The incoming sessions that wait for the person's permission (authorizationRequested).
  Q_PROPERTY(tessaly::AuthorizationQueue* authorizationQueue READ authorizationQueue CONSTANT)
  Q_PROPERTY(QString signalingState READ signalingState NOTIFY signalingStateChanged)
  Q_PROPERTY(int signalingRetryCount READ signalingRetryCount NOTIFY signalingStateChanged)
  Q_PROPERTY(int signalingNextRetryIn READ signalingNextRetryIn NOTIFY signalingStateChanged)
  Q_PROPERTY(QString signalingError READ signalingError NOTIFY signalingStateChanged)
  Q_PROPERTY(bool supportsAutoLockOnSessionEnd READ supportsAutoLockOnSessionEnd NOTIFY autoLockOnSessionEndChanged)
  Q_PROPERTY(bool autoLockOnSessionEnd READ autoLockOnSessionEnd NOTIFY autoLockOnSessionEndChanged)

public:
  static constexpr int kProtocolVersion = 3;
  // A device ID or access code from the engine is at most this many printable ASCII characters;
  // anything else is refused with a warning (it would be stored, shown and sent to every API client).
  static constexpr qsizetype kMaxIdentityChars = 64;
  // A name a peer gives itself (a viewer's user name, its device name) is shown in at most this
  // many characters, the last of them "…" when it was cut.
  static constexpr qsizetype kMaxShownNameChars = 64;
  // The error a remote caller gets, under the id of a skill bridge message the engine channel
  // refused, in that message's place (where this small answer still goes), by why it was refused.
  static constexpr const char* kReplyTooLargeText =
      "the reply could not be sent to the engine: it is longer than an engine message takes (64 MiB)";
  static constexpr const char* kReplyNoRoomText =
      "the reply could not be sent to the engine: too much already waits for the engine to read";
  static constexpr const char* kReplyWriteFailedText =
      "the reply could not be sent to the engine: writing to it failed";

  struct ClientInfo {
    QString connectionId;
    QString username;
    QString deviceId;
    QString ip;
    QString deviceName;
    QString connectedAt;
    QString state;
  };

  // A peer's name as this application shows it: one short plain line. Control characters
  // become spaces, bidirectional formatting characters go, runs of white space become one
  // space, the ends are trimmed, and a longer name is cut to kMaxShownNameChars with "…" (never
  // between the two halves of a surrogate pair). A viewer's name otherwise could fake the
  // permission prompt it is shown in (a line break and "answer Yes") or push the address out
  // of view.
  static QString shownName(const QString& name);

  explicit HostManager(QObject* parent = nullptr);

  ~HostManager() override;

  QString deviceId() const { return m_deviceId; }
  QString accessCode() const { return m_accessCode; }
  QString deviceSecret() const { return m_deviceSecret; }
  bool isConnected() const { return m_isConnected; }
  int clientCount() const;
  QStringList clientIds() const;
  HostClientModel* clientModel() const { return m_clientModel; }
  AuthorizationQueue* authorizationQueue() const { return m_authorizations; }
  // A copy of the client records in ascending connection-id order; safe from any thread.
  QList<ClientInfo> clientList() const;
  QString signalingState() const { return m_signalingState; }
  int signalingRetryCount() const { return m_signalingRetryCount; }
  int signalingNextRetryIn() const { return m_signalingNextRetryIn; }
  QString signalingError() const { return m_signalingError; }
  bool supportsAutoLockOnSessionEnd() const { return m_supportsAutoLock; }
  bool autoLockOnSessionEnd() const { return m_autoLock; }

  void setNativeMessaging(NativeMessaging* channel);
  void setIceConfig(const QJsonObject& iceConfig);

  Q_INVOKABLE void connectToServer(const QString& serverUrl, const QString& savedAccessCode);
  Q_INVOKABLE void disconnectFromServer();
  Q_INVOKABLE void sendHello();
  Q_INVOKABLE void authorizeClient(const QString& connectionId, bool authorized);
  Q_INVOKABLE void kickClient(const QString& connectionId);
  Q_INVOKABLE void refreshAccessCode();
  Q_INVOKABLE void sendSkillBridgeSend(const QString& jsonData);
  Q_INVOKABLE void togglePrivacyScreen(bool enabled);
  Q_INVOKABLE void setAutoLockOnSessionEnd(bool enabled);
  Q_INVOKABLE QString getClientUsername(const QString& clientId) const;
  Q_INVOKABLE QString getClientDeviceId(const QString& clientId) const;
  Q_INVOKABLE QString getClientState(const QString& clientId) const;

Q_SIGNALS:
  void deviceIdChanged();
  void accessCodeChanged();
  void connectionStatusChanged();
  void clientCountChanged();
  void signalingStateChanged();
  void deviceSecretReady(QString secret);
  void nativeMessagingProtocolMismatch(int hostVersion, int qtVersion);
  void helloResponseReceived(QString version);
  void hostReady(QString deviceId, QString accessCode);
  void clientConnected(QString connectionId, QJsonObject clientInfo);
  void clientDisconnected(QString connectionId, QString reason);
  void authorizationRequested(QString connectionId, QString username, QString ip);
  void clientListChanged();
  void errorOccurred(QString code, QString message);
  void refreshAccessCodeResult(bool success, QString errorCode, QString errorMessage);
  void privacyScreenStateChanged(bool enabled);
  void autoLockOnSessionEndChanged();
  void skillMessage(QString jsonData);

private Q_SLOTS:
  void onMessageReceived(const QJsonObject& message);
  void onMessagingError(const QString& error);

private:
  using Handler = void (HostManager::*)(const QJsonObject&);
  static const QHash<QString, Handler>& handlers();

  bool isReady() const;
  void send(const QJsonObject& message);
  void takeSecret(const QString& secret, const char* logText);
  void replaceClients(QMap<QString, ClientInfo> clients);

  void onHelloResponse(const QJsonObject& m);
  void onConnectResponse(const QJsonObject& m);
  void onHostReady(const QJsonObject& m);
  void onAccessCodeChanged(const QJsonObject& m);
  void onNatPolicyChanged(const QJsonObject& m);
  void onClientConnected(const QJsonObject& m);
  void onClientDisconnected(const QJsonObject& m);
  void onAuthorizationRequest(const QJsonObject& m);
  void onClientListChanged(const QJsonObject& m);
  void onError(const QJsonObject& m);
  void onSignalingStateChanged(const QJsonObject& m);
  void onRefreshAccessCodeResponse(const QJsonObject& m);
  void onDisconnectResponse(const QJsonObject& m);
  void onSkillMessage(const QJsonObject& m);
  void onPrivacyScreenStateChanged(const QJsonObject& m);
  void onSetAutoLockResult(const QJsonObject& m);

  QPointer<NativeMessaging> m_channel;
  QString m_deviceId;
  QString m_accessCode;
  QString m_deviceSecret;
  bool m_isConnected = false;
  mutable QMutex m_clientsMutex;  // the table is read from the local API's worker threads
  QMap<QString, ClientInfo> m_clients;
  QString m_signalingState = QStringLiteral("disconnected");
  int m_signalingRetryCount = 0;
  int m_signalingNextRetryIn = 0;
  QString m_signalingError;
  bool m_supportsAutoLock = false;
  bool m_autoLock = false;
  QJsonObject m_iceConfig;
  HostClientModel* m_clientModel;
  AuthorizationQueue* m_authorizations;
  enginejson::WarningLimit m_unknownTypeWarnings;
  // An engine may answer hello (with a version of its choice) any number of times.
  enginejson::WarningLimit m_helloLines;
  enginejson::WarningLimit m_mismatchWarnings;
  enginejson::WarningLimit m_readyLines;
  enginejson::WarningLimit m_secretLines;
  // Connects and disconnects come in bursts (an engine announces thousands in one read): the
  // first of a window is logged in full, the rest summed in one line at the window's end.
  RefusalTally m_clientLog;
  // Skill bridge messages the channel refused since one last went, and of them those whose
  // caller was answered with an error in their place.
  quint64 m_skillRefused = 0;
  quint64 m_skillAnswered = 0;
};

}  // namespace tessaly
