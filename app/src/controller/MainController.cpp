#include "controller/MainController.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include "api/SecurityManager.h"
#include "controller/AccessCodeSchedule.h"
#include "controller/ApiEventQueue.h"
#include "controller/HostCodeSaver.h"
#include "controller/McpService.h"
#include "controller/PendingAccessCodes.h"
#include "controller/ScreenChangeDetector.h"
#include "controller/SessionRecords.h"
#include "core/ApiToken.h"
#include "core/LocalConfigCenter.h"
#include "infra/context/ApplicationContext.h"
#include "infra/log/Log.h"
#include "manager/cloud/AuthManager.h"
#include "manager/engine/ClientManager.h"
#include "manager/cloud/CloudDeviceManager.h"
#include "manager/engine/HostIdentity.h"
#include "manager/engine/HostManager.h"
#include "manager/settings/LanguageManage.h"
#include "manager/cloud/PresetManager.h"
#include "manager/engine/ProcessManager.h"
#include "manager/settings/RemoteDeviceManager.h"
#include "manager/settings/ServerManager.h"
#include "manager/video/SharedMemoryManager.h"
#include "manager/engine/SkillHostManager.h"
#include "manager/engine/StateText.h"
#include "manager/settings/TurnServerManager.h"
#include "platform/AutoStart.h"

