// Two instances on one machine: instance A is the real program in a child process with its own
// HOME and XDG folders; instance B is a main controller in this process with its own data
// folder. Both use one cloud stand-in and one rendezvous folder. B connects to A by the device
// ID and access code that A shows (and publishes).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "cloud_test_support.h"
#include "controller/MainController.h"
#include "engine_test_support.h"
#include "infra/context/ApplicationContext.h"
#include "manager/engine/ClientManager.h"
#include "test_support.h"

namespace {

// Writes plain settings rows into an instance's settings database before it starts.
void seedSettings(const QString& dbDir, const QHash<QString, QString>& rows) {
  QDir().mkpath(dbDir);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(dbDir + QStringLiteral("/appconfig.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS key_value_new (name TEXT PRIMARY KEY UNIQUE NOT NULL, value TEXT)")));
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
      q.prepare(QStringLiteral("REPLACE INTO key_value_new (name, value) VALUES(?, ?)"));
      q.addBindValue(it.key());
      q.addBindValue(it.value());
      ASSERT_TRUE(q.exec());
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

QString readLogs(const QString& dir) {
  QString text;
  for (const QString& name : QDir(dir).entryList({QStringLiteral("app_*.log")}, QDir::Files)) {
    QFile f(dir + QLatin1Char('/') + name);
    if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll());
  }
  return text;
}

class TwoInstances : public cloud_testing::CloudTest {};

}  // namespace

TEST_F(TwoInstances, BConnectsToAByTheIdAndCodeAShows) {
  const QString program = engine_testing::runtimeDir() + QStringLiteral("/Tessaly");
  ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
  QTemporaryDir rootA, dataB, homeB, rendezvous;
  engine_testing::ScopedEnv rv("TESSALY_RENDEZVOUS_DIR", rendezvous.path().toUtf8());
  engine_testing::ScopedEnv home("HOME", homeB.path().toUtf8());

  // Instance A: its own folders, pointed at the cloud stand-in.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const QString path = rootA.path() + QLatin1Char('/') + QLatin1String(name);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QLatin1String(name), path);
  }
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TESSALY_API_PORT"), QStringLiteral("0"));  // never the shared 9600
  env.remove(QStringLiteral("TESSALY_ENGINE_DEVICE_ID"));
  const QString dataA = rootA.path() + QStringLiteral("/XDG_DATA_HOME/Tessaly");
  seedSettings(dataA + QStringLiteral("/db"), {{QStringLiteral("signalingServerUrl"), cloud->signalingUrl()},
                                               {QStringLiteral("autoStartInitialized"), QStringLiteral("1")}});
  QProcess a;
  a.setProcessEnvironment(env);
  a.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  a.start(program, {});
  ASSERT_TRUE(a.waitForStarted(120000));

  // A shows its ID once the host is ready, and publishes its code to the cloud.
  QString idA;
  ASSERT_TRUE(cloud_testing::waitFor(
      [&] {
        const auto m =
            QRegularExpression(QStringLiteral("Host ready, device ID (\\d+)")).match(readLogs(dataA + "/logs"));
        if (m.hasMatch()) idA = m.captured(1);
        return !idA.isEmpty() && !cloud->device(idA).value("access_code").toString().isEmpty();
      },
      120000))
      << readLogs(dataA + "/logs").toStdString();
  const QString codeA = cloud->device(idA).value("access_code").toString();

  // Instance B.
  infra::ApplicationContext::instance()->initAt(dataB.path());
  cloud_testing::store()->setSignalingServerUrl(cloud->signalingUrl());
  cloud_testing::store()->setAutoStartInitialized(true);
  cloud_testing::store()->setSkillHostEnabled(false);
  {
    tessaly::MainController b(tessaly::ControllerDeps::standard());
    b.setApplicationDir(engine_testing::runtimeDir());
    b.initialize();
    ASSERT_TRUE(cloud_testing::waitFor([&] { return !b.deviceId().isEmpty(); }, 120000));
    EXPECT_NE(b.deviceId(), idA);
    QSignalSpy states(b.clientManager(), &tessaly::ClientManager::connectionStateChanged);
    QSignalSpy errors(b.clientManager(), &tessaly::ClientManager::errorOccurred);
    EXPECT_EQ(b.connectToRemoteHost(idA, codeA), idA);
    const bool connected = cloud_testing::waitFor(
        [&] {
          for (const auto& s : states)
            if (s.at(0).toString() == idA && s.at(1).toString() == "connected") return true;
          return !errors.isEmpty();
        },
        120000);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(errors.isEmpty()) << errors.at(0).at(1).toString().toStdString() << " "
                                  << errors.at(0).at(2).toString().toStdString();
    EXPECT_TRUE(b.clientManager()->connectedDeviceIds().contains(idA));
    // A sees the session.
    EXPECT_TRUE(cloud_testing::waitFor(
        [&] {
          return readLogs(dataA + "/logs").contains("clientConnected") ||
                 readLogs(dataA + "/logs").contains("Client connected");
        },
        120000));
    b.disconnectFromRemoteHost(idA);
    b.shutdown();
  }
  a.terminate();
  ASSERT_TRUE(a.waitForFinished(120000));
  EXPECT_EQ(a.exitCode(), 0);
}
