#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QImage>
#include <QQuickItem>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tessaly {

// The picture of the session view: draws the frames its own video sink receives on every
// scene-graph backend (the hardware ones and the software renderer). Each new frame is converted
// to RGB once, at the frame's own size, on a worker thread, and shown as one opaque texture the
// scene graph scales: per painted pixel there is a single texture fetch, not the three plane
// fetches and the colour matrix of a YUV shader. One conversion runs at a time; frames that
// arrive meanwhile replace each other, and only the newest is converted next. No new frame, no
// repaint. On the hardware backends the view keeps one texture of the frame's size and uploads
// each new picture into it (a frame of another size makes a new one); the software renderer
// gets an image texture per picture. The properties belong to the GUI thread; the render thread
// only takes the newest converted picture during the scene graph's synchronisation.
class VideoFrameItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)
  Q_PROPERTY(bool preserveAspect READ preserveAspect WRITE setPreserveAspect NOTIFY preserveAspectChanged)
  Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
  Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY pictureSizeChanged)

public:
  explicit VideoFrameItem(QQuickItem* parent = nullptr);
  ~VideoFrameItem() override;

  QVideoSink* videoSink() const { return m_sink; }
  bool preserveAspect() const { return m_preserveAspect; }
  void setPreserveAspect(bool preserve);
  QSize frameSize() const { return m_frameSize; }
  // The size of the picture drawn (or about to be, at the next synchronisation): the frame size
  // of the newest converted frame, empty while nothing is drawn. It trails frameSize by one
  // conversion.
  QSize pictureSize() const { return m_picture.size(); }

  // Where the frame is drawn in the item's coordinates: all of it, or the centred rectangle of
  // the frame's aspect ratio when the aspect is preserved. Empty without a frame.
  QRectF pictureRect() const;

Q_SIGNALS:
  void preserveAspectChanged();
  void frameSizeChanged();
  void pictureSizeChanged();

protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
  void onFrame(const QVideoFrame& frame);
  void convertNext();
  void onConverted();
  QRectF fittedRect(const QSize& size) const;

  QVideoSink* m_sink;
  QVideoFrame m_pending;  // the newest frame not converted yet (a shared handle, no copy)
  bool m_hasPending = false;
  QFutureWatcher<QImage> m_conversion;
  bool m_converting = false;
  quint64 m_frames = 0;          // frames received
  quint64 m_convertingFrom = 0;  // the frame count when the running conversion started
  quint64 m_clearedAt = 0;       // the frame count at the last invalid frame
  QImage m_picture;              // the newest converted picture: shown or about to be
  // Pictures shown before, written again by later conversions once the render thread has let go
  // of them: a 4K picture made anew costs some 8000 page faults and its release an unmapping of
  // 33 MB on the GUI thread.
  static constexpr int kSpares = 2;
  std::vector<QImage> m_spares;
  bool m_pictureIsNew = false;
  QSize m_frameSize;
  bool m_preserveAspect = true;
  QThreadPool m_converter;  // one thread; declared last, so that it is the first to stop
};

// The RGB image of a frame as the view shows it (QImage::Format_RGB32): a YUV420P frame through
// the one conversion of frames to images with the chroma planes filtered up (as a GPU samples
// them) in place of repeated, a 32-bit RGB frame by moving its bytes on the CPU, any other pixel
// format through Qt's own conversion. Null for an invalid frame or one that cannot be read.
QImage viewImageOf(const QVideoFrame& frame);

// The view's conversion of a frame on `pool`: viewImageOf's picture, written into `reuse` when
// nothing else holds that image and it has the frame's size and format (a 4K picture made anew
// costs some 8000 page faults), else into a new image and `reuse` left as it is.
QFuture<QImage> convertToPicture(QThreadPool* pool, const QVideoFrame& frame, QImage reuse);

}  // namespace tessaly
