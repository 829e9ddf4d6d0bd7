/*
 * Turns images into located text blocks through an OCR library and keeps recent results by frame
 * hash. initialize picks the model files and stores the library handle, recognize passes BGR
 * pixels to that handle and copies the answer out of the library's record, and destroy gives the
 * handle back. Recognitions share one mutex while start and release hold it alone, so the handle
 * cannot vanish during a recognition. The result cache has its own mutex and is filled by its
 * callers, not by recognize.
 */
#include "api/screen/OcrEngine.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <vector>
#include <cstring>

#include "infra/log/Log.h"
#include "manager/video/FrameImage.h"

namespace tessaly {

OcrLibraryApi defaultOcrLibrary() { return OcrLibraryApi{&OcrInit, &OcrDetectInput, &OcrFreeResult, &OcrDestroy}; }

OcrEngine::OcrEngine(OcrLibraryApi library) : m_library(library) {}
OcrEngine::~OcrEngine() = default;

OcrEngine& OcrEngine::instance() {
  static OcrEngine engine;
  return engine;
}

// The lock is held through the library's own start, so a recognize call made meanwhile waits. A
// failure leaves m_handle null and a later call tries again from the beginning; m_modelFolder then
// still names the folder last tried.
bool OcrEngine::initialize(const QString& modelFolder) {
  std::unique_lock lock(m_mutex);
  if (m_handle) {
    LOG_INFO("OcrEngine already initialized, skipping.");
    return true;
  }
  m_modelFolder =
      modelFolder.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/models") : modelFolder;
  // Detection and recognition are picked separately, so a folder with a v4 detection model and
  // only a v3 recognition model starts with that mix.
  const auto pick = [&](const char* v4, const char* v3) -> QString {
    for (const char* name : {v4, v3}) {
      const QString path = m_modelFolder + QLatin1Char('/') + QLatin1String(name);
      if (QFileInfo::exists(path)) return path;
    }
    return {};
  };
  const QString det = pick("ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv3_det_infer.onnx");
  const QString rec = pick("ch_PP-OCRv4_rec_infer.onnx", "ch_PP-OCRv3_rec_infer.onnx");
  QString cls = m_modelFolder + QStringLiteral("/ch_ppocr_mobile_v2.0_cls_infer.onnx");
  const QString keys = m_modelFolder + QStringLiteral("/ppocr_keys_v1.txt");
  if (det.isEmpty() || rec.isEmpty()) {
    LOG_ERROR("OcrEngine: detection or recognition model not found in: {}", m_modelFolder);
    return false;
  }
  if (!QFileInfo::exists(cls)) {
    LOG_WARN("OcrEngine: cls model not found, angle detection disabled: {}", cls);
    cls.clear();
  }
  if (!QFileInfo::exists(keys)) {
    LOG_ERROR("OcrEngine: ppocr_keys_v1.txt not found: {}", keys);
    return false;
  }
  // These arrays own the bytes behind the char pointers and have to live until init returns. An
  // empty cls is passed as a null pointer, not as an empty path.
  const QByteArray det8 = det.toUtf8(), cls8 = cls.toUtf8(), rec8 = rec.toUtf8(), keys8 = keys.toUtf8();
  m_handle = m_library.init(det8.constData(), cls.isEmpty() ? nullptr : cls8.constData(), rec8.constData(),
                            keys8.constData(), 2);
  if (!m_handle) {
    LOG_ERROR("OcrEngine: OcrInit failed (check model files and ONNX Runtime)");
    return false;
  }
  m_ready.store(true);
  LOG_INFO("OcrEngine initialized. det={} rec={}", det, rec);
  return true;
}

// A destroy() may follow right after this answer, which is why recognize checks m_handle again
// under the lock.
bool OcrEngine::isReady() const { return m_ready.load(); }

QString OcrEngine::modelFolder() const {
  std::shared_lock lock(m_mutex);
  return m_modelFolder;
}

QList<OcrTextBlock> OcrEngine::blocksFromRecord(const OcrResultRecord& record) {
  QList<OcrTextBlock> blocks;
  if (!record.blocks) return blocks;
  for (std::uint64_t i = 0; i < record.blockCount; ++i) {
    const OcrTextBlockRecord& r = record.blocks[i];
    // textLength counts one byte beyond the text: 6 stands for the five bytes of "Hello". Zero has
    // to be skipped because the unsigned subtraction below would wrap round.
    if (!r.text || r.textLength == 0) continue;
    OcrTextBlock block;
    block.text = QString::fromUtf8(r.text, qsizetype(r.textLength - 1));
    block.confidence = double(r.score);
    if (r.pointCount >= 4 && r.points) {
      double minX = r.points[0].x, maxX = minX, minY = r.points[0].y, maxY = minY;
      for (std::uint64_t p = 1; p < r.pointCount; ++p) {
        minX = std::min(minX, r.points[p].x);
        maxX = std::max(maxX, r.points[p].x);
        minY = std::min(minY, r.points[p].y);
        maxY = std::max(maxY, r.points[p].y);
      }
      // Converting an out-of-range double to int is undefined, hence the clamp. With limits of 1e9
      // the sums for the centre reach at most 2,000,000,000 and still fit an int.
      const auto toInt = [](double v) {
        return std::isfinite(v) ? int(std::clamp(v, -1.0e9, 1.0e9)) : 0;  // truncation toward zero
      };
      const int left = toInt(minX), right = toInt(maxX), top = toInt(minY), bottom = toInt(maxY);
      // A QRect made from two corners includes both: left 10 and right 20 give width 11, with the
      // centre at x 15.
      block.boundingBox = QRect(QPoint(left, top), QPoint(right, bottom));
      block.center = QPoint((left + right) / 2, (top + bottom) / 2);
    } else {
      block.boundingBox = QRect(0, 0, 0, 0);
    }
    blocks.append(block);
  }
  return blocks;
}

OcrResult OcrEngine::recognize(const QImage& image, bool* ok) const {
  if (ok) *ok = false;
  if (image.isNull()) return {};
  std::shared_lock lock(m_mutex);
  if (!m_handle) return {};
  // 24-bit BGR, rows on 4-byte boundaries (QImage aligns every scan line to 32 bits).
  const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
  // bufferLength is 32 bits wide, so a larger image is refused before the cast.
  if (bgr.isNull() || bgr.sizeInBytes() > std::numeric_limits<std::int32_t>::max()) return {};
  OcrInputRecord input;
  std::memset(&input, 0, sizeof input);
  input.pixels = bgr.constBits();
  input.channels = 3;
  input.width = bgr.width();
  input.height = bgr.height();
  input.bufferLength = std::int32_t(bgr.bytesPerLine() * bgr.height());
  OcrParamRecord param;
  std::memset(&param, 0, sizeof param);
  OcrResultRecord record;
  std::memset(&record, 0, sizeof record);
  if (!m_library.detect(m_handle, &input, &param, &record)) return {};
  OcrResult result;
  // The texts are copied here, so this has to come before freeResult.
  result.blocks = blocksFromRecord(record);
  m_library.freeResult(&record);
  result.imageSize = image.size();
  if (ok) *ok = true;
  return result;
}

void OcrEngine::destroy() {
  std::unique_lock lock(m_mutex);
  m_ready.store(false);
  if (m_handle) {
    m_library.destroy(m_handle);
    m_handle = nullptr;
  }
}

QString OcrEngine::frameHash(const QImage& image) { return tessaly::frameHash(image); }

OcrResultCache& OcrResultCache::instance() {
  static OcrResultCache cache;
  return cache;
}

bool OcrResultCache::lookup(const QString& frameHash, OcrResult& out) const {
  if (frameHash.isEmpty()) return false;
  std::lock_guard lock(m_mutex);
  const auto it = m_results.constFind(frameHash);
  if (it == m_results.constEnd()) return false;
  out = it.value();
  return true;
}

void OcrResultCache::insert(const QString& frameHash, const OcrResult& result) {
  if (frameHash.isEmpty()) return;
  std::lock_guard lock(m_mutex);
  // A known hash keeps its place in m_order. Listed twice, it would lose its result as soon as its
  // older entry was evicted.
  const auto it = m_results.find(frameHash);
  if (it != m_results.end()) {
    it.value() = result;
    return;
  }
  while (m_results.size() >= kCapacity && !m_order.isEmpty()) m_results.remove(m_order.takeFirst());
  // Both containers hold the same hashes, once each. With 30 stored, a new hash first pushes out
  // the oldest.
  m_results.insert(frameHash, result);
  m_order.append(frameHash);
}

int OcrResultCache::size() const {
  std::lock_guard lock(m_mutex);
  return int(m_results.size());
}

bool initializeOcrEngine(const QString& modelFolder) {
  const bool ok = OcrEngine::instance().initialize(modelFolder);
  if (!ok)
    LOG_WARN(
        "ApiHandler: OCR engine initialization failed. getScreenText/findElement will return error until models are present.");
  return ok;
}

void releaseOcrEngine() { OcrEngine::instance().destroy(); }

}  // namespace tessaly
