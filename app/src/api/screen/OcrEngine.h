#pragma once
// Screen text recognition shared by the screen-reading API methods: the process-wide OCR engine
// over the OCR library (ocr/include/OcrLibrary.h), the frame hash that names a screen content,
// and the process-wide cache of recognition results keyed by that hash.

#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "OcrLibrary.h"

namespace tessaly {

struct OcrTextBlock {
  QString text;
  QRect boundingBox;  // in image pixels; empty (0, 0, 0, 0) when the library gave no polygon
  QPoint center;
  double confidence = 0;
};

struct OcrResult {
  QSize imageSize{-1, -1};  // invalid when nothing was recognised
  QList<OcrTextBlock> blocks;
  QString frameHash;  // set by the caller before caching
};

// The library's four functions; tests put a scripted library in place of the real one.
struct OcrLibraryApi {
  void* (*init)(const char* det, const char* cls, const char* rec, const char* keys, int threads);
  std::uint8_t (*detect)(void* handle, OcrInputRecord* input, OcrParamRecord* param, OcrResultRecord* result);
  std::uint8_t (*freeResult)(OcrResultRecord* result);
  void (*destroy)(void* handle);
};
OcrLibraryApi defaultOcrLibrary();

class OcrEngine {
public:
  explicit OcrEngine(OcrLibraryApi library = defaultOcrLibrary());
  ~OcrEngine();  // releases nothing of the library: destroy() does
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;

  // The process-wide engine, created on first use.
  static OcrEngine& instance();

  // Finds the models in `modelFolder` (empty: "<application folder>/models") and starts the
  // library. True when the engine is ready afterwards; a second call after success does nothing.
  bool initialize(const QString& modelFolder = {});
  // Does not wait for a running recognition (safe on the GUI thread).
  bool isReady() const;
  QString modelFolder() const;
  // Recognises `image` into text blocks. Never throws: every failure gives the empty result and,
  // when `ok` is given, false in it, so that callers can tell a failed read from a screen
  // without text. Several recognitions may run at once; their regions share the library's pool.
  OcrResult recognize(const QImage& image, bool* ok = nullptr) const;
  // Releases the library instance once running recognitions have ended.
  void destroy();

  // The application's one frame hash (manager/video/FrameImage.h): 32 lower-case hex characters that
  // name the image's pixels; empty for a null image. Any thread, no lock.
  static QString frameHash(const QImage& image);

  // Reads the library's result record into blocks (exposed for the tests of the box rules).
  static QList<OcrTextBlock> blocksFromRecord(const OcrResultRecord& record);

private:
  OcrLibraryApi m_library;
  void* m_handle = nullptr;
  std::atomic<bool> m_ready{false};
  QString m_modelFolder;
  // Recognitions share it; initialize and destroy hold it alone.
  mutable std::shared_mutex m_mutex;
};

// First in, first out, 30 results; lookups hand out copies and do not change the order.
class OcrResultCache {
public:
  static constexpr int kCapacity = 30;
  static OcrResultCache& instance();

  bool lookup(const QString& frameHash, OcrResult& out) const;
  void insert(const QString& frameHash, const OcrResult& result);
  int size() const;

private:
  mutable std::mutex m_mutex;
  QHash<QString, OcrResult> m_results;
  QStringList m_order;  // oldest first
};

// Start-up and exit of the process-wide engine. initializeOcrEngine logs the API handler's
// warning on failure. releaseOcrEngine belongs after the event loop has returned, in main's shutdown.
bool initializeOcrEngine(const QString& modelFolder = {});
void releaseOcrEngine();

}  // namespace tessaly
