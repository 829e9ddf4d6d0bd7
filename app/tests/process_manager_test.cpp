// Supervision of the engine programs against the engine stand-in (and small shell engines):
// finding them, start, back-off and give-up, crash restarts, staged stops in and after the event
// loop, standard-error logging, and the host service's sockets with their fall-back.

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine_test_support.h"
#include "manager/engine/ProcessManager.h"
#include "platform/HostService.h"
#include "test_support.h"

using engine_testing::ScopedEnv;
using engine_testing::standIn;
using tessaly::HostLaunchMode;
using tessaly::NativeMessaging;
using tessaly::ProcessManager;
using tessaly::ProcessStatus;

namespace {

// Delays of a few milliseconds, doubling as the real ones do.
ProcessManager::Timings fastTimings() {
  ProcessManager::Timings t;
  t.restartBase = 10;
  t.restartMax = 160;
  t.hostTerminateAfter = 150;
  t.hostKillAfter = 150;
  t.clientTerminateAfter = 100;
  t.clientKillAfter = 100;
  t.servicePipeTimeout = 300;
  t.stableAfter = 2000;  // far beyond a start that fails at once, even on a loaded machine
  return t;
}

// A host service whose sockets the test serves; it "runs" as the caller says.
class FakeHostService : public platform::HostService {
public:
  explicit FakeHostService(QString dir) : m_real(std::move(dir), QStringLiteral("7")) {}
  bool isRunning() override { return running; }
  QString baseName() const override { return m_real.baseName(); }
  QString writePipeName() const override { return m_real.writePipeName(); }
  QString readPipeName() const override { return m_real.readPipeName(); }
  bool isTrustedPeer(qintptr fd, QString* error) const override {
    return trustPeers && m_real.isTrustedPeer(fd, error);
  }
  bool running = true;
  bool trustPeers = true;

private:
  platform::UnixHostService m_real;
};

QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(body);
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

using testing_support::waitFor;

// Runs f inside the event loop, as the application's calls arrive.
void inEventLoop(const std::function<void()>& f) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    f();
    ran = true;
  });
  waitFor([&] { return ran; });
}

struct Fixture : ::testing::Test {
  void SetUp() override { testing_support::logDir(); }
  std::unique_ptr<ProcessManager> manager(std::unique_ptr<platform::HostService> service = nullptr) {
    auto m = std::make_unique<ProcessManager>(std::move(service));
    m->setTimings(fastTimings());
    m->setHostPath(standIn("tessaly_host"));
    m->setClientPath(standIn("tessaly_client"));
    return m;
  }
  // Starts both engines and waits until each has reported its start once.
  static bool startBoth(ProcessManager& m) {
    QSignalSpy hostStarted(&m, &ProcessManager::hostProcessStarted);
    QSignalSpy clientStarted(&m, &ProcessManager::clientProcessStarted);
    m.startHostProcess();
    m.startClientProcess();
    return waitFor([&] { return hostStarted.size() == 1 && clientStarted.size() == 1; });
  }
  // Waits until both engines answer a hello: by then each has set up its signal handling, which a
  // started process (a slow one under load) may not have done yet.
  static bool answering(ProcessManager& m) {
    QSignalSpy host(m.hostMessaging(), &NativeMessaging::messageReceived);
    QSignalSpy client(m.clientMessaging(), &NativeMessaging::messageReceived);
    m.hostMessaging()->sendMessage({{"type", "hello"}, {"protocol_version", 3}});
    m.clientMessaging()->sendMessage({{"type", "hello"}, {"protocol_version", 3}});
    const auto answered = [](const QSignalSpy& spy) {
      for (const QList<QVariant>& message : spy)
        if (message.at(0).toJsonObject().value("type") == QLatin1String("helloResponse")) return true;
      return false;
    };
    return waitFor([&] { return answered(host) && answered(client); });
  }
};

using ProcessManagerTest = Fixture;

}  // namespace

TEST_F(ProcessManagerTest, engines_are_found_in_the_application_folder_first) {
  QTemporaryDir root;
  const QString appDir = root.filePath("a/b/c/d/app");
  const QString devDir = root.filePath("a/b/c/d/app/../../../../src/out/Release");
  QDir().mkpath(appDir);
  QDir().mkpath(devDir);
  QDir().mkpath(appDir + "/tessaly_client");  // a folder of the name does not count
  QTemporaryDir scripts;
  for (const QString& dir : {appDir, devDir}) QFile::copy(standIn("tessaly_host"), dir + "/tessaly_host");
  QFile::copy(standIn("tessaly_client"), devDir + "/tessaly_client");

  ProcessManager m(nullptr);
  m.setApplicationDir(appDir);
  EXPECT_TRUE(m.autoDetectPaths());
  EXPECT_EQ(m.hostPath(), QDir(appDir).absoluteFilePath("tessaly_host"));
  EXPECT_EQ(QFileInfo(m.clientPath()).canonicalFilePath(), QFileInfo(devDir + "/tessaly_client").canonicalFilePath());
}

