// The application's folders: created privately, named after the executable, fixed once resolved.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "infra/context/ApplicationContext.h"
#include "test_support.h"

namespace {

// Points XDG_DATA_HOME at a temporary folder, then checks the paths and modes that init() yields
// there and that names set afterwards leave those paths alone. The second test hands initAt() a
// folder that cannot be made and expects a plain false.
TEST(ApplicationContext, FreshProfileGetsDataAndDbFoldersNamedAfterTheExecutable) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
  const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
  // The path expected below has no organisation level between home and the executable's name, so
  // the test stops here if one is set.
  ASSERT_TRUE(QCoreApplication::organizationName().isEmpty());

  infra::ApplicationContext context;
  ASSERT_TRUE(context.init());
  EXPECT_EQ(context.dataDir(), home.path() + QLatin1Char('/') + executable);
  EXPECT_EQ(context.dbDir(), context.dataDir() + QStringLiteral("/db"));
  EXPECT_EQ(context.logDir(), context.dataDir() + QStringLiteral("/logs"));
  EXPECT_EQ(testing_support::modeOf(context.dataDir()), 0700u);
  EXPECT_EQ(testing_support::modeOf(context.dbDir()), 0700u);
  EXPECT_FALSE(QFileInfo::exists(context.logDir()));  // the log service creates it
  EXPECT_EQ(context.applicationName(), executable);

  // Names set later change neither the folders nor anything but the reported name.
  const QString before = context.dataDir();
  QCoreApplication::setApplicationName(QStringLiteral("Palvane"));
  context.setApplicationVersion(QStringLiteral("4.2.0.34"));
  EXPECT_EQ(context.dataDir(), before);
  EXPECT_EQ(context.applicationName(), QStringLiteral("Palvane"));
  EXPECT_EQ(context.applicationVersion(), QStringLiteral("4.2.0.34"));
  // The application name belongs to the whole process, so it is put back for tests that run later
  // in it.
  QCoreApplication::setApplicationName(executable);
}

TEST(ApplicationContext, UncreatableDataFolderIsReported) {
  QTemporaryDir home;
  const QString dataDir = testing_support::uncreatableFolder(home, QStringLiteral("Tessaly"));
  infra::ApplicationContext context;
  EXPECT_FALSE(context.initAt(dataDir));
  // The path is still derived from the requested folder after the failure.
  EXPECT_EQ(context.dbDir(), dataDir + QStringLiteral("/db"));
}

}  // namespace
