#include "qmlmodule/VideoFrameItem.h"

#include "manager/video/FrameImage.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QVideoFrame>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGui/private/qrhi_p.h>

#include <atomic>
#include <optional>

namespace tessaly {

namespace {

// The view's texture on the hardware backends: one texture of the picture's size, kept from
// frame to frame, into which each new picture is uploaded straight from the converted image (the
// scene graph's image textures allocate a texture per image). A picture of another size makes a
// new texture. Render thread.
class FrameTexture : public QSGTexture {
public:
  ~FrameTexture() override { delete m_texture; }

  void setPicture(const QImage& picture) {
    m_picture = picture;
    m_size = picture.size();
  }

  qint64 comparisonKey() const override { return qint64(quintptr(this)); }
  QRhiTexture* rhiTexture() const override { return m_texture; }
  QSize textureSize() const override { return m_size; }
  bool hasAlphaChannel() const override { return false; }
  bool hasMipmaps() const override { return false; }

  void commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* updates) override {
    if (m_picture.isNull()) return;
    // RGB32 is B, G, R, 0xff in memory, which a BGRA texture takes as it stands.
    const bool bgra = rhi->isTextureFormatSupported(QRhiTexture::BGRA8);
    const QRhiTexture::Format format = bgra ? QRhiTexture::BGRA8 : QRhiTexture::RGBA8;
    const QImage upload = bgra ? m_picture : m_picture.convertToFormat(QImage::Format_RGBX8888);
    m_picture = QImage();  // the upload holds the pixels until it has run
    if (!m_texture || m_texture->pixelSize() != upload.size() || m_texture->format() != format) {
      delete m_texture;
      m_texture = rhi->newTexture(format, upload.size());
      if (!m_texture->create()) {
        delete m_texture;
        m_texture = nullptr;
        return;
      }
    }
    updates->uploadTexture(m_texture, QRhiTextureUploadEntry(0, 0, QRhiTextureSubresourceUploadDescription(upload)));
  }

private:
  QImage m_picture;  // not uploaded yet
  QSize m_size;
  QRhiTexture* m_texture = nullptr;
};

}  // namespace

namespace {

// Where a 32-bit RGB pixel format keeps its colours: the byte of each in a pixel.
struct RgbBytes {
  int red, green, blue;
};
std::optional<RgbBytes> rgbBytesOf(QVideoFrameFormat::PixelFormat format) {
  switch (format) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888: return RgbBytes{1, 2, 3};
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888: return RgbBytes{2, 1, 0};
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888: return RgbBytes{3, 2, 1};
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888: return RgbBytes{0, 1, 2};
    default: return std::nullopt;
  }
}

// An RGB frame's picture, its colours moved into B, G, R, 0xff on this thread's CPU (Qt's own
// conversion of a frame to an image makes a GPU context on the thread that asks, one for every
// view's worker). Alpha is dropped: the picture is opaque, as a desktop is. Into `reuse` when
// nothing else holds it and it has the frame's size. Null when the frame cannot be read whole.
QImage rgbPictureOf(const QVideoFrame& source, RgbBytes bytes, QImage reuse) {
  QVideoFrame frame(source);
  if (!frame.map(QVideoFrame::ReadOnly)) return {};
  const int w = frame.width(), h = frame.height();
  const qsizetype stride = frame.bytesPerLine(0);
  if (w < 1 || h < 1 || stride < qsizetype(w) * 4 ||
      qsizetype(frame.mappedBytes(0)) < qsizetype(h - 1) * stride + qsizetype(w) * 4) {
    frame.unmap();
    return {};
  }
  QImage picture = rgb32PictureInto(reuse, QSize(w, h));
  if (!picture.isNull()) {
    for (int y = 0; y < h; ++y) {
      const uchar* in = frame.bits(0) + qsizetype(y) * stride;
      auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < w; ++x, in += 4) out[x] = qRgb(in[bytes.red], in[bytes.green], in[bytes.blue]);
    }
  }
  frame.unmap();
  return picture;
}

// The view's picture of a frame, in the one layout its textures take (B, G, R, 0xff in memory),
// into `reuse` where it can be.
QImage pictureOf(const QVideoFrame& frame, QImage reuse) {
  if (!frame.isValid()) return {};
  if (frame.pixelFormat() == QVideoFrameFormat::Format_YUV420P)
    return frameToImage(frame, Chroma::Filtered, std::move(reuse));
  if (const auto bytes = rgbBytesOf(frame.pixelFormat())) return rgbPictureOf(frame, *bytes, std::move(reuse));
  // Other formats (never the engine's) through Qt's own conversion.
  const QImage image = frame.toImage();
  return image.isNull() || image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

QImage viewImageOf(const QVideoFrame& frame) { return pictureOf(frame, QImage()); }

QFuture<QImage> convertToPicture(QThreadPool* pool, const QVideoFrame& frame, QImage reuse) {
  // The picture to write again goes in as the task's own and is moved on into the conversion:
  // QtConcurrent::run hands the arguments it stores to the function as lvalues, so a picture
  // passed as an argument would arrive as a second reference to its pixels, never free to be
  // written again (a new picture every frame).
  return QtConcurrent::run(pool,
                           [frame, reuse = std::move(reuse)]() mutable { return pictureOf(frame, std::move(reuse)); });
}

VideoFrameItem::VideoFrameItem(QQuickItem* parent) : QQuickItem(parent), m_sink(new QVideoSink(this)) {
  setFlag(ItemHasContents);
  m_converter.setMaxThreadCount(1);
  connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameItem::onFrame);
  connect(&m_conversion, &QFutureWatcher<QImage>::finished, this, &VideoFrameItem::onConverted);
}

