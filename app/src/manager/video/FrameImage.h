#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVideoFrame>

#include <cstddef>
#include <mutex>

namespace tessaly {

// The one conversion of a YUV420P video frame into an image (saved frames, screenshots, frame
// hashes), so that every image of a frame is made from the same bytes: BT.709 limited range
// into QImage::Format_RGB32. A null image for an invalid or unmappable frame. The images that are
// read or hashed take each chroma sample as it stands; the session view's (`Chroma::Filtered`)
// filters chroma up between samples, which looks smoother and is never hashed.
// A YUV420P frame of one row gives a null image too: Qt cannot map it (its chroma planes have
// no row).
enum class Chroma { Sampled, Filtered };
QImage frameToImage(const QVideoFrame& frame, Chroma chroma = Chroma::Sampled);
// The same conversion written into `reuse` when nothing else holds that image and it has the
// frame's size and format, so that a stream of frames costs no allocation (a fresh 4K image costs
// a page fault per page, and its release an unmapping); else into a new image.
QImage frameToImage(const QVideoFrame& frame, Chroma chroma, QImage reuse);

// The picture a frame of `size` is converted into: `reuse` itself when nothing else holds it and
// it has that size and QImage::Format_RGB32 (its last holder's reads are then done), else a new
// image, `reuse` let go first. Null when a new image cannot be had.
QImage rgb32PictureInto(QImage& reuse, QSize size);

// The frame hash: 32 lower-case hexadecimal characters that name an image's pixels (an MD5 over
// the image's shape and the MD5 digests of fixed bands of its pixel rows); empty for a null
// image. Screen reads and screen-change events both hash frameToImage's image with it, so a
// hash from either names the same screen. Any thread, no lock.
QString frameHash(const QImage& image);
inline constexpr int kFrameHashBands = 8;

// Hashes video frames and remembers, per key (a device), the last frame hashed: a frame whose
// size and plane bytes equal that one's gets its hash back without a conversion or a hash, which
// costs one comparison of the YUV planes (a quarter of the image's bytes and far cheaper than
// MD5). Any thread.
class FrameHasher {
public:
  struct Hashed {
    QString hash;  // empty: the frame could not be converted
    QImage image;  // frameToImage of the frame; null when the hash was remembered
    bool remembered = false;
  };
  static constexpr int kKeys = 8;  // the least recently hashed key is forgotten beyond these

  // The process-wide hasher of the screen-reading methods.
  static FrameHasher& shared();

  Hashed hash(const QString& key, const QVideoFrame& frame);
  void forget(const QString& key);

private:
  struct Entry {
    QVideoFrame frame;
    QString hash;
  };
  std::mutex m_mutex;
  QHash<QString, Entry> m_entries;
  QStringList m_order;  // least recently hashed first
};

// True when both are valid YUV420P frames of one size with equal visible plane bytes. Frames of
// kCompareBandsFrom pixels or more (4K) are compared in kCompareBands bands of rows on as many
// threads.
inline constexpr std::size_t kCompareBandsFrom = std::size_t(4) << 20;
inline constexpr int kCompareBands = 4;
bool sameFramePixels(const QVideoFrame& a, const QVideoFrame& b);

}  // namespace tessaly
