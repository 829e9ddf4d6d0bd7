#include "manager/engine/ProcessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "infra/log/Log.h"
#include "platform/FrameSegment.h"
#include "platform/HostService.h"

namespace tessaly {
namespace {

// True when the calling thread runs an event loop, so that delayed steps can be timers.
bool eventLoopRunning() { return QThread::currentThread()->loopLevel() > 0; }

}  // namespace

ProcessManager::ProcessManager(QObject* parent)
    : ProcessManager(std::make_unique<platform::UnixHostService>(), parent) {}

ProcessManager::ProcessManager(std::unique_ptr<platform::HostService> hostService, QObject* parent)
    : QObject(parent),
      m_hostServiceImpl(std::move(hostService)),
      m_host(new EngineSupervisor(QStringLiteral("Host"), this)),
      m_client(new EngineSupervisor(QStringLiteral("Client"), this)),
      m_service(new HostServiceAttachment(m_hostServiceImpl.get(), this)) {
  setTimings(m_timings);
  // A host retry may find the service running again; a client retry starts the child.
  m_host->setRestartAction([this] { startHostProcess(); });
  m_client->setRestartAction([this] { startClientProcess(); });

  connect(m_host, &EngineSupervisor::started, this, [this] {
    setHostLaunchMode(HostLaunchMode::ChildProcess);
    Q_EMIT hostProcessStarted();
  });
  connect(m_host, &EngineSupervisor::stopped, this, &ProcessManager::hostProcessStopped);
  connect(m_host, &EngineSupervisor::errorOccurred, this, &ProcessManager::hostProcessError);
  connect(m_host, &EngineSupervisor::restarting, this, &ProcessManager::hostProcessRestarting);
  connect(m_host, &EngineSupervisor::statusChanged, this, &ProcessManager::hostProcessStatusChanged);
  connect(m_host, &EngineSupervisor::autoRestartChanged, this, &ProcessManager::hostAutoRestartChanged);
  connect(m_client, &EngineSupervisor::started, this, &ProcessManager::clientProcessStarted);
  connect(m_client, &EngineSupervisor::stopped, this, &ProcessManager::clientProcessStopped);
  connect(m_client, &EngineSupervisor::errorOccurred, this, &ProcessManager::clientProcessError);
  connect(m_client, &EngineSupervisor::restarting, this, &ProcessManager::clientProcessRestarting);
  connect(m_client, &EngineSupervisor::statusChanged, this, &ProcessManager::clientProcessStatusChanged);
  connect(m_client, &EngineSupervisor::autoRestartChanged, this, &ProcessManager::clientAutoRestartChanged);
  connect(m_service, &HostServiceAttachment::connected, this, &ProcessManager::onServiceConnected);
  connect(m_service, &HostServiceAttachment::failed, this, &ProcessManager::onServiceFailed);
  connect(m_service, &HostServiceAttachment::lost, this, &ProcessManager::onServiceLost);
  connect(m_service, &HostServiceAttachment::errorOccurred, this, &ProcessManager::hostProcessError);
}

ProcessManager::~ProcessManager() {
  // Nothing reaches this object while its parts go: no restart, no stop event.
  for (QObject* part :
       {static_cast<QObject*>(m_service), static_cast<QObject*>(m_host), static_cast<QObject*>(m_client)})
    part->disconnect(this);
  delete m_service;
  delete m_host;
  delete m_client;
}

void ProcessManager::setTimings(const Timings& timings) {
  m_timings = timings;
  EngineSupervisor::Timings host{timings.restartBase,   timings.restartMax,  timings.hostTerminateAfter,
                                 timings.hostKillAfter, timings.destroyWait, timings.stableAfter};
  EngineSupervisor::Timings client{timings.restartBase,     timings.restartMax,  timings.clientTerminateAfter,
                                   timings.clientKillAfter, timings.destroyWait, timings.stableAfter};
  m_host->setTimings(host);
  m_client->setTimings(client);
  m_service->setTimeout(timings.servicePipeTimeout);
}

// ---- paths -------------------------------------------------------------------------------------

bool ProcessManager::autoDetectPaths() {
  const QString host = findExecutable(QStringLiteral("tessaly_host"));
  const QString client = findExecutable(QStringLiteral("tessaly_client"));
  if (!host.isEmpty()) {
    m_host->setPath(host);
    LOG_INFO("Auto-detected host executable: {}", host);
  }
  if (!client.isEmpty()) {
    m_client->setPath(client);
    LOG_INFO("Auto-detected client executable: {}", client);
  }
  return !host.isEmpty() && !client.isEmpty();
}

QString ProcessManager::findExecutable(const QString& name) const {
  const QString appDir = m_appDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_appDir;
  // The application's own folder first, so that a writable development folder above an
  // installation cannot put its own engine in front of the installed one.
  const QStringList folders = {
      appDir,
      QDir(appDir).filePath(QStringLiteral("../../../../src/out/Release")),
      QDir(appDir).filePath(QStringLiteral("../../../Tessaly/3rdparty/tessaly-remoting/x64")),
  };
  for (const QString& folder : folders) {
    const QFileInfo info(QDir(folder).filePath(name));
    if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
  }
  return {};
}

QStringList ProcessManager::engineArguments() const {
  QStringList args;
  if (!m_logDir.isEmpty()) args << QStringLiteral("--log-dir=%1").arg(m_logDir);
  if (!m_configDir.isEmpty()) args << QStringLiteral("--config-dir=%1").arg(m_configDir);
  return args;
}

// ---- starting and stopping ---------------------------------------------------------------------

void ProcessManager::setHostLaunchMode(HostLaunchMode::Mode mode) {
  m_hostLaunchMode = mode;
  Q_EMIT hostLaunchModeChanged();
}

NativeMessaging* ProcessManager::hostMessaging() const {
  if (NativeMessaging* service = m_service->messaging()) return service;
  return m_host->messaging();
}

bool ProcessManager::startHostProcess() {
  if (m_service->isAttached() || m_host->isChildRunning() || m_service->isConnecting()) {
    LOG_WARN("Host process is already running or connecting");
    return true;
  }
  m_host->setStatus(ProcessStatus::Starting);
  if (m_service->serviceRunning()) {
    LOG_INFO("TessalyHost service detected, connecting via Named Pipe");
    m_service->connectAsync();
    return true;
  }
  return startHostChild();
}

bool ProcessManager::startHostChild() {
  m_host->setArguments(engineArguments());
  return m_host->startChild();
}

bool ProcessManager::startClientProcess() {
  if (m_client->isChildRunning()) {
    LOG_WARN("Client process is already running");
    return true;
  }
  // Video segments of a client engine that was killed stay in shared memory for ever: those of
  // our naming whose writer no longer runs are removed before a new engine starts.
  if (const int removed = platform::FrameSegment::removeOrphans(QStringLiteral("tessaly_frames_")))
    LOG_INFO("Removed {} shared-memory objects left by a client engine that ended without cleaning up", removed);
  m_client->setArguments(engineArguments());
  return m_client->startChild();
}

void ProcessManager::stopHostProcess() { stopHost(true); }

void ProcessManager::stopHost(bool waitHere) {
  m_host->cancelRetry();
  setHostLaunchMode(HostLaunchMode::Unknown);
  if (m_service->hasSockets()) {
    LOG_INFO("Disconnecting from host service pipes...");
    m_service->close();
    m_host->setStopRequested(false);
    m_host->resetRestartCount();
    m_host->setStatus(ProcessStatus::NotStarted);
    return;
  }
  m_host->stop(waitHere);
}

void ProcessManager::stopClientProcess() { m_client->stop(); }

void ProcessManager::stopAll() {
  if (!eventLoopRunning()) {
    // Both engines read the end of their input at once, and their stages run side by side: an
    // exit with two stubborn engines takes the longer of the two, not their sum.
    m_host->closeInput();
    m_client->closeInput();
    stopHost(false);
    m_client->stop(false);
    EngineSupervisor::waitForStops({m_host, m_client});
    return;
  }
  stopHostProcess();
  stopClientProcess();
}

// ---- host service attachment ---------------------------------------------------------------------

bool ProcessManager::scheduleServiceRetry(const char* retryText, const char* giveUpText) {
  if (m_host->canRetry()) {
    m_host->scheduleRetry(retryText);
    return true;
  }
  m_host->countGiveUp();
  LOG_WARN(fmt::runtime(giveUpText), kMaxRetries);
  return false;
}

void ProcessManager::onServiceConnected() {
  m_host->noteUp();
  setHostLaunchMode(HostLaunchMode::Service);
  m_host->setStatus(ProcessStatus::Running);
  Q_EMIT hostProcessStarted();
}

void ProcessManager::onServiceFailed() {
  if (m_service->serviceRunning()) {
    if (scheduleServiceRetry("Service pipe not ready, retrying in {} ms (attempt {} of {})",
                             "Service pipe unavailable after {} retries, falling back to child process"))
      return;
  } else {
    LOG_INFO("Service not running, starting as child process");
  }
  setHostLaunchMode(HostLaunchMode::Unknown);
  startHostChild();
}

void ProcessManager::onServiceLost() {
  m_host->noteDown();
  Q_EMIT hostProcessStopped(0);
  if (m_host->stopRequested()) {
    m_host->setStopRequested(false);
    m_host->setStatus(ProcessStatus::NotStarted);
    return;
  }
  if (!m_host->autoRestart()) {
    m_host->setStatus(ProcessStatus::NotStarted);
    return;
  }
  if (m_service->serviceRunning() &&
      scheduleServiceRetry("Reconnecting to host service in {} ms (attempt {} of {})",
                           "Service pipe reconnect failed after {} attempts, falling back to child process"))
    return;
  m_host->cancelRetry();
  setHostLaunchMode(HostLaunchMode::Unknown);
  startHostChild();
}

}  // namespace tessaly
