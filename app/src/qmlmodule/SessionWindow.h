#pragma once

#include <QQuickGraphicsConfiguration>
#include <QSurfaceFormat>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/private/qquickwindowmodule_p.h>

namespace tessaly {

// The session window: a Window whose surface has neither a depth nor a stencil buffer, and whose
// scene graph draws its 2D content without a depth buffer (in painting order). Nearly all it
// draws is one opaque quad, the frame, over the whole window: a depth buffer culls nothing there,
// and on a software rasteriser (llvmpipe) a render target with a depth or stencil buffer keeps
// every draw on the general per-pixel path, where without one a textured rectangle takes the
// rasteriser's fast path. At 4K that is some 30% of a frame's time. The window clips by
// rectangles only (scissors), which need no stencil.
class SessionWindow : public QQuickWindowQmlImpl {
  Q_OBJECT
  QML_ELEMENT

public:
  explicit SessionWindow(QWindow* parent = nullptr);

  // The surface format and the scene-graph configuration the session window draws with, for a
  // window of the same kind made elsewhere.
  static QSurfaceFormat surfaceFormat();
  static QQuickGraphicsConfiguration graphicsConfiguration();
};

}  // namespace tessaly
