#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <memory>

#include "manager/NativeMessaging.h"
#include "manager/ProcessStatus.h"

namespace platform {
class HostService;
}

namespace tessaly {

// Runs the engine's host and client programs: finds them, starts them with the application's
// folders on the command line, logs their standard error, gives each running engine a framed
// channel, restarts a crashed engine with an exponential back-off, and stops both in stages.
// When the host service runs, the host is reached over its two sockets instead of a child.
class ProcessManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hostAutoRestart READ hostAutoRestart WRITE setHostAutoRestart NOTIFY hostAutoRestartChanged)
  Q_PROPERTY(bool clientAutoRestart READ clientAutoRestart WRITE setClientAutoRestart NOTIFY clientAutoRestartChanged)
  Q_PROPERTY(tessaly::ProcessStatus::Status hostProcessStatus READ hostProcessStatus NOTIFY hostProcessStatusChanged)
  Q_PROPERTY(tessaly::ProcessStatus::Status clientProcessStatus READ clientProcessStatus NOTIFY clientProcessStatusChanged)
  Q_PROPERTY(tessaly::HostLaunchMode::Mode hostLaunchMode READ hostLaunchMode NOTIFY hostLaunchModeChanged)

public:
  static constexpr int kMaxRetries = 5;

  // The delays the supervision works with, in milliseconds; tests shorten them.
  struct Timings {
    int restartBase = 2000;       // first retry; each further retry doubles it
    int restartMax = 32000;
    int hostTerminateAfter = 5000;  // after closing the host's input
    int hostKillAfter = 3000;       // after asking it to terminate
    int clientTerminateAfter = 3000;
    int clientKillAfter = 2000;
    int servicePipeTimeout = 5000;  // both service sockets together
    int destroyWait = 1000;         // per process, at destruction
  };

  explicit ProcessManager(QObject* parent = nullptr);
  // With a host service of the caller's choice (tests); null means none is ever running.
  ProcessManager(std::unique_ptr<platform::HostService> hostService, QObject* parent = nullptr);
  ~ProcessManager() override;

  void setTimings(const Timings& timings) { m_timings = timings; }
  const Timings& timings() const { return m_timings; }
  // The folder searched for the engine's programs; the application's own folder by default.
  void setApplicationDir(const QString& dir) { m_appDir = dir; }

  bool autoDetectPaths();
  void setLogDir(const QString& dir) { m_logDir = dir; }
  void setConfigDir(const QString& dir) { m_configDir = dir; }
  void setHostPath(const QString& path) { m_hostPath = path; }
  void setClientPath(const QString& path) { m_clientPath = path; }
  QString hostPath() const { return m_hostPath; }
  QString clientPath() const { return m_clientPath; }

  bool startHostProcess();
  bool startClientProcess();
  void stopHostProcess();
  void stopClientProcess();
  void stopAll();

  NativeMessaging* hostMessaging() const { return m_hostMessaging; }
  NativeMessaging* clientMessaging() const { return m_clientMessaging; }
  void resetHostRestartCount() { m_hostRestartCount = 0; }
  void resetClientRestartCount() { m_clientRestartCount = 0; }
  int hostRestartCount() const { return m_hostRestartCount; }
  int clientRestartCount() const { return m_clientRestartCount; }

  bool hostAutoRestart() const { return m_hostAutoRestart; }
  void setHostAutoRestart(bool on);
  bool clientAutoRestart() const { return m_clientAutoRestart; }
  void setClientAutoRestart(bool on);
  ProcessStatus::Status hostProcessStatus() const { return m_hostProcessStatus; }
  ProcessStatus::Status clientProcessStatus() const { return m_clientProcessStatus; }
  HostLaunchMode::Mode hostLaunchMode() const { return m_hostLaunchMode; }

  QProcess* hostProcess() const { return m_hostProcess; }
  QProcess* clientProcess() const { return m_clientProcess; }

  // The arguments both engines get: "--log-dir=..." and "--config-dir=..." when set.
  QStringList engineArguments() const;

Q_SIGNALS:
  void hostProcessStarted();
  void hostProcessStopped(int exitCode);
  void hostProcessError(QString error);
  void hostProcessRestarting(int retryCount, int maxRetries);
  void hostAutoRestartChanged();
  void hostProcessStatusChanged();
  void clientProcessStarted();
  void clientProcessStopped(int exitCode);
  void clientProcessError(QString error);
  void clientProcessRestarting(int retryCount, int maxRetries);
  void clientAutoRestartChanged();
  void clientProcessStatusChanged();
  void hostLaunchModeChanged();

private Q_SLOTS:
  void onHostProcessFinished(int exitCode, QProcess::ExitStatus status);
  void onClientProcessFinished(int exitCode, QProcess::ExitStatus status);
  void onHostProcessStarted();
  void onHostProcessErrorOccurred(QProcess::ProcessError error);
  void onClientProcessStarted();
  void onClientProcessErrorOccurred(QProcess::ProcessError error);
  void onHostRestartTimer();
  void onClientRestartTimer();

private:

  QString findExecutable(const QString& name) const;
  bool startHostChildProcess();
  bool startProcess(QProcess* process, const QString& executablePath, const QString& name, const QString& logDir);
  void logStandardError(QProcess* process, const QString& name);

  void setHostStatus(ProcessStatus::Status status);
  void setClientStatus(ProcessStatus::Status status);
  void setHostLaunchMode(HostLaunchMode::Mode mode);
  // delay = base x 2^(count before), capped; count goes up by one; status Restarting; signal.
  void scheduleRetry(bool host, const char* logText);
  int retryDelay(int countBefore) const;
  // Closes the input, then terminates and kills in stages; waits when no event loop runs.
  void stopProcessInStages(QProcess* process, bool host);

  bool scheduleServiceRetry(const char* retryText, const char* giveUpText);

  // Host service attachment.
  bool isHostServiceRunning();
  void connectToHostServiceAsync();
  void onWritePipeConnected();
  void onServicePipeConnected();
  void onServicePipeError();
  void onPipeError(QLocalSocket::LocalSocketError error);
  void onPipeLost();
  void closeServicePipes();
  bool checkPipePeer(QLocalSocket* pipe);

  std::unique_ptr<platform::HostService> m_hostService;
  Timings m_timings;
  QString m_appDir;

  QPointer<QProcess> m_hostProcess;
  QPointer<QProcess> m_clientProcess;
  QPointer<QLocalSocket> m_hostReadPipe;
  QPointer<QLocalSocket> m_hostWritePipe;
  QPointer<NativeMessaging> m_hostMessaging;
  QPointer<NativeMessaging> m_clientMessaging;
  QString m_hostPath;
  QString m_clientPath;
  QString m_logDir;
  QString m_configDir;
  bool m_hostAutoRestart = true;
  bool m_clientAutoRestart = true;
  int m_hostRestartCount = 0;
  bool m_hostStopRequested = false;
  QTimer m_hostRestartTimer;
  ProcessStatus::Status m_hostProcessStatus = ProcessStatus::NotStarted;
  int m_clientRestartCount = 0;
  bool m_clientStopRequested = false;
  QTimer m_clientRestartTimer;
  ProcessStatus::Status m_clientProcessStatus = ProcessStatus::NotStarted;
  HostLaunchMode::Mode m_hostLaunchMode = HostLaunchMode::Unknown;
  bool m_servicePipeConnecting = false;
  QTimer m_servicePipeTimer;
};

}  // namespace tessaly
