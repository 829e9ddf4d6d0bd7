// Qt Quick Test runner for the settings and about pages (tests/pages/tst_*.qml). The pages run
// over the application's view model and language manager, on a settings store and an autostart
// folder in a temporary folder; the test cases give the pages a small controller of their own.
#include <QtGui/QFontDatabase>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickControls2/QQuickStyle>
#include <QtQuickTest/quicktest.h>

#include "manager/settings/LanguageManage.h"
#include "page_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

class Setup : public QObject {
  Q_OBJECT

public Q_SLOTS:
  void applicationAvailable() {
    pagetest::prepareEnvironment();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));
    pagetest::registerPageTypes();
  }

  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // As in the application: a language switch retranslates every qsTr binding at once.
    QObject::connect(LanguageManage::instance(), &LanguageManage::languageApplied, engine, &QQmlEngine::retranslate);
    const QByteArray version = qgetenv("TESSALY_TEST_APP_VERSION");
    QCoreApplication::setApplicationVersion(version.isEmpty() ? QStringLiteral("4.2.0.34")
                                                              : QString::fromUtf8(version));
  }
};

QUICK_TEST_MAIN_WITH_SETUP(tessaly_pages, Setup)

#include "page_test_main.moc"
