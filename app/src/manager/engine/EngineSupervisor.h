#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>
#include <string>

#include "manager/engine/NativeMessaging.h"
#include "manager/engine/ProcessStatus.h"

namespace tessaly {

// Supervises one engine program as a child process: starts it, gives it a framed channel over
// its standard input and output, logs its standard error, restarts it after a crash with an
// exponential back-off, and stops it in stages (end of input, terminate, kill). A start counts
// as successful, and clears the failure count, only once the engine has stayed up for a while,
// so an engine that dies right after each start ends in Failed instead of restarting for ever.
class EngineSupervisor : public QObject {
  Q_OBJECT

public:
  static constexpr int kMaxRetries = 5;

  // An engine's standard error is logged line by line, at most this many lines in each window, so
  // that an engine writing without end cannot fill the day's log share for everything else.
  static constexpr int kStderrLinesPerWindow = 1000;
  static constexpr qint64 kStderrWindowMs = 60000;
  // The start of a line kept until its end comes; a longer one is logged as it is.
  static constexpr qsizetype kStderrPartialBytes = 8192;
  // A logged line is cut to this many characters: the budget is one of bytes as well.
  static constexpr qsizetype kStderrLineChars = 1024;

  struct Timings {
    int restartBase = 2000;  // first retry; each further retry doubles it
    int restartMax = 32000;
    int terminateAfter = 3000;  // after closing the engine's input
    int killAfter = 2000;       // after asking it to terminate
    int destroyWait = 1000;     // at destruction
    int stableAfter = 10000;    // up this long: the start counts as successful
  };

  // name: "Host" or "Client", as the log lines and error texts say it.
  EngineSupervisor(QString name, QObject* parent = nullptr);
  ~EngineSupervisor() override;

  const QString& name() const { return m_name; }
  void setTimings(const Timings& timings) { m_timings = timings; }
  void setPath(const QString& path) { m_path = path; }
  QString path() const { return m_path; }
  void setArguments(const QStringList& arguments) { m_arguments = arguments; }

  // Starts the child; false (with errorOccurred) when it cannot even be tried.
  bool startChild();
  bool isChildRunning() const { return m_process && m_process->state() == QProcess::Running; }
  bool hasLiveChild() const { return m_process && m_process->state() != QProcess::NotRunning; }
  // A requested stop: no restart; the child is stopped in stages (bounded waits when no event
  // loop runs). Without a live child the stop is complete at once. With waitHere false and no
  // event loop, only the first stage is taken: the caller then waits with waitForStops, so that
  // several engines are waited for together.
  void stop(bool waitHere = true);
  // Without an event loop: the remaining stages for every engine at once (terminate once its own
  // first wait has passed, kill after the second), until all have ended or been killed.
  static void waitForStops(const std::vector<EngineSupervisor*>& engines);
  // Lets the child read the end of its input now (stopping several engines at once at exit).
  void closeInput();

  QProcess* process() const { return m_process; }
  NativeMessaging* messaging() const { return m_messaging; }

  ProcessStatus::Status status() const { return m_status; }
  void setStatus(ProcessStatus::Status status);
  bool autoRestart() const { return m_autoRestart; }
  void setAutoRestart(bool on);
  int restartCount() const { return m_restartCount; }
  void resetRestartCount();
  bool canRetry() const { return m_restartCount < kMaxRetries; }
  // Counts one more failed attempt without retrying (the attempts are used up).
  void countGiveUp() { ++m_restartCount; }
  bool stopRequested() const { return m_stopRequested; }
  void setStopRequested(bool on) { m_stopRequested = on; }

  // delay = base x 2^(count before), capped; the count goes up; status Restarting; signal.
  // logText: a format with the delay, the attempt and the attempts allowed.
  void scheduleRetry(const std::string& logText);
  void cancelRetry() { m_restartTimer.stop(); }
  // A retry is scheduled and its delay not yet over.
  bool retryPending() const { return m_restartTimer.isActive(); }
  // What a retry does when its delay is over; by default startChild().
  void setRestartAction(std::function<void()> action) { m_restartAction = std::move(action); }
  // The engine is up (a child started, or a service attached): the failure count is cleared
  // once it stays up for stableAfter.
  void noteUp();
  void noteDown() { m_stableTimer.stop(); }
  // The engine is up and its stable time not yet over.
  bool stablePending() const { return m_stableTimer.isActive(); }
  // Ends a pending stable time now, as if it had passed (tests move time on without waiting).
  void elapseStableTime();

Q_SIGNALS:
  void started();
  void stopped(int exitCode);
  void errorOccurred(QString error);
  void restarting(int retryCount, int maxRetries);
  void statusChanged();
  void autoRestartChanged();

private:
  void onStarted();
  void onFinished(int exitCode, QProcess::ExitStatus status);
  void onError(QProcess::ProcessError error);
  // Logs what the engine wrote to its standard error; `atEnd`: it has ended, so a last line
  // without its end is logged too.
  void logStandardError(bool atEnd);
  int retryDelay(int countBefore) const;
  void stopInStages(bool waitHere);
  void dropChannel();
  void onStable() { m_restartCount = 0; }

  QString m_name;
  Timings m_timings;
  QElapsedTimer m_stderrWindow;  // since the current window of standard error lines began
  int m_stderrLogged = 0;        // lines logged in it
  qint64 m_stderrLeftOut = 0;    // lines left out in it
  QByteArray m_stderrPartial;    // the start of a line whose end has not come yet
  QString m_path;
  QStringList m_arguments;
  QPointer<QProcess> m_process;
  QPointer<NativeMessaging> m_messaging;
  ProcessStatus::Status m_status = ProcessStatus::NotStarted;
  bool m_autoRestart = true;
  int m_restartCount = 0;
  bool m_stopRequested = false;
  QTimer m_restartTimer;
  QTimer m_stableTimer;
  std::function<void()> m_restartAction;
};

}  // namespace tessaly
