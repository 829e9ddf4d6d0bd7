// Renders the kit's pages (every component, the pop-ups open) in Fluent Dark and Fluent Light and
// saves PNG screenshots, for a person to look at. Each picture is taken once the page has settled:
// after its pop-ups have opened, when two grabs in a row are equal (components that never stop,
// such as spinners, end the wait after a few seconds). Run under a display, for example:
//   xvfb-run -a build/tests/app_qml_kit_screenshots /tmp/kit
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

namespace {

void run_events(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits until the window shows the same picture twice, 200 ms apart (at most `limit` ms), after
// the pop-ups had time to open; returns the last picture and whether it settled.
QImage settled_grab(QQuickWindow* window, int limit, bool* settled) {
  run_events(900);
  QImage previous = window->grabWindow();
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < limit) {
    run_events(200);
    QImage next = window->grabWindow();
    if (next == previous) {
      *settled = true;
      return next;
    }
    previous = next;
  }
  *settled = false;
  return previous;
}

}  // namespace

int main(int argc, char* argv[]) {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  const QString outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("kit-screenshots");
  if (!QDir().mkpath(outputDir)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(outputDir));
    return 1;
  }

  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));
  engine.load(QUrl(QStringLiteral("qrc:/kit_screenshots/KitPage.qml")));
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
    QMetaObject::invokeMethod(window, "applyTheme", Q_ARG(QVariant, theme.theme));
    for (int page = 0; page < pageCount; ++page) {
      // A fresh page each time, so its pop-ups open in the theme of the picture.
      QMetaObject::invokeMethod(window, "showPage", Q_ARG(QVariant, -1));
      // The old page, and the pop-ups it opened, go now: processEvents alone never runs
      // deferred deletions.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QVariant loaded;
      QMetaObject::invokeMethod(window, "showPage", Q_RETURN_ARG(QVariant, loaded), Q_ARG(QVariant, page));
      if (!loaded.toBool()) {
        std::fprintf(stderr, "page %d did not load\n", page);
        return 1;
      }
      bool settled = false;
      const QImage picture = settled_grab(window, 3000, &settled);
      const QString path = QDir(outputDir).filePath(
          QStringLiteral("kit-%1-%2.png").arg(pageNames.value(page), QString::fromLatin1(theme.name)));
      if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
      }
      std::printf("%s%s\n", qPrintable(path), settled ? "" : " (still moving: a component that never stops)");
    }
  }
  return 0;
}
