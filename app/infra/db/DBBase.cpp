#include "infra/db/DBBase.h"

#include <QDir>
#include <QFile>
#include <QSqlError>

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
    return false;
  }
  return initTables();
}

void DBBase::noteFailure(const QSqlError& error) {
  // SQLite's primary result code, which Qt gives as text (perhaps the extended one).
  constexpr int kSqliteBusy = 5;
  constexpr int kSqliteLocked = 6;
  const int code = error.nativeErrorCode().toInt() & 0xff;
  if (code == kSqliteBusy || code == kSqliteLocked) m_blocker = QStringLiteral("is locked by another process");
}

QSqlDatabase DBBase::connection() const {
  if (m_connectionName.isEmpty()) return {};
  return QSqlDatabase::database(m_connectionName, true);
}

}  // namespace infra
