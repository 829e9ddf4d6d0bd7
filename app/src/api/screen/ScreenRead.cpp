/*
 * Reads a device's screen as text with as little work as possible and shapes the JSON that the
 * methods answer with. readScreen goes from the cheapest check to the dearest: engine state, gate,
 * frame, hash, cache, and only then recognition. Each failing step sets a code and a text and
 * returns, so a code of 0 means the result can be used. The frame hash ties the steps together, as
 * cache key and as part of the result.
 */
#include "api/screen/ScreenRead.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace tessaly {

// refusal is written only when the gate turns the caller away, so callers start with an empty
// string and test that. An empty optional means there is no gate, not a refusal.
std::optional<FrameWorkGate::Pass> enterFrameWork(const ScreenContext& context, QString* refusal) {
  if (!context.gate) return std::nullopt;
  FrameWorkGate::Pass pass = context.gate->enter();
  if (!pass.admitted()) *refusal = pass.error();
  return pass;
}

ScreenRead readScreen(const ScreenContext& context, const QString& deviceId, const QString& notReadyText,
                      const QString& convertErrorText) {
  ScreenRead read;
  if (!context.engine->isReady()) {
    read.code = 503;
    read.error = notReadyText;
    return read;
  }
  // Held until the frame and its image are let go, after the recognition.
  const auto pass = enterFrameWork(context, &read.error);
  if (!read.error.isEmpty()) {
    read.code = 503;
    return read;
  }
  const QVideoFrame frame = grabFrame(*context.source, deviceId, read.error);
  if (!frame.isValid()) {
    read.code = 404;
    return read;
  }
  // An unchanged frame keeps its hash, so a cache hit costs neither a conversion nor a hash.
  FrameHasher::Hashed hashed = context.hasher->hash(deviceId, frame);
  const QString hash = hashed.hash;
  if (hash.isEmpty()) {
    read.code = 404;
    read.error = convertErrorText;
    return read;
  }
  if (context.cache->lookup(hash, read.result)) {
    read.fromCache = true;
    return read;
  }
  // A remembered hash comes without an image, so the frame is converted only now, after the cache
  // has missed. A fresh hash already needed the conversion, and its image is moved out instead of
  // being made twice.
  const QImage image = hashed.remembered ? frameToImage(frame) : std::move(hashed.image);
  if (image.isNull()) {
    read.code = 404;
    read.error = convertErrorText;
    return read;
  }
  bool recognised = false;
  read.result = context.engine->recognize(image, &recognised);
  if (!recognised) {
    // A failed read is not a screen without text: it is reported, and never cached.
    read.code = 503;
    read.error = kOcrReadFailed;
    read.result = OcrResult();
    return read;
  }
  // Set before the insert so that the cached copy carries its own hash and a later hit returns it
  // as well.
  read.result.frameHash = hash;
  context.cache->insert(hash, read.result);
  return read;
}

QJsonObject blockToJson(const OcrTextBlock& block) {
  const QRect& b = block.boundingBox;
  return QJsonObject{
      {QStringLiteral("text"), block.text},
      {QStringLiteral("confidence"), block.confidence},
      {QStringLiteral("bbox"), QJsonObject{{QStringLiteral("x"), b.x()},
                                           {QStringLiteral("y"), b.y()},
                                           {QStringLiteral("w"), b.width()},
                                           {QStringLiteral("h"), b.height()}}},
      {QStringLiteral("center"),
       QJsonObject{{QStringLiteral("x"), block.center.x()}, {QStringLiteral("y"), block.center.y()}}},
  };
}

QJsonObject replyResult(const QJsonObject& result) { return QJsonObject{{QStringLiteral("result"), result}}; }

QJsonObject replyError(int code, const QString& message) {
  return QJsonObject{
      {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

}  // namespace tessaly
