// Renders the kit's pages (every component, the pop-ups open) in Fluent Dark and Fluent Light and
// saves PNG screenshots, for a person to look at. Each picture is taken once the page has settled:
// after its pop-ups have opened, when two grabs in a row are equal (components that never stop,
// such as spinners, end the wait after a few seconds). Run under a display, for example:
//   xvfb-run -a build/tests/app_qml_kit_screenshots /tmp/kit
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>

#include "screenshot_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

int main(int argc, char* argv[]) {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  QString outputDir;
  if (!screenshots::outputFolder(argc, argv, "kit-screenshots", outputDir)) return 1;

  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));
  engine.load(QUrl(QStringLiteral("qrc:/kit_screenshots/KitPage.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!window) return 1;

  // After the pop-ups had time to open, until two grabs in a row are equal.
  const auto grab = [window](const char** note) {
    bool settled = false;
    QImage picture = screenshots::settledGrab(window, 900, 3000, &settled);
    if (!settled) *note = " (still moving: a component that never stops)";
    return picture;
  };
  return screenshots::shootPages(window, outputDir, QStringLiteral("kit-"), nullptr, grab) ? 0 : 1;
}
