#include "manager/engine/EngineSupervisor.h"

#include <QElapsedTimer>

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <utility>

#include "infra/log/Log.h"

namespace tessaly {
namespace {

// True when the calling thread runs an event loop, so that delayed steps can be timers.
bool eventLoopRunning() { return QThread::currentThread()->loopLevel() > 0; }

}  // namespace

EngineSupervisor::EngineSupervisor(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
  m_restartTimer.setSingleShot(true);
  m_stableTimer.setSingleShot(true);
  connect(&m_restartTimer, &QTimer::timeout, this, [this] {
    LOG_INFO("Attempting to restart {} process...", m_name);
    if (m_restartAction)
      m_restartAction();
    else
      startChild();
  });
  connect(&m_stableTimer, &QTimer::timeout, this, &EngineSupervisor::onStable);
}

EngineSupervisor::~EngineSupervisor() {
  m_restartTimer.stop();
  m_stableTimer.stop();
  if (m_process) {
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
      m_process->kill();
      m_process->waitForFinished(m_timings.destroyWait);
    }
  }
  delete m_messaging.data();
  delete m_process.data();
}

void EngineSupervisor::setStatus(ProcessStatus::Status status) {
  if (status == m_status) return;
  m_status = status;
  Q_EMIT statusChanged();
}

void EngineSupervisor::setAutoRestart(bool on) {
  if (on == m_autoRestart) return;
  m_autoRestart = on;
  Q_EMIT autoRestartChanged();
}

void EngineSupervisor::resetRestartCount() {
  m_stableTimer.stop();
  m_restartCount = 0;
}

void EngineSupervisor::noteUp() { m_stableTimer.start(m_timings.stableAfter); }

void EngineSupervisor::elapseStableTime() {
  if (!m_stableTimer.isActive()) return;
  m_stableTimer.stop();
  onStable();
}

void EngineSupervisor::dropChannel() {
  delete m_messaging.data();
  m_messaging = nullptr;
}

// ---- starting ------------------------------------------------------------------------------------

