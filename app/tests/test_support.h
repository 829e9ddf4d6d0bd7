#pragma once

// Helpers shared by the application's tests: a log in a temporary folder, and raw access to a
// database file beside the code under test.

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <ostream>
#include <sys/stat.h>

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "platform/DataProtector.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace testing_support {

// Starts the application log once per test program, in a temporary folder.
inline QString logDir() {
  static QTemporaryDir dir;
  static const bool started = infra::Log::instance()->init(dir.path() + QStringLiteral("/logs"));
  (void)started;
  return dir.path() + QStringLiteral("/logs");
}

// The settings store, opened once per test program in a temporary folder; null when it could not
// be opened.
inline core::LocalConfigCenter* settingsStore() {
  static QTemporaryDir dir;
  static const bool ready = core::LocalConfigCenter::instance()->init(
      dir.path() + QStringLiteral("/db"),
      std::make_unique<platform::AesGcmDataProtector>(dir.path() + QStringLiteral("/protect.key")));
  return ready ? core::LocalConfigCenter::instance() : nullptr;
}

// Everything logged so far.
inline QString logText() {
  const QString dir = logDir();
  infra::Log::instance()->logger()->flush();
  QString text;
  for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name)) {
    QFile file(dir + QLatin1Char('/') + name);
    if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
  }
  return text;
}

// The permission bits of a file or folder (0600, 0700, ...).
inline unsigned modeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// A folder path that cannot be created, whoever runs the test (root included): it lies below a
// regular file in dir.
inline QString uncreatableFolder(const QTemporaryDir& dir, const QString& name) {
  QFile blocker(dir.path() + QStringLiteral("/not-a-folder"));
  if (blocker.open(QIODevice::WriteOnly)) blocker.close();
  return blocker.fileName() + QLatin1Char('/') + name;
}

// A second connection on a database file, for looking at and tampering with stored rows.
class RawDb {
public:
  explicit RawDb(const QString& path, const QString& name = QStringLiteral("raw-test-connection")) : m_name(name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    db.open();
  }
  ~RawDb() {
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
  }

  bool exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(QSqlDatabase::database(m_name));
    query.prepare(sql);
    for (const QVariant& v : values) query.addBindValue(v);
    return query.exec();
  }
  // The first column of every row of a query.
  QStringList column(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(QSqlDatabase::database(m_name));
    query.prepare(sql);
    for (const QVariant& v : values) query.addBindValue(v);
    QStringList out;
    if (query.exec())
      while (query.next()) out << query.value(0).toString();
    return out;
  }

private:
  QString m_name;
};

}  // namespace testing_support
