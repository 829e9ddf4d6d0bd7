#include "manager/ProcessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include "infra/log/Log.h"
#include "platform/HostService.h"

namespace tessaly {
namespace {

// Replaces an owned object: signals to anyone are cut and it goes on the next turn of the event
// loop, so that it may be the sender of the signal being handled.
template <typename T>
void dispose(QPointer<T>& object) {
  if (object) {
    object->disconnect();
    object->deleteLater();
  }
  object = nullptr;
}

// True when the calling thread runs an event loop, so that delayed steps can be timers.
bool eventLoopRunning() { return QThread::currentThread()->loopLevel() > 0; }

}  // namespace

ProcessManager::ProcessManager(QObject* parent)
    : ProcessManager(std::make_unique<platform::UnixHostService>(), parent) {}

ProcessManager::ProcessManager(std::unique_ptr<platform::HostService> hostService, QObject* parent)
    : QObject(parent), m_hostService(std::move(hostService)) {
  m_hostRestartTimer.setSingleShot(true);
  m_clientRestartTimer.setSingleShot(true);
  m_servicePipeTimer.setSingleShot(true);
  connect(&m_hostRestartTimer, &QTimer::timeout, this, &ProcessManager::onHostRestartTimer);
  connect(&m_clientRestartTimer, &QTimer::timeout, this, &ProcessManager::onClientRestartTimer);
  connect(&m_servicePipeTimer, &QTimer::timeout, this, &ProcessManager::onServicePipeError);
}

ProcessManager::~ProcessManager() {
  m_hostRestartTimer.stop();
  m_clientRestartTimer.stop();
  m_servicePipeTimer.stop();
  m_hostAutoRestart = false;
  m_clientAutoRestart = false;
  for (QProcess* process : {m_hostProcess.data(), m_clientProcess.data()}) {
    if (!process) continue;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(m_timings.destroyWait);
    }
  }
  delete m_hostMessaging.data();
  delete m_clientMessaging.data();
  for (QLocalSocket* pipe : {m_hostReadPipe.data(), m_hostWritePipe.data()}) {
    if (!pipe) continue;
    pipe->disconnect();
    pipe->abort();
    delete pipe;
  }
  delete m_hostProcess.data();
  delete m_clientProcess.data();
}

// ---- paths -------------------------------------------------------------------------------------

