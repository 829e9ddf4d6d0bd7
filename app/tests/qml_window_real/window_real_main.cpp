// Qt Quick Test runner for the main window with the real main controller and the stand-ins: the
// engine stand-ins beside this program (it is built into the runtime folder), the cloud stand-in
// in-process on 127.0.0.1 with a free port and the demo account. There is no local API server
// (no port is bound), the skill host is off, and HOME, the data folder and the engines' meeting
// folder are fresh temporary folders. Every network request the QML engine makes is recorded, so a
// test sees what the window fetched by itself; the cloud's announcement hides a picture in nested
// tags.
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlNetworkAccessManagerFactory>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QApplication>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>

#include <memory>

#include "CloudServer.h"
#include "ControllerDouble.h"
#include "controller/MainController.h"
#include "infra/context/ApplicationContext.h"
#include "manager/engine/KeyboardStateTracker.h"
#include "tests/qml_test_setup.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

// The paths of the requests the QML engine's network managers were asked for (from their threads).
class FetchLog : public QObject, public QQmlNetworkAccessManagerFactory {
  Q_OBJECT
  Q_PROPERTY(QString baseUrl MEMBER m_baseUrl CONSTANT)

public:
  explicit FetchLog(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}

  Q_INVOKABLE int count(const QString& path) {
    const QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_paths.count(path));
  }

  QNetworkAccessManager* create(QObject* parent) override { return new Manager(this, parent); }

private:
  class Manager : public QNetworkAccessManager {
  public:
    Manager(FetchLog* log, QObject* parent) : QNetworkAccessManager(parent), m_log(log) {}

  protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
      {
        const QMutexLocker lock(&m_log->m_mutex);
        m_log->m_paths.append(request.url().path());
      }
      return QNetworkAccessManager::createRequest(op, request, data);
    }

  private:
    FetchLog* m_log;
  };

  QString m_baseUrl;
  QMutex m_mutex;
  QStringList m_paths;
};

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
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_cloud->port());
    m_cloud->setPreset(
        {{"announcement",
          QJsonObject{
              {"en_US", QStringLiteral("Maintenance tonight <im<im<im<img>g>g>g src=\"%1/pic.png\">").arg(base)}}},
         {"min_version", ""}});
    m_fetchLog = std::make_unique<FetchLog>(base);
    config->setAccessCodeRefreshInterval(120);
    config->setAutoStartInitialized(true);
    config->setSkillHostEnabled(false);
    config->setMcpTransportMode(QStringLiteral("stdio"));
    tessaly::KeyboardStateTracker::instance();
    window_testing::registerWindowMaker(&m_windows);
  }

  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->setNetworkAccessManagerFactory(m_fetchLog.get());
    engine->rootContext()->setContextProperty(QStringLiteral("fetchLog"), m_fetchLog.get());
    QCoreApplication::setApplicationVersion(QStringLiteral("4.2.0.34"));
  }

  void cleanupTestCase() { m_cloud.reset(); }

private:
  QTemporaryDir m_dir;
  std::unique_ptr<cloudsim::CloudServer> m_cloud;
  std::unique_ptr<FetchLog> m_fetchLog;
  // The real controller over the standard managers, without a local API.
  window_testing::WindowMaker m_windows{
      [] { return new tessaly::MainController(tessaly::ControllerDeps::standard()); }};
};

// The tray menu is a widget, so the runner gets a QApplication (the stock macro makes a
// QGuiApplication).
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "tessaly_window_real", nullptr, &setup);
}

#include "window_real_main.moc"
