// The real program: start-up lines, its folders and file modes, and the single-instance guard
// with two processes. Each run gets its own HOME and XDG folders.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <csignal>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <memory>

#include "test_support.h"

namespace {

QString programPath() {
  QString dir = qEnvironmentVariable("TESSALY_RUNTIME_DIR");
  if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
  return dir + QStringLiteral("/Tessaly");
}

class StartUp : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(QFile::exists(programPath())) << programPath().toStdString();
    env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const QString path = root.path() + QLatin1Char('/') + QLatin1String(name);
      ASSERT_TRUE(QDir().mkpath(path));
      QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      env.insert(QLatin1String(name), path);
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TESSALY_API_PORT"), QStringLiteral("0"));  // never the shared 9600
  }
  void TearDown() override {
    for (auto& p : processes) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(10000);
      }
    }
  }

  // stderr goes to the test's own unless it is to be read (SeparateChannels).
  QProcess* start(QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
    processes.push_back(std::make_unique<QProcess>());
    QProcess* p = processes.back().get();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(channels);
    p->start(programPath(), {});
    EXPECT_TRUE(p->waitForStarted(120000));
    return p;
  }

  QString dataDir() const { return root.path() + QStringLiteral("/XDG_DATA_HOME/Tessaly"); }
  QString logText() const {
    QString text;
    const QDir logs(dataDir() + QStringLiteral("/logs"));
    for (const QString& name : logs.entryList({QStringLiteral("app_*.log")}, QDir::Files, QDir::Name)) {
      QFile file(logs.filePath(name));
      if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
    }
    return text;
  }
  // Waits (bounded) until the log holds `count` copies of a line.
  bool waitForLog(const QString& line, int count) const {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
      if (logText().count(line) >= count) return true;
      QThread::msleep(25);
    }
    return false;
  }
  // Waits (bounded) until the settings database holds `value` for `name`. It is read beside the
  // running application, whose writes wait out the moments this reader holds the file.
  bool waitForSetting(const QString& name, const QString& value) const {
    const QString connection = QStringLiteral("startup-poll");
    bool found = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
      db.setDatabaseName(dataDir() + QStringLiteral("/db/appconfig.db"));
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
      QDeadlineTimer deadline(60000);
      while (!found && !deadline.hasExpired()) {
        if (db.open()) {
          QSqlQuery q(db);
          q.prepare(QStringLiteral("SELECT value FROM key_value_new WHERE name = ?"));
          q.addBindValue(name);
          found = q.exec() && q.next() && q.value(0).toString() == value;
          q.finish();
          db.close();
        }
        if (!found) QThread::msleep(25);
      }
    }
    QSqlDatabase::removeDatabase(connection);
    return found;
  }

  QTemporaryDir root;
  QProcessEnvironment env;
  std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(StartUp, LogsItsStartAndKeepsItsFilesPrivate) {
  QProcess* app = start();
  ASSERT_TRUE(waitForLog(QStringLiteral("Tessaly started successfully"), 1)) << logText().toStdString();

  const QString log = logText();
  const QStringList expected = {
      QStringLiteral("] init log:2\r\n"),
      QStringLiteral("] start app Tessaly, log level:2 ********\r\n"),
      QStringLiteral("] current version:4.2.0.34\r\n"),
      QStringLiteral("] Tessaly starting...\r\n"),
      QStringLiteral("] Qt version: "),
      QStringLiteral("] Tessaly started successfully\r\n"),
  };
  qsizetype at = 0;
  for (const QString& line : expected) {
    const qsizetype found = log.indexOf(line, at);
    ASSERT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n" << log.toStdString();
    at = found + line.size();
  }
  // No error line of the start-up itself (the cloud is not running here, so its requests fail).
  for (const QString& line : log.split(QLatin1Char('\n')))
    if (!line.contains(QLatin1String("[http]"))) {
      EXPECT_FALSE(line.contains(QLatin1String("[error]"))) << line.toStdString();
    }

  using testing_support::modeOf;
  for (const char* folder : {"", "/logs", "/db"}) EXPECT_EQ(modeOf(dataDir() + QLatin1String(folder)), 0700u) << folder;
  for (const char* file : {"/db/appconfig.db", "/db/userdata.db"})
    EXPECT_EQ(modeOf(dataDir() + QLatin1String(file)), 0600u) << file;
  // One daily application log (the local API's audit log may sit beside it); all owner-only.
  const QDir logDir(dataDir() + QStringLiteral("/logs"));
  EXPECT_EQ(logDir.entryList({QStringLiteral("app_*.log")}, QDir::Files).size(), 1);
  for (const QString& file : logDir.entryList(QDir::Files))
    EXPECT_EQ(modeOf(logDir.filePath(file)), 0600u) << file.toStdString();
  EXPECT_EQ(app->state(), QProcess::Running);
}

