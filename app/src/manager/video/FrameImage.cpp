#include "manager/video/FrameImage.h"

#include <QCryptographicHash>

#include <libyuv/convert_argb.h>

#include <array>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace tessaly {

namespace {

// Qt 6.4 divides by the chroma planes' row count when it maps a YUV420P frame: a frame of one row
// (or none) is never mapped.
bool mappableI420(const QVideoFrame& frame) {
  return frame.isValid() && frame.pixelFormat() == QVideoFrameFormat::Format_YUV420P && frame.width() >= 1 &&
         frame.height() >= 2;
}

}  // namespace

QImage rgb32PictureInto(QImage& reuse, QSize size) {
  if (reuse.isDetached() && reuse.size() == size && reuse.format() == QImage::Format_RGB32) {
    std::atomic_thread_fence(std::memory_order_acquire);  // the last holder's reads are done
    return std::move(reuse);
  }
  reuse = QImage();
  return QImage(size, QImage::Format_RGB32);
}

QImage frameToImage(const QVideoFrame& source, Chroma chroma) { return frameToImage(source, chroma, QImage()); }

QImage frameToImage(const QVideoFrame& source, Chroma chroma, QImage reuse) {
  if (!mappableI420(source)) return {};
  QVideoFrame frame(source);
  if (!frame.map(QVideoFrame::ReadOnly)) return {};
  const int w = frame.width();
  const int h = frame.height();
  // The planes must hold the rows the conversion reads: w bytes on each luma row, (w + 1) / 2 on
  // each chroma row, h / 2 chroma rows (Qt's frame holds no more for an odd height, and for some
  // sizes the buffer ends right there).
  const int chromaWidth = (w + 1) / 2;
  const auto holds = [&](int plane, int rows, int rowBytes) {
    return frame.bytesPerLine(plane) >= rowBytes &&
           qsizetype(frame.mappedBytes(plane)) >= qsizetype(rows - 1) * frame.bytesPerLine(plane) + rowBytes;
  };
  if (frame.planeCount() != 3 || !holds(0, h, w) || !holds(1, h / 2, chromaWidth) || !holds(2, h / 2, chromaWidth)) {
    frame.unmap();
    return {};
  }
  QImage image = rgb32PictureInto(reuse, QSize(w, h));
  // Rows [first, first + rows) of the picture, from luma row `first` and chroma row `chromaRow`.
  const auto convert = [&](int first, int chromaRow, int rows) {
    const uchar* y = frame.bits(0) + qsizetype(first) * frame.bytesPerLine(0);
    const uchar* u = frame.bits(1) + qsizetype(chromaRow) * frame.bytesPerLine(1);
    const uchar* v = frame.bits(2) + qsizetype(chromaRow) * frame.bytesPerLine(2);
    uchar* out = image.scanLine(first);
    return chroma == Chroma::Filtered
               ? libyuv::I420ToARGBMatrixFilter(y, frame.bytesPerLine(0), u, frame.bytesPerLine(1), v,
                                                frame.bytesPerLine(2), out, int(image.bytesPerLine()),
                                                &libyuv::kYuvH709Constants, w, rows, libyuv::kFilterBilinear)
               : libyuv::I420ToARGBMatrix(y, frame.bytesPerLine(0), u, frame.bytesPerLine(1), v, frame.bytesPerLine(2),
                                          out, int(image.bytesPerLine()), &libyuv::kYuvH709Constants, w, rows);
  };
  // The even rows in one pass (it reads rows / 2 chroma rows); an odd height's last row takes the
  // last chroma row there is.
  const int evenRows = h - (h & 1);
  int failed = image.isNull() ? 0 : convert(0, 0, evenRows);
  if (!image.isNull() && failed == 0 && (h & 1)) failed = convert(h - 1, h / 2 - 1, 1);
  if (failed != 0) image = QImage();
  frame.unmap();
  return image;
}

