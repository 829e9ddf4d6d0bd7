#pragma once

#include <QImage>
#include <QQuickItem>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

// The picture of the session view: draws the frames its own video sink receives on every
// scene-graph backend (the hardware ones and the software renderer). A new frame is converted
// to RGB once, at the frame's own size, when the window next paints, and shown as one opaque
// texture the scene graph scales: per painted pixel there is a single texture fetch, not the
// three plane fetches and the colour matrix of a YUV shader, and a frame that arrives while an
// older one waits to be painted replaces it without a conversion. No new frame, no repaint.
// The properties belong to the GUI thread; the conversion runs on the render thread while the
// GUI thread is blocked in the scene graph's synchronisation.
class VideoFrameItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)
  Q_PROPERTY(bool preserveAspect READ preserveAspect WRITE setPreserveAspect NOTIFY preserveAspectChanged)
  Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)

public:
  explicit VideoFrameItem(QQuickItem* parent = nullptr);

  QVideoSink* videoSink() const { return m_sink; }
  bool preserveAspect() const { return m_preserveAspect; }
  void setPreserveAspect(bool preserve);
  QSize frameSize() const { return m_frameSize; }

  // Where the frame is drawn in the item's coordinates: all of it, or the centred rectangle of
  // the frame's aspect ratio when the aspect is preserved. Empty without a frame.
  QRectF pictureRect() const;

Q_SIGNALS:
  void preserveAspectChanged();
  void frameSizeChanged();

protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
  void onFrame(const QVideoFrame& frame);

  QVideoSink* m_sink;
  QVideoFrame m_frame;  // the newest frame (a shared handle, no copy): shown or about to be
  bool m_frameIsNew = false;
  QSize m_frameSize;
  bool m_preserveAspect = true;
};

// The RGB image of a frame as the view shows it: a YUV420P frame through the one conversion of
// frames to images with the chroma planes filtered up (as a GPU samples them) in place of
// repeated, any other pixel format through Qt's own conversion. Null for an invalid frame.
QImage viewImageOf(const QVideoFrame& frame);

}  // namespace tessaly
