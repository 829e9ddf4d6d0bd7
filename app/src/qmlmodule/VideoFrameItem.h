#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

// Draws the frames a video sink receives with a painter: the picture of the session view on
// scene-graph backends that cannot draw a video output's textures (the software renderer). Fed
// from the same sink as the video output, so both show the same frame. GUI thread.
class VideoFrameItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
  Q_PROPERTY(bool preserveAspect READ preserveAspect WRITE setPreserveAspect NOTIFY preserveAspectChanged)
  Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)

public:
  explicit VideoFrameItem(QQuickItem* parent = nullptr);

  QVideoSink* videoSink() const { return m_sink; }
  void setVideoSink(QVideoSink* sink);
  bool preserveAspect() const { return m_preserveAspect; }
  void setPreserveAspect(bool preserve);
  QSize frameSize() const { return m_frame.isValid() ? m_frame.size() : QSize(); }

  void paint(QPainter* painter) override;

Q_SIGNALS:
  void videoSinkChanged();
  void preserveAspectChanged();
  void frameSizeChanged();

private:
  void onFrame(const QVideoFrame& frame);

  QPointer<QVideoSink> m_sink;
  QMetaObject::Connection m_connection;
  QVideoFrame m_frame;  // the newest frame
  QImage m_image;       // m_frame as painted, once converted
  bool m_converted = true;
  bool m_preserveAspect = true;
};

}  // namespace tessaly
