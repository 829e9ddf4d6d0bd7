#include "core/db/UserDataDataBase.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "infra/context/ApplicationContext.h"
#include "infra/log/Log.h"

namespace core {
namespace {

QString sql(const char* text) { return QString::fromLatin1(text).arg(QLatin1String(UserDataDataBase::kTable)); }

constexpr const char* kColumns =
    "id, device_id, device_name, access_password, is_favorite, connection_count, last_connected_time, created_time";

RemoteDeviceRecord recordFrom(const QSqlQuery& query) {
  RemoteDeviceRecord r;
  r.id = query.value(0).toInt();
  r.deviceId = query.value(1).toString();
  r.deviceName = query.value(2).toString();
  r.accessPassword = query.value(3).toString();
  r.isFavorite = query.value(4).toInt() == 1;
  r.connectionCount = query.value(5).toInt();
  r.lastConnectedTime = query.value(6).toLongLong();
  r.createdTime = query.value(7).toLongLong();
  return r;
}

}  // namespace

bool UserDataDataBase::init() { return init(infra::ApplicationContext::instance()->dbDir()); }

bool UserDataDataBase::init(const QString& dbDir) {
  return initReplacingDamaged(dbDir, QString::fromLatin1(kFileName), "The device history database");
}

bool UserDataDataBase::initTables() {
  struct Statement {
    const char* sql;
    const char* failure;
    const char* subject;
  };
  static const Statement statements[] = {
      {"CREATE TABLE IF NOT EXISTS ip_range_list (id INTEGER PRIMARY KEY AUTOINCREMENT, start_ip TEXT NOT NULL, "
       "stop_ip TEXT NOT NULL, port TEXT NOT NULL, stop_port TEXT NOT NULL)",
       "[database] create table {} failed:{}", "ip_range_list"},
      {"CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT NOT NULL UNIQUE, "
       "device_name TEXT, access_password TEXT, is_favorite INTEGER DEFAULT 0, connection_count INTEGER DEFAULT 0, "
       "last_connected_time INTEGER, created_time INTEGER NOT NULL)",
       "[database] create table {} failed:{}", kTable},
      {"CREATE INDEX IF NOT EXISTS idx_last_connected ON %1(last_connected_time DESC)",
       "[database] create index on {} failed:{}", kTable},
  };
  QSqlDatabase db = connection();
  for (const auto& s : statements) {
    QSqlQuery query(db);
    const QString text =
        QString::fromLatin1(s.sql).contains(QLatin1String("%1")) ? sql(s.sql) : QString::fromLatin1(s.sql);
    if (!query.prepare(text) || !query.exec()) {
      LOG_ERROR(fmt::runtime(s.failure), s.subject, query.lastError().text());
      noteFailure(query.lastError());
      return false;
    }
  }
  return true;
}

bool UserDataDataBase::addOrUpdateRemoteDevice(const RemoteDeviceRecord& record) {
  QSqlDatabase db = connection();
  QSqlQuery check(db);
  check.prepare(sql("SELECT id FROM %1 WHERE device_id = :device_id"));
  check.bindValue(QStringLiteral(":device_id"), record.deviceId);
  if (!check.exec()) {
    LOG_ERROR("[database] check device existence failed: {}", check.lastError().text());
    return false;
  }
  const bool exists = check.next();
  check.finish();

  QSqlQuery write(db);
  if (exists) {
    write.prepare(
        sql("UPDATE %1 SET device_name = :device_name, access_password = :access_password, "
            "is_favorite = :is_favorite, connection_count = connection_count + 1, "
            "last_connected_time = :last_connected_time WHERE device_id = :device_id"));
  } else {
    write.prepare(
        sql("INSERT INTO %1 (device_id, device_name, access_password, is_favorite, connection_count, "
            "last_connected_time, created_time) VALUES (:device_id, :device_name, :access_password, "
            ":is_favorite, 1, :last_connected_time, :created_time)"));
    write.bindValue(QStringLiteral(":created_time"), record.createdTime);
  }
  write.bindValue(QStringLiteral(":device_id"), record.deviceId);
  write.bindValue(QStringLiteral(":device_name"), record.deviceName);
  write.bindValue(QStringLiteral(":access_password"), record.accessPassword);
  write.bindValue(QStringLiteral(":is_favorite"), record.isFavorite ? 1 : 0);
  write.bindValue(QStringLiteral(":last_connected_time"), record.lastConnectedTime);
  if (!write.exec()) {
    if (exists)
      LOG_ERROR("[database] update device failed: {}", write.lastError().text());
    else
      LOG_ERROR("[database] insert device failed: {}", write.lastError().text());
    return false;
  }
  return true;
}

bool UserDataDataBase::cleanOldDevices(int maxCount) {
  QSqlQuery query(connection());
  query.prepare(
      sql("DELETE FROM %1 WHERE is_favorite = 0 AND id NOT IN (SELECT id FROM %1 WHERE is_favorite = 0 "
          "ORDER BY last_connected_time DESC LIMIT :max_count)"));
  query.bindValue(QStringLiteral(":max_count"), maxCount);
  if (!query.exec()) {
    LOG_ERROR("[database] clean old devices failed: {}", query.lastError().text());
    return false;
  }
  if (const int deleted = query.numRowsAffected(); deleted > 0) LOG_INFO("[database] cleaned {} old devices", deleted);
  return true;
}

bool UserDataDataBase::getAllRemoteDevices(RemoteDeviceRecordList& list) {
  QSqlQuery query(connection());
  query.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY is_favorite DESC, last_connected_time DESC")
                    .arg(QLatin1String(kColumns), QLatin1String(kTable)));
  if (!query.exec()) {
    LOG_ERROR("[database] query all devices failed: {}", query.lastError().text());
    return false;
  }
  while (query.next()) list.append(recordFrom(query));
  return true;
}

