#pragma once
// The read-through every screen-reading method follows: engine ready, the device's frame, its
// hash (remembered while the frame stays the same), the cached result or a new recognition of
// the frame's image (cached only when it succeeded).

#include <QJsonObject>
#include <QString>

#include <optional>

#include "api/screen/FrameWorkGate.h"
#include "api/screen/OcrEngine.h"
#include "api/screen/ScreenSource.h"
#include "manager/video/FrameImage.h"

namespace tessaly {

// What the methods work on; engine, cache and hasher default to the process-wide ones. With a
// gate, each read of a frame (through its reply or recognition) holds one of its passes.
struct ScreenContext {
  ScreenSource* source = nullptr;
  OcrEngine* engine = &OcrEngine::instance();
  OcrResultCache* cache = &OcrResultCache::instance();
  FrameHasher* hasher = &FrameHasher::shared();
  FrameWorkGate* gate = nullptr;
};

// A pass of the context's gate, waited for now; admitted at once without a gate.
std::optional<FrameWorkGate::Pass> enterFrameWork(const ScreenContext& context, QString* refusal);

struct ScreenRead {
  int code = 0;  // 0 success; 503 engine not ready, recognition failed or no pass given; 404 no frame
  QString error;
  OcrResult result;
  bool fromCache = false;
  bool ok() const { return code == 0; }
};

inline const QString kOcrNotReadyLong =
    QStringLiteral("OCR engine not ready. Check that model files are present in the models/ directory.");
inline const QString kOcrNotReadyShort = QStringLiteral("OCR engine not ready");
inline const QString kOcrReadFailed = QStringLiteral("OCR read failed");

ScreenRead readScreen(const ScreenContext& context, const QString& deviceId, const QString& notReadyText,
                      const QString& convertErrorText = QStringLiteral("Failed to convert video frame to QImage"));

// JSON forms shared by the methods.
QJsonObject blockToJson(const OcrTextBlock& block);
QJsonObject replyResult(const QJsonObject& result);
QJsonObject replyError(int code, const QString& message);

}  // namespace tessaly
