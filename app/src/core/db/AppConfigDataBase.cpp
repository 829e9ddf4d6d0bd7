#include "core/db/AppConfigDataBase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "infra/context/ApplicationContext.h"
#include "infra/log/Log.h"

namespace core {

bool AppConfigDataBase::init() { return init(infra::ApplicationContext::instance()->dbDir()); }

bool AppConfigDataBase::init(const QString& dbDir) {
  const QString name = QString::fromLatin1(kFileName);
  m_lastError = QSqlError();
  if (DBBase::init(dbDir, name) && isHealthy()) return true;
  const QString path = dbDir + QDir::separator() + name;
  // Busy or locked is not damaged: another process holds the file (a second copy, a tool). It
  // has been waited for as long as the busy time-out; it is left exactly as it is. Nor is what
  // is not a file at all.
  noteFailure(m_lastError);
  if (!blocker().isEmpty()) {
    LOG_ERROR("The settings database {} {}; it is left as it is", path, blocker());
    return false;
  }
  const QFileInfo info(path);
  if (!info.isFile() || info.size() == 0) return false;  // not a damaged file: nothing to move aside
  // A damaged file would leave every setting on its default and fail every write at each start:
  // it is kept under a name with the time, and a fresh database takes its place.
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
  LOG_WARN("The settings database {} was damaged; it was kept as {} and a fresh one was started", path, aside);
  return DBBase::init(dbDir, name) && isHealthy();
}

bool AppConfigDataBase::isHealthy() const {
  QSqlQuery check(connection());
  if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()) {
    m_lastError = check.lastError();
    return false;
  }
  return check.value(0).toString() == QLatin1String("ok");
}

bool AppConfigDataBase::initTables() {
  QSqlDatabase db = connection();
  QSqlQuery create(db);
  const QString sql =
      QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY UNIQUE NOT NULL, value TEXT)")
          .arg(QLatin1String(kTable));
  if (!create.prepare(sql) || !create.exec()) {
    m_lastError = create.lastError();
    LOG_ERROR("create table {} failed:{}", kTable, create.lastError().text());
    return false;
  }

  // Settings of older versions lived in `key_value`: fold them in once, then drop the old table.
  // When the copy fails (a name present twice) the old table stays, so that no row is lost.
  QSqlQuery legacy(db);
  if (legacy.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(kLegacyTable))) && legacy.next()) {
    legacy.finish();
    QSqlQuery copy(db);
    if (copy.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2")
                      .arg(QLatin1String(kTable), QLatin1String(kLegacyTable)))) {
      QSqlQuery drop(db);
      drop.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(kLegacyTable)));
    } else {
      LOG_WARN("keeping table {}: copying its rows failed:{}", kLegacyTable, copy.lastError().text());
    }
  }
  return true;
}

QString AppConfigDataBase::get(const QString& name) const {
  QSqlQuery query(connection());
  query.prepare(QStringLiteral("SELECT value FROM %1 WHERE name = :name").arg(QLatin1String(kTable)));
  query.bindValue(QStringLiteral(":name"), name);
  if (query.exec() && query.next()) return query.value(0).toString();
  return {};
}

bool AppConfigDataBase::set(const QString& name, const QString& value) {
  QSqlQuery query(connection());
  query.prepare(QStringLiteral("REPLACE INTO %1 (name, value) VALUES(:name, :value)").arg(QLatin1String(kTable)));
  query.bindValue(QStringLiteral(":name"), name);
  // An empty value is stored as an empty text, not as NULL.
  query.bindValue(QStringLiteral(":value"), value.isNull() ? QString(QLatin1String("")) : value);
  if (!query.exec()) {
    LOG_ERROR("replace into table {} failed:{}", kTable, query.lastError().text());
    return false;
  }
  return true;
}

bool AppConfigDataBase::getAll(QHash<QString, QString>& rows) const {
  QSqlQuery query(connection());
  if (!query.exec(QStringLiteral("SELECT name, value FROM %1").arg(QLatin1String(kTable)))) return false;
  while (query.next()) rows.insert(query.value(0).toString(), query.value(1).toString());
  return true;
}

}  // namespace core
