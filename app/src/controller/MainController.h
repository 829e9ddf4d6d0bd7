#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

#include "controller/ApiServer.h"
#include "controller/ControllerDeps.h"
#include "controller/McpService.h"
#include "manager/engine/EngineJson.h"
#include "manager/engine/ProcessStatus.h"
#include "manager/engine/ServerStatus.h"

namespace tessaly {

class ApiEventQueue;
class AccessCodeSchedule;
class HostCodeSaver;
class PendingAccessCodes;
class ScreenChangeDetector;
class SessionRecords;

// The hub of the application: takes the engine, cloud and skill managers, wires their signals to
// each other, relays their state to QML and hands itself to the local API server it makes. The
// access-code schedule, the MCP side (its HTTP process and the clients' files) and the records of
// the sessions it starts are classes of their own, which it builds over the managers and the API
// server.
// The application's start makes the one instance with its dependencies and hands it to the root
// window (its required property mainController), which calls initialize() when complete and
// shutdown() when it goes.
class MainController : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("manager/settings/ServerManager.h")
  Q_MOC_INCLUDE("manager/engine/HostManager.h")
  Q_MOC_INCLUDE("manager/engine/ClientManager.h")
  Q_MOC_INCLUDE("manager/settings/TurnServerManager.h")
  Q_MOC_INCLUDE("manager/settings/RemoteDeviceManager.h")
  Q_MOC_INCLUDE("manager/cloud/PresetManager.h")
  Q_MOC_INCLUDE("manager/cloud/AuthManager.h")
  Q_MOC_INCLUDE("manager/cloud/CloudDeviceManager.h")
  Q_PROPERTY(tessaly::ServerManager* serverManager READ serverManager CONSTANT)
  Q_PROPERTY(tessaly::HostManager* hostManager READ hostManager CONSTANT)
  Q_PROPERTY(tessaly::ClientManager* clientManager READ clientManager CONSTANT)
  Q_PROPERTY(tessaly::TurnServerManager* turnServerManager READ turnServerManager CONSTANT)
  Q_PROPERTY(tessaly::RemoteDeviceManager* remoteDeviceManager READ remoteDeviceManager CONSTANT)
  Q_PROPERTY(tessaly::PresetManager* presetManager READ presetManager CONSTANT)
  Q_PROPERTY(tessaly::AuthManager* authManager READ authManager CONSTANT)
  Q_PROPERTY(tessaly::CloudDeviceManager* cloudDeviceManager READ cloudDeviceManager CONSTANT)
  // The MCP side (transport, HTTP process, client configuration files): QML reads it as mcp.x.
  Q_PROPERTY(tessaly::McpService* mcp READ mcp CONSTANT)
  Q_PROPERTY(tessaly::ProcessStatus::Status hostProcessStatus READ hostProcessStatus NOTIFY hostProcessStatusChanged)
  Q_PROPERTY(tessaly::ServerStatus::Status hostServerStatus READ hostServerStatus NOTIFY hostServerStatusChanged)
  Q_PROPERTY(tessaly::HostLaunchMode::Mode hostLaunchMode READ hostLaunchMode NOTIFY hostLaunchModeChanged)
  Q_PROPERTY(
      tessaly::ProcessStatus::Status clientProcessStatus READ clientProcessStatus NOTIFY clientProcessStatusChanged)
  Q_PROPERTY(tessaly::ServerStatus::Status clientServerStatus READ clientServerStatus NOTIFY clientServerStatusChanged)
  Q_PROPERTY(QString nextAccessCodeRefreshTime READ nextAccessCodeRefreshTime NOTIFY nextAccessCodeRefreshTimeChanged)
  Q_PROPERTY(QString deviceId READ deviceId NOTIFY deviceIdChanged)
  Q_PROPERTY(QString accessCode READ accessCode NOTIFY accessCodeChanged)
  Q_PROPERTY(bool isHostConnected READ isHostConnected NOTIFY hostConnectionChanged)
  Q_PROPERTY(bool skillHostEnabled READ skillHostEnabled WRITE setSkillHostEnabled NOTIFY skillHostEnabledChanged)
  Q_PROPERTY(QStringList extraSkillsDirs READ extraSkillsDirs WRITE setExtraSkillsDirs NOTIFY extraSkillsDirsChanged)
  Q_PROPERTY(QString trustConfirmMode READ trustConfirmMode WRITE setTrustConfirmMode NOTIFY trustConfirmModeChanged)
  Q_PROPERTY(QString signalingState READ signalingState NOTIFY signalingStateChanged)
  Q_PROPERTY(int signalingRetryCount READ signalingRetryCount NOTIFY signalingStateChanged)
  Q_PROPERTY(int signalingNextRetryIn READ signalingNextRetryIn NOTIFY signalingStateChanged)
  Q_PROPERTY(QString signalingError READ signalingError NOTIFY signalingStateChanged)
  Q_PROPERTY(QString signalingStatusText READ signalingStatusText NOTIFY signalingStateChanged)

public:
  static constexpr quint16 kApiPort = tessaly::kDefaultApiPort;
  static constexpr int kDefaultMcpHttpPort = tessaly::kDefaultMcpHttpPort;