namespace tessaly {
namespace {

core::LocalConfigCenter* config() { return core::LocalConfigCenter::instance(); }

// The status a signalling state text names; `status` is kept for any other text.
void setStatusFromState(const QString& state, ServerStatus::Status& status) {
  if (const auto named = stateFromText<ServerStatus::Status>(state)) status = *named;
}

QString programIn(const QString& dir, const char* name) {
  return QDir::toNativeSeparators(QDir::cleanPath(dir + QLatin1Char('/') + QLatin1String(name)));
}

// A program file the skill host start can run: a regular executable file.
bool isProgram(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

}  // namespace

MainController::MainController(ControllerDeps deps, QObject* parent)
    : QObject(parent), m_settings(std::move(deps.settings)), m_apiPort(m_settings.apiPort) {
  ControllerManagers& managers = deps.managers;
  m_processManager = managers.process.release();
  m_serverManager = managers.server.release();
  m_turnServerManager = managers.turnServer.release();
  m_hostManager = managers.host.release();
  m_clientManager = managers.client.release();
  m_remoteDeviceManager = managers.remoteDevices.release();
  m_presetManager = managers.presets.release();
  m_hostIdentity = std::move(managers.hostIdentity);
  m_authManager = managers.auth.release();
  m_cloudDeviceManager = managers.cloudDevices.release();
  m_skillHostManager = managers.skillHost.release();
  for (QObject* manager : std::initializer_list<QObject*>{
           m_processManager, m_serverManager, m_turnServerManager, m_hostManager, m_clientManager,
           m_remoteDeviceManager, m_presetManager, m_authManager, m_cloudDeviceManager, m_skillHostManager})
    manager->setParent(this);
  m_screenChangeDetector = std::make_unique<ScreenChangeDetector>(
      [this](const QString& id) {
        auto* shm = m_clientManager ? m_clientManager->sharedMemoryManager() : nullptr;
        return shm && shm->isAttached(id);
      },
      [shm = QPointer<SharedMemoryManager>(m_clientManager->sharedMemoryManager())](const QString& id) {
        // Runs on the detector's pool; the detector is destroyed (and its pool drained) before
        // the client manager and its shared-memory manager.
        return shm ? shm->readVideoFrame(id) : QVideoFrame();
      });
  m_sessionRecords = std::make_unique<SessionRecords>(
      [this](const QString& deviceId, int duration, const QString& result, const QString& error) {
        m_cloudDeviceManager->recordConnection(deviceId, duration, result, error);
      });
  m_accessCodeSchedule = std::make_unique<AccessCodeSchedule>(m_hostManager, config());
  m_hostReadyTurn.setSingleShot(true);
  m_hostReadyTurn.setInterval(0);
  connect(&m_hostReadyTurn, &QTimer::timeout, this, &MainController::takeHostReady);
  connect(m_hostManager, &HostManager::deviceIdChanged, this, &MainController::noteIdentityAfterHostReady);
  connect(m_hostManager, &HostManager::accessCodeChanged, this, &MainController::noteIdentityAfterHostReady);
  m_pendingCodes = std::make_unique<PendingAccessCodes>(m_clientManager, m_remoteDeviceManager);
  connect(m_accessCodeSchedule.get(), &AccessCodeSchedule::nextRefreshTimeChanged, this,
          &MainController::nextAccessCodeRefreshTimeChanged);

  // Engine processes.
  connect(m_processManager, &ProcessManager::hostProcessStarted, this, &MainController::onHostProcessStarted);
  connect(m_processManager, &ProcessManager::hostProcessStopped, this, &MainController::onHostProcessStopped);
  connect(m_processManager, &ProcessManager::hostProcessError, this, &MainController::onHostProcessError);
  connect(m_processManager, &ProcessManager::hostProcessRestarting, this, &MainController::onHostProcessRestarting);
  connect(m_processManager, &ProcessManager::hostProcessStatusChanged, this, &MainController::hostProcessStatusChanged);
  connect(m_processManager, &ProcessManager::hostLaunchModeChanged, this, &MainController::hostLaunchModeChanged);
  connect(m_processManager, &ProcessManager::clientProcessStarted, this, &MainController::onClientProcessStarted);
  connect(m_processManager, &ProcessManager::clientProcessStopped, this, &MainController::onClientProcessStopped);
  connect(m_processManager, &ProcessManager::clientProcessError, this, &MainController::onClientProcessError);
  connect(m_processManager, &ProcessManager::clientProcessRestarting, this, &MainController::onClientProcessRestarting);
  connect(m_processManager, &ProcessManager::clientProcessStatusChanged, this,
          &MainController::clientProcessStatusChanged);
  // Host side.
  connect(m_hostManager, &HostManager::hostReady, this, &MainController::onHostReady);
  connect(m_hostManager, &HostManager::deviceIdChanged, this, &MainController::deviceIdChanged);
  connect(m_hostManager, &HostManager::accessCodeChanged, this, &MainController::accessCodeChanged);
  connect(m_hostManager, &HostManager::connectionStatusChanged, this, &MainController::hostConnectionChanged);
  connect(m_hostManager, &HostManager::signalingStateChanged, this, &MainController::signalingStateChanged);
  // The texts this controller translates itself follow a language change at once.
  connect(LanguageManage::instance(), &LanguageManage::languageApplied, this, [this] {
    Q_EMIT signalingStateChanged();
    Q_EMIT nextAccessCodeRefreshTimeChanged();
  });
  connect(m_hostManager, &HostManager::signalingStateChanged, this, [this] {
    setStatusFromState(m_hostManager->signalingState(), m_hostServerStatus);
    Q_EMIT hostServerStatusChanged();
  });
  // Client side.
  connect(m_clientManager, &ClientManager::signalingStateChanged, this, &MainController::onClientSignalingStateChanged);
  // A session is up, fails or ends on the connection's own states and its removal, however it
  // ends (the person, the peer, the engine, an error): each sends its record.
  connect(
      m_clientManager, &ClientManager::connectionStateChanged, this,
      [this](const QString& deviceId, const QString& state) { m_sessionRecords->onConnectionState(deviceId, state); });
  connect(m_clientManager, &ClientManager::errorOccurred, this,
          [this](const QString& deviceId, const QString&, const QString& message) {
            m_sessionRecords->onError(deviceId, message);
          });
  connect(m_clientManager, &ClientManager::connectionRemoved, this, [this](const QString& deviceId) {
    m_sessionRecords->ended(deviceId);
    if (deviceId != m_primaryClientDeviceId) return;
    m_primaryClientDeviceId.clear();
    const QStringList remaining = m_clientManager->connectedDeviceIds();
    if (!remaining.isEmpty()) {
      m_primaryClientDeviceId = remaining.first();
      LOG_INFO("Primary device removed, new primary: {}", m_primaryClientDeviceId);
      setStatusFromState(m_clientManager->getSignalingState(m_primaryClientDeviceId), m_clientServerStatus);
    } else {
      LOG_INFO("Primary device removed, no more connections");
      m_clientServerStatus = ServerStatus::Disconnected;
    }
    Q_EMIT clientServerStatusChanged();
  });
  // The host's code is stored and published to the cloud once per turn of the event loop (an
  // engine may change it thousands of times in one read).
  m_hostCodeSaver = std::make_unique<HostCodeSaver>(
      m_hostManager, config(), [this](const QString& id, const QString& code, const QString& secret) {
        m_cloudDeviceManager->syncAccessCode(id, code, secret);
      });
  // Cloud.
  connect(m_presetManager, &PresetManager::presetLoadFailed, this, &MainController::presetLoadFailed);
  connect(m_presetManager, &PresetManager::forceUpgradeRequired, this, &MainController::forceUpgradeRequired);
  connect(m_authManager, &AuthManager::loginSuccess, this, [this] {
    m_cloudSyncBootstrapped = false;
    m_cloudDeviceManager->startSync();
    m_cloudDeviceManager->fetchConnectionLogs();
  });
  connect(m_authManager, &AuthManager::loggedOut, this, [this] {
    m_cloudSyncBootstrapped = false;
    m_cloudDeviceManager->stopSync();
  });
  connect(m_cloudDeviceManager, &CloudDeviceManager::syncConnected, this, [this] {
    m_cloudSyncBootstrapped = true;
    bindHostDeviceIfReady("syncConnected");
  });
  connect(m_cloudDeviceManager, &CloudDeviceManager::syncDisconnected, this,
          [this] { m_cloudSyncBootstrapped = false; });
  // A saved device that is also a cloud device follows the cloud's access code. Only codes that
  // changed arrive here, so a device event costs the same however many devices there are.
  connect(m_cloudDeviceManager, &CloudDeviceManager::deviceAccessCodeChanged, this,
          [this](const QString& id, const QString& code) {
            if (!id.isEmpty() && !code.isEmpty()) m_remoteDeviceManager->updateDevicePassword(id, code);
          });

  // The local API server, and the MCP side over it.
  if (deps.apiServer) m_apiServer = deps.apiServer(this, this);
  McpService::Options mcp;
  mcp.httpPort = m_settings.mcpHttpPort;
  mcp.givenHttpToken = m_settings.mcpHttpToken;
  mcp.lan = m_settings.mcpHttpLan;
  mcp.programDir = [this] { return applicationDir(); };
  mcp.apiToken = [this] { return localApiToken(); };
  m_mcp = std::make_unique<McpService>(m_apiServer, config(), std::move(mcp));
  m_apiEvents = std::make_unique<ApiEventQueue>([this](const QString& event, const QJsonObject& data) {
    if (m_apiServer) m_apiServer->broadcastEvent(event, data);
  });
  connectApiEvents();

  connect(m_serverManager, &ServerManager::serverUrlChanged, this, [] {
    config()->setLastDeviceId(QString());
    LOG_INFO("Signaling server URL changed \u2014 cleared lastDeviceId");
  });
}

MainController::~MainController() {
  shutdown();
  // No manager may reach this object once its members start to go: every connection from a
  // manager to the controller (and its lambdas) is cut first, and the frame hashing is drained.
  for (QObject* manager : std::initializer_list<QObject*>{
           m_processManager, m_serverManager, m_turnServerManager, m_hostManager, m_clientManager,
           m_remoteDeviceManager, m_presetManager, m_authManager, m_cloudDeviceManager, m_apiServer, m_skillHostManager,
           m_screenChangeDetector.get(), m_accessCodeSchedule.get(), m_mcp.get(), config()}) {
    if (manager) QObject::disconnect(manager, nullptr, this, nullptr);
  }
  m_hostCodeSaver.reset();
  m_accessCodeSchedule.reset();
  m_pendingCodes.reset();
  m_apiEvents.reset();
  if (m_helloWait) QObject::disconnect(m_helloWait);
  m_screenChangeDetector.reset();
  // Before the API server it reads: a process still running is killed.
  m_mcp.reset();
  delete m_skillHostManager;
  delete m_apiServer;
  delete m_cloudDeviceManager;
  delete m_authManager;
  delete m_presetManager;
  delete m_remoteDeviceManager;
  delete m_clientManager;
  delete m_hostManager;
  delete m_turnServerManager;
  delete m_serverManager;
  delete m_processManager;
}

QString MainController::applicationDir() const {
  return m_appDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_appDir;
}

QString MainController::localApiToken() {
  return core::ensureApiToken(config(), infra::ApplicationContext::instance()->dataDir(), &m_runApiToken);
}

// ---- lifecycle -------------------------------------------------------------------------------

void MainController::initialize() {
  LOG_INFO("MainController::initialize()");
  if (m_remoteDeviceManager->init())
    LOG_INFO("RemoteDeviceManager initialized successfully");
  else
    LOG_ERROR("Failed to initialize RemoteDeviceManager");
  if (!m_appDir.isEmpty()) m_processManager->setApplicationDir(m_appDir);
  if (!m_processManager->autoDetectPaths()) LOG_WARN("Could not auto-detect all executable paths");
  auto* context = infra::ApplicationContext::instance();
  m_processManager->setLogDir(context->logDir());
  // The engine keeps its own state (its device ID among it) below the data folder.
  m_processManager->setConfigDir(context->dataDir());
  m_presetManager->start();
  m_authManager->restoreSession();
  // The first run writes the autostart entry, then marks it done: the settings shown follow
  // that mark (ConfigViewModel reads the entry again), so the entry is there when it changes.
  if (!config()->getAutoStartInitialized()) {
    platform::setAutoStart(true, QString());
    config()->setAutoStartInitialized(true);
  }
  if (!m_processManager->startHostProcess())
    Q_EMIT initializationFailed(QStringLiteral("Failed to start Host process"));
  if (!m_processManager->startClientProcess())
    Q_EMIT initializationFailed(QStringLiteral("Failed to start Client process"));
  if (!m_apiServer || !m_apiServer->start(m_apiPort, QHostAddress(QHostAddress::LocalHost)))
    LOG_WARN("WebSocket API server failed to start, MCP bridge will not work");
  // TESSALY_MCP_TRANSPORT ("stdio" or "http") picks the MCP transport for this run in place of
  // the stored setting, which it leaves as it is (scripts/run starts with MCP over HTTP so).
  m_mcp->initialize(m_settings.mcpTransport);
}

void MainController::shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  LOG_INFO("MainController::shutdown()");
  // The engine's last identity is stored however soon the application goes.
  takeHostReady();
  m_hostCodeSaver->flush();
  m_cloudDeviceManager->stopSync();
  m_mcp->shutdown();
  m_apiEvents->drain();  // the events raised so far reach the clients before they are closed
  if (m_apiServer) m_apiServer->stop();
  m_presetManager->stop();
  m_hostManager->disconnectFromServer();
  m_clientManager->disconnectAll();
  m_hostManager->setNativeMessaging(nullptr);
  m_clientManager->setNativeMessaging(nullptr);
  m_processManager->stopAll();
  m_skillHostManager->stopSkillHost();
}

// ---- getters ---------------------------------------------------------------------------------

ProcessStatus::Status MainController::hostProcessStatus() const { return m_processManager->hostProcessStatus(); }
HostLaunchMode::Mode MainController::hostLaunchMode() const { return m_processManager->hostLaunchMode(); }
ProcessStatus::Status MainController::clientProcessStatus() const { return m_processManager->clientProcessStatus(); }
QString MainController::deviceId() const { return m_hostManager->deviceId(); }
QString MainController::accessCode() const { return m_hostManager->accessCode(); }
bool MainController::isHostConnected() const { return m_hostManager->isConnected(); }
QString MainController::signalingState() const { return m_hostManager->signalingState(); }
int MainController::signalingRetryCount() const { return m_hostManager->signalingRetryCount(); }
int MainController::signalingNextRetryIn() const { return m_hostManager->signalingNextRetryIn(); }
QString MainController::signalingError() const { return m_hostManager->signalingError(); }

QString MainController::nextAccessCodeRefreshTime() const {
  const QDateTime next = m_accessCodeSchedule->nextRefreshTime();
  if (next.isValid()) return next.toString(QStringLiteral("MM-dd HH:mm"));
  return tr("Never");
}

QString MainController::signalingStatusText() const {
  const QString state = m_hostManager->signalingState();
  if (state == QLatin1String("connected")) return tr("Connected");
  if (state == QLatin1String("connecting")) return tr("Connecting...");
  if (state == QLatin1String("disconnected")) return tr("Disconnected");
  if (state == QLatin1String("failed")) {
    const QString error = m_hostManager->signalingError();
    return error.isEmpty() ? tr("Connection failed") : tr("Connection failed") + QStringLiteral(": ") + error;
  }
  if (state == QLatin1String("reconnecting")) {
    QString text = tr("Reconnecting (attempt %1)").arg(m_hostManager->signalingRetryCount());
    if (m_hostManager->signalingNextRetryIn() > 0)
      text += tr(", retry in %1s").arg(m_hostManager->signalingNextRetryIn());
    return text;
  }
  return state;
}

// ---- host side -------------------------------------------------------------------------------

void MainController::onHostProcessStarted() {
  // The restart count is the supervisor's: it resets once the engine has stayed up long enough.
  LOG_INFO("Host process started");
  m_hostManager->setNativeMessaging(m_processManager->hostMessaging());
  m_hostManager->setIceConfig(m_turnServerManager->getEffectiveIceConfig());
  startSkillHostRoutine(true, true);
  QTimer::singleShot(500, this, [this] {
    m_hostManager->sendHello();
    QTimer::singleShot(500, this, [this] { hostConnectStep(); });
  });
}

void MainController::hostConnectStep() {
  m_hostServerStatus = ServerStatus::Connecting;
  Q_EMIT hostServerStatusChanged();
  const QString code = m_accessCodeSchedule->codeForConnect();
  const QString serverUrl = m_serverManager->serverUrl();
  LOG_INFO("Auto-connecting to signaling server: {}", serverUrl);
  m_hostManager->connectToServer(serverUrl, code);
}

void MainController::onHostProcessStopped(int exitCode) {
  LOG_INFO("Host process stopped with exit code: {}", exitCode);
  m_skillHostManager->stopSkillHost();
  m_hostServerStatus = ServerStatus::Disconnected;
  Q_EMIT hostServerStatusChanged();
  m_hostManager->setNativeMessaging(nullptr);
  Q_EMIT deviceIdChanged();
  Q_EMIT accessCodeChanged();
}

void MainController::onHostProcessError(const QString& error) {
  LOG_WARN("Host process error: {}", error);
  Q_EMIT initializationFailed(QStringLiteral("Host error: %1").arg(error));
}

void MainController::onHostProcessRestarting(int retryCount, int maxRetries) {
  LOG_INFO("Host process restarting, attempt {} of {}", retryCount, maxRetries);
}

void MainController::onHostReady(const QString& deviceId, const QString& accessCode) {
  quint64 suppressed = 0;
  if (m_hostReadyLines.allow(&suppressed))
    LOG_INFO("Host ready, device ID {}{}", deviceId, enginejson::WarningLimit::leftOut(suppressed, "announcements"));
  // An engine may announce itself any number of times in one read: what follows (settings
  // writes, the refresh schedule, the cloud's bind and update) is done once per turn, for the last.
  m_hostReady = std::make_pair(deviceId, accessCode);
  if (!m_hostReadyTurn.isActive()) m_hostReadyTurn.start();
}

void MainController::noteIdentityAfterHostReady() {
  // A change that comes after the announcement in the same read is the last word (its own store
  // may already have run this turn); one that empties it (the engine went) leaves what was said.
  if (!m_hostReady) return;
  if (const QString id = m_hostManager->deviceId(); !id.isEmpty()) m_hostReady->first = id;
  if (const QString code = m_hostManager->accessCode(); !code.isEmpty()) m_hostReady->second = code;
}

void MainController::takeHostReady() {
  m_hostReadyTurn.stop();
  if (!m_hostReady) return;
  const auto [deviceId, accessCode] = *std::exchange(m_hostReady, std::nullopt);
  if (!deviceId.isEmpty()) config()->setLastDeviceId(deviceId);
  m_accessCodeSchedule->onHostReady(accessCode);
  if (m_shutDown) return;  // stored; the rest is for an application that goes on
  Q_EMIT deviceIdChanged();
  Q_EMIT accessCodeChanged();
  bindHostDeviceIfReady("hostReady");
  if (!deviceId.isEmpty() && !accessCode.isEmpty() && !m_hostManager->deviceSecret().isEmpty())
    m_cloudDeviceManager->syncAccessCode(deviceId, accessCode);
}

void MainController::refreshAccessCode() { m_accessCodeSchedule->refreshNow(); }

void MainController::bindHostDeviceIfReady(const char* reason) {
  if (!m_authManager->isLoggedIn()) return;
  if (!m_cloudSyncBootstrapped) {
    LOG_INFO("Cloud sync not bootstrapped yet; defer host device bind ({})", reason);
    return;
  }
  const QString id = m_hostManager->deviceId();
  if (id.isEmpty()) {
    LOG_INFO("Host deviceId not ready yet; defer host device bind ({})", reason);
    return;
  }
  LOG_INFO("Binding host device after ordered sync bootstrap (reason={}, device={})", reason, id);
  m_cloudDeviceManager->autoBindDevice(id);
}

// ---- client side -----------------------------------------------------------------------------

void MainController::onClientProcessStarted() {
  LOG_INFO("Client process started");
  m_clientManager->setNativeMessaging(m_processManager->clientMessaging());
  m_clientManager->setIceConfig(m_turnServerManager->getEffectiveIceConfig());
  QTimer::singleShot(500, this, [this] { sendClientHello(); });
}

void MainController::sendClientHello() {
  const QString codec = config()->getPreferredVideoCodec();
  const QString id = m_hostManager->deviceId();
  if (!id.isEmpty()) {
    LOG_INFO("Client hello: Using device_id: {}, videoCodec: {}", id, codec);
    m_clientManager->sendHello(id, codec);
    return;
  }
  LOG_WARN("Client hello: Host device_id not ready yet, waiting for deviceIdChanged signal");
  // One wait at a time: a later start replaces an earlier wait, so one hello goes out.
  if (m_helloWait) QObject::disconnect(m_helloWait);
  m_helloWait = connect(m_hostManager, &HostManager::deviceIdChanged, this, [this, codec] {
    const QString received = m_hostManager->deviceId();
    if (received.isEmpty()) return;
    LOG_INFO("Client hello: Received device_id from Host: {}", received);
    QObject::disconnect(m_helloWait);
    m_helloWait = {};
    m_clientManager->sendHello(received, codec);
  });
}

void MainController::onClientProcessStopped(int exitCode) {
  LOG_INFO("Client process stopped with exit code: {}", exitCode);
  m_clientServerStatus = ServerStatus::Disconnected;
  Q_EMIT clientServerStatusChanged();
  // Its sessions end with it, as failures (the person's own disconnects came before); connects
  // still being verified are not its.
  const QString why = QStringLiteral("Client process stopped with exit code %1").arg(exitCode);
  for (const QString& deviceId : m_clientManager->connectedDeviceIds()) m_sessionRecords->failed(deviceId, why);
  m_clientManager->setNativeMessaging(nullptr);
}

void MainController::onClientProcessError(const QString& error) {
  LOG_WARN("Client process error: {}", error);
  Q_EMIT initializationFailed(QStringLiteral("Client error: %1").arg(error));
}

void MainController::onClientProcessRestarting(int retryCount, int maxRetries) {
  LOG_INFO("Client process restarting, attempt {} of {}", retryCount, maxRetries);
}

void MainController::setClientStatusFromState(const QString& state) {
  setStatusFromState(state, m_clientServerStatus);
  Q_EMIT clientServerStatusChanged();
}

void MainController::onClientSignalingStateChanged(const QString& deviceId, const QString& state, int, int,
                                                   const QString& error) {
  LOG_INFO("Client signaling state changed: device={}, state={}", deviceId, state);
  m_sessionRecords->onState(deviceId, state, error);
  if (m_primaryClientDeviceId.isEmpty() && !deviceId.isEmpty()) {
    m_primaryClientDeviceId = deviceId;
    LOG_INFO("Set primary device for client signaling status: {}", deviceId);
  }
  if (deviceId == m_primaryClientDeviceId) setClientStatusFromState(state);
}

QString MainController::connectToRemoteHost(const QString& deviceId, const QString& accessCode) {
  return connectToRemoteHost(deviceId, accessCode, QString());
}

QString MainController::connectAndSaveDevice(const QString& deviceId, const QString& accessCode) {
  m_pendingCodes->remember(deviceId, accessCode);
  return connectToRemoteHost(deviceId, accessCode, QString());
}

QString MainController::connectToRemoteHost(const QString& deviceId, const QString& accessCode,
                                            const QString& serverUrlIn) {
  const QString serverUrl = serverUrlIn.isEmpty() ? m_serverManager->serverUrl() : serverUrlIn;
  LOG_INFO("Connecting to remote host: {} on {}", deviceId, serverUrl);
  m_sessionRecords->started(deviceId);
  verifyAndConnectToRemoteHost(deviceId, accessCode, serverUrl, true);
  return deviceId;
}

void MainController::verifyAndConnectToRemoteHost(const QString& deviceId, const QString& accessCode,
                                                  const QString& serverUrl, bool retryAllowed) {
  QPointer<MainController> self(this);
  m_cloudDeviceManager->verifyAccessCode(
      deviceId, accessCode,
      [self, deviceId, accessCode, serverUrl](const QString& signalToken) {
        if (!self) return;
        LOG_INFO("verifyAccessCode OK for device={} \u2014 spawning client", deviceId);
        // A connect that fails reports why on the client manager's errorOccurred (no engine, or an
        // engine that did not take the request): API clients hear the same.
        QString code = QStringLiteral("NOT_READY");
        QString error = QStringLiteral("Client process is not ready");
        const QMetaObject::Connection why =
            QObject::connect(self->m_clientManager, &ClientManager::errorOccurred, self,
                             [&](const QString& failed, const QString& failedCode, const QString& message) {
                               if (failed != deviceId) return;
                               code = failedCode;
                               error = message;
                             });
        const QString result = self->m_clientManager->connectToHost(deviceId, accessCode, signalToken, serverUrl);
        QObject::disconnect(why);
        if (result.isEmpty()) {
          self->m_sessionRecords->forget(deviceId);
          self->broadcastConnectFailure(deviceId, code, error);
        }
      },
      [self, deviceId, accessCode, serverUrl, retryAllowed](int status, const QString& code, const QString& detail) {
        if (!self) return;
        if (retryAllowed && code == QLatin1String("INVALID_CODE")) {
          LOG_WARN("verifyAccessCode INVALID_CODE for device={}, refreshing cloud access_code and retrying once",
                   deviceId);
          self->m_cloudDeviceManager->refreshDeviceAccessCodeNow(
              deviceId,
              [self, deviceId, accessCode, serverUrl, status, code, detail](const QString& newCode) {
                if (!self) return;
                if (newCode.isEmpty() || newCode == accessCode) {
                  LOG_WARN("Refreshed access_code for device={} is unchanged; not retrying", deviceId);
                  self->reportVerifyAccessCodeFailure(deviceId, status, code, detail);
                  return;
                }
                LOG_INFO("Retrying verifyAccessCode for device={} with refreshed access_code", deviceId);
                self->verifyAndConnectToRemoteHost(deviceId, newCode, serverUrl, false);
              },
              [self, deviceId, status, code, detail](int, const QString&, const QString&) {
                if (self) self->reportVerifyAccessCodeFailure(deviceId, status, code, detail);
              });
          return;
        }
        self->reportVerifyAccessCodeFailure(deviceId, status, code, detail);
      });
}

void MainController::reportVerifyAccessCodeFailure(const QString& deviceId, int status, const QString& code,
                                                   const QString& detail) {
  LOG_WARN("verifyAccessCode FAILED device={} status={} code={} detail={}", deviceId, status, code, cutForLog(detail));
  m_sessionRecords->forget(deviceId);
  const QString shownCode = code.isEmpty() ? QStringLiteral("VERIFY_FAILED") : code;
  Q_EMIT m_clientManager->errorOccurred(deviceId, shownCode, detail);
  // No status and no code: no answer at all (refused, time-out, no route), which the text says.
  const bool unreachable = status == 0 && code.isEmpty();
  broadcastConnectFailure(
      deviceId, shownCode,
      unreachable ? QStringLiteral("The cloud service cannot be reached to check the access code: %1").arg(detail)
                  : detail);
}

void MainController::broadcastConnectFailure(const QString& deviceId, const QString& code, const QString& error) {
  // A request that fails for a device whose session is up changes nothing about that session.
  const RtcStatus::Status state = m_clientManager->getConnectionRtcState(deviceId);
  if (state == RtcStatus::Connecting || state == RtcStatus::Connected) return;
  broadcast(QStringLiteral("connectionStateChanged"), {{QStringLiteral("deviceId"), deviceId},
                                                       {QStringLiteral("state"), QStringLiteral("failed")},
                                                       {QStringLiteral("hostInfo"), QJsonObject()},
                                                       {QStringLiteral("errorCode"), code},
                                                       {QStringLiteral("error"), error}});
}

void MainController::disconnectFromRemoteHost(const QString& deviceId) {
  m_clientManager->disconnectFromHost(deviceId);
}

void MainController::copyToClipboard(const QString& text) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QClipboard* clipboard = app ? QGuiApplication::clipboard() : nullptr;
  if (!clipboard) return;
  clipboard->setText(text, QClipboard::Clipboard);
  LOG_INFO("Text copied to the clipboard");
}