TEST_F(ProcessManagerTest, without_engines_nothing_starts) {
  QTemporaryDir empty;
  ProcessManager m(nullptr);
  m.setApplicationDir(empty.path());
  EXPECT_FALSE(m.autoDetectPaths());
  QSignalSpy hostErrors(&m, &ProcessManager::hostProcessError);
  QSignalSpy clientErrors(&m, &ProcessManager::clientProcessError);
  EXPECT_FALSE(m.startHostProcess());
  EXPECT_FALSE(m.startClientProcess());
  EXPECT_EQ(hostErrors.at(0).at(0).toString(), QStringLiteral("Host executable path not set"));
  EXPECT_EQ(clientErrors.at(0).at(0).toString(), QStringLiteral("Client executable path not set"));
  EXPECT_EQ(m.hostProcessStatus(), ProcessStatus::NotStarted);

  m.setHostPath(empty.filePath("missing"));
  EXPECT_FALSE(m.startHostProcess());
  EXPECT_EQ(hostErrors.last().at(0).toString(),
            QStringLiteral("Host executable not found or not executable: %1").arg(empty.filePath("missing")));
}

TEST_F(ProcessManagerTest, command_line_carries_the_folders_that_are_set) {
  ProcessManager m(nullptr);
  EXPECT_TRUE(m.engineArguments().isEmpty());
  m.setLogDir("/l");
  EXPECT_EQ(m.engineArguments(), QStringList{"--log-dir=/l"});
  m.setConfigDir("/c");
  EXPECT_EQ(m.engineArguments(), (QStringList{"--log-dir=/l", "--config-dir=/c"}));
}

TEST_F(ProcessManagerTest, both_engines_start_and_answer_hello) {
  auto m = manager();
  QSignalSpy hostStarted(m.get(), &ProcessManager::hostProcessStarted);
  QSignalSpy clientStarted(m.get(), &ProcessManager::clientProcessStarted);
  ASSERT_TRUE(m->startHostProcess());
  ASSERT_TRUE(m->startClientProcess());
  ASSERT_TRUE(waitFor([&] { return hostStarted.size() == 1 && clientStarted.size() == 1; }));
  EXPECT_EQ(m->hostLaunchMode(), HostLaunchMode::ChildProcess);
  EXPECT_EQ(m->hostProcessStatus(), ProcessStatus::Running);
  EXPECT_TRUE(m->startClientProcess());  // already running: nothing changes
  EXPECT_EQ(clientStarted.size(), 1);

  QSignalSpy reply(m->hostMessaging(), &NativeMessaging::messageReceived);
  m->hostMessaging()->sendMessage({{"type", "hello"}, {"protocol_version", 3}});
  ASSERT_TRUE(reply.wait(5000));
  EXPECT_EQ(reply.at(0).at(0).toJsonObject()["device_id"].toString(), QStringLiteral("123456789"));
}