  explicit MainController(ControllerDeps deps, QObject* parent = nullptr);
  ~MainController() override;

  // Test seams: the folder holding the companion programs (default: the application's folder)
  // and the API server's port (default: the settings').
  void setApplicationDir(const QString& dir) { m_appDir = dir; }
  QString applicationDir() const;
  void setApiPort(quint16 port) { m_apiPort = port; }
  // The local API's token for this run (core::ensureApiToken with this controller's memory of it),
  // which the API server and the tessaly-mcp started here both use.
  QString localApiToken();

  ServerManager* serverManager() const { return m_serverManager; }
  HostManager* hostManager() const { return m_hostManager; }
  ClientManager* clientManager() const { return m_clientManager; }
  TurnServerManager* turnServerManager() const { return m_turnServerManager; }
  RemoteDeviceManager* remoteDeviceManager() const { return m_remoteDeviceManager; }
  PresetManager* presetManager() const { return m_presetManager; }
  AuthManager* authManager() const { return m_authManager; }
  CloudDeviceManager* cloudDeviceManager() const { return m_cloudDeviceManager; }
  ProcessManager* processManager() const { return m_processManager; }
  ApiServer* apiServer() const { return m_apiServer; }
  SkillHostManager* skillHostManager() const { return m_skillHostManager; }
  ScreenChangeDetector* screenChangeDetector() const { return m_screenChangeDetector.get(); }
  AccessCodeSchedule* accessCodeSchedule() const { return m_accessCodeSchedule.get(); }
  McpService* mcp() const { return m_mcp.get(); }
  SessionRecords* sessionRecords() const { return m_sessionRecords.get(); }

  ProcessStatus::Status hostProcessStatus() const;
  ServerStatus::Status hostServerStatus() const { return m_hostServerStatus; }
  HostLaunchMode::Mode hostLaunchMode() const;
  ProcessStatus::Status clientProcessStatus() const;
  ServerStatus::Status clientServerStatus() const { return m_clientServerStatus; }
  QString nextAccessCodeRefreshTime() const;
  QString deviceId() const;
  QString accessCode() const;
  bool isHostConnected() const;
  bool skillHostEnabled() const;
  void setSkillHostEnabled(bool enabled);
  QStringList extraSkillsDirs() const;
  void setExtraSkillsDirs(const QStringList& dirs);
  QString trustConfirmMode() const;
  void setTrustConfirmMode(const QString& mode);
  QString signalingState() const;
  int signalingRetryCount() const;
  int signalingNextRetryIn() const;
  QString signalingError() const;
  QString signalingStatusText() const;

  Q_INVOKABLE void initialize();
  Q_INVOKABLE void shutdown();
  Q_INVOKABLE QString connectToRemoteHost(const QString& deviceId, const QString& accessCode, const QString& serverUrl);
  Q_INVOKABLE QString connectToRemoteHost(const QString& deviceId, const QString& accessCode);
  // The window's connect: as connectToRemoteHost, and once the connection reports "connected"
  // the device is saved with the code.
  Q_INVOKABLE QString connectAndSaveDevice(const QString& deviceId, const QString& accessCode);
  Q_INVOKABLE void disconnectFromRemoteHost(const QString& deviceId);
  Q_INVOKABLE void refreshAccessCode();
  Q_INVOKABLE void copyToClipboard(const QString& text);
  Q_INVOKABLE void copyDeviceInfo();
  Q_INVOKABLE void showRemoteWindowForDevice(const QString& deviceId);
  Q_INVOKABLE void addSkillsDir(const QString& dir);
  Q_INVOKABLE void removeSkillsDir(int index);
  Q_INVOKABLE void resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason);
  Q_INVOKABLE void activateEmergencyStop(const QString& reason);
  Q_INVOKABLE void deactivateEmergencyStop();

