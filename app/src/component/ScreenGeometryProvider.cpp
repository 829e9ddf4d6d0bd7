#include "component/ScreenGeometryProvider.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace tessaly {
namespace {
QString rectText(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
}  // namespace

ScreenGeometryProvider::ScreenGeometryProvider(QObject* parent) : QObject(parent) {}

ScreenGeometryProvider* ScreenGeometryProvider::instance() {
  static ScreenGeometryProvider provider;
  return &provider;
}

QVariantMap ScreenGeometryProvider::availableGeometryForWindow(QObject* windowObject) const {
  QScreen* screen = nullptr;
  if (auto* window = qobject_cast<QQuickWindow*>(windowObject)) screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen)
    return {{QStringLiteral("valid"), false}, {QStringLiteral("x"), 0},      {QStringLiteral("y"), 0},
            {QStringLiteral("width"), 0},     {QStringLiteral("height"), 0}, {QStringLiteral("screenName"), QString()}};
  const QRect a = screen->availableGeometry();
  const QRect g = screen->geometry();
  return {{QStringLiteral("valid"), true},
          {QStringLiteral("x"), a.x()},
          {QStringLiteral("y"), a.y()},
          {QStringLiteral("width"), a.width()},
          {QStringLiteral("height"), a.height()},
          {QStringLiteral("screenName"), screen->name()},
          {QStringLiteral("screenX"), g.x()},
          {QStringLiteral("screenY"), g.y()},
          {QStringLiteral("screenWidth"), g.width()},
          {QStringLiteral("screenHeight"), g.height()},
          {QStringLiteral("devicePixelRatio"), screen->devicePixelRatio()}};
}

QVariantMap ScreenGeometryProvider::frameMarginsForWindow(QObject* windowObject) const {
  QVariantMap map{{QStringLiteral("valid"), false},  {QStringLiteral("left"), 0},   {QStringLiteral("top"), 0},
                  {QStringLiteral("right"), 0},      {QStringLiteral("bottom"), 0}, {QStringLiteral("totalWidth"), 0},
                  {QStringLiteral("totalHeight"), 0}};
  auto* window = qobject_cast<QQuickWindow*>(windowObject);
  if (!window) return map;
  const QRect g = window->geometry();
  const QRect f = window->frameGeometry();
  if (!g.isValid() || !f.isValid()) return map;
  const int left = g.left() - f.left();
  const int top = g.top() - f.top();
  const int right = (f.x() + f.width()) - (g.x() + g.width());
  const int bottom = (f.y() + f.height()) - (g.y() + g.height());
  map[QStringLiteral("valid")] = true;
  map[QStringLiteral("left")] = left;
  map[QStringLiteral("top")] = top;
  map[QStringLiteral("right")] = right;
  map[QStringLiteral("bottom")] = bottom;
  map[QStringLiteral("totalWidth")] = left + right;
  map[QStringLiteral("totalHeight")] = top + bottom;
  map[QStringLiteral("geometry")] = rectText(g);
  map[QStringLiteral("frameGeometry")] = rectText(f);
  return map;
}

}  // namespace tessaly
