// Renders the settings page (each section opened in turn, and all folded) and the about page in
// Fluent Dark and Fluent Light and saves PNG screenshots, for a person to look at. The pages run
// over the application's view model, with the settings store in a temporary folder. Run under a display:
//   xvfb-run -a build/tests/app_qml_page_screenshots /tmp/pages
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>

#include <cstdio>

#include "page_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

namespace {

void run_events(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char* argv[]) {
  pagetest::prepareEnvironment();
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  const QString outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("page-screenshots");
  if (!QDir().mkpath(outputDir)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(outputDir));
    return 1;
  }
  pagetest::registerPageTypes();

  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.rootContext()->setContextProperty(QStringLiteral("APP_VERSION"), QStringLiteral("4.2.0.34"));
  QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));
  engine.load(QUrl(QStringLiteral("qrc:/pages/ScreenshotWindow.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!window) return 1;

  const struct {
    int theme;
    const char* name;
  } themes[] = {{0, "fluent-dark"}, {1, "fluent-light"}};
  const int pageCount = window->property("pageCount").toInt();
  const QStringList pageNames = window->property("pageNames").toStringList();
  for (const auto& theme : themes) {
    // The stored theme is what the settings page applies when it is created.
    pagetest::PageTestSupport::instance()->storeText(QStringLiteral("darkTheme"),
                                                     theme.theme == 0 ? QStringLiteral("1") : QStringLiteral("0"));
    QMetaObject::invokeMethod(window, "applyTheme", Q_ARG(QVariant, theme.theme));
    for (int page = 0; page < pageCount; ++page) {
      QMetaObject::invokeMethod(window, "showPage", Q_ARG(QVariant, -1));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QVariant loaded;
      QMetaObject::invokeMethod(window, "showPage", Q_RETURN_ARG(QVariant, loaded), Q_ARG(QVariant, page));
      if (!loaded.toBool()) {
        std::fprintf(stderr, "page %d did not load\n", page);
        return 1;
      }
      run_events(900);  // the sections' opening animation
      const QImage picture = window->grabWindow();
      const QString path = QDir(outputDir).filePath(
          QStringLiteral("%1-%2.png").arg(pageNames.value(page), QString::fromLatin1(theme.name)));
      if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
      }
      std::printf("%s\n", qPrintable(path));
    }
  }
  return 0;
}
