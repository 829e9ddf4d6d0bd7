#include "qmlmodule/SessionWindow.h"

namespace tessaly {

SessionWindow::SessionWindow(QWindow* parent) : QQuickWindowQmlImpl(parent) {
  // Both before the window is created and its scene graph set up: the QML engine shows it only
  // once the whole window is made.
  setFormat(surfaceFormat());
  setGraphicsConfiguration(graphicsConfiguration());
}

QSurfaceFormat SessionWindow::surfaceFormat() {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setDepthBufferSize(0);
  format.setStencilBufferSize(0);
  return format;
}

QQuickGraphicsConfiguration SessionWindow::graphicsConfiguration() {
  QQuickGraphicsConfiguration config;
  config.setDepthBufferFor2D(false);
  return config;
}

}  // namespace tessaly