void MainController::copyDeviceInfo() {
  const QString id = m_hostManager->deviceId();
  const QString code = m_hostManager->accessCode();
  if (id.isEmpty() && code.isEmpty()) {
    LOG_WARN("No device info to copy");
    return;
  }
  copyToClipboard(tr("Device ID: %1\nAccess Code: %2").arg(id, code));
}

void MainController::showRemoteWindowForDevice(const QString& deviceId) { Q_EMIT requestShowRemoteWindow(deviceId); }

// ---- local API events ------------------------------------------------------------------------

void MainController::broadcast(const QString& event, const QJsonObject& data) { m_apiEvents->send(event, data); }

void MainController::connectApiEvents() {
  connect(m_hostManager, &HostManager::hostReady, this, [this](const QString& id, const QString& code) {
    broadcast(QStringLiteral("hostReady"), {{QStringLiteral("deviceId"), id}, {QStringLiteral("accessCode"), code}});
  });
  connect(m_hostManager, &HostManager::accessCodeChanged, this, [this] {
    broadcast(QStringLiteral("accessCodeChanged"), {{QStringLiteral("accessCode"), m_hostManager->accessCode()}});
  });
  connect(m_hostManager, &HostManager::clientConnected, this,
          [this](const QString& connectionId, const QJsonObject& info) {
            QJsonObject data = info;
            data.insert(QStringLiteral("connectionId"), connectionId);
            // An engine announces connects in bursts (thousands in one read): each is sent from
            // the next turns, in order with every other event, instead of inside the read.
            m_apiEvents->post(QStringLiteral("hostClientConnected"), std::move(data));
          });
  connect(m_hostManager, &HostManager::clientDisconnected, this,
          [this](const QString& connectionId, const QString& reason) {
            broadcast(QStringLiteral("hostClientDisconnected"),
                      {{QStringLiteral("connectionId"), connectionId}, {QStringLiteral("reason"), reason}});
          });
  connect(m_hostManager, &HostManager::signalingStateChanged, this, [this] {
    broadcast(QStringLiteral("hostSignalingStateChanged"),
              {{QStringLiteral("state"), m_hostManager->signalingState()},
               {QStringLiteral("retryCount"), m_hostManager->signalingRetryCount()},
               {QStringLiteral("nextRetryIn"), m_hostManager->signalingNextRetryIn()},
               {QStringLiteral("error"), m_hostManager->signalingError()}});
  });
  connect(m_clientManager, &ClientManager::connectionAdded, this, [this](const QString& id) {
    broadcast(QStringLiteral("connectionAdded"), {{QStringLiteral("deviceId"), id}});
  });
  connect(m_clientManager, &ClientManager::connectionRemoved, this, [this](const QString& id) {
    broadcast(QStringLiteral("connectionRemoved"), {{QStringLiteral("deviceId"), id}});
  });
  connect(m_clientManager, &ClientManager::connectionStateChanged, this,
          [this](const QString& id, const QString& state, const QJsonObject& hostInfo) {
            broadcast(QStringLiteral("connectionStateChanged"), {{QStringLiteral("deviceId"), id},
                                                                 {QStringLiteral("state"), state},
                                                                 {QStringLiteral("hostInfo"), hostInfo}});
          });
  connect(m_clientManager, &ClientManager::clipboardReceived, this,
          [this](const QString& id, const QString& text, qint64 fullLength) {
            QJsonObject data{{QStringLiteral("deviceId"), id}, {QStringLiteral("text"), text}};
            if (fullLength > text.size()) {  // cut where it came in: say so, and how long it was
              data.insert(QStringLiteral("truncated"), true);
              data.insert(QStringLiteral("fullLength"), fullLength);
            }
            broadcast(QStringLiteral("clipboardChanged"), data);
          });
  connect(m_clientManager, &ClientManager::videoLayoutChanged, this, [this](const QString& id, int w, int h) {
    broadcast(QStringLiteral("videoLayoutChanged"),
              {{QStringLiteral("deviceId"), id}, {QStringLiteral("width"), w}, {QStringLiteral("height"), h}});
  });
  ScreenChangeDetector* detector = m_screenChangeDetector.get();
  connect(
      m_clientManager, &ClientManager::videoFrameReady, detector,
      [detector](const QString& id, int) { detector->onFrameReady(id); }, Qt::QueuedConnection);
  connect(m_clientManager, &ClientManager::connectionRemoved, detector,
          [detector](const QString& id) { detector->removeDevice(id); });
  connect(detector, &ScreenChangeDetector::screenChanged, this,
          [this](const QString& id, const QString& hash, qint64 timestamp) {
            broadcast(QStringLiteral("screenChanged"), {{QStringLiteral("deviceId"), id},
                                                        {QStringLiteral("frameHash"), hash},
                                                        {QStringLiteral("timestamp"), timestamp}});
          });
  connect(m_processManager, &ProcessManager::hostProcessStatusChanged, this, [this] {
    broadcast(QStringLiteral("hostProcessStatusChanged"),
              {{QStringLiteral("status"), stateText(m_processManager->hostProcessStatus())}});
  });
  connect(m_processManager, &ProcessManager::clientProcessStatusChanged, this, [this] {
    broadcast(QStringLiteral("clientProcessStatusChanged"),
              {{QStringLiteral("status"), stateText(m_processManager->clientProcessStatus())}});
  });
  if (m_apiServer) {
    connect(m_apiServer, &ApiServer::confirmationRequested, this, &MainController::trustConfirmationRequested);
    connect(m_apiServer, &ApiServer::emergencyStopActivated, this, &MainController::trustEmergencyStopActivated);
    connect(m_apiServer, &ApiServer::emergencyStopDeactivated, this, &MainController::trustEmergencyStopDeactivated);
    // One stop for the whole system: whoever sets or lifts it (the person here, or any API
    // client), every client and MCP server hears of it.
    connect(m_apiServer, &ApiServer::emergencyStopActivated, this, [this](const QString& reason) {
      broadcast(QStringLiteral("emergencyStopActivated"), {{QStringLiteral("reason"), reason}});
    });
    connect(m_apiServer, &ApiServer::emergencyStopDeactivated, this,
            [this] { broadcast(QStringLiteral("emergencyStopDeactivated"), {}); });
    // Full-control clients may answer a confirmation another client waits on.
    connect(m_apiServer, &ApiServer::confirmationRequested, this,
            [this](const QString& id, const QString& deviceId, const QString& tool, const QString& argumentsJson,
                   const QString& risk, const QStringList& reasons, int timeoutSecs) {
              broadcast(
                  QStringLiteral("confirmationRequested"),
                  {{QStringLiteral("confirmation_id"), id},
                   {QStringLiteral("deviceId"), deviceId},
                   {QStringLiteral("tool_name"), tool},
                   {QStringLiteral("arguments"), SecurityManager::redactedConfirmationArguments(
                                                     tool, QJsonDocument::fromJson(argumentsJson.toUtf8()).object())},
                   {QStringLiteral("risk_level"), risk},
                   {QStringLiteral("reasons"), QJsonArray::fromStringList(reasons)},
                   {QStringLiteral("timeout_secs"), timeoutSecs}});
            });
  }
}