VideoFrameItem::~VideoFrameItem() = default;

void VideoFrameItem::setPreserveAspect(bool preserve) {
  if (preserve == m_preserveAspect) return;
  m_preserveAspect = preserve;
  Q_EMIT preserveAspectChanged();
  update();
}

QRectF VideoFrameItem::fittedRect(const QSize& size) const {
  if (size.isEmpty()) return {};
  const QRectF all(0, 0, width(), height());
  if (!m_preserveAspect) return all;
  const QSizeF fitted = QSizeF(size).scaled(all.size(), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QRectF VideoFrameItem::pictureRect() const { return fittedRect(m_frameSize); }

void VideoFrameItem::onFrame(const QVideoFrame& frame) {
  ++m_frames;
  const QSize size = frame.isValid() ? frame.size() : QSize();
  if (size != m_frameSize) {
    m_frameSize = size;
    Q_EMIT frameSizeChanged();
  }
  if (!frame.isValid()) {
    // No picture from now on: the frames waiting and the one being converted are dropped.
    m_pending = QVideoFrame();
    m_hasPending = false;
    m_clearedAt = m_frames;
    const bool hadPicture = !m_picture.isNull();
    m_picture = QImage();
    m_spares.clear();
    m_pictureIsNew = true;
    update();
    if (hadPicture) Q_EMIT pictureSizeChanged();
    return;
  }
  m_pending = frame;
  m_hasPending = true;
  convertNext();
}

void VideoFrameItem::convertNext() {
  if (m_converting || !m_hasPending) return;
  m_converting = true;
  m_convertingFrom = m_frames;
  // A spare picture of the frame's size that nothing holds any more (the render thread has
  // uploaded it) is written again; spares of another size are let go.
  QImage reuse;
  const QSize size = m_pending.size();
  for (auto it = m_spares.begin(); it != m_spares.end();) {
    if (it->size() != size) {
      it = m_spares.erase(it);
    } else if (reuse.isNull() && it->isDetached()) {
      reuse = std::move(*it);
      it = m_spares.erase(it);
    } else {
      ++it;
    }
  }
  m_conversion.setFuture(convertToPicture(&m_converter, std::exchange(m_pending, QVideoFrame()), std::move(reuse)));
  m_hasPending = false;
}

void VideoFrameItem::onConverted() {
  m_converting = false;
  // Taken out of the future, whose copy would hold the picture and keep it from being reused.
  QImage picture = m_conversion.future().takeResult();
  if (m_convertingFrom > m_clearedAt) {
    std::swap(m_picture, picture);
    m_pictureIsNew = true;
    update();
    if (m_picture.size() != picture.size()) Q_EMIT pictureSizeChanged();
  }
  // The picture replaced (or the one dropped) is kept to be written again.
  if (!picture.isNull() && int(m_spares.size()) < kSpares) m_spares.push_back(std::move(picture));
  convertNext();
}

QSGNode* VideoFrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  // A node the scene graph dropped (its resources released) is made again from the picture shown.
  if (m_pictureIsNew || !node) {
    m_pictureIsNew = false;
    if (m_picture.isNull()) {
      delete node;
      return nullptr;
    }
    if (!node) {
      node = window()->createImageNode();
      node->setOwnsTexture(true);
    }
    if (QSGRendererInterface::isApiRhiBased(window()->rendererInterface()->graphicsApi())) {
      auto* texture = dynamic_cast<FrameTexture*>(node->texture());
      if (!texture) {
        texture = new FrameTexture();
        node->setTexture(texture);
      }
      texture->setPicture(m_picture);
      node->markDirty(QSGNode::DirtyMaterial);
    } else {
      node->setTexture(window()->createTextureFromImage(m_picture, QQuickWindow::TextureIsOpaque));
    }
  }
  if (!node) return nullptr;
  const QSize pictureSize = node->texture()->textureSize();
  const QRectF target = fittedRect(pictureSize);
  node->setRect(target);
  node->setSourceRect(QRectF(QPointF(0, 0), pictureSize));
  // A frame shown at its own size is copied pixel for pixel; a scaled one is filtered.
  node->setFiltering(target.size() == QSizeF(pictureSize) ? QSGTexture::Nearest : QSGTexture::Linear);
  return node;
}

}  // namespace tessaly
