// Renders the settings page (each section opened in turn, and all folded) and the about page in
// Fluent Dark and Fluent Light, in English and then in Chinese ("zh-" names), and saves PNG screenshots, for a person to look at. The pages run
// over the application's view model, with the settings store in a temporary folder. Run under a display:
//   xvfb-run -a build/tests/app_qml_page_screenshots /tmp/pages
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>
#include <QTranslator>

#include "../screenshot_support.h"
#include "page_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

int main(int argc, char* argv[]) {
  pagetest::prepareEnvironment();
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  QString outputDir;
  if (!screenshots::outputFolder(argc, argv, "page-screenshots", outputDir)) return 1;
  pagetest::registerPageTypes();

  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QCoreApplication::setApplicationVersion(QStringLiteral("4.2.0.34"));
  QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));
  engine.load(QUrl(QStringLiteral("qrc:/pages/ScreenshotWindow.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!window) return 1;

  // The stored theme is what the settings page applies when it is created.
  const auto storeTheme = [](const screenshots::Theme& theme) {
    pagetest::PageTestSupport::instance()->storeText(QStringLiteral("darkTheme"),
                                                     theme.id == 0 ? QStringLiteral("1") : QStringLiteral("0"));
  };
  const auto grab = [window](const char**) {
    screenshots::runEvents(900);  // the sections' opening animation
    return window->grabWindow();
  };
  if (!screenshots::shootPages(window, outputDir, QString(), storeTheme, grab)) return 1;
  QTranslator chinese;
  if (!chinese.load(QStringLiteral(":/i18n/zh_CN.qm"))) return 1;
  QCoreApplication::installTranslator(&chinese);
  return screenshots::shootPages(window, outputDir, QStringLiteral("zh-"), storeTheme, grab) ? 0 : 1;
}
