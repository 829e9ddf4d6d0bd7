#pragma once

#include <QByteArray>
#include <QVideoFrame>
#include <QVideoFrameFormat>

namespace tessaly {

// Copies I420 planes given by pointer and stride into a new YUV420P frame of the given size:
// width bytes per luma row and (width + 1) / 2 per chroma row, so row padding never shows.
// An odd height has one more chroma row than the source holds; it repeats the last one (or
// is neutral grey for a one-row picture). Returns an invalid frame when mapping fails.
QVideoFrame copyI420ToVideoFrame(int width, int height, const unsigned char* const planes[3], const int strides[3]);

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
