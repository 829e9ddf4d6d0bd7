/*
 * Derives the data, log and database folders from one root path and creates the first and last of
 * them; name and version pass straight through to QCoreApplication, so no copy is kept here.
 */
#include "infra/context/ApplicationContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace infra {

bool makePrivateDir(const QString& dir) {
  // mkpath also succeeds on a folder that already exists, so an older folder gets its mode set
  // again on each call.
  if (dir.isEmpty() || !QDir().mkpath(dir)) return false;
  ::chmod(QFile::encodeName(dir).constData(), 0700);
  return QFileInfo(dir).isDir();
}

bool ApplicationContext::init() { return initAt(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)); }

bool ApplicationContext::initAt(const QString& dataDir) {
  m_dataDir = dataDir;
  m_logDir = dataDir + QDir::separator() + QStringLiteral("logs");
  m_dbDir = dataDir + QDir::separator() + QStringLiteral("db");
  return makePrivateDir(m_dataDir) && makePrivateDir(m_dbDir);
}

QString ApplicationContext::applicationName() const { return QCoreApplication::applicationName(); }

QString ApplicationContext::applicationVersion() const { return QCoreApplication::applicationVersion(); }

void ApplicationContext::setApplicationVersion(const QString& version) {
  QCoreApplication::setApplicationVersion(version);
}

}  // namespace infra
