#include "core/db/AppConfigDataBase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "infra/context/ApplicationContext.h"
#include "infra/log/Log.h"

namespace core {

bool AppConfigDataBase::init() { return init(infra::ApplicationContext::instance()->dbDir()); }

bool AppConfigDataBase::init(const QString& dbDir) {
  return initReplacingDamaged(dbDir, QString::fromLatin1(kFileName), "The settings database");
}

bool AppConfigDataBase::initTables() {
  QSqlDatabase db = connection();
  QSqlQuery create(db);
  const QString sql =
      QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY UNIQUE NOT NULL, value TEXT)")
          .arg(QLatin1String(kTable));
  if (!create.prepare(sql) || !create.exec()) {
    noteFailure(create.lastError());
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
