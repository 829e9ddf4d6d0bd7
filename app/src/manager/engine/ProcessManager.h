#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <memory>

#include "manager/engine/EngineSupervisor.h"
#include "manager/engine/HostServiceAttachment.h"
#include "manager/engine/NativeMessaging.h"
#include "manager/engine/ProcessStatus.h"

namespace platform {
class HostService;
}

namespace tessaly {

// The engine's host and client: finds their programs, and holds one supervisor per engine
// (start, framed channel, restarts, staged stop) with the host-service attachment beside the
// host's. When the host service runs, the host is reached over its two sockets instead of a
// child; its retries and its fallback to a child go through the host's supervisor.
class ProcessManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hostAutoRestart READ hostAutoRestart WRITE setHostAutoRestart NOTIFY hostAutoRestartChanged)
  Q_PROPERTY(bool clientAutoRestart READ clientAutoRestart WRITE setClientAutoRestart NOTIFY clientAutoRestartChanged)
  Q_PROPERTY(tessaly::ProcessStatus::Status hostProcessStatus READ hostProcessStatus NOTIFY hostProcessStatusChanged)
  Q_PROPERTY(
      tessaly::ProcessStatus::Status clientProcessStatus READ clientProcessStatus NOTIFY clientProcessStatusChanged)
  Q_PROPERTY(tessaly::HostLaunchMode::Mode hostLaunchMode READ hostLaunchMode NOTIFY hostLaunchModeChanged)

public:
  static constexpr int kMaxRetries = EngineSupervisor::kMaxRetries;

  // The delays the supervision works with, in milliseconds; tests shorten them.
  struct Timings {
    int restartBase = 2000;  // first retry; each further retry doubles it
    int restartMax = 32000;
    int hostTerminateAfter = 5000;  // after closing the host's input
    int hostKillAfter = 3000;       // after asking it to terminate
    int clientTerminateAfter = 3000;
    int clientKillAfter = 2000;
    int servicePipeTimeout = 5000;  // both service sockets together
    int destroyWait = 1000;         // per process, at destruction
    int stableAfter = 10000;        // an engine up this long has started successfully
  };

  explicit ProcessManager(QObject* parent = nullptr);
  // With a host service of the caller's choice (tests); null means none is ever running.
  ProcessManager(std::unique_ptr<platform::HostService> hostService, QObject* parent = nullptr);
  ~ProcessManager() override;

  void setTimings(const Timings& timings);
  const Timings& timings() const { return m_timings; }
  // The folder searched for the engine's programs; the application's own folder by default.
  void setApplicationDir(const QString& dir) { m_appDir = dir; }

  bool autoDetectPaths();
  void setLogDir(const QString& dir) { m_logDir = dir; }
  void setConfigDir(const QString& dir) { m_configDir = dir; }
  void setHostPath(const QString& path) { m_host->setPath(path); }
  void setClientPath(const QString& path) { m_client->setPath(path); }
  QString hostPath() const { return m_host->path(); }
  QString clientPath() const { return m_client->path(); }

  bool startHostProcess();
  bool startClientProcess();
  void stopHostProcess();
  void stopClientProcess();
  void stopAll();

  // One supervisor per engine, and the host service beside the host's.
  EngineSupervisor* hostSupervisor() const { return m_host; }
  EngineSupervisor* clientSupervisor() const { return m_client; }
  HostServiceAttachment* hostService() const { return m_service; }

  NativeMessaging* hostMessaging() const;
  NativeMessaging* clientMessaging() const { return m_client->messaging(); }
  void resetHostRestartCount() { m_host->resetRestartCount(); }
  void resetClientRestartCount() { m_client->resetRestartCount(); }
  int hostRestartCount() const { return m_host->restartCount(); }
  int clientRestartCount() const { return m_client->restartCount(); }

  bool hostAutoRestart() const { return m_host->autoRestart(); }
  void setHostAutoRestart(bool on) { m_host->setAutoRestart(on); }
  bool clientAutoRestart() const { return m_client->autoRestart(); }
  void setClientAutoRestart(bool on) { m_client->setAutoRestart(on); }
  ProcessStatus::Status hostProcessStatus() const { return m_host->status(); }
  ProcessStatus::Status clientProcessStatus() const { return m_client->status(); }
  HostLaunchMode::Mode hostLaunchMode() const { return m_hostLaunchMode; }

  QProcess* hostProcess() const { return m_host->process(); }
  QProcess* clientProcess() const { return m_client->process(); }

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

private:
  void stopHost(bool waitHere);
  QString findExecutable(const QString& name) const;
  bool startHostChild();
  void setHostLaunchMode(HostLaunchMode::Mode mode);
  bool scheduleServiceRetry(const char* retryText, const char* giveUpText);
  void onServiceConnected();
  void onServiceFailed();
  void onServiceLost();

  std::unique_ptr<platform::HostService> m_hostServiceImpl;
  Timings m_timings;
  QString m_appDir;
  QString m_logDir;
  QString m_configDir;
  EngineSupervisor* m_host;
  EngineSupervisor* m_client;
  HostServiceAttachment* m_service;
  HostLaunchMode::Mode m_hostLaunchMode = HostLaunchMode::Unknown;
};

}  // namespace tessaly