bool EngineSupervisor::startChild() {
  if (m_path.isEmpty()) {
    Q_EMIT errorOccurred(QStringLiteral("%1 executable path not set").arg(m_name));
    setStatus(ProcessStatus::NotStarted);
    return false;
  }
  const QFileInfo info(m_path);
  if (!info.exists() || !info.isExecutable()) {
    const QString error = QStringLiteral("%1 executable not found or not executable: %2").arg(m_name, m_path);
    LOG_WARN("{}", error);
    Q_EMIT errorOccurred(error);
    setStatus(ProcessStatus::NotStarted);
    return false;
  }
  if (m_process) {
    // Replaced: signals cut, deleted on the next turn (it may be the sender being handled).
    m_process->disconnect();
    m_process->deleteLater();
  }
  m_process = new QProcess(this);
  connect(m_process, &QProcess::finished, this, &EngineSupervisor::onFinished);
  connect(m_process, &QProcess::started, this, &EngineSupervisor::onStarted);
  connect(m_process, &QProcess::errorOccurred, this, &EngineSupervisor::onError);
  connect(m_process, &QProcess::readyReadStandardError, this, [this] { logStandardError(false); });
  setStatus(ProcessStatus::Starting);
  m_process->setProgram(info.absoluteFilePath());
  m_process->setArguments(m_arguments);
  m_process->setWorkingDirectory(info.absolutePath());
  m_process->setProcessChannelMode(QProcess::SeparateChannels);
  LOG_INFO("Starting {} process: {}", m_name, m_path);
  m_process->start(QIODevice::ReadWrite);
  return true;
}

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 character whose other bytes have not come.
qsizetype unfinishedCharacterBytes(const QByteArray& bytes) {
  qsizetype start = bytes.size();
  while (start > 0 && bytes.size() - start < 3 && (uchar(bytes[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return 0;
  const auto lead = uchar(bytes[start - 1]);
  const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  const qsizetype have = bytes.size() - (start - 1);
  return length > have ? have : 0;
}

}  // namespace

void EngineSupervisor::logStandardError(bool atEnd) {
  if (!m_process) return;
  QByteArray bytes = std::exchange(m_stderrPartial, QByteArray()) + m_process->readAllStandardError();
  // A line whose end has not come yet waits for it (a read may end inside a line), up to a bound.
  const qsizetype end = bytes.lastIndexOf('\n');
  if (!atEnd && end + 1 < bytes.size()) {
    // Past the bound the line is logged in pieces; a character the read cut in two waits for
    // its other bytes, rather than showing as two replacement characters.
    const qsizetype keep =
        bytes.size() - (end + 1) <= kStderrPartialBytes ? bytes.size() - (end + 1) : unfinishedCharacterBytes(bytes);
    m_stderrPartial = bytes.right(keep);
    bytes.chop(keep);
  }
  if (bytes.isEmpty()) return;
  const QString upper = m_name.toUpper();
  bool begun = false;
  const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    if (!m_stderrWindow.isValid() || m_stderrWindow.elapsed() >= kStderrWindowMs) {
      if (m_stderrLeftOut > 0) LOG_WARN("{} lines of {} process output were left out", m_stderrLeftOut, m_name);
      m_stderrWindow.start();
      m_stderrLogged = 0;
      m_stderrLeftOut = 0;
    }
    if (m_stderrLogged >= kStderrLinesPerWindow) {
      if (m_stderrLeftOut++ == 0)
        LOG_WARN("{} process writes more than {} lines in {} s; the rest is left out until then", m_name,
                 kStderrLinesPerWindow, kStderrWindowMs / 1000);
      continue;
    }
    if (!std::exchange(begun, true)) LOG_INFO("========== BEGIN {} PROCESS OUTPUT ==========", upper);
    ++m_stderrLogged;
    LOG_INFO("{}: {}", m_name, infra::bounded(line, kStderrLineChars));
  }
  if (begun) LOG_INFO("========== END {} PROCESS OUTPUT ==========", upper);
}

void EngineSupervisor::onStarted() {
  dropChannel();
  m_messaging = new NativeMessaging(m_process.data(), this);
  noteUp();
  setStatus(ProcessStatus::Running);
  Q_EMIT started();
  if (m_process) LOG_INFO("{} process started successfully, PID: {}", m_name, m_process->processId());
}

// ---- failures and restarts -----------------------------------------------------------------------

int EngineSupervisor::retryDelay(int countBefore) const {
  const qint64 delay = qint64(m_timings.restartBase) << std::clamp(countBefore, 0, 30);
  return int(std::min<qint64>(delay, m_timings.restartMax));
}

void EngineSupervisor::scheduleRetry(const std::string& logText) {
  const int delay = retryDelay(m_restartCount);
  ++m_restartCount;
  setStatus(ProcessStatus::Restarting);
  LOG_INFO(fmt::runtime(logText), delay, m_restartCount, kMaxRetries);
  Q_EMIT restarting(m_restartCount, kMaxRetries);
  m_restartTimer.start(delay);
}

void EngineSupervisor::onError(QProcess::ProcessError error) {
  const QString text = m_process ? m_process->errorString() : QStringLiteral("Unknown error");
  LOG_WARN("{} process error occurred: {} - {}", m_name, int(error), text);
  if (error == QProcess::FailedToStart) {
    Q_EMIT errorOccurred(QStringLiteral("Failed to start %1 process: %2").arg(m_name, text));
    if (m_autoRestart && !m_stopRequested) {
      if (canRetry()) {
        scheduleRetry(m_name.toStdString() + " failed to start, retrying in {} ms (attempt {} of {})");
      } else {
        setStatus(ProcessStatus::Failed);
        Q_EMIT errorOccurred(QStringLiteral("Failed to start %1 after multiple attempts").arg(m_name));
      }
    } else {
      if (m_stopRequested) {
        // The stop is complete: the start it met has failed, so no end of this process follows,
        // and the next engine's end must not be taken for this stop.
        m_stopRequested = false;
        resetRestartCount();
      }
      setStatus(ProcessStatus::NotStarted);
    }
  } else if (error == QProcess::Crashed) {
    LOG_WARN("{} process crashed", m_name);
  } else {
    Q_EMIT errorOccurred(QStringLiteral("%1 process error: %2").arg(m_name, text));
  }
}

void EngineSupervisor::onFinished(int exitCode, QProcess::ExitStatus status) {
  logStandardError(true);  // what is left, a last line without its end too
  if (m_stderrLeftOut > 0) {
    LOG_WARN("{} lines of {} process output were left out", m_stderrLeftOut, m_name);
    m_stderrLeftOut = 0;
  }
  LOG_INFO("{} process finished with exit code: {} status: {}", m_name, exitCode,
           status == QProcess::CrashExit ? "CrashExit" : "NormalExit");
  noteDown();
  Q_EMIT stopped(exitCode);
  dropChannel();
  const bool crashed = status == QProcess::CrashExit || exitCode != 0;
  if (m_stopRequested) {
    m_stopRequested = false;
    if (m_process) {
      m_process->disconnect();
      m_process->deleteLater();
      m_process = nullptr;
    }
    resetRestartCount();
    setStatus(ProcessStatus::NotStarted);
    LOG_INFO("{} stopped intentionally, not restarting", m_name);
  } else if (!m_autoRestart) {
    setStatus(ProcessStatus::NotStarted);
    LOG_INFO("{} auto-restart disabled", m_name);
  } else if (!crashed) {
    setStatus(ProcessStatus::NotStarted);
    LOG_INFO("{} exited normally, not restarting", m_name);
  } else if (canRetry()) {
    scheduleRetry(m_name.toStdString() + " crashed, restarting in {} ms (attempt {} of {})");
  } else {
    setStatus(ProcessStatus::Failed);
    const QString error = QStringLiteral("%1 process crashed %2 times, giving up").arg(m_name).arg(kMaxRetries);
    LOG_WARN("{}", error);
    Q_EMIT errorOccurred(error);
  }
}

// ---- stopping ------------------------------------------------------------------------------------

void EngineSupervisor::closeInput() {
  if (hasLiveChild()) m_process->closeWriteChannel();
}

void EngineSupervisor::stop(bool waitHere) {
  m_restartTimer.stop();
  m_stableTimer.stop();
  m_stopRequested = true;
  if (hasLiveChild()) {
    LOG_INFO("Initiating async {} process shutdown...", m_name.toLower());
    stopInStages(waitHere);
    return;
  }
  dropChannel();
  if (m_process) {
    m_process->disconnect();
    m_process->deleteLater();
    m_process = nullptr;
  }
  m_stopRequested = false;
  resetRestartCount();
  setStatus(ProcessStatus::NotStarted);
}

void EngineSupervisor::stopInStages(bool waitHere) {
  const QString terminateText = QStringLiteral("%1 process did not exit gracefully, terminating...").arg(m_name);
  const QString killText = QStringLiteral("%1 process did not terminate, killing...").arg(m_name);
  QProcess* process = m_process;
  // First stage: the end of its input, on which an engine exits by itself.
  process->closeWriteChannel();
  if (!eventLoopRunning()) {
    // At exit the timers would never fire: the same stages, waited for here, bounded.
    if (waitHere) waitForStops({this});
    return;
  }
  // Bound to the process object: the steps do nothing once it is gone.
  const int killAfter = m_timings.killAfter;
  QTimer::singleShot(m_timings.terminateAfter, process, [process, killAfter, terminateText, killText] {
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

void EngineSupervisor::waitForStops(const std::vector<EngineSupervisor*>& engines) {
  struct Pending {
    EngineSupervisor* engine;
    QPointer<QProcess> process;
    int stage;  // 0: input closed; 1: asked to terminate; 2: killed
    QElapsedTimer since;
  };
  std::vector<Pending> pending;
  for (EngineSupervisor* e : engines) {
    if (!e || !e->hasLiveChild()) continue;
    pending.push_back({e, QPointer<QProcess>(e->m_process), 0, {}});
    pending.back().since.start();
  }
  while (!pending.empty()) {
    for (auto it = pending.begin(); it != pending.end();) {
      Pending& p = *it;
      // A short wait on each in turn: whichever ends first is seen within a few milliseconds.
      if (!p.process || p.process->state() == QProcess::NotRunning || p.process->waitForFinished(10) || !p.process ||
          p.process->state() == QProcess::NotRunning) {
        it = pending.erase(it);
        continue;
      }
      const Timings& t = p.engine->m_timings;
      if (p.stage == 0 && p.since.elapsed() >= t.terminateAfter) {
        LOG_WARN("{} process did not exit gracefully, terminating...", p.engine->m_name);
        p.process->terminate();
        p.stage = 1;
        p.since.start();
      } else if (p.stage == 1 && p.since.elapsed() >= t.killAfter) {
        LOG_WARN("{} process did not terminate, killing...", p.engine->m_name);
        p.process->kill();
        p.stage = 2;
        p.since.start();
      } else if (p.stage == 2 && p.since.elapsed() >= t.destroyWait) {
        it = pending.erase(it);  // killed; not waited for longer
        continue;
      }
      ++it;
    }
  }
}

}  // namespace tessaly
