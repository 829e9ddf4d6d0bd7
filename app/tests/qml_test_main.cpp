// Qt Quick Test runner for tests/qml: the QML module "Tessaly" is linked in statically.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

QUICK_TEST_MAIN(tessaly_qml)
