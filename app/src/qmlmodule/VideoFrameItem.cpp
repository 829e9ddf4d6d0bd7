#include "qmlmodule/VideoFrameItem.h"

#include "manager/video/FrameImage.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QVideoFrame>

#include <memory>

namespace tessaly {

QImage viewImageOf(const QVideoFrame& frame) {
  if (frame.isValid() && frame.pixelFormat() != QVideoFrameFormat::Format_YUV420P) return frame.toImage();
  return frameToImage(frame, Chroma::Filtered);
}

VideoFrameItem::VideoFrameItem(QQuickItem* parent) : QQuickItem(parent), m_sink(new QVideoSink(this)) {
  setFlag(ItemHasContents);
  connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameItem::onFrame);
}

void VideoFrameItem::setPreserveAspect(bool preserve) {
  if (preserve == m_preserveAspect) return;
  m_preserveAspect = preserve;
  Q_EMIT preserveAspectChanged();
  update();
}

QRectF VideoFrameItem::pictureRect() const {
  if (m_frameSize.isEmpty()) return {};
  const QRectF all(0, 0, width(), height());
  if (!m_preserveAspect) return all;
  const QSizeF fitted = QSizeF(m_frameSize).scaled(all.size(), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void VideoFrameItem::onFrame(const QVideoFrame& frame) {
  m_frame = frame.isValid() ? frame : QVideoFrame();
  m_frameIsNew = true;
  const QSize size = m_frame.isValid() ? m_frame.size() : QSize();
  if (size != m_frameSize) {
    m_frameSize = size;
    Q_EMIT frameSizeChanged();
  }
  update();
}

QSGNode* VideoFrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  // A node the scene graph dropped (its resources released) is made again from the frame shown.
  if (m_frameIsNew || !node) {
    m_frameIsNew = false;
    const QImage image = viewImageOf(m_frame);
    if (image.isNull()) {
      delete node;
      return nullptr;
    }
    if (!node) {
      node = window()->createImageNode();
      node->setOwnsTexture(true);
    }
    node->setTexture(window()->createTextureFromImage(image, QQuickWindow::TextureIsOpaque));
  }
  if (!node) return nullptr;
  const QRectF target = pictureRect();
  node->setRect(target);
  node->setSourceRect(QRectF(QPointF(0, 0), node->texture()->textureSize()));
  // A frame shown at its own size is copied pixel for pixel; a scaled one is filtered.
  node->setFiltering(target.size() == QSizeF(node->texture()->textureSize()) ? QSGTexture::Nearest
                                                                             : QSGTexture::Linear);
  return node;
}

}  // namespace tessaly
