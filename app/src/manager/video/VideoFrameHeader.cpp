#include "manager/video/VideoFrameHeader.h"

namespace tessaly {
namespace {

quint32 u32(const unsigned char* p) {
  return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

}  // namespace

quint64 VideoFrameLayout::planeOffset(int plane) const {
  quint64 offset = kHeaderSize;
  for (int i = 0; i < plane; ++i) offset += planeRows(i) * strides[i];
  return offset;
}

VideoFrameLayout::Check VideoFrameLayout::read(const unsigned char* segment, quint64 segmentSize,
                                               VideoFrameLayout* layout) {
  if (!segment || segmentSize < kHeaderSize) return Check::NoFrame;
  if (u32(segment) != kMagic || u32(segment + 4) != kVersion) return Check::NoFrame;
  VideoFrameLayout l;
  l.width = u32(segment + 8);
  l.height = u32(segment + 12);
  l.dataSize = u32(segment + 32);
  l.strides[0] = u32(segment + 36);
  l.strides[1] = u32(segment + 40);
  l.strides[2] = u32(segment + 44);
  if (l.width < 1 || l.width > kMaxDimension || l.height < 1 || l.height > kMaxDimension) return Check::NoFrame;
  // A one-row picture has no chroma row in this layout, and Qt cannot map such a frame.
  if (l.height < kMinHeight) return Check::NoFrame;
  // Rows shorter than the picture would make every reader of the frame read past its planes.
  const quint32 chromaWidth = (l.width + 1) / 2;
  if (l.strides[0] < l.width || l.strides[1] < chromaWidth || l.strides[2] < chromaWidth) return Check::NoFrame;
  for (const quint32 stride : l.strides)
    if (stride > kMaxStride) return Check::NoFrame;
  l.expectedDataSize =
      quint64(l.height) * l.strides[0] + quint64(l.height / 2) * (quint64(l.strides[1]) + l.strides[2]);
  *layout = l;
  if (quint64(l.dataSize) != l.expectedDataSize) return Check::SizeMismatch;
  if (quint64(kHeaderSize) + l.dataSize > segmentSize) return Check::PastSegment;
  return Check::Valid;
}

}  // namespace tessaly
