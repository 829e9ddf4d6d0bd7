#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace infra {

// Base of the local SQLite databases. init() registers one named connection (named after the file)
// in Qt SQL's registry, opens it and lets the subclass create its tables. The connection stays
// registered for the rest of the run; every operation asks the registry for it by name, which
// also retries opening a file that could not be opened at start-up. Used on the GUI thread only.
class DBBase {
public:
  // How long a statement waits for a file that another connection holds locked.
  static constexpr int kBusyTimeoutMs = 5000;

  virtual ~DBBase() = default;

  // Creates dir (0700), opens dir/fileName (created 0600) and runs initTables(). True when the file
  // is open and its tables exist. Something other than a file in its place (a FIFO, a folder, a
  // device) is not opened.
  bool init(const QString& dir, const QString& fileName);

  // Why the last init() failed in a way that a fresh file must not paper over: "is locked by
  // another process", "is not a regular file" or, after initReplacingDamaged, "cannot be opened:
  // <SQLite's error>" (its owner or mode, a read-only or full disk); empty otherwise. The application then stops its
  // start, naming the file, instead of running on without it and losing every change.
  QString blocker() const { return m_blocker; }

protected:
  virtual bool initTables() = 0;

  // init(), and a damaged file (corrupt, not a database, failing SQLite's quick check) is moved
  // aside under a name with the time and a fresh one started. A file that is busy or locked, one
  // that fails for any other reason (cannot be opened, read-only, disk full), or something that
  // is not a file in its place, is left exactly as it is and fails (blocker()).
  // store names the database in the log lines ("The settings database").
  bool initReplacingDamaged(const QString& dir, const QString& fileName, const char* store);

  // Notes a failed statement of init(): busy or locked means another process holds the file;
  // corrupt or not a database lets initReplacingDamaged move it aside.
  void noteFailure(const QSqlError& error);

  // The open connection of this database (opened on demand; invalid before init()).
  QSqlDatabase connection() const;
  QString connectionName() const { return m_connectionName; }

private:
  // SQLite's quick check of the open file passes; a failed check statement is noted.
  bool isHealthy();

  QString m_connectionName;
  QString m_blocker;
  // What the last failed statement of init() said, and whether SQLite called the file corrupt
  // (corrupt, not a database, a failing quick check): only then is it moved aside.
  QString m_failure;
  bool m_corrupt = false;
};

}  // namespace infra
