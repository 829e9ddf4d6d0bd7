// Qt Quick Test runner for the main window with the real main controller and the stand-ins: the
// engine stand-ins beside this program (it is built into the runtime folder), the cloud stand-in
// in-process on 127.0.0.1 with a free port and the demo account. There is no local API server
// (no port is bound), the skill host is off, and HOME, the data folder and the engines' meeting
// folder are fresh temporary folders.
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QApplication>
#include <QTemporaryDir>

#include <memory>

#include "CloudServer.h"
#include "infra/context/ApplicationContext.h"
#include "manager/KeyboardStateTracker.h"
#include "tests/qml_test_setup.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

class Setup : public QObject {
  Q_OBJECT

public Q_SLOTS:
  void applicationAvailable() {
    qml_testing::applyApplicationLook();
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
    qputenv("TESSALY_RENDEZVOUS_DIR", (m_dir.path() + QStringLiteral("/rendezvous")).toUtf8());
    qputenv("TESSALY_ENGINE_DEVICE_ID", "555000111");
    infra::ApplicationContext::instance()->initAt(m_dir.path() + QStringLiteral("/app"));
    auto* config = qml_testing::initStores(m_dir.path());
    m_cloud = std::make_unique<cloudsim::CloudServer>();
    m_cloud->start();
    m_cloud->addUser(QStringLiteral("demo"), QStringLiteral("demo-password"), QStringLiteral("13800000001"));
    config->setSignalingServerUrl(m_cloud->signalingUrl());
    config->setAccessCodeRefreshInterval(120);
    config->setAutoStartInitialized(true);
    config->setSkillHostEnabled(false);
    config->setMcpTransportMode(QStringLiteral("stdio"));
    tessaly::KeyboardStateTracker::instance();
  }

  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.2.0.34"));
  }

  void cleanupTestCase() { m_cloud.reset(); }

private:
  QTemporaryDir m_dir;
  std::unique_ptr<cloudsim::CloudServer> m_cloud;
};

// The tray menu is a widget, so the runner gets a QApplication (the stock macro makes a
// QGuiApplication).
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "tessaly_window_real", nullptr, &setup);
}

#include "window_real_main.moc"
