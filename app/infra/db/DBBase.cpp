#include "infra/db/DBBase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "infra/context/ApplicationContext.h"
#include "infra/log/Log.h"

namespace infra {
namespace {

// The databases hold secrets and history: the file is owner-only before SQLite first opens it
// (its journal files take the same mode).
void makePrivateFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

}  // namespace

bool DBBase::init(const QString& dir, const QString& fileName) {
  m_blocker.clear();
  m_failure.clear();
  m_corrupt = false;
  if (!makePrivateDir(dir)) {
    m_blocker = QStringLiteral("cannot be opened: its folder %1 cannot be made").arg(dir);
    LOG_ERROR("{} open failed:cannot create the folder {}", fileName, dir);
    return false;
  }

  // A second init of the same file (tests, tools) replaces the earlier registration.
  if (QSqlDatabase::contains(fileName)) QSqlDatabase::removeDatabase(fileName);
  m_connectionName = fileName;

  const QString path = dir + QDir::separator() + fileName;
  // SQLite opens the journals beside the file as well: a FIFO there would hold the open for good.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const QString file = path + QLatin1String(suffix);
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
      m_blocker = *suffix ? QStringLiteral("cannot be opened: %1 is not a regular file").arg(file)
                          : QStringLiteral("is not a regular file");
      LOG_ERROR("{} open failed: {} is not a regular file", fileName, file);
      return false;
    }
  }
  makePrivateFile(path);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fileName);
  db.setDatabaseName(path);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  if (!db.open()) {
    LOG_ERROR("{} open failed:{}", fileName, db.lastError().text());
    noteFailure(db.lastError());
    return false;
  }
  return initTables();
}

bool DBBase::initReplacingDamaged(const QString& dir, const QString& fileName, const char* store) {
  if (init(dir, fileName) && isHealthy()) return true;
  const QString path = dir + QDir::separator() + fileName;
  // Busy or locked is not damaged: another process holds the file (a second copy, a tool). It
  // has been waited for as long as the busy time-out; it is left exactly as it is. Nor is what
  // is not a file at all.
  if (!m_blocker.isEmpty()) {
    LOG_ERROR("{} {} {}; it is left as it is", store, path, m_blocker);
    return false;
  }
  const QFileInfo info(path);
  if (!info.isFile() || info.size() == 0) return false;  // not a damaged file: nothing to move aside
  // Nor is a file that cannot be read or written for now (its owner or mode, no descriptor
  // left, a read-only or full disk): a fresh file would hide the history until the next start.
  // Only what SQLite finds corrupt is moved aside.
  if (!m_corrupt) {
    m_blocker = m_failure.isEmpty() ? QStringLiteral("cannot be opened")
                                    : QStringLiteral("cannot be opened: %1").arg(m_failure);
    LOG_ERROR("{} {} {}; it is left as it is", store, path, m_blocker);
    return false;
  }
  // A damaged file would leave the store empty and fail every write at each start: it is kept
  // under a name with the time, and a fresh database takes its place.
  connection().close();
  const QString aside =
      path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  if (!QFile::rename(path, aside)) {
    LOG_ERROR("{} is damaged and cannot be moved aside to {}", path, aside);
    return false;
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const QString side = path + QLatin1String(suffix);
    if (QFileInfo::exists(side)) QFile::rename(side, aside + QLatin1String(suffix));
  }
  LOG_WARN("{} {} was damaged; it was kept as {} and a fresh one was started", store, path, aside);
  return init(dir, fileName) && isHealthy();
}

bool DBBase::isHealthy() {
  QSqlQuery check(connection());
  if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()) {
    noteFailure(check.lastError());
    return false;
  }
  const QString verdict = check.value(0).toString();
  if (verdict == QLatin1String("ok")) return true;
  m_corrupt = true;
  m_failure = verdict;
  return false;
}

void DBBase::noteFailure(const QSqlError& error) {
  // SQLite's primary result code, which Qt gives as text (perhaps the extended one).
  constexpr int kSqliteBusy = 5;
  constexpr int kSqliteLocked = 6;
  constexpr int kSqliteCorrupt = 11;
  constexpr int kSqliteNotADb = 26;
  const int code = error.nativeErrorCode().toInt() & 0xff;
  if (code == kSqliteBusy || code == kSqliteLocked) m_blocker = QStringLiteral("is locked by another process");
  if (code == kSqliteCorrupt || code == kSqliteNotADb) m_corrupt = true;
  const QString text = error.text().trimmed();
  if (!text.isEmpty()) m_failure = text;
}

QSqlDatabase DBBase::connection() const {
  if (m_connectionName.isEmpty()) return {};
  return QSqlDatabase::database(m_connectionName, true);
}

}  // namespace infra
