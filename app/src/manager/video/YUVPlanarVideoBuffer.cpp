#include "manager/video/YUVPlanarVideoBuffer.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

QVideoFrameFormat i420FrameFormat(int width, int height) {
  QVideoFrameFormat format(QSize(width, height), QVideoFrameFormat::Format_YUV420P);
  format.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
  format.setColorRange(QVideoFrameFormat::ColorRange_Video);
  return format;
}

namespace {

// QVideoFrame is one pointer to its shared private part, whose first member is the sharing
// count (QSharedData); Qt offers no public query of it. recycles() checks this layout once at
// run time and pooling is off when it does not hold.
static_assert(sizeof(QVideoFrame) == sizeof(void*));
int shareCount(const QVideoFrame& frame) {
  const QSharedData* d = *reinterpret_cast<const QSharedData* const*>(&frame);
  return d ? d->ref.loadAcquire() : 0;
}

bool fillFrame(QVideoFrame& frame, int width, int height, const unsigned char* const planes[3], const int strides[3]);

}  // namespace

bool VideoFramePool::recycles() {
  static const bool ok = [] {
    QVideoFrame a(i420FrameFormat(16, 16));
    if (shareCount(a) != 1) return false;
    QVideoFrame b(a);
    if (shareCount(a) != 2) return false;
    b = QVideoFrame();
    return shareCount(a) == 1;
  }();
  return ok;
}

QVideoFrame VideoFramePool::mapForWriting(int width, int height) {
  if (width < 1 || height < 2) return {};
  if (recycles()) {
    const QSize size(width, height);
    // The first free frame, so that a consumer that lets go at once keeps one warm buffer.
    for (QVideoFrame& slot : m_frames) {
      if (slot.isValid() && slot.size() == size && shareCount(slot) == 1) {
        if (slot.map(QVideoFrame::WriteOnly)) return slot;
        // A frame that a renderer left mapped cannot be written again: it leaves the pool and a
        // fresh frame takes its place, so that the video goes on.
        slot = QVideoFrame();
        break;
      }
    }
  }
  QVideoFrame frame(i420FrameFormat(width, height));
  if (!frame.map(QVideoFrame::WriteOnly)) return {};
  if (recycles()) {
    // The slot to replace: a free one or one of another size first, else the oldest.
    int pick = m_next;
    for (int i = 0; i < kFrames; ++i) {
      const int at = (m_next + i) % kFrames;
      if (!m_frames[at].isValid() || m_frames[at].size() != frame.size() || shareCount(m_frames[at]) == 1) {
        pick = at;
        break;
      }
    }
    m_frames[pick] = frame;
    m_next = (pick + 1) % kFrames;
  }
  return frame;
}

QVideoFrame VideoFramePool::copy(int width, int height, const unsigned char* const planes[3], const int strides[3]) {
  QVideoFrame frame = mapForWriting(width, height);
  if (!frame.isValid()) return {};
  writeI420Planes(frame, width, height, planes, strides);
  frame.unmap();
  return frame;
}

QVideoFrame copyI420ToVideoFrame(int width, int height, const unsigned char* const planes[3], const int strides[3]) {
  if (width < 1 || height < 2) return {};  // Qt 6.4 divides by zero mapping a one-row YUV420P frame
  QVideoFrame frame(i420FrameFormat(width, height));
  if (!fillFrame(frame, width, height, planes, strides)) return {};
  return frame;
}

namespace {

bool fillFrame(QVideoFrame& frame, int width, int height, const unsigned char* const planes[3], const int strides[3]) {
  if (!frame.map(QVideoFrame::WriteOnly)) return false;
  writeI420Planes(frame, width, height, planes, strides);
  frame.unmap();
  return true;
}

}  // namespace

int frameRowsOf(const QVideoFrame& frame, int p) {
  const int stride = frame.bytesPerLine(p);
  return stride > 0 ? frame.mappedBytes(p) / stride : 0;
}

void writeI420Planes(QVideoFrame& frame, int width, int height, const unsigned char* const planes[3],
                     const int strides[3]) {
  for (int p = 0; p < 3; ++p) {
    const int rowBytes = p == 0 ? width : (width + 1) / 2;
    const int sourceRows = p == 0 ? height : height / 2;
    const int frameRows = std::min(p == 0 ? height : (height + 1) / 2, frameRowsOf(frame, p));
    uchar* dst = frame.bits(p);
    const int dstStride = frame.bytesPerLine(p);
    const int n = std::min(rowBytes, dstStride);
    if (dstStride == strides[p] && n == rowBytes && sourceRows == frameRows && sourceRows > 0) {
      // Rows of equal stride: the plane is one block.
      std::memcpy(dst, planes[p], size_t(qsizetype(sourceRows - 1) * dstStride + n));
      continue;
    }
    for (int row = 0; row < frameRows; ++row) {
      uchar* out = dst + qsizetype(row) * dstStride;
      if (row < sourceRows)
        std::memcpy(out, planes[p] + qsizetype(row) * strides[p], size_t(n));
      else if (sourceRows > 0)
        std::memcpy(out, planes[p] + qsizetype(sourceRows - 1) * strides[p], size_t(n));
      else
        std::memset(out, 128, size_t(n));
    }
  }
}

YUVPlanarVideoBuffer::YUVPlanarVideoBuffer(int width, int height, QByteArray y, QByteArray u, QByteArray v, int yStride,
                                           int uStride, int vStride)
    : m_planes{std::move(y), std::move(u), std::move(v), {}},
      m_strides{yStride, uStride, vStride, 0},
      m_format(i420FrameFormat(width, height)) {}

YUVPlanarVideoBuffer::MapData YUVPlanarVideoBuffer::map() const {
  MapData data;
  data.planeCount = m_planeCount;
  for (int i = 0; i < m_planeCount; ++i) {
    data.bytesPerLine[i] = m_strides[i];
    data.data[i] = reinterpret_cast<const uchar*>(m_planes[i].constData());
    data.size[i] = m_planes[i].size();
  }
  return data;
}

QVideoFrame YUVPlanarVideoBuffer::toVideoFrame() const {
  const int w = m_format.frameWidth();
  const int h = m_format.frameHeight();
  // Only planes that hold their rows, each at least as long as the picture's row, are read.
  for (int p = 0; p < 3; ++p) {
    const int rowBytes = p == 0 ? w : (w + 1) / 2;
    if (m_strides[p] < rowBytes || m_planes[p].size() < qsizetype(p == 0 ? h : h / 2) * m_strides[p]) return {};
  }
  const unsigned char* planes[3] = {reinterpret_cast<const unsigned char*>(m_planes[0].constData()),
                                    reinterpret_cast<const unsigned char*>(m_planes[1].constData()),
                                    reinterpret_cast<const unsigned char*>(m_planes[2].constData())};
  return copyI420ToVideoFrame(w, h, planes, m_strides);
}

}  // namespace tessaly
