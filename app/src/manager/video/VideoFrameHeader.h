#pragma once

#include <QtGlobal>

namespace tessaly {

// The 64-byte header of a video segment ("TYFV", version 1) and the I420 plane layout it
// describes. Every size is computed in 64-bit arithmetic.
struct VideoFrameLayout {
  static constexpr quint32 kMagic = 0x54594656;
  static constexpr quint32 kVersion = 1;
  static constexpr quint32 kHeaderSize = 64;
  static constexpr quint32 kMaxDimension = 8192;
  static constexpr quint32 kMinHeight = 2;
  static constexpr quint32 kMaxStride = 1u << 20;  // far beyond any real row; keeps strides in int

  quint32 width = 0;
  quint32 height = 0;
  quint32 dataSize = 0;
  quint32 strides[3] = {0, 0, 0};  // Y, U, V
  quint64 expectedDataSize = 0;    // height x yStride + (height / 2) x (uStride + vStride)

  quint64 planeOffset(int plane) const;  // from the start of the segment
  quint64 planeRows(int plane) const { return plane == 0 ? height : height / 2; }

  enum class Check {
    Valid,
    NoFrame,       // too short, wrong magic or version, size out of range, strides below the widths
    SizeMismatch,  // dataSize differs from the plane sizes
    PastSegment,   // the planes would run past the end of the segment
  };
  // Reads and checks the header at the start of a segment of segmentSize bytes.
  static Check read(const unsigned char* segment, quint64 segmentSize, VideoFrameLayout* layout);
};

}  // namespace tessaly
