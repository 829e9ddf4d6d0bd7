#include "manager/FrameImage.h"

#include <libyuv/convert_argb.h>

namespace tessaly {

QImage frameToImage(const QVideoFrame& source) {
  QVideoFrame frame(source);
  if (!frame.isValid() || frame.pixelFormat() != QVideoFrameFormat::Format_YUV420P) return {};
  if (!frame.map(QVideoFrame::ReadOnly)) return {};
  const int w = frame.width();
  const int h = frame.height();
  QImage image(w, h, QImage::Format_RGB32);
  if (!image.isNull() &&
      libyuv::I420ToARGBMatrix(frame.bits(0), frame.bytesPerLine(0), frame.bits(1), frame.bytesPerLine(1),
                               frame.bits(2), frame.bytesPerLine(2), image.bits(), int(image.bytesPerLine()),
                               &libyuv::kYuvH709Constants, w, h) != 0)
    image = QImage();
  frame.unmap();
  return image;
}

}  // namespace tessaly
