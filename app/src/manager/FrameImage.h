#pragma once

#include <QImage>
#include <QVideoFrame>

namespace tessaly {

// The one conversion of a YUV420P video frame into an image (saved frames, screenshots, frame
// hashes), so that every image of a frame is made from the same bytes: BT.709 limited range
// into QImage::Format_RGB32. A null image for an invalid or unmappable frame.
QImage frameToImage(const QVideoFrame& frame);

}  // namespace tessaly
