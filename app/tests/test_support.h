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

#include <functional>
#include <memory>
#include <ostream>
#include <sys/stat.h>

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "platform/DataProtector.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace testing_support {

// Runs the event loop until done() holds; false when it still does not after timeoutMs. Tests
// wait for a state this way, never by sleeping.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 8000);
// The object name of the timer waitFor looks again by, for tests that count timer events.
inline constexpr char kWaitTimerName[] = "testing_support::waitFor";

// Starts the application log once per test program, in a temporary folder.
QString logDir();

// The settings store, opened once per test program in a temporary folder; null when it could not
// be opened.
core::LocalConfigCenter* settingsStore();

// Everything logged so far.
QString logText();

// The permission bits of a file or folder (0600, 0700, ...).
unsigned modeOf(const QString& path);

// A folder path that cannot be created, whoever runs the test (root included): it lies below a
// regular file in dir.
QString uncreatableFolder(const QTemporaryDir& dir, const QString& name);

// A second connection on a database file, for looking at and tampering with stored rows.
class RawDb {
public:
  explicit RawDb(const QString& path, const QString& name = QStringLiteral("raw-test-connection"));
  ~RawDb();

  bool exec(const QString& sql, const QVariantList& values = {});
  // The first column of every row of a query.
  QStringList column(const QString& sql, const QVariantList& values = {});

private:
  QString m_name;
};

}  // namespace testing_support