TEST_F(StartUp, SecondCopyExitsAtOnceAndAKilledCopyFreesTheGuard) {
  QProcess* first = start();
  ASSERT_TRUE(waitForLog(QStringLiteral("Tessaly started successfully"), 1)) << logText().toStdString();

  // The guard follows the data folder, not the runtime folder: also a copy started with another
  // runtime folder, or none, on the same data exits.
  const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
  for (const char* runtimeCase : {"same", "other", "unset"}) {
    SCOPED_TRACE(runtimeCase);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (qstrcmp(runtimeCase, "other") == 0) {
      const QString other = root.path() + QStringLiteral("/other-runtime");
      ASSERT_TRUE(QDir().mkpath(other));
      QFile::setPermissions(other, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      env.insert(QStringLiteral("XDG_RUNTIME_DIR"), other);
    } else if (qstrcmp(runtimeCase, "unset") == 0) {
      env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    }
    QProcess* second = start();
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(logText().count(QLatin1String("start app")), 1);  // the second copy logs nothing
    EXPECT_EQ(first->state(), QProcess::Running);
  }
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

  ::kill(pid_t(first->processId()), SIGKILL);
  ASSERT_TRUE(first->waitForFinished(120000));

  QProcess* third = start();
  ASSERT_TRUE(waitForLog(QStringLiteral("Tessaly started successfully"), 2)) << logText().toStdString();
  EXPECT_EQ(third->state(), QProcess::Running);
}

// A guard that cannot be taken at all (a folder where the lock file goes) cannot tell whether
// another copy runs on the same data: the start stops with a message naming the lock file, in
// the log and on stderr, instead of running unguarded beside a copy that may be there.
TEST_F(StartUp, AnUnusableGuardStopsTheStartNamingTheLock) {
  const QString lock = dataDir() + QStringLiteral("/dunmere_tysm.lock");
  ASSERT_TRUE(QDir().mkpath(lock));
  const QString line = QStringLiteral("Tessaly cannot start: its single-instance lock %1 cannot be taken: ").arg(lock);
  for (int copy = 1; copy <= 2; ++copy) {
    SCOPED_TRACE(copy);
    QProcess* app = start(QProcess::SeparateChannels);
    ASSERT_TRUE(app->waitForFinished(60000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(app->exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(app->readAllStandardError()).contains(line));
  }
  const QString log = logText();
  EXPECT_EQ(log.count(line), 2) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Tessaly started successfully")));
  EXPECT_TRUE(QFileInfo(lock).isDir());
}

}  // namespace

// SIGTERM and SIGINT end the application like "Quit" in the tray: exit code 0, the exit line,
// the controller's shutdown and the staged stop of the engines.
TEST_F(StartUp, TerminationSignalsRunTheOrderlyShutdown) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    QProcess* app = start();
    ASSERT_TRUE(waitForLog(QStringLiteral("MainController::initialize()"), processes.size()))
        << logText().toStdString();
    ::kill(pid_t(app->processId()), signal);
    ASSERT_TRUE(app->waitForFinished(120000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);
    const QString log = logText();
    const qsizetype exitLine = log.lastIndexOf(QStringLiteral("Tessaly exiting with code 0"));
    ASSERT_GE(exitLine, 0);
    EXPECT_GT(log.indexOf(QStringLiteral("MainController::shutdown()"), exitLine), exitLine);
  }
}

// A damaged settings database is kept under a name with the time, a fresh one takes its place
// and the warning says where the old one is; settings written afterwards are stored.
TEST_F(StartUp, DamagedSettingsDatabaseIsMovedAside) {
  ASSERT_TRUE(QDir().mkpath(dataDir() + QStringLiteral("/db")));
  QFile damaged(dataDir() + QStringLiteral("/db/appconfig.db"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(QByteArray(8192, 'x'));
  damaged.close();
  QProcess* app = start();
  ASSERT_TRUE(waitForLog(QStringLiteral("Tessaly started successfully"), 1)) << logText().toStdString();
  const QStringList aside =
      QDir(dataDir() + QStringLiteral("/db")).entryList({QStringLiteral("appconfig.db.damaged-*")});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dataDir() + QStringLiteral("/db/") + aside[0]);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray(8192, 'x'));
  EXPECT_TRUE(logText().contains(QStringLiteral("was damaged; it was kept as ") + dataDir() + QStringLiteral("/db/") +
                                 aside[0]));
  // The fresh database takes writes: the first run stores autoStartInitialized.
  ASSERT_TRUE(waitForSetting(QStringLiteral("autoStartInitialized"), QStringLiteral("1"))) << logText().toStdString();
  app->terminate();
  ASSERT_TRUE(app->waitForFinished(120000));
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("startup-check"));
  db.setDatabaseName(dataDir() + QStringLiteral("/db/appconfig.db"));
  ASSERT_TRUE(db.open());
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT value FROM key_value_new WHERE name = 'autoStartInitialized'")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), QStringLiteral("1"));
}