Q_SIGNALS:
  void initializationFailed(QString error);
  void deviceIdChanged();
  void accessCodeChanged();
  void hostConnectionChanged();
  void signalingStateChanged();
  void hostProcessStatusChanged();
  void hostServerStatusChanged();
  void hostLaunchModeChanged();
  void clientProcessStatusChanged();
  void clientServerStatusChanged();
  void nextAccessCodeRefreshTimeChanged();
  void presetLoadFailed(QString error);
  void forceUpgradeRequired(QString minVersion);
  void requestShowRemoteWindow(QString deviceId);
  void skillHostEnabledChanged();
  void extraSkillsDirsChanged();
  void trustConfirmModeChanged();
  void trustConfirmationRequested(QString confirmationId, QString deviceId, QString toolName, QString argumentsJson,
                                  QString riskLevel, QStringList reasons, int timeoutSecs);
  void trustEmergencyStopActivated(QString reason);
  void trustEmergencyStopDeactivated();

private Q_SLOTS:
  void onHostProcessStarted();
  void onHostProcessStopped(int exitCode);
  void onHostProcessError(const QString& error);
  void onHostProcessRestarting(int retryCount, int maxRetries);
  void onHostReady(const QString& deviceId, const QString& accessCode);
  void onClientProcessStarted();
  void onClientProcessStopped(int exitCode);
  void onClientProcessError(const QString& error);
  void onClientProcessRestarting(int retryCount, int maxRetries);
  void onClientSignalingStateChanged(const QString& deviceId, const QString& state, int retryCount, int nextRetryIn,
                                     const QString& error);

private:
  void connectApiEvents();
  // The work of the last hostReady announcement not yet done (see onHostReady).
  void takeHostReady();
  void noteIdentityAfterHostReady();
  void broadcast(const QString& event, const QJsonObject& data);
  void hostConnectStep();
  void sendClientHello();
  void bindHostDeviceIfReady(const char* reason);
  void setClientStatusFromState(const QString& state);
  void verifyAndConnectToRemoteHost(const QString& deviceId, const QString& accessCode, const QString& serverUrl,
                                    bool retryAllowed);
  void reportVerifyAccessCodeFailure(const QString& deviceId, int status, const QString& code, const QString& detail);
  // Tells the local API's clients that a connect ended before the client engine took it (the
  // access-code check failed or the engine was not ready), unless a session to the device is up.
  void broadcastConnectFailure(const QString& deviceId, const QString& code, const QString& error);
  void startSkillHostRoutine(bool fromHostStart, bool checkEnabled);

  ControllerSettings m_settings;
  QString m_runApiToken;
  // Members 1 to 11: the managers, owned and deleted explicitly in a fixed order.
  ProcessManager* m_processManager = nullptr;
  ServerManager* m_serverManager = nullptr;
  TurnServerManager* m_turnServerManager = nullptr;
  HostManager* m_hostManager = nullptr;
  ClientManager* m_clientManager = nullptr;
  RemoteDeviceManager* m_remoteDeviceManager = nullptr;
  PresetManager* m_presetManager = nullptr;
  AuthManager* m_authManager = nullptr;
  CloudDeviceManager* m_cloudDeviceManager = nullptr;
  ApiServer* m_apiServer = nullptr;
  SkillHostManager* m_skillHostManager = nullptr;
  std::unique_ptr<HostIdentity> m_hostIdentity;
  std::unique_ptr<ScreenChangeDetector> m_screenChangeDetector;
  std::unique_ptr<AccessCodeSchedule> m_accessCodeSchedule;
  std::unique_ptr<HostCodeSaver> m_hostCodeSaver;
  std::unique_ptr<PendingAccessCodes> m_pendingCodes;
  std::unique_ptr<McpService> m_mcp;
  std::unique_ptr<SessionRecords> m_sessionRecords;
  std::unique_ptr<ApiEventQueue> m_apiEvents;  // what broadcast() sends, in order

  ServerStatus::Status m_hostServerStatus = ServerStatus::Disconnected;
  ServerStatus::Status m_clientServerStatus = ServerStatus::Disconnected;
  QString m_primaryClientDeviceId;
  bool m_cloudSyncBootstrapped = false;
  bool m_shutDown = false;
  QMetaObject::Connection m_helloWait;
  std::optional<std::pair<QString, QString>> m_hostReady;  // device ID and code
  QTimer m_hostReadyTurn;
  enginejson::WarningLimit m_hostReadyLines;
  QString m_appDir;
  quint16 m_apiPort = kApiPort;
};

}  // namespace tessaly