QString frameHash(const QImage& image) {
  if (image.isNull()) return {};
  // MD5 runs at well under 1 GB/s: a 1080p RGB32 picture alone would take about 13 ms. The pixel
  // buffer is hashed as fixed bands of rows in parallel, and the hash is the MD5 of the image's
  // shape followed by the bands' digests: the same pixels give the same text everywhere.
  const qsizetype rowBytes = image.bytesPerLine();
  const int rows = image.height();
  const int bands = rows * rowBytes >= (1 << 20) ? kFrameHashBands : 1;
  std::array<QByteArray, kFrameHashBands> digests;
  const auto hashBand = [&](int band) {
    const int first = rows * band / bands, last = rows * (band + 1) / bands;
    const QByteArrayView bytes(reinterpret_cast<const char*>(image.constScanLine(first)), rowBytes * (last - first));
    digests[std::size_t(band)] = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
  };
  std::vector<std::thread> helpers;
  for (int band = 1; band < bands; ++band) {
    try {
      helpers.emplace_back(hashBand, band);
    } catch (const std::system_error&) {
      hashBand(band);  // no thread to spare: this one does it
    }
  }
  hashBand(0);
  for (std::thread& t : helpers) t.join();
  QCryptographicHash outer(QCryptographicHash::Md5);
  const qint64 shape[4] = {image.width(), image.height(), rowBytes, qint64(image.format())};
  outer.addData(QByteArrayView(reinterpret_cast<const char*>(shape), sizeof shape));
  for (int band = 0; band < bands; ++band) outer.addData(digests[std::size_t(band)]);
  return QString::fromLatin1(outer.result().toHex());
}

bool sameFramePixels(const QVideoFrame& first, const QVideoFrame& second) {
  QVideoFrame a(first), b(second);
  if (!mappableI420(a) || !mappableI420(b) || a.size() != b.size()) return false;
  if (!a.map(QVideoFrame::ReadOnly)) return false;
  if (!b.map(QVideoFrame::ReadOnly)) {
    a.unmap();
    return false;
  }
  const int w = a.width(), h = a.height();
  const int widths[3] = {w, (w + 1) / 2, (w + 1) / 2};
  const int heights[3] = {h, h / 2, h / 2};
  // A 4K frame has 12 MB of planes: one thread comparing them costs as much as the copy that
  // was read before. Frames of kCompareBandsFrom pixels or more are compared as fixed bands of
  // rows of every plane in parallel, and a band that finds a difference stops the others; every
  // byte of a frame found the same has been compared. Smaller frames are compared faster than
  // helper threads start.
  const std::size_t pixels = std::size_t(w) * std::size_t(h);
  const int bands = pixels >= kCompareBandsFrom ? kCompareBands : 1;
  std::atomic<bool> differs{false};
  const auto compareBand = [&](int band) {
    for (int p = 0; p < 3; ++p) {
      const int firstRow = heights[p] * band / bands, lastRow = heights[p] * (band + 1) / bands;
      if (firstRow == lastRow) continue;
      const qsizetype strideA = a.bytesPerLine(p), strideB = b.bytesPerLine(p);
      const uchar* rowA = a.bits(p) + qsizetype(firstRow) * strideA;
      const uchar* rowB = b.bits(p) + qsizetype(firstRow) * strideB;
      if (strideA == strideB && strideA == widths[p]) {
        if (std::memcmp(rowA, rowB, std::size_t(widths[p]) * std::size_t(lastRow - firstRow)) != 0)
          differs.store(true, std::memory_order_relaxed);
        continue;
      }
      for (int y = firstRow; y < lastRow; ++y, rowA += strideA, rowB += strideB) {
        // A band looks at the others' verdict once a row, so a difference anywhere ends them all.
        if (differs.load(std::memory_order_relaxed)) return;
        if (std::memcmp(rowA, rowB, std::size_t(widths[p])) != 0) {
          differs.store(true, std::memory_order_relaxed);
          return;
        }
      }
      if (differs.load(std::memory_order_relaxed)) return;
    }
  };
  std::vector<std::thread> helpers;
  for (int band = 1; band < bands; ++band) {
    try {
      helpers.emplace_back(compareBand, band);
    } catch (const std::system_error&) {
      compareBand(band);  // no thread to spare: this one does it
    }
  }
  compareBand(0);
  for (std::thread& t : helpers) t.join();
  b.unmap();
  a.unmap();
  return !differs.load();
}

FrameHasher& FrameHasher::shared() {
  static FrameHasher hasher;
  return hasher;
}

FrameHasher::Hashed FrameHasher::hash(const QString& key, const QVideoFrame& frame) {
  Entry last;
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(key);
    if (it != m_entries.constEnd()) last = it.value();
  }
  Hashed out;
  if (!last.hash.isEmpty() && sameFramePixels(frame, last.frame)) {
    out.hash = last.hash;
    out.remembered = true;
    return out;
  }
  out.image = frameToImage(frame);
  out.hash = frameHash(out.image);
  if (out.hash.isEmpty()) return out;
  std::lock_guard lock(m_mutex);
  m_order.removeOne(key);
  while (m_order.size() >= kKeys) m_entries.remove(m_order.takeFirst());
  m_entries.insert(key, Entry{frame, out.hash});
  m_order.append(key);
  return out;
}

void FrameHasher::forget(const QString& key) {
  std::lock_guard lock(m_mutex);
  m_entries.remove(key);
  m_order.removeOne(key);
}

}  // namespace tessaly
