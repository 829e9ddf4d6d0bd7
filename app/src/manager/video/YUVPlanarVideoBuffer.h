#pragma once

#include <QByteArray>
#include <QVideoFrame>
#include <QVideoFrameFormat>

namespace tessaly {

// Copies I420 planes given by pointer and stride into a new YUV420P frame of the given size:
// width bytes per luma row and (width + 1) / 2 per chroma row, so row padding never shows.
// An odd height may have one more chroma row in the frame than the source holds (where the
// frame's layout gives it one); it repeats the last one (or is neutral grey for a one-row
// picture). Nothing is written past the frame's own rows. Returns an invalid frame when mapping
// fails.
QVideoFrame copyI420ToVideoFrame(int width, int height, const unsigned char* const planes[3], const int strides[3]);

// The same copy into a frame already mapped for writing (which stays mapped).
void writeI420Planes(QVideoFrame& frame, int width, int height, const unsigned char* const planes[3],
                     const int strides[3]);

// The rows a mapped frame holds of plane p, by its own layout: for an odd height Qt's YUV420P
// frame may hold fewer chroma rows than (height + 1) / 2.
int frameRowsOf(const QVideoFrame& frame, int p);

// A few frames of one picture size that are written again once nobody else holds them, so a
// stream of frames costs copies, not allocations (a fresh 4K frame costs as much again as its
// copy in page faults). A frame still held by a sink, a render thread or a screenshot is never
// written: it is left to its holders and another frame is used. Not thread-safe: the caller
// serialises (the shared-memory manager holds its lock).
class VideoFramePool {
public:
  static constexpr int kFrames = 4;
  // The same as copyI420ToVideoFrame, into a pooled frame where one is free.
  QVideoFrame copy(int width, int height, const unsigned char* const planes[3], const int strides[3]);
  // A frame of this size mapped for writing, for a caller that fills the planes itself and then
  // unmaps it: a free pooled frame where there is one, else a new one that joins the pool.
  // Invalid when no frame can be mapped.
  QVideoFrame mapForWriting(int width, int height);
  // True when frames are recycled here (the sharing count of a frame can be read).
  static bool recycles();

private:
  QVideoFrame m_frames[kFrames];
  int m_next = 0;
};

// The format of every video frame: YUV420P, BT.709, limited range.
QVideoFrameFormat i420FrameFormat(int width, int height);

// Three owned planes of an I420 picture and their strides, turned into a QVideoFrame whose
// mapped planes receive a copy.
class YUVPlanarVideoBuffer {
public:
  YUVPlanarVideoBuffer(int width, int height, QByteArray y, QByteArray u, QByteArray v, int yStride, int uStride,
                       int vStride);

  struct MapData {
    int planeCount = 0;
    int bytesPerLine[4] = {};
    const uchar* data[4] = {};
    qsizetype size[4] = {};
  };
  MapData map() const;
  void unmap() {}
  QVideoFrameFormat format() const { return m_format; }
  QVideoFrame toVideoFrame() const;

private:
  QByteArray m_planes[4];
  int m_strides[4] = {};
  int m_planeCount = 3;
  QVideoFrameFormat m_format;
};

}  // namespace tessaly
