// The application log: the dated file, its line layout, flushing, permissions and a log folder
// that cannot be created.

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <spdlog/sinks/sink.h>

#include "api/AuditLog.h"
#include "infra/log/Log.h"
#include "test_support.h"

namespace {

QString todaysFile(const QString& dir) {
  return dir + QStringLiteral("/app_%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int evaluated = 0;
int countEvaluation() { return ++evaluated; }

TEST(Log, StatementBeforeInitWritesNothingAndSkipsItsArguments) {
  infra::Log log;
  EXPECT_EQ(log.logger(), nullptr);
  TESSALY_LOG_TO(&log, spdlog::level::err, "value {}", countEvaluation());
  EXPECT_EQ(evaluated, 0);
}

TEST(Log, LinesFollowTheLayoutAndWarningsReachTheFileAtOnce) {
  QTemporaryDir dir;
  const QString logDir = dir.path() + QStringLiteral("/data/logs");
  infra::Log log;
  ASSERT_TRUE(log.init(logDir));
  const int line = __LINE__ + 1;
  TESSALY_LOG_TO(&log, spdlog::level::warn, "remote {} said {}", QStringLiteral("Gerät"), 7);

  // No explicit flush: the warning must be in the file already.
  const QString path = todaysFile(logDir);
  const QString text = QString::fromUtf8(readAll(path));
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 3) << text.toStdString();  // two lines, each ended by CR LF
  EXPECT_TRUE(lines[2].isEmpty());

  const QString pid = QString::number(QCoreApplication::applicationPid());
  const QRegularExpression layout(QStringLiteral(
      R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[app\] \[(\d+)\] \[(\d+)\] \[(\w+)\] \[([^:\]]+):(\d+)\] (.*)$)"));
  const auto first = layout.match(lines[0]);
  ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
  EXPECT_EQ(first.captured(1), pid);
  EXPECT_EQ(first.captured(3), QStringLiteral("info"));
  EXPECT_EQ(first.captured(6), QStringLiteral("init log:2"));

  const auto second = layout.match(lines[1]);
  ASSERT_TRUE(second.hasMatch()) << lines[1].toStdString();
  EXPECT_EQ(second.captured(3), QStringLiteral("warning"));
  EXPECT_EQ(second.captured(4), QStringLiteral("log_test.cpp"));
  EXPECT_EQ(second.captured(5).toInt(), line);
  EXPECT_EQ(second.captured(6), QStringLiteral("remote Gerät said 7"));

  EXPECT_EQ(testing_support::modeOf(path), 0600u);
  EXPECT_EQ(testing_support::modeOf(logDir), 0700u);
}

// What stands at a log file's path and is not a file is moved aside, and the log goes to a file
// of its own: a FIFO held the start for good (the open waits for a writer), and a link sent the
// lines wherever it points. Both logs, the application's and the audit file.
TEST(Log, AFifoOrALinkAtALogFilesPathIsMovedAsideAndTheLinesWritten) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "link");
    QTemporaryDir dir;
    const QString logDir = dir.path() + QStringLiteral("/logs");
    ASSERT_TRUE(QDir().mkpath(logDir));
    const QString path = todaysFile(logDir);
    const QString audit = logDir + QStringLiteral("/tessaly_audit.log");
    const QString target = dir.path() + QStringLiteral("/elsewhere");
    for (const QString& p : {path, audit}) {
      if (fifo)
        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
      else
        ASSERT_TRUE(QFile::link(target, p));
      // What an earlier one left aside stays as it is.
      if (fifo) {
        QFile kept(p + QStringLiteral(".not-a-file"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
      }
    }
    {
      infra::Log log;
      ASSERT_TRUE(log.init(logDir));
      TESSALY_LOG_TO(&log, spdlog::level::warn, "after the stand-in");
    }
    {
      tessaly::AuditLog log(audit.toStdString(), 1 << 20, 2);
      log.write("audited");
      log.flush();
    }
    EXPECT_TRUE(readAll(path).contains("after the stand-in"));
    EXPECT_TRUE(readAll(audit).contains("audited"));
    for (const QString& p : {path, audit}) {
      EXPECT_TRUE(QFileInfo(p).isFile() && !QFileInfo(p).isSymLink()) << p.toStdString();
      const QString aside = p + (fifo ? QStringLiteral(".not-a-file.1") : QStringLiteral(".not-a-file"));
      EXPECT_TRUE(QFileInfo(aside).exists() || QFileInfo(aside).isSymLink()) << aside.toStdString();
      if (fifo) {
        EXPECT_EQ(readAll(p + QStringLiteral(".not-a-file")), QByteArray("kept"));
      }
    }
    EXPECT_FALSE(QFileInfo::exists(target));
  }
}

TEST(Log, InfoLinesReachTheFileWithinTheFlushPeriodAndRestartsAppend) {
  QTemporaryDir dir;
  const QString path = todaysFile(dir.path());
  {
    infra::Log log;
    ASSERT_TRUE(log.init(dir.path()));
    TESSALY_LOG_TO(&log, spdlog::level::info, "first run");
    // The periodic flush writes it without any warning; wait for it (bounded, not timed).
    QDeadlineTimer deadline(10000);
    while (!readAll(path).contains("first run") && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_TRUE(readAll(path).contains("first run"));
  }
  infra::Log again;
  ASSERT_TRUE(again.init(dir.path()));
  again.logger()->flush();
  const QByteArray text = readAll(path);
  EXPECT_TRUE(text.contains("first run"));
  EXPECT_EQ(text.count("init log:2"), 2);
}

TEST(Log, ALineAfterMidnightGoesToTheNextDaysFileAndTheOldOneStays) {
  QTemporaryDir dir;
  infra::Log log;
  ASSERT_TRUE(log.init(dir.path()));
  TESSALY_LOG_TO(&log, spdlog::level::info, "before midnight");

  // A line stamped just after the coming midnight, handed to the file sink as the logger would.
  const QDate tomorrow = QDate::currentDate().addDays(1);
  const QDateTime justAfter(tomorrow, QTime(0, 0, 1));
  spdlog::details::log_msg msg(spdlog::source_loc{}, infra::Log::kLoggerName, spdlog::level::info, "after midnight");
  msg.time = spdlog::log_clock::time_point(std::chrono::milliseconds(justAfter.toMSecsSinceEpoch()));
  ASSERT_EQ(log.logger()->sinks().size(), 1u);
  log.logger()->sinks()[0]->log(msg);
  log.logger()->flush();

  const QString next = dir.path() + QStringLiteral("/app_%1.log").arg(tomorrow.toString(QStringLiteral("yyyy-MM-dd")));
  EXPECT_TRUE(readAll(next).contains("after midnight"));
  EXPECT_FALSE(readAll(next).contains("before midnight"));
  EXPECT_TRUE(readAll(todaysFile(dir.path())).contains("before midnight"));
  EXPECT_EQ(testing_support::modeOf(next), 0600u);
}

TEST(Log, InformationLinesCannotTakeTheShareKeptForWarningsAndErrors) {
  QTemporaryDir dir;
  infra::Log log;
  constexpr qint64 kBound = 256 * 1024;
  ASSERT_TRUE(log.init(dir.path(), kBound));
  // Information lines until they stop: one line says so, and the file holds no more of them.
  for (int i = 0; i < 400; ++i) TESSALY_LOG_TO(&log, spdlog::level::info, "chatter {} {}", i, std::string(1000, 'c'));
  log.logger()->flush();
  QByteArray text = readAll(todaysFile(dir.path()));
  EXPECT_EQ(text.count("information lines reached"), 1);
  EXPECT_LE(text.size(), kBound * infra::Log::kInfoShare / 100);
  EXPECT_FALSE(text.contains("chatter 399 "));
  // Warnings and errors still go in, up to the whole bound.
  TESSALY_LOG_TO(&log, spdlog::level::warn, "a wrong token from {}", "127.0.0.1");
  TESSALY_LOG_TO(&log, spdlog::level::err, "the engine stopped");
  TESSALY_LOG_TO(&log, spdlog::level::info, "chatter again");
  text = readAll(todaysFile(dir.path()));
  EXPECT_TRUE(text.contains("a wrong token from 127.0.0.1"));
  EXPECT_TRUE(text.contains("the engine stopped"));
  EXPECT_FALSE(text.contains("chatter again"));
  for (int i = 0; i < 400; ++i) TESSALY_LOG_TO(&log, spdlog::level::warn, "{}", std::string(1000, 'w'));
  text = readAll(todaysFile(dir.path()));
  EXPECT_EQ(text.count("log size limit for today reached"), 1);
  EXPECT_LE(text.size(), kBound);
}

TEST(Log, UncreatableFolderFallsBackToStandardError) {
  QTemporaryDir dir;
  infra::Log log;
  EXPECT_FALSE(log.init(testing_support::uncreatableFolder(dir, QStringLiteral("logs"))));
  ASSERT_NE(log.logger(), nullptr);
  testing::internal::CaptureStderr();
  TESSALY_LOG_TO(&log, spdlog::level::err, "still running");
  log.logger()->flush();
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("still running"), std::string::npos) << written;
}

}  // namespace
