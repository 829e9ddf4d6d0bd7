#include "qmlmodule/VideoFrameItem.h"

#include <QPainter>
#include <QVideoFrame>

namespace tessaly {

VideoFrameItem::VideoFrameItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setOpaquePainting(false); }

void VideoFrameItem::setVideoSink(QVideoSink* sink) {
  if (sink == m_sink) return;
  disconnect(m_connection);
  m_sink = sink;
  if (m_sink) {
    m_connection = connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameItem::onFrame);
    onFrame(m_sink->videoFrame());
  }
  Q_EMIT videoSinkChanged();
}

void VideoFrameItem::setPreserveAspect(bool preserve) {
  if (preserve == m_preserveAspect) return;
  m_preserveAspect = preserve;
  Q_EMIT preserveAspectChanged();
  update();
}

// Only the newest frame is kept (a shared handle, no copy); it becomes an image when it is
// painted, so frames that arrive faster than the window paints cost nothing.
void VideoFrameItem::onFrame(const QVideoFrame& frame) {
  const QSize before = frameSize();
  m_frame = frame.isValid() ? frame : QVideoFrame();
  m_converted = false;
  if (frameSize() != before) Q_EMIT frameSizeChanged();
  update();
}

void VideoFrameItem::paint(QPainter* painter) {
  if (!m_converted) {
    m_image = m_frame.isValid() ? m_frame.toImage() : QImage();
    m_converted = true;
  }
  if (m_image.isNull()) return;
  QRectF target(0, 0, width(), height());
  if (m_preserveAspect) {
    const QSizeF fitted = QSizeF(m_image.size()).scaled(target.size(), Qt::KeepAspectRatio);
    target = QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  }
  painter->setRenderHint(QPainter::SmoothPixmapTransform, target.size() != QSizeF(m_image.size()));
  painter->drawImage(target, m_image);
}

}  // namespace tessaly