void MainController::activateEmergencyStop(const QString& reason) {
  if (!m_apiServer) return;
  m_apiServer->handleEmergencyStop({{QStringLiteral("reason"), reason}});
}

void MainController::deactivateEmergencyStop() {
  if (!m_apiServer) return;
  m_apiServer->handleDeactivateEmergency({});
}

// ---- skill host and skill settings -----------------------------------------------------------

void MainController::startSkillHostRoutine(bool fromHostStart, bool checkEnabled) {
  if (checkEnabled && !config()->getSkillHostEnabled()) {
    if (fromHostStart) LOG_INFO("AI Agent disabled in settings, skipping agent start");
    return;
  }
  const QString program = programIn(applicationDir(), "tessaly-skill-host");
  if (!isProgram(program)) {
    if (fromHostStart) LOG_WARN("tessaly-skill-host not found at {}, skill features disabled", program);
    return;
  }
  QStringList folders{programIn(applicationDir(), "skills")};
  folders += extraSkillsDirs();
  m_skillHostManager->startSkillHost(program, folders);
}

bool MainController::skillHostEnabled() const { return config()->getSkillHostEnabled(); }

void MainController::setSkillHostEnabled(bool enabled) {
  if (config()->getSkillHostEnabled() == enabled) return;
  config()->setSkillHostEnabled(enabled);
  if (enabled) {
    startSkillHostRoutine(false, false);
  } else {
    m_skillHostManager->stopSkillHost();
    m_hostManager->sendSkillBridgeSend(
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("capabilitiesChanged")},
                                                    {QStringLiteral("tools"), QJsonArray()}})
                              .toJson(QJsonDocument::Compact)));
  }
  Q_EMIT skillHostEnabledChanged();
}

