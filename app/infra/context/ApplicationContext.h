#pragma once

#include <QString>

#include "infra/base/Singleton.h"

namespace infra {

// Where the application keeps its files, and its name and version. init() runs in main before
// the organisation and application names are set, so the data folder follows the executable's
// base name (for example ~/.local/share/Tessaly); the folders are fixed from then on.
class ApplicationContext : public base::Singleton<ApplicationContext> {
public:
  ApplicationContext() = default;

  // Resolves the three folders and creates the data and database folders (0700). True when both
  // exist afterwards. The log folder is created by the logging service.
  bool init();
  // The same with an explicit data folder, for tests and tools.
  bool initAt(const QString& dataDir);

  QString dataDir() const { return m_dataDir; }
  QString logDir() const { return m_logDir; }
  QString dbDir() const { return m_dbDir; }

  // Read from the application object each time.
  QString applicationName() const;
  QString applicationVersion() const;
  void setApplicationVersion(const QString& version);

private:
  QString m_dataDir;
  QString m_logDir;
  QString m_dbDir;
};

// Creates dir with its missing parents and makes dir itself owner-only (0700). The folders of the
// application hold settings with secrets, history and logs.
bool makePrivateDir(const QString& dir);

}  // namespace infra
