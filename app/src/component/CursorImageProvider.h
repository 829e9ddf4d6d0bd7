#pragma once

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPoint>
#include <QQuickImageProvider>
#include <QString>

namespace tessaly {

// Serves each connection's remote cursor to QML as "image://cursor/<deviceId>/<version>"; the
// version only makes every shape a URL of its own. One instance per process, owned by the QML
// engine once added to it. Images are stored on the GUI thread and may be requested from an
// image-loading thread: the map is guarded by one mutex.
class CursorImageProvider : public QQuickImageProvider {
public:
  struct CursorEntry {
    QImage image;
    QPoint hotspot;
  };

  CursorImageProvider();
  ~CursorImageProvider() override;

  static CursorImageProvider* instance();

  void setCursorImage(const QString& deviceId, const QImage& image, const QPoint& hotspot);
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
  QMap<QString, CursorEntry> m_cursors;
  QMutex m_mutex;
};

}  // namespace tessaly
