// Qt Quick Test runner for tests/qml: the QML module "Tessaly" is linked in statically.
// The set-up mirrors the application's start: the Basic style and the icon font.
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "component/CursorImageProvider.h"
#include "manager/KeyboardStateTracker.h"
#include "tests/qml_test_setup.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

class Setup : public QObject {
  Q_OBJECT

public Q_SLOTS:
  void applicationAvailable() {
    qml_testing::applyApplicationLook();
    // The module registers its native types itself; the keyboard-state tracker exists before
    // any window, as at start-up.
    tessaly::KeyboardStateTracker::instance();
  }

  // Qt 6.4 does not search the resource prefix of statically linked modules by itself; without
  // it the module's qmldir, and with it the singletons, are not found.
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->addImageProvider(QStringLiteral("cursor"), new tessaly::CursorImageProvider());
  }
};

QUICK_TEST_MAIN_WITH_SETUP(tessaly_qml, Setup)

#include "qml_test_main.moc"
