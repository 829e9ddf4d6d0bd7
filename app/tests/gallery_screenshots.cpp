// Pictures of the component gallery for a person to look at (not a test): in each of the six
// themes, the whole scrolling page (stitched from one grab per window height) and the page with
// each overlay open (the example dialog with a toast, the message box, both drawers, the menu).
// The progress timer is stopped at a fixed value so that the pages compare; every picture is
// taken once its animations have run out. Run under a display, for example:
//   xvfb-run -a build/tests/app_qml_gallery_screenshots /tmp/gallery
// With --show it only opens the gallery, for a developer to use (the application never does).
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlExpression>
#include <QtQml/qqml.h>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>

#include <algorithm>
#include <cstdio>

#include "screenshot_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

namespace {

using screenshots::runEvents;

bool save(const QImage& picture, const QString& dir, const QString& name) {
  return screenshots::save(picture, QDir(dir).filePath(name + QStringLiteral(".png")));
}

struct Gallery {
  QQuickWindow* window = nullptr;
  QQuickItem* flick = nullptr;

  QObject* object(const char* name) const {
    QObject* found = window->findChild<QObject*>(QString::fromLatin1(name));
    if (!found) std::fprintf(stderr, "no object %s in the gallery\n", name);
    return found;
  }

  void scrollTo(qreal y) const {
    const qreal most = std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
    flick->setProperty("contentY", std::clamp<qreal>(y, 0, most));
  }

  // The whole page: one grab per window height, pasted below each other.
  QImage page() const {
    const int viewport = int(flick->height());
    const int total = int(flick->property("contentHeight").toReal());
    QImage result(window->width(), std::max(total, viewport), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    for (int y = 0; y < total; y += viewport) {
      scrollTo(y);
      // Long enough for the page's scroll bar to fade out and the hover looks to settle.
      runEvents(900);
      const int shownFrom = int(flick->property("contentY").toReal());
      const QImage grab = window->grabWindow();
      painter.drawImage(QPoint(0, y), grab, QRect(0, y - shownFrom, grab.width(), viewport - (y - shownFrom)));
    }
    painter.end();
    scrollTo(0);
    return result;
  }

  QImage settledGrab(int wait) const {
    runEvents(wait);
    return window->grabWindow();
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  const bool showOnly = argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--show");
  QString outputDir;
  if (!showOnly && !screenshots::outputFolder(argc, argv, "gallery-screenshots", outputDir)) return 1;

  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));
  engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tessaly/qml/views/Example.qml")));
  if (engine.rootObjects().isEmpty()) {
    std::fprintf(stderr, "the gallery did not load\n");
    return 1;
  }
  if (showOnly) return QGuiApplication::exec();
  Gallery gallery;
  gallery.window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!gallery.window) return 1;
  // The Theme singleton, as the gallery's own code sees it.
  QQmlExpression themeLookup(qmlContext(gallery.window), gallery.window, QStringLiteral("Theme"));
  QObject* theme = themeLookup.evaluate().value<QObject*>();
  QObject* page = gallery.object("page");
  QObject* timer = gallery.object("progressTimer");
  QObject* dialog = gallery.object("exampleDialog");
  QObject* box = gallery.object("globalMessageBox");
  QObject* toast = gallery.object("globalToast");
  QObject* leftDrawer = gallery.object("leftDrawer");
  QObject* rightDrawer = gallery.object("rightDrawer");
  QObject* menu = gallery.object("dropDownMenu");
  auto* menuButton = qobject_cast<QQuickItem*>(gallery.object("menuButton"));
  if (!theme) std::fprintf(stderr, "no Theme singleton\n");
  if (!theme || !page || !timer || !dialog || !box || !toast || !leftDrawer || !rightDrawer || !menu || !menuButton)
    return 1;
  gallery.flick = page->property("contentItem").value<QQuickItem*>();
  if (!gallery.flick) {
    std::fprintf(stderr, "the page has no flickable\n");
    return 1;
  }
  timer->setProperty("running", false);
  timer->setProperty("progress", 0.65);

  const char* names[] = {"fluent-dark", "fluent-light", "nord", "dracula", "monokai", "solarized"};
  for (int t = 0; t < 6; ++t) {
    theme->setProperty("currentTheme", t);
    const QString name = QString::fromLatin1(names[t]);
    runEvents(400);
    if (!save(gallery.page(), outputDir, QStringLiteral("gallery-%1-page").arg(name))) return 1;

    dialog->setProperty("showing", true);
    QMetaObject::invokeMethod(toast, "show", Q_ARG(QVariant, QStringLiteral("操作已确认")), Q_ARG(QVariant, 0),
                              Q_ARG(QVariant, 60000));
    if (!save(gallery.settledGrab(900), outputDir, QStringLiteral("gallery-%1-dialog").arg(name))) return 1;
    dialog->setProperty("showing", false);
    QMetaObject::invokeMethod(toast, "hide");

    box->setProperty("title", QStringLiteral("警告"));
    box->setProperty("message", QStringLiteral("这是一条警告消息"));
    box->setProperty("detailMessage", QStringLiteral("请注意检查相关设置"));
    box->setProperty("messageType", 1);
    box->setProperty("buttons", 1);
    box->setProperty("showing", true);
    if (!save(gallery.settledGrab(900), outputDir, QStringLiteral("gallery-%1-messagebox").arg(name))) return 1;
    box->setProperty("showing", false);

    for (QObject* drawer : {leftDrawer, rightDrawer}) {
      QMetaObject::invokeMethod(drawer, "open");
      const QString which = drawer == leftDrawer ? QStringLiteral("left") : QStringLiteral("right");
      if (!save(gallery.settledGrab(900), outputDir, QStringLiteral("gallery-%1-drawer-%2").arg(name, which))) return 1;
      QMetaObject::invokeMethod(drawer, "close");
      runEvents(500);
    }

    const QPointF buttonTop =
        menuButton->mapToItem(gallery.flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
    gallery.scrollTo(buttonTop.y() - 200);
    QMetaObject::invokeMethod(menu, "open");
    if (!save(gallery.settledGrab(1200), outputDir, QStringLiteral("gallery-%1-menu").arg(name))) return 1;
    QMetaObject::invokeMethod(menu, "close");
    runEvents(400);
    gallery.scrollTo(0);
  }
  return 0;
}