bool ProcessManager::autoDetectPaths() {
  const QString host = findExecutable(QStringLiteral("tessaly_host"));
  const QString client = findExecutable(QStringLiteral("tessaly_client"));
  if (!host.isEmpty()) {
    m_hostPath = host;
    LOG_INFO("Auto-detected host executable: {}", host);
  }
  if (!client.isEmpty()) {
    m_clientPath = client;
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

// ---- properties ----------------------------------------------------------------------------------

void ProcessManager::setHostAutoRestart(bool on) {
  if (on == m_hostAutoRestart) return;
  m_hostAutoRestart = on;
  Q_EMIT hostAutoRestartChanged();
}

void ProcessManager::setClientAutoRestart(bool on) {
  if (on == m_clientAutoRestart) return;
  m_clientAutoRestart = on;
  Q_EMIT clientAutoRestartChanged();
}

void ProcessManager::setHostStatus(ProcessStatus::Status status) {
  if (status == m_hostProcessStatus) return;
  m_hostProcessStatus = status;
  Q_EMIT hostProcessStatusChanged();
}

void ProcessManager::setClientStatus(ProcessStatus::Status status) {
  if (status == m_clientProcessStatus) return;
  m_clientProcessStatus = status;
  Q_EMIT clientProcessStatusChanged();
}

void ProcessManager::setHostLaunchMode(HostLaunchMode::Mode mode) {
  m_hostLaunchMode = mode;
  Q_EMIT hostLaunchModeChanged();
}

// ---- starting ------------------------------------------------------------------------------------

bool ProcessManager::startHostProcess() {
  if ((m_hostMessaging && m_hostReadPipe && m_hostReadPipe->state() == QLocalSocket::ConnectedState) ||
      (m_hostProcess && m_hostProcess->state() == QProcess::Running) || m_servicePipeConnecting) {
    LOG_WARN("Host process is already running or connecting");
    return true;
  }
  setHostStatus(ProcessStatus::Starting);
  if (isHostServiceRunning()) {
    LOG_INFO("TessalyHost service detected, connecting via Named Pipe");
    connectToHostServiceAsync();
    return true;
  }
  return startHostChildProcess();
}

bool ProcessManager::startHostChildProcess() {
  if (m_hostPath.isEmpty()) {
    Q_EMIT hostProcessError(QStringLiteral("Host executable path not set"));
    setHostStatus(ProcessStatus::NotStarted);
    return false;
  }
  dispose(m_hostProcess);
  m_hostProcess = new QProcess(this);
  connect(m_hostProcess, &QProcess::finished, this, &ProcessManager::onHostProcessFinished);
  connect(m_hostProcess, &QProcess::started, this, &ProcessManager::onHostProcessStarted);
  connect(m_hostProcess, &QProcess::errorOccurred, this, &ProcessManager::onHostProcessErrorOccurred);
  if (!startProcess(m_hostProcess, m_hostPath, QStringLiteral("Host"), m_logDir)) {
    dispose(m_hostProcess);
    setHostStatus(ProcessStatus::NotStarted);
    return false;
  }
  return true;
}

bool ProcessManager::startClientProcess() {
  if (m_clientProcess && m_clientProcess->state() == QProcess::Running) {
    LOG_WARN("Client process is already running");
    return true;
  }
  if (m_clientPath.isEmpty()) {
    Q_EMIT clientProcessError(QStringLiteral("Client executable path not set"));
    return false;
  }
  dispose(m_clientProcess);
  m_clientProcess = new QProcess(this);
  connect(m_clientProcess, &QProcess::finished, this, &ProcessManager::onClientProcessFinished);
  connect(m_clientProcess, &QProcess::started, this, &ProcessManager::onClientProcessStarted);
  connect(m_clientProcess, &QProcess::errorOccurred, this, &ProcessManager::onClientProcessErrorOccurred);
  setClientStatus(ProcessStatus::Starting);
  if (!startProcess(m_clientProcess, m_clientPath, QStringLiteral("Client"), m_logDir)) {
    dispose(m_clientProcess);
    setClientStatus(ProcessStatus::NotStarted);
    return false;
  }
  return true;
}

bool ProcessManager::startProcess(QProcess* process, const QString& executablePath, const QString& name,
                                  const QString& logDir) {
  Q_UNUSED(logDir);  // the command line is built from the stored folders
  const QFileInfo info(executablePath);
  if (!info.exists() || !info.isExecutable()) {
    const QString error = QStringLiteral("%1 executable not found or not executable: %2").arg(name, executablePath);
    LOG_WARN("{}", error);
    if (name == QLatin1String("Host"))
      Q_EMIT hostProcessError(error);
    else
      Q_EMIT clientProcessError(error);
    return false;
  }
  connect(process, &QProcess::readyReadStandardError, this, [this, process, name] { logStandardError(process, name); });
  process->setProgram(executablePath);
  process->setArguments(engineArguments());
  process->setWorkingDirectory(info.absolutePath());
  process->setProcessChannelMode(QProcess::SeparateChannels);
  LOG_INFO("Starting {} process: {}", name, executablePath);
  process->start(QIODevice::ReadWrite);
  return true;
}

void ProcessManager::logStandardError(QProcess* process, const QString& name) {
  const QByteArray bytes = process->readAllStandardError();
  if (bytes.isEmpty()) return;
  const QString upper = name.toUpper();
  LOG_INFO("========== BEGIN {} PROCESS OUTPUT ==========", upper);
  const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& line : lines) LOG_INFO("{}: {}", name, line);
  LOG_INFO("========== END {} PROCESS OUTPUT ==========", upper);
}

void ProcessManager::onHostProcessStarted() {
  delete m_hostMessaging.data();
  m_hostMessaging = new NativeMessaging(m_hostProcess.data(), this);
  m_hostRestartCount = 0;
  setHostLaunchMode(HostLaunchMode::ChildProcess);
  setHostStatus(ProcessStatus::Running);
  Q_EMIT hostProcessStarted();
  if (m_hostProcess) LOG_INFO("Host process started successfully, PID: {}", m_hostProcess->processId());
}

void ProcessManager::onClientProcessStarted() {
  delete m_clientMessaging.data();
  m_clientMessaging = new NativeMessaging(m_clientProcess.data(), this);
  m_clientRestartCount = 0;
  setClientStatus(ProcessStatus::Running);
  Q_EMIT clientProcessStarted();
  if (m_clientProcess) LOG_INFO("Client process started successfully, PID: {}", m_clientProcess->processId());
}

// ---- failures and restarts -----------------------------------------------------------------------

int ProcessManager::retryDelay(int countBefore) const {
  const qint64 delay = qint64(m_timings.restartBase) << std::clamp(countBefore, 0, 30);
  return int(std::min<qint64>(delay, m_timings.restartMax));
}

void ProcessManager::scheduleRetry(bool host, const char* logText) {
  int& count = host ? m_hostRestartCount : m_clientRestartCount;
  const int delay = retryDelay(count);
  ++count;
  if (host)
    setHostStatus(ProcessStatus::Restarting);
  else
    setClientStatus(ProcessStatus::Restarting);
  LOG_INFO(fmt::runtime(logText), delay, count, kMaxRetries);
  if (host) {
    Q_EMIT hostProcessRestarting(count, kMaxRetries);
    m_hostRestartTimer.start(delay);
  } else {
    Q_EMIT clientProcessRestarting(count, kMaxRetries);
    m_clientRestartTimer.start(delay);
  }
}

void ProcessManager::onHostProcessErrorOccurred(QProcess::ProcessError error) {
  const QString text = m_hostProcess ? m_hostProcess->errorString() : QStringLiteral("Unknown error");
  LOG_WARN("Host process error occurred: {} - {}", int(error), text);
  if (error == QProcess::FailedToStart) {
    Q_EMIT hostProcessError(QStringLiteral("Failed to start Host process: %1").arg(text));
    if (m_hostAutoRestart && !m_hostStopRequested) {
      if (m_hostRestartCount >= kMaxRetries) {
        setHostStatus(ProcessStatus::Failed);
        Q_EMIT hostProcessError(QStringLiteral("Failed to start Host after multiple attempts"));
      } else {
        scheduleRetry(true, "Host failed to start, retrying in {} ms (attempt {} of {})");
      }
    } else {
      if (m_hostStopRequested) {
        // The stop is complete: the start it met has failed, so no end of this process follows,
        // and the next engine's end must not be taken for this stop.
        m_hostStopRequested = false;
        m_hostRestartCount = 0;
      }
      setHostStatus(ProcessStatus::NotStarted);
    }
  } else if (error == QProcess::Crashed) {
    LOG_WARN("Host process crashed");
  } else {
    Q_EMIT hostProcessError(QStringLiteral("Host process error: %1").arg(text));
  }
}

void ProcessManager::onClientProcessErrorOccurred(QProcess::ProcessError error) {
  const QString text = m_clientProcess ? m_clientProcess->errorString() : QStringLiteral("Unknown error");
  LOG_WARN("Client process error occurred: {} - {}", int(error), text);
  if (error == QProcess::FailedToStart) {
    Q_EMIT clientProcessError(QStringLiteral("Failed to start Client process: %1").arg(text));
    if (m_clientAutoRestart && !m_clientStopRequested) {
      if (m_clientRestartCount >= kMaxRetries) {
        setClientStatus(ProcessStatus::Failed);
        Q_EMIT clientProcessError(QStringLiteral("Failed to start Client after multiple attempts"));
      } else {
        scheduleRetry(false, "Client failed to start, retrying in {} ms (attempt {} of {})");
      }
    } else {
      if (m_clientStopRequested) {
        // The stop is complete: the start it met has failed, so no end of this process follows,
        // and the next engine's end must not be taken for this stop.
        m_clientStopRequested = false;
        m_clientRestartCount = 0;
      }
      setClientStatus(ProcessStatus::NotStarted);
    }
  } else if (error == QProcess::Crashed) {
    LOG_WARN("Client process crashed");
  } else {
    Q_EMIT clientProcessError(QStringLiteral("Client process error: %1").arg(text));
  }
}

void ProcessManager::onHostProcessFinished(int exitCode, QProcess::ExitStatus status) {
  LOG_INFO("Host process finished with exit code: {} status: {}", exitCode,
           status == QProcess::CrashExit ? "CrashExit" : "NormalExit");
  Q_EMIT hostProcessStopped(exitCode);
  delete m_hostMessaging.data();
  m_hostMessaging = nullptr;
  const bool crashed = status == QProcess::CrashExit || exitCode != 0;
  if (m_hostStopRequested) {
    m_hostStopRequested = false;
    dispose(m_hostProcess);
    m_hostRestartCount = 0;
    setHostStatus(ProcessStatus::NotStarted);
    LOG_INFO("Host stopped intentionally, not restarting");
  } else if (!m_hostAutoRestart) {
    setHostStatus(ProcessStatus::NotStarted);
    LOG_INFO("Host auto-restart disabled");
  } else if (!crashed) {
    setHostStatus(ProcessStatus::NotStarted);
    LOG_INFO("Host exited normally, not restarting");
  } else if (m_hostRestartCount < kMaxRetries) {
    scheduleRetry(true, "Host crashed, restarting in {} ms (attempt {} of {})");
  } else {
    setHostStatus(ProcessStatus::Failed);
    const QString error = QStringLiteral("Host process crashed %1 times, giving up").arg(kMaxRetries);
    LOG_WARN("{}", error);
    Q_EMIT hostProcessError(error);
  }
}

void ProcessManager::onClientProcessFinished(int exitCode, QProcess::ExitStatus status) {
  LOG_INFO("Client process finished with exit code: {} status: {}", exitCode,
           status == QProcess::CrashExit ? "CrashExit" : "NormalExit");
  Q_EMIT clientProcessStopped(exitCode);
  delete m_clientMessaging.data();
  m_clientMessaging = nullptr;
  const bool crashed = status == QProcess::CrashExit || exitCode != 0;
  if (m_clientStopRequested) {
    m_clientStopRequested = false;
    dispose(m_clientProcess);
    m_clientRestartCount = 0;
    setClientStatus(ProcessStatus::NotStarted);
    LOG_INFO("Client stopped intentionally, not restarting");
  } else if (!m_clientAutoRestart) {
    setClientStatus(ProcessStatus::NotStarted);
    LOG_INFO("Client auto-restart disabled");
  } else if (!crashed) {
    setClientStatus(ProcessStatus::NotStarted);
    LOG_INFO("Client exited normally, not restarting");
  } else if (m_clientRestartCount < kMaxRetries) {
    scheduleRetry(false, "Client crashed, restarting in {} ms (attempt {} of {})");
  } else {
    setClientStatus(ProcessStatus::Failed);
    const QString error = QStringLiteral("Client process crashed %1 times, giving up").arg(kMaxRetries);
    LOG_WARN("{}", error);
    Q_EMIT clientProcessError(error);
  }
}

void ProcessManager::onHostRestartTimer() {
  LOG_INFO("Attempting to restart Host process...");
  startHostProcess();
}

void ProcessManager::onClientRestartTimer() {
  LOG_INFO("Attempting to restart Client process...");
  startClientProcess();
}

// ---- stopping ------------------------------------------------------------------------------------

void ProcessManager::stopProcessInStages(QProcess* process, bool host) {
  const int terminateAfter = host ? m_timings.hostTerminateAfter : m_timings.clientTerminateAfter;
  const int killAfter = host ? m_timings.hostKillAfter : m_timings.clientKillAfter;
  const char* terminateText =
      host ? "Host process did not exit gracefully, terminating..." : "Client process did not exit gracefully, terminating...";
  const char* killText = host ? "Host process did not terminate, killing..." : "Client process did not terminate, killing...";
  process->closeWriteChannel();
  if (!eventLoopRunning()) {
    // At exit the timers would never fire: the same stages, waited for here, bounded.
    QPointer<QProcess> p(process);
    if (!p->waitForFinished(terminateAfter) && p && p->state() != QProcess::NotRunning) {
      LOG_WARN("{}", terminateText);
      p->terminate();
      if (!p->waitForFinished(killAfter) && p && p->state() != QProcess::NotRunning) {
        LOG_WARN("{}", killText);
        p->kill();
        p->waitForFinished(m_timings.destroyWait);
      }
    }
    return;
  }
  // Bound to the process object: the steps do nothing once it is gone.
  QTimer::singleShot(terminateAfter, process, [process, killAfter, terminateText, killText] {
    if (process->state() == QProcess::NotRunning) return;
    LOG_WARN("{}", terminateText);
    process->terminate();
    QTimer::singleShot(killAfter, process, [process, killText] {
      if (process->state() == QProcess::NotRunning) return;
      LOG_WARN("{}", killText);
      process->kill();
    });
  });
}

void ProcessManager::stopHostProcess() {
  m_hostRestartTimer.stop();
  m_hostStopRequested = true;
  if (m_servicePipeConnecting) {
    m_servicePipeConnecting = false;
    m_servicePipeTimer.stop();
  }
  setHostLaunchMode(HostLaunchMode::Unknown);
  if (m_hostReadPipe || m_hostWritePipe) {
    LOG_INFO("Disconnecting from host service pipes...");
    closeServicePipes();
    m_hostStopRequested = false;
    m_hostRestartCount = 0;
    setHostStatus(ProcessStatus::NotStarted);
    return;
  }
  if (m_hostProcess && m_hostProcess->state() != QProcess::NotRunning) {
    LOG_INFO("Initiating async host process shutdown...");
    stopProcessInStages(m_hostProcess, true);
    return;
  }
  delete m_hostMessaging.data();
  m_hostMessaging = nullptr;
  dispose(m_hostProcess);
  m_hostStopRequested = false;
  m_hostRestartCount = 0;
  setHostStatus(ProcessStatus::NotStarted);
}

void ProcessManager::stopClientProcess() {
  m_clientRestartTimer.stop();
  m_clientStopRequested = true;
  if (m_clientProcess && m_clientProcess->state() != QProcess::NotRunning) {
    LOG_INFO("Initiating async client process shutdown...");
    stopProcessInStages(m_clientProcess, false);
    return;
  }
  delete m_clientMessaging.data();
  m_clientMessaging = nullptr;
  dispose(m_clientProcess);
  m_clientStopRequested = false;
  m_clientRestartCount = 0;
  setClientStatus(ProcessStatus::NotStarted);
}

void ProcessManager::stopAll() {
  if (!eventLoopRunning()) {
    // Both engines read the end of their input at once, before either is waited for.
    for (QProcess* p : {m_hostProcess.data(), m_clientProcess.data()})
      if (p && p->state() != QProcess::NotRunning) p->closeWriteChannel();
  }
  stopHostProcess();
  stopClientProcess();
}

// ---- host service attachment ---------------------------------------------------------------------

bool ProcessManager::isHostServiceRunning() { return m_hostService && m_hostService->isRunning(); }

void ProcessManager::connectToHostServiceAsync() {
  const QString base = m_hostService->baseName();
  dispose(m_hostReadPipe);
  m_hostReadPipe = new QLocalSocket(this);
  dispose(m_hostWritePipe);
  m_hostWritePipe = new QLocalSocket(this);
  m_servicePipeConnecting = true;
  LOG_INFO("Connecting to host service pipes: {}", base);
  connect(m_hostWritePipe, &QLocalSocket::connected, this, &ProcessManager::onWritePipeConnected);
  connect(m_hostReadPipe, &QLocalSocket::connected, this, &ProcessManager::onServicePipeConnected);
  connect(m_hostWritePipe, &QLocalSocket::errorOccurred, this, &ProcessManager::onPipeError);
  connect(m_hostReadPipe, &QLocalSocket::errorOccurred, this, &ProcessManager::onPipeError);
  connect(m_hostReadPipe, &QLocalSocket::disconnected, this, &ProcessManager::onPipeLost);
  m_servicePipeTimer.start(m_timings.servicePipeTimeout);
  m_hostWritePipe->connectToServer(m_hostService->writePipeName(), QIODevice::WriteOnly);
}

bool ProcessManager::checkPipePeer(QLocalSocket* pipe) {
  QString why;
  if (m_hostService->isTrustedPeer(pipe->socketDescriptor(), &why)) return true;
  LOG_WARN("Host service socket refused: {}", why);
  QTimer::singleShot(0, this, &ProcessManager::onServicePipeError);
  return false;
}

void ProcessManager::onWritePipeConnected() {
  if (!m_servicePipeConnecting || !m_hostWritePipe || !checkPipePeer(m_hostWritePipe)) return;
  LOG_INFO("Write pipe connected, connecting read pipe...");
  m_hostReadPipe->connectToServer(m_hostService->readPipeName(), QIODevice::ReadOnly);
}

void ProcessManager::onServicePipeConnected() {
  if (!m_servicePipeConnecting || !m_hostReadPipe || !checkPipePeer(m_hostReadPipe)) return;
  m_servicePipeConnecting = false;
  m_servicePipeTimer.stop();
  delete m_hostMessaging.data();
  m_hostMessaging = new NativeMessaging(m_hostReadPipe.data(), m_hostWritePipe.data(), this);
  m_hostRestartCount = 0;
  setHostLaunchMode(HostLaunchMode::Service);
  setHostStatus(ProcessStatus::Running);
  Q_EMIT hostProcessStarted();
  LOG_INFO("Connected to host service via Named Pipes");
}

void ProcessManager::onPipeError(QLocalSocket::LocalSocketError error) {
  if (m_servicePipeConnecting) {
    QTimer::singleShot(0, this, &ProcessManager::onServicePipeError);
    return;
  }
  if (error == QLocalSocket::PeerClosedError) return;  // the loss is handled by onPipeLost
  auto* pipe = qobject_cast<QLocalSocket*>(sender());
  const QString text = pipe ? pipe->errorString() : QStringLiteral("Unknown pipe error");
  LOG_WARN("Host pipe error: {}", text);
  Q_EMIT hostProcessError(text);
}

bool ProcessManager::scheduleServiceRetry(const char* retryText, const char* giveUpText) {
  if (m_hostRestartCount < kMaxRetries) {
    scheduleRetry(true, retryText);
    return true;
  }
  ++m_hostRestartCount;
  LOG_WARN(fmt::runtime(giveUpText), kMaxRetries);
  return false;
}

void ProcessManager::onServicePipeError() {
  if (!m_servicePipeConnecting) return;
  m_servicePipeConnecting = false;
  m_servicePipeTimer.stop();
  closeServicePipes();
  if (isHostServiceRunning()) {
    if (scheduleServiceRetry("Service pipe not ready, retrying in {} ms (attempt {} of {})",
                             "Service pipe unavailable after {} retries, falling back to child process"))
      return;
  } else {
    LOG_INFO("Service not running, starting as child process");
  }
  setHostLaunchMode(HostLaunchMode::Unknown);
  startHostChildProcess();
}

void ProcessManager::onPipeLost() {
  if (m_servicePipeConnecting) return;
  LOG_INFO("Disconnected from host service pipe");
  Q_EMIT hostProcessStopped(0);
  closeServicePipes();
  if (m_hostStopRequested) {
    m_hostStopRequested = false;
    setHostStatus(ProcessStatus::NotStarted);
    return;
  }
  if (!m_hostAutoRestart) {
    setHostStatus(ProcessStatus::NotStarted);
    return;
  }
  if (isHostServiceRunning() &&
      scheduleServiceRetry("Reconnecting to host service in {} ms (attempt {} of {})",
                           "Service pipe reconnect failed after {} attempts, falling back to child process"))
    return;
  m_hostRestartTimer.stop();
  setHostLaunchMode(HostLaunchMode::Unknown);
  startHostChildProcess();
}

void ProcessManager::closeServicePipes() {
  delete m_hostMessaging.data();
  m_hostMessaging = nullptr;
  for (QPointer<QLocalSocket>* pipe : {&m_hostReadPipe, &m_hostWritePipe}) {
    if (!*pipe) continue;
    (*pipe)->disconnect();  // no pipe-lost event from our own closing
    (*pipe)->abort();
    dispose(*pipe);
  }
}

}  // namespace tessaly