// A database that another process keeps locked is waited for, then the start fails naming the
// file; the file is neither moved aside nor replaced, and its rows stay. Something that is not a
// file in its place (a FIFO) fails the start the same way: running on without the file would
// lose every change (the device history started empty, the settings on their defaults).
TEST_F(StartUp, ALockedOrMissingDatabaseFailsTheStartAndIsKept) {
  enum class Kind { Locked, Fifo, JournalFifo, FolderIsAFile };
  struct Case {
    const char* file;
    const char* what;
    Kind kind;
  };
  for (const Case& c :
       {Case{"appconfig.db", "settings database", Kind::Locked}, Case{"userdata.db", "device history", Kind::Locked},
        Case{"appconfig.db", "settings database", Kind::Fifo}, Case{"userdata.db", "device history", Kind::Fifo},
        Case{"appconfig.db", "settings database", Kind::JournalFifo},
        Case{"userdata.db", "device history", Kind::JournalFifo},
        Case{"appconfig.db", "settings database", Kind::FolderIsAFile}}) {
    SCOPED_TRACE(std::string(c.file) + " case " + std::to_string(int(c.kind)));
    const QString dbDir = dataDir() + QStringLiteral("/db");
    QFile::remove(dbDir);
    ASSERT_TRUE(QDir(dbDir).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(dbDir));
    const QString path = dbDir + QLatin1Char('/') + QLatin1String(c.file);
    QString blocker;
    const qsizetype logStart = logText().size();
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
      QSqlQuery q;
      switch (c.kind) {
        case Kind::Locked:
          db.setDatabaseName(path);
          ASSERT_TRUE(db.open());
          q = QSqlQuery(db);
          ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE kept (value TEXT)")));
          ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO kept VALUES('ws://kept.example:1')")));
          ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
          blocker = QStringLiteral("is locked by another process");
          break;
        case Kind::Fifo:
          ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
          blocker = QStringLiteral("is not a regular file");
          break;
        case Kind::JournalFifo:
          ASSERT_EQ(::mkfifo(QFile::encodeName(path + QStringLiteral("-journal")).constData(), 0600), 0);
          blocker = QStringLiteral("cannot be opened: %1-journal is not a regular file").arg(path);
          break;
        case Kind::FolderIsAFile: {
          ASSERT_TRUE(QDir(dbDir).removeRecursively());
          QFile file(dbDir);
          ASSERT_TRUE(file.open(QIODevice::WriteOnly));
          blocker = QStringLiteral("cannot be opened: its folder %1 cannot be made").arg(dbDir);
          break;
        }
      }
      QProcess* app = start();
      ASSERT_TRUE(app->waitForFinished(60000));
      EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
      EXPECT_NE(app->exitCode(), 0);
      const QString log = logText().mid(logStart);
      EXPECT_TRUE(
          log.contains(QStringLiteral("Tessaly cannot start: its %1 %2 %3").arg(QLatin1String(c.what), path, blocker)))
          << log.toStdString();
      EXPECT_FALSE(log.contains(QStringLiteral("Tessaly started successfully")));
      if (c.kind != Kind::FolderIsAFile) {
        EXPECT_TRUE(QDir(dbDir).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
      }
      if (c.kind == Kind::Locked) {
        ASSERT_TRUE(q.exec(QStringLiteral("COMMIT")));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT value FROM kept")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("ws://kept.example:1"));
      }
      q = QSqlQuery();
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
  }
  QFile::remove(dataDir() + QStringLiteral("/db"));
}
