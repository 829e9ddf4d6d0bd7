#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace testing_support {

// The loop sleeps only until its next event: QTest::qWaitFor sleeps 10 ms between rounds, so a
// test whose peers live on its own thread (a fake service answering a manager under test) paid
// that sleep on every hop, and on a loaded machine the sleeps last far longer: 200 requests and
// their events took over 180 s instead of 5. The short timer looks again at states that change
// without an event here (another thread's work, another process).
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QTimer look;
  look.setObjectName(QLatin1String(kWaitTimerName));
  look.start(5);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

QString logDir() {
  static QTemporaryDir dir;
  static const bool started = infra::Log::instance()->init(dir.path() + QStringLiteral("/logs"));
  (void)started;
  return dir.path() + QStringLiteral("/logs");
}

core::LocalConfigCenter* settingsStore() {
  static QTemporaryDir dir;
  static const bool ready = core::LocalConfigCenter::instance()->init(
      dir.path() + QStringLiteral("/db"),
      std::make_unique<platform::AesGcmDataProtector>(dir.path() + QStringLiteral("/protect.key")));
  return ready ? core::LocalConfigCenter::instance() : nullptr;
}

QString logText() {
  const QString dir = logDir();
  infra::Log::instance()->logger()->flush();
  QString text;
  for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name)) {
    QFile file(dir + QLatin1Char('/') + name);
    if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
  }
  return text;
}

unsigned modeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

QString uncreatableFolder(const QTemporaryDir& dir, const QString& name) {
  QFile blocker(dir.path() + QStringLiteral("/not-a-folder"));
  if (blocker.open(QIODevice::WriteOnly)) blocker.close();
  return blocker.fileName() + QLatin1Char('/') + name;
}

RawDb::RawDb(const QString& path, const QString& name) : m_name(name) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
  db.setDatabaseName(path);
  db.open();
}

RawDb::~RawDb() {
  QSqlDatabase::database(m_name, false).close();
  QSqlDatabase::removeDatabase(m_name);
}

bool RawDb::exec(const QString& sql, const QVariantList& values) {
  QSqlQuery query(QSqlDatabase::database(m_name));
  query.prepare(sql);
  for (const QVariant& v : values) query.addBindValue(v);
  return query.exec();
}

QStringList RawDb::column(const QString& sql, const QVariantList& values) {
  QSqlQuery query(QSqlDatabase::database(m_name));
  query.prepare(sql);
  for (const QVariant& v : values) query.addBindValue(v);
  QStringList out;
  if (query.exec())
    while (query.next()) out << query.value(0).toString();
  return out;
}

}  // namespace testing_support