TEST_F(ProcessManagerTest, an_engine_that_never_starts_is_retried_five_times_then_failed) {
  QTemporaryDir dir;
  auto m = manager();
  m->setHostPath(writeScript(dir, "not_a_program",
                             "\x7f"
                             "ELF garbage"));
  QSignalSpy restarting(m.get(), &ProcessManager::hostProcessRestarting);
  QSignalSpy errors(m.get(), &ProcessManager::hostProcessError);
  ASSERT_TRUE(m->startHostProcess());
  ASSERT_TRUE(waitFor([&] { return m->hostProcessStatus() == ProcessStatus::Failed; }));
  ASSERT_EQ(restarting.size(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(restarting.at(i), (QVariantList{i + 1, 5}));
  EXPECT_EQ(errors.last().at(0).toString(), QStringLiteral("Failed to start Host after multiple attempts"));
  const QString log = testing_support::logText();
  for (const char* line : {"retrying in 10 ms (attempt 1 of 5)", "retrying in 20 ms (attempt 2 of 5)",
                           "retrying in 40 ms (attempt 3 of 5)", "retrying in 80 ms (attempt 4 of 5)",
                           "retrying in 160 ms (attempt 5 of 5)"})
    EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
  // Nothing after giving up: no retry is due and no child is left to fail again.
  EXPECT_FALSE(m->hostSupervisor()->retryPending());
  EXPECT_FALSE(m->hostSupervisor()->hasLiveChild());
  EXPECT_EQ(restarting.size(), 5);
}

TEST_F(ProcessManagerTest, a_stop_that_meets_a_failed_start_does_not_swallow_a_later_crash) {
  QTemporaryDir dir;
  auto m = manager();
  m->setHostPath(writeScript(dir, "not_a_program",
                             "\x7f"
                             "ELF garbage"));
  m->setClientPath(m->hostPath());
  ASSERT_TRUE(m->startHostProcess());
  ASSERT_TRUE(m->startClientProcess());
  m->stopAll();  // while both are still starting; the start then fails
  ASSERT_TRUE(waitFor([&] {
    return m->hostProcessStatus() == ProcessStatus::NotStarted && m->clientProcessStatus() == ProcessStatus::NotStarted;
  }));
  for (const auto* engine : {m->hostSupervisor(), m->clientSupervisor()}) {
    EXPECT_FALSE(engine->stopRequested());
    EXPECT_FALSE(engine->hasLiveChild());
    EXPECT_FALSE(engine->retryPending());
  }

  // The stop is over: a crash of the next engine is restarted, not taken for that stop.
  ScopedEnv env("TESSALY_ENGINE_EXIT_AT_START", "3");
  m->setHostPath(standIn("tessaly_host"));
  m->setClientPath(standIn("tessaly_client"));
  QSignalSpy hostRestarting(m.get(), &ProcessManager::hostProcessRestarting);
  QSignalSpy clientRestarting(m.get(), &ProcessManager::clientProcessRestarting);
  ASSERT_TRUE(m->startHostProcess());
  ASSERT_TRUE(m->startClientProcess());
  EXPECT_TRUE(waitFor([&] { return hostRestarting.size() >= 1 && clientRestarting.size() >= 1; }));
  m->setHostAutoRestart(false);
  m->setClientAutoRestart(false);
  inEventLoop([&] { m->stopAll(); });
}

TEST_F(ProcessManagerTest, crashes_restart_and_a_clean_exit_does_not) {
  struct Case {
    QByteArray exitAtStart;
    bool restarts;
  };
  for (const Case& c : {Case{"3", true}, Case{"abort", true}, Case{"0", false}}) {
    ScopedEnv env("TESSALY_ENGINE_EXIT_AT_START", c.exitAtStart);
    auto m = manager();
    QSignalSpy started(m.get(), &ProcessManager::clientProcessStarted);
    QSignalSpy stopped(m.get(), &ProcessManager::clientProcessStopped);
    QSignalSpy restarting(m.get(), &ProcessManager::clientProcessRestarting);
    QSignalSpy errors(m.get(), &ProcessManager::clientProcessError);
    ASSERT_TRUE(m->startClientProcess());
    if (c.restarts) {
      // Dying right after each start is no successful start: five attempts, then Failed.
      ASSERT_TRUE(waitFor([&] { return m->clientProcessStatus() == ProcessStatus::Failed; }))
          << c.exitAtStart.constData();
      ASSERT_EQ(restarting.size(), 5);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(restarting.at(i), (QVariantList{i + 1, 5}));
      EXPECT_EQ(errors.last().at(0).toString(), QStringLiteral("Client process crashed 5 times, giving up"));
      EXPECT_EQ(started.size(), 6);
      EXPECT_FALSE(m->clientSupervisor()->retryPending());
      EXPECT_FALSE(m->clientSupervisor()->hasLiveChild());
      EXPECT_EQ(restarting.size(), 5);
    } else {
      ASSERT_TRUE(waitFor([&] { return stopped.size() == 1; }));
      EXPECT_EQ(stopped.at(0).at(0).toInt(), 0);
      EXPECT_FALSE(m->clientSupervisor()->retryPending());
      EXPECT_FALSE(m->clientSupervisor()->hasLiveChild());
      EXPECT_EQ(restarting.size(), 0);
      EXPECT_EQ(m->clientProcessStatus(), ProcessStatus::NotStarted);
    }
  }
}

// A start counts as successful once the engine has stayed up for the stable time: crashes
// after that are attempt 1 again, sooner ones count on.
TEST_F(ProcessManagerTest, the_failure_count_clears_only_after_the_engine_stayed_up) {
  ScopedEnv env("TESSALY_ENGINE_CRASH_AFTER", "1");
  for (const bool waitStable : {false, true}) {
    auto m = manager();
    auto timings = fastTimings();
    timings.stableAfter = 5000;  // never over by itself here: the test ends it when it stayed up
    m->setTimings(timings);
    tessaly::EngineSupervisor* host = m->hostSupervisor();
    QSignalSpy started(m.get(), &ProcessManager::hostProcessStarted);
    QSignalSpy restarting(m.get(), &ProcessManager::hostProcessRestarting);
    m->startHostProcess();
    for (int crash = 1; crash <= 3; ++crash) {
      ASSERT_TRUE(waitFor([&] { return started.size() == crash && m->hostMessaging(); })) << crash;
      ASSERT_TRUE(host->stablePending()) << crash;
      if (waitStable) {
        host->elapseStableTime();
        EXPECT_FALSE(host->stablePending()) << crash;
        EXPECT_EQ(host->restartCount(), 0) << crash;
      }
      m->hostMessaging()->sendMessage({{"type", "hello"}});
      ASSERT_TRUE(waitFor([&] { return restarting.size() == crash; })) << crash;
      EXPECT_EQ(restarting.last().at(0).toInt(), waitStable ? 1 : crash) << waitStable << " " << crash;
    }
    m->setHostAutoRestart(false);
    inEventLoop([&] { m->stopAll(); });
  }
}

TEST_F(ProcessManagerTest, a_crash_after_messages_with_auto_restart_off_stays_down) {
  ScopedEnv env("TESSALY_ENGINE_CRASH_AFTER", "1");
  auto m = manager();
  m->setHostAutoRestart(false);
  QSignalSpy started(m.get(), &ProcessManager::hostProcessStarted);
  QSignalSpy stopped(m.get(), &ProcessManager::hostProcessStopped);
  m->startHostProcess();
  ASSERT_TRUE(started.wait(5000));
  m->hostMessaging()->sendMessage({{"type", "hello"}});
  ASSERT_TRUE(waitFor([&] { return stopped.size() == 1; }));
  EXPECT_EQ(stopped.at(0).at(0).toInt(), 3);
  EXPECT_EQ(m->hostProcessStatus(), ProcessStatus::NotStarted);
  EXPECT_EQ(m->hostMessaging(), nullptr);
  EXPECT_TRUE(testing_support::logText().contains("Host auto-restart disabled"));
}

TEST_F(ProcessManagerTest, staged_stop_terminates_then_kills_an_engine_that_ignores_its_input) {
  ScopedEnv eof("TESSALY_ENGINE_IGNORE_EOF", "1");
  ScopedEnv term("TESSALY_ENGINE_IGNORE_TERM", "1");
  auto m = manager();
  ASSERT_TRUE(startBoth(*m));
  ASSERT_TRUE(answering(*m));  // ignoring terminate signals already
  QSignalSpy hostStopped(m.get(), &ProcessManager::hostProcessStopped);
  QSignalSpy clientStopped(m.get(), &ProcessManager::clientProcessStopped);
  QSignalSpy restarting(m.get(), &ProcessManager::hostProcessRestarting);
  inEventLoop([&] { m->stopAll(); });
  ASSERT_TRUE(waitFor([&] { return hostStopped.size() == 1 && clientStopped.size() == 1; }));
  EXPECT_EQ(m->hostProcessStatus(), ProcessStatus::NotStarted);
  EXPECT_EQ(m->clientProcessStatus(), ProcessStatus::NotStarted);
  EXPECT_EQ(restarting.size(), 0);
  const QString log = testing_support::logText();
  for (const char* line :
       {"Host process did not exit gracefully, terminating...", "Host process did not terminate, killing...",
        "Client process did not exit gracefully, terminating...", "Client process did not terminate, killing..."})
    EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
}

// The first stage of a stop is the end of the engine's input: an engine that exits on it (and
// would ignore a terminate) ends cleanly, with neither later stage.
TEST_F(ProcessManagerTest, a_staged_stop_begins_with_the_end_of_input) {
  ScopedEnv term("TESSALY_ENGINE_IGNORE_TERM", "1");
  const auto stagesLogged = [] {
    const QString log = testing_support::logText();
    return log.count("did not exit gracefully") + log.count("did not terminate");
  };
  // Each engine stopped on its own, from a running event loop (timed stages) and without one
  // (waited stages).
  for (const bool withLoop : {true, false}) {
    auto m = manager();
    // The later stages come only long after: an engine slow to end on a loaded machine is not
    // taken for one that ignores the end of its input.
    ProcessManager::Timings slowStages = fastTimings();
    slowStages.hostTerminateAfter = slowStages.clientTerminateAfter = 60000;
    m->setTimings(slowStages);
    ASSERT_TRUE(startBoth(*m));
    const int before = stagesLogged();
    QPointer<QProcess> host = m->hostProcess(), client = m->clientProcess();
    QSignalSpy hostStopped(m.get(), &ProcessManager::hostProcessStopped);
    QSignalSpy clientStopped(m.get(), &ProcessManager::clientProcessStopped);
    const auto stop = [&] {
      m->stopHostProcess();
      m->stopClientProcess();
    };
    if (withLoop) {
      QEventLoop loop;
      QTimer::singleShot(0, &loop, [&] {
        stop();
        loop.quit();
      });
      loop.exec();
    } else {
      stop();
    }
    ASSERT_TRUE(waitFor([&] { return hostStopped.size() == 1 && clientStopped.size() == 1; })) << withLoop;
    EXPECT_EQ(hostStopped.at(0).at(0).toInt(), 0) << withLoop;
    EXPECT_EQ(clientStopped.at(0).at(0).toInt(), 0) << withLoop;
    // The later stages are timers bound to the process object: once it is gone, none can follow.
    ASSERT_TRUE(waitFor([&] { return !host && !client; })) << withLoop;
    EXPECT_EQ(stagesLogged(), before) << withLoop;
  }
}

TEST_F(ProcessManagerTest, stop_after_the_event_loop_has_ended_is_bounded_and_complete) {
  ScopedEnv eof("TESSALY_ENGINE_IGNORE_EOF", "1");
  auto m = manager();
  ASSERT_TRUE(startBoth(*m));
  QPointer<QProcess> host = m->hostProcess(), client = m->clientProcess();
  m->stopAll();  // no event loop runs here, as after the application's loop has ended
  EXPECT_TRUE(!host || host->state() == QProcess::NotRunning);
  EXPECT_TRUE(!client || client->state() == QProcess::NotRunning);
  EXPECT_EQ(m->hostProcessStatus(), ProcessStatus::NotStarted);
  EXPECT_EQ(m->clientProcessStatus(), ProcessStatus::NotStarted);
}

// At exit (no event loop) with two engines that ignore both the end of input and SIGTERM, their
// stages run side by side: both are asked to terminate before either is killed.
TEST_F(ProcessManagerTest, stubborn_engines_are_stopped_side_by_side_at_exit) {
  ScopedEnv eof("TESSALY_ENGINE_IGNORE_EOF", "1");
  ScopedEnv term("TESSALY_ENGINE_IGNORE_TERM", "1");
  auto m = manager();
  ProcessManager::Timings t = fastTimings();
  t.hostTerminateAfter = t.clientTerminateAfter = 200;
  t.hostKillAfter = t.clientKillAfter = 1500;  // far beyond any skew between the two
  m->setTimings(t);
  ASSERT_TRUE(startBoth(*m));
  ASSERT_TRUE(answering(*m));  // ignoring terminate signals already
  QPointer<QProcess> host = m->hostProcess(), client = m->clientProcess();
  const qsizetype before = testing_support::logText().size();
  m->stopAll();
  EXPECT_TRUE(!host || host->state() == QProcess::NotRunning);
  EXPECT_TRUE(!client || client->state() == QProcess::NotRunning);
  const QString log = testing_support::logText().mid(before);
  const qsizetype terminates = std::max(log.indexOf("Host process did not exit gracefully, terminating..."),
                                        log.indexOf("Client process did not exit gracefully, terminating..."));
  const qsizetype kills = std::min(log.indexOf("Host process did not terminate, killing..."),
                                   log.indexOf("Client process did not terminate, killing..."));
  ASSERT_GE(kills, 0) << log.toStdString();
  EXPECT_LT(terminates, kills) << log.toStdString();
}

TEST_F(ProcessManagerTest, standard_error_is_logged_line_by_line_between_banners) {
  QTemporaryDir dir;
  auto m = manager();
  m->setClientPath(writeScript(dir, "engine.sh", "#!/bin/sh\nprintf 'a\\n\\nb\\n' >&2\nexec cat >/dev/null\n"));
  QSignalSpy started(m.get(), &ProcessManager::clientProcessStarted);
  m->startClientProcess();
  ASSERT_TRUE(started.wait(5000));
  ASSERT_TRUE(waitFor([&] { return testing_support::logText().contains("END CLIENT PROCESS OUTPUT"); }));
  const QString log = testing_support::logText();
  const qsizetype begin = log.indexOf("========== BEGIN CLIENT PROCESS OUTPUT ==========");
  const qsizetype a = log.indexOf("] Client: a\r\n");
  const qsizetype b = log.indexOf("] Client: b\r\n");
  const qsizetype end = log.indexOf("========== END CLIENT PROCESS OUTPUT ==========");
  EXPECT_TRUE(begin >= 0 && begin < a && a < b && b < end) << log.toStdString();
  m->stopAll();
}

// A line is logged whole however the reads cut it, and a last line without its end, written as
// the engine ends, is logged too.
TEST_F(ProcessManagerTest, an_engines_lines_are_logged_whole_and_its_last_one_at_its_end) {
  QTemporaryDir dir;
  auto m = manager();
  m->setClientPath(writeScript(dir, "engine.sh",
                               "#!/bin/sh\nprintf 'first hal' >&2\nsleep 0.2\nprintf 'f\\nlast words' >&2\nexit 3\n"));
  QSignalSpy started(m.get(), &ProcessManager::clientProcessStarted);
  m->startClientProcess();
  ASSERT_TRUE(started.wait(5000));
  ASSERT_TRUE(waitFor([&] { return testing_support::logText().contains("] Client: last words\r\n"); }));
  m->stopAll();
  EXPECT_TRUE(testing_support::logText().contains("] Client: first half\r\n"));
}

// A line longer than is held whole is logged in pieces; a character cut by a read between two
// pieces (one write of 9,000 bytes and a character's first byte, then its last) waits for its
// last byte instead of showing as two replacement characters.
TEST_F(ProcessManagerTest, a_long_lines_pieces_keep_its_characters_whole) {
  QTemporaryDir dir;
  auto m = manager();
  m->setClientPath(writeScript(dir, "engine.sh",
                               "#!/bin/sh\n{ head -c 9000 /dev/zero | tr '\\0' x; printf '\\303'; } >piece\n"
                               "dd if=piece bs=16k count=1 status=none >&2\nsleep 0.2\nprintf '\\251 tail\\n' >&2\n"));
  QSignalSpy started(m.get(), &ProcessManager::clientProcessStarted);
  const qsizetype before = testing_support::logText().size();
  m->startClientProcess();
  ASSERT_TRUE(started.wait(5000));
  ASSERT_TRUE(waitFor([&] { return testing_support::logText().mid(before).contains("tail\r\n"); }));
  m->stopAll();
  const QString log = testing_support::logText().mid(before);
  EXPECT_FALSE(log.contains(QChar::ReplacementCharacter)) << log.right(300).toStdString();
}

// An engine that writes its standard error without end has a budget of lines in the log: past
// it one warning says so, and the rest is left out (a million lines filled the day's share of
// the log for everything else within seconds).
TEST_F(ProcessManagerTest, an_engines_standard_error_has_a_budget_of_lines_in_the_log) {
  QTemporaryDir dir;
  auto m = manager();
  m->setClientPath(writeScript(dir, "engine.sh", "#!/bin/sh\nseq 1 5000 | sed 's/^/line /' >&2\nexit 0\n"));
  QSignalSpy started(m.get(), &ProcessManager::clientProcessStarted);
  const qsizetype before = testing_support::logText().size();
  m->startClientProcess();
  ASSERT_TRUE(started.wait(5000));
  // The count of what was left out comes when the engine ends.
  ASSERT_TRUE(waitFor([&] {
    return testing_support::logText().mid(before).contains("4000 lines of Client process output were left out");
  })) << testing_support::logText().mid(before).right(1500).toStdString();
  m->stopAll();
  const QString log = testing_support::logText().mid(before);
  const QString first = log.left(log.indexOf(QStringLiteral("lines of Client process output were left out")));
  EXPECT_EQ(first.count(QStringLiteral("] Client: line ")), tessaly::EngineSupervisor::kStderrLinesPerWindow);
  EXPECT_TRUE(first.contains(QStringLiteral("] Client: line 1000\r\n")));
  EXPECT_FALSE(first.contains(QStringLiteral("] Client: line 1001\r\n")));
  EXPECT_TRUE(first.contains(QStringLiteral("the rest is left out")));
}

TEST_F(ProcessManagerTest, garbage_and_a_stderr_flood_leave_the_channel_working) {
  ScopedEnv garbage("TESSALY_ENGINE_GARBAGE", "1");
  ScopedEnv flood("TESSALY_ENGINE_STDERR_FLOOD", QByteArray::number(2 << 20));
  auto m = manager();
  QSignalSpy started(m.get(), &ProcessManager::clientProcessStarted);
  m->startClientProcess();
  ASSERT_TRUE(started.wait(5000));
  QSignalSpy messages(m->clientMessaging(), &NativeMessaging::messageReceived);
  QSignalSpy errors(m->clientMessaging(), &NativeMessaging::errorOccurred);
  m->clientMessaging()->sendMessage({{"type", "hello"}});
  // The answer comes after the flood, every line of which is logged: slow in the sanitizer build.
  ASSERT_TRUE(waitFor([&] { return messages.size() == 1; }, 60000));
  ASSERT_EQ(errors.size(), 3);
  EXPECT_TRUE(errors.at(0).at(0).toString().startsWith("JSON parse error: "));
  EXPECT_EQ(errors.at(1).at(0).toString(), QStringLiteral("Received non-object JSON"));
  EXPECT_EQ(messages.at(0).at(0).toJsonObject()["type"].toString(), QStringLiteral("helloResponse"));
  m->stopAll();
}

// ---- host service -------------------------------------------------------------------------------

namespace {

// Both sockets of a fake host service, accepting every connection.
struct FakeServiceSockets {
  explicit FakeServiceSockets(const platform::HostService& s, bool withOut = true) {
    in.listen(s.writePipeName());
    if (withOut) out.listen(s.readPipeName());
  }
  QLocalServer in, out;
};

}  // namespace

TEST_F(ProcessManagerTest, socket_names_follow_the_session) {
  platform::UnixHostService s(QStringLiteral("/run/user/1000"), QStringLiteral("1"));
  EXPECT_EQ(s.baseName(), QStringLiteral("tessaly_host_1"));
  EXPECT_EQ(s.writePipeName(), QStringLiteral("/run/user/1000/tessaly_host_1_in"));
  EXPECT_EQ(s.readPipeName(), QStringLiteral("/run/user/1000/tessaly_host_1_out"));
  QTemporaryDir dir;
  platform::UnixHostService absent(dir.path(), QStringLiteral("1"));
  EXPECT_FALSE(absent.isRunning());
  QLocalServer server;
  ASSERT_TRUE(server.listen(absent.writePipeName()));
  EXPECT_TRUE(absent.isRunning());

  // A service that listens but never accepts: its queue fills with the probes, and a probe must
  // neither block the caller nor stop counting the service as running.
  platform::UnixHostService stuck(dir.path(), QStringLiteral("2"));
  const QByteArray path = QFile::encodeName(stuck.writePipeName());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(stuck.isRunning()) << "probe " << i;
  ::close(listener);
}

TEST_F(ProcessManagerTest, the_peer_check_reads_the_peer_uid) {
  QTemporaryDir dir;
  platform::UnixHostService s(dir.path(), QStringLiteral("1"));
  QLocalServer server;
  ASSERT_TRUE(server.listen(s.writePipeName()));
  QLocalSocket socket;
  socket.connectToServer(s.writePipeName());
  ASSERT_TRUE(socket.waitForConnected(2000));
  EXPECT_EQ(platform::UnixHostService::peerUid(socket.socketDescriptor()), qint64(::getuid()));
  EXPECT_TRUE(s.isTrustedPeer(socket.socketDescriptor(), nullptr));
  QString why;
  EXPECT_FALSE(s.isTrustedPeer(-1, &why));
  EXPECT_FALSE(why.isEmpty());
}

TEST_F(ProcessManagerTest, attaches_to_a_running_service_and_stops_without_a_loss_event) {
  QTemporaryDir dir;
  auto service = std::make_unique<FakeHostService>(dir.path());
  FakeServiceSockets sockets(*service);
  auto m = manager(std::move(service));
  QSignalSpy started(m.get(), &ProcessManager::hostProcessStarted);
  ASSERT_TRUE(m->startHostProcess());
  ASSERT_TRUE(waitFor([&] { return started.size() == 1; }));
  EXPECT_EQ(m->hostLaunchMode(), HostLaunchMode::Service);
  EXPECT_EQ(m->hostProcess(), nullptr);
  ASSERT_TRUE(waitFor([&] { return sockets.in.hasPendingConnections(); }));
  QLocalSocket* serviceIn = sockets.in.nextPendingConnection();
  m->hostMessaging()->sendMessage({{"type", "hello"}});
  ASSERT_TRUE(waitFor([&] { return serviceIn->bytesAvailable() > 0; }));
  EXPECT_EQ(serviceIn->readAll(), NativeMessaging::encodeMessage({{"type", "hello"}}));

  QSignalSpy stopped(m.get(), &ProcessManager::hostProcessStopped);
  m->stopHostProcess();
  // The service has seen the sockets close: whatever that closing sets off here has run.
  ASSERT_TRUE(waitFor([&] { return serviceIn->state() == QLocalSocket::UnconnectedState; }));
  EXPECT_FALSE(m->hostService()->hasSockets());
  EXPECT_FALSE(m->hostSupervisor()->retryPending());
  EXPECT_EQ(stopped.size(), 0);
  EXPECT_EQ(m->hostProcessStatus(), ProcessStatus::NotStarted);
  EXPECT_EQ(m->hostMessaging(), nullptr);
}

TEST_F(ProcessManagerTest, a_lost_service_is_reconnected_or_replaced_by_a_child) {
  QTemporaryDir dir;
  auto owned = std::make_unique<FakeHostService>(dir.path());
  FakeHostService* service = owned.get();
  auto sockets = std::make_unique<FakeServiceSockets>(*service);
  auto m = manager(std::move(owned));
  QSignalSpy started(m.get(), &ProcessManager::hostProcessStarted);
  QSignalSpy stopped(m.get(), &ProcessManager::hostProcessStopped);
  QSignalSpy restarting(m.get(), &ProcessManager::hostProcessRestarting);
  m->startHostProcess();
  ASSERT_TRUE(waitFor([&] { return started.size() == 1 && sockets->out.hasPendingConnections(); }));

  // The service restarts: the application reconnects after the first delay.
  sockets->out.nextPendingConnection()->disconnectFromServer();
  ASSERT_TRUE(waitFor([&] { return started.size() == 2; }));
  EXPECT_EQ(stopped.at(0).at(0).toInt(), 0);
  EXPECT_EQ(restarting.at(0), (QVariantList{1, 5}));
  EXPECT_EQ(m->hostLaunchMode(), HostLaunchMode::Service);

  // The service stops: the host becomes a child process at once.
  ASSERT_TRUE(waitFor([&] { return sockets->out.hasPendingConnections(); }));
  QLocalSocket* out = sockets->out.nextPendingConnection();
  service->running = false;
  out->disconnectFromServer();
  ASSERT_TRUE(waitFor([&] { return started.size() == 3; }));
  EXPECT_EQ(m->hostLaunchMode(), HostLaunchMode::ChildProcess);
  ASSERT_NE(m->hostProcess(), nullptr);
  EXPECT_EQ(restarting.size(), 1);
  m->stopAll();
}

TEST_F(ProcessManagerTest, unreachable_or_untrusted_service_sockets_fall_back_after_five_retries) {
  for (const bool trusted : {true, false}) {
    QTemporaryDir dir;
    auto service = std::make_unique<FakeHostService>(dir.path());
    service->trustPeers = trusted;
    // Untrusted: both sockets exist but the peer check refuses them; trusted: "_out" is missing.
    FakeServiceSockets sockets(*service, /*withOut=*/!trusted);
    auto m = manager(std::move(service));
    QSignalSpy restarting(m.get(), &ProcessManager::hostProcessRestarting);
    QSignalSpy started(m.get(), &ProcessManager::hostProcessStarted);
    QList<int> modes;
    QObject::connect(m.get(), &ProcessManager::hostLaunchModeChanged, [&] { modes << int(m->hostLaunchMode()); });
    m->startHostProcess();
    ASSERT_TRUE(waitFor([&] { return started.size() == 1; })) << trusted;
    EXPECT_EQ(restarting.size(), 5);
    EXPECT_EQ(restarting.last(), (QVariantList{5, 5}));
    EXPECT_EQ(m->hostLaunchMode(), HostLaunchMode::ChildProcess);
    EXPECT_EQ(modes.mid(modes.size() - 2), (QList<int>{HostLaunchMode::Unknown, HostLaunchMode::ChildProcess}));
    EXPECT_TRUE(
        testing_support::logText().contains("Service pipe unavailable after 5 retries, falling back to child process"));
    m->stopAll();
  }
}

TEST_F(ProcessManagerTest, the_stand_in_host_service_answers_over_its_sockets) {
  QTemporaryDir dir;
  QProcess service;
  service.start(standIn("tessaly_host"), {"--service", "--socket-dir=" + dir.path(), "--base-name=tessaly_host_7"});
  ASSERT_TRUE(service.waitForStarted(5000));
  auto fake = std::make_unique<FakeHostService>(dir.path());
  ASSERT_TRUE(waitFor([&] { return QFile::exists(fake->readPipeName()); }));
  auto m = manager(std::make_unique<platform::UnixHostService>(dir.path(), QStringLiteral("7")));
  QSignalSpy started(m.get(), &ProcessManager::hostProcessStarted);
  m->startHostProcess();
  ASSERT_TRUE(waitFor([&] { return started.size() == 1; }));
  EXPECT_EQ(m->hostLaunchMode(), HostLaunchMode::Service);
  QSignalSpy reply(m->hostMessaging(), &NativeMessaging::messageReceived);
  m->hostMessaging()->sendMessage({{"type", "hello"}, {"protocol_version", 3}});
  ASSERT_TRUE(reply.wait(5000));
  EXPECT_EQ(reply.at(0).at(0).toJsonObject()["protocol_version"].toInt(), 3);
  m->stopAll();
  service.terminate();
  EXPECT_TRUE(service.waitForFinished(5000));
}