QStringList MainController::extraSkillsDirs() const {
  const QString text = config()->getExtraSkillsDirs();
  QStringList dirs;
  if (text.isEmpty()) return dirs;
  const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
  for (const QJsonValue& v : array) {
    const QString dir = v.toString();
    if (!dir.isEmpty()) dirs << dir;
  }
  return dirs;
}

void MainController::setExtraSkillsDirs(const QStringList& dirs) {
  config()->setExtraSkillsDirs(
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(dirs)).toJson(QJsonDocument::Compact)));
  // A running skill host picks up the new folders: it is stopped now and a new one started
  // 500 ms later (the old one may still be within its stop window then).
  if (config()->getSkillHostEnabled() && m_skillHostManager->isRunning()) {
    m_skillHostManager->stopSkillHost();
    QTimer::singleShot(500, this, [this] { startSkillHostRoutine(false, true); });
  }
  Q_EMIT extraSkillsDirsChanged();
}

void MainController::addSkillsDir(const QString& dir) {
  QStringList dirs = extraSkillsDirs();
  if (dirs.contains(dir)) return;
  dirs << dir;
  setExtraSkillsDirs(dirs);
}

void MainController::removeSkillsDir(int index) {
  QStringList dirs = extraSkillsDirs();
  if (index < 0 || index >= dirs.size()) return;
  dirs.removeAt(index);
  setExtraSkillsDirs(dirs);
}

QString MainController::trustConfirmMode() const { return config()->getTrustConfirmMode(); }

void MainController::setTrustConfirmMode(const QString& mode) {
  if (config()->getTrustConfirmMode() == mode) return;
  config()->setTrustConfirmMode(mode);
  Q_EMIT trustConfirmModeChanged();
}

void MainController::resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason) {
  if (m_apiServer) m_apiServer->resolveConfirmation(confirmationId, approved, reason);
}

}  // namespace tessaly
