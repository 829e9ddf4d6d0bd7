// Qt Quick Test runner for the main window: the module "Tessaly" linked in, a stand-in main
// controller (ControllerDouble.h) under the controller's QML name, and the cloud stand-in on
// 127.0.0.1 with a free port, with the demo account. Settings and user data live in a fresh
// temporary folder.
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QTemporaryDir>
#include <QTranslator>

#include <memory>

#include "CloudServer.h"
#include "ControllerDouble.h"
#include "tests/qml_test_setup.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

class Setup : public QObject {
  Q_OBJECT

public Q_SLOTS:
  void applicationAvailable() {
    qml_testing::applyApplicationLook();
    // English as the application shows it: its catalogue resolves the plural forms.
    if (m_english.load(QStringLiteral(":/i18n/en_US.qm"))) QCoreApplication::installTranslator(&m_english);
    qml_testing::initStores(m_dir.path());
    m_cloud = std::make_unique<cloudsim::CloudServer>();
    m_cloud->start();
    m_cloud->addUser(QStringLiteral("demo"), QStringLiteral("demo-password"), QStringLiteral("13800000001"));
    m_cloud->addDevice(QStringLiteral("987654321"), QStringLiteral("s1"), QStringLiteral("424242"),
                       QStringLiteral("Office PC"), m_cloud->userId(QStringLiteral("demo")));
    window_testing::cloudUrl() = m_cloud->signalingUrl();
    window_testing::registerDoubles();
    window_testing::registerWindowMaker(&m_windows);
  }

  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }

  void cleanupTestCase() { m_cloud.reset(); }

private:
  QTemporaryDir m_dir;
  QTranslator m_english;
  std::unique_ptr<cloudsim::CloudServer> m_cloud;
  window_testing::WindowMaker m_windows{[] { return new window_testing::ControllerDouble; }};
};

QUICK_TEST_MAIN_WITH_SETUP(tessaly_window, Setup)

#include "window_test_main.moc"