bool UserDataDataBase::getRemoteDevice(const QString& deviceId, RemoteDeviceRecord& record) {
  QSqlQuery query(connection());
  query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE device_id = :device_id")
                    .arg(QLatin1String(kColumns), QLatin1String(kTable)));
  query.bindValue(QStringLiteral(":device_id"), deviceId);
  if (!query.exec()) {
    LOG_ERROR("[database] query device failed: {}", query.lastError().text());
    return false;
  }
  if (!query.next()) return false;
  record = recordFrom(query);
  return true;
}

bool UserDataDataBase::removeRemoteDevice(const QString& deviceId) {
  QSqlQuery query(connection());
  query.prepare(sql("DELETE FROM %1 WHERE device_id = :device_id"));
  query.bindValue(QStringLiteral(":device_id"), deviceId);
  if (!query.exec()) {
    LOG_ERROR("[database] delete device failed: {}", query.lastError().text());
    return false;
  }
  return true;
}

bool UserDataDataBase::updateDeviceLastConnected(const QString& deviceId) {
  QSqlQuery query(connection());
  query.prepare(
      sql("UPDATE %1 SET connection_count = connection_count + 1, last_connected_time = :now "
          "WHERE device_id = :device_id"));
  query.bindValue(QStringLiteral(":now"), QDateTime::currentMSecsSinceEpoch());
  query.bindValue(QStringLiteral(":device_id"), deviceId);
  if (!query.exec()) {
    LOG_ERROR("[database] update device last connected failed: {}", query.lastError().text());
    return false;
  }
  return true;
}

bool UserDataDataBase::updateDevicePassword(const QString& deviceId, const QString& password) {
  QSqlQuery query(connection());
  query.prepare(sql("UPDATE %1 SET access_password = :access_password WHERE device_id = :device_id"));
  query.bindValue(QStringLiteral(":access_password"), password);
  query.bindValue(QStringLiteral(":device_id"), deviceId);
  if (!query.exec()) {
    LOG_ERROR("[database] update device password failed: {}", query.lastError().text());
    return false;
  }
  return query.numRowsAffected() > 0;
}

}  // namespace core
