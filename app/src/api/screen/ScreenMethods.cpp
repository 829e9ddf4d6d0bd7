/*
 * Answers four screen requests as JSON: an encoded picture, the recognised text, the blocks
 * matching a query, and a click on the first match. screenshot takes a frame straight from the
 * source and never touches the OCR engine, while getScreenText and findElement go through
 * readScreen and so share its cache and error codes. clickText is built on findElement and reads
 * the match back out of its JSON reply. Text that is not found is a normal result; error replies
 * are kept for reads that failed.
 */
#include "api/screen/ScreenMethods.h"

#include <QBuffer>
#include <QImageWriter>
#include <QJsonArray>

#include <memory>

#include "api/RequestCancel.h"

namespace tessaly::screen {
namespace {

const QString kDeviceId = QStringLiteral("deviceId");

QJsonArray blocksToJson(const QList<OcrTextBlock>& blocks) {
  QJsonArray out;
  for (const OcrTextBlock& b : blocks) out.append(blockToJson(b));
  return out;
}

// With exact the whole block has to equal the query, otherwise a part is enough: "save" matches
// "Save as" when case is ignored and exact is off, but not with exact on.
bool matches(const QString& blockText, const QString& query, bool exact, bool ignoreCase) {
  const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
  return exact ? blockText.compare(query, cs) == 0 : blockText.contains(query, cs);
}

}  // namespace

int buttonCode(const QString& name) {
  if (name == QLatin1String("right")) return 2;
  if (name == QLatin1String("middle")) return 4;
  return 1;
}

QJsonObject screenshot(const ScreenContext& context, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  const int maxWidth = args.integer(QStringLiteral("maxWidth"));
  const int maxHeight = args.integer(QStringLiteral("maxHeight"));
  const QString format = args.text(QStringLiteral("format"));
  const int quality = args.integer(QStringLiteral("quality"));

  QString error;
  // Held until the reply is written (below).
  auto pass = enterFrameWork(context, &error);
  // The error text decides, not the pass: without a gate the pass is empty although nothing was
  // refused.
  if (!error.isEmpty()) return replyError(503, error);
  QImage image =
      grabFrameImage(*context.source, deviceId, error, QStringLiteral("Failed to convert video frame to image"));
  // The code hangs on the wording set by grabFrame: a text starting with "No video frame" gives
  // 404, while a failed read or conversion gives 500. Rewording that message would change the
  // code.
  if (image.isNull()) return replyError(error.startsWith(QLatin1String("No video frame")) ? 404 : 500, error);
  // Both limits only shrink and keep the proportions, and the height is tested after the width
  // step. A 1920x1080 frame with limits 960 and 400 becomes 960x540, then about 711x400. A limit
  // of 0 or less means none.
  if (maxWidth > 0 && image.width() > maxWidth) image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
  if (maxHeight > 0 && image.height() > maxHeight) image = image.scaledToHeight(maxHeight, Qt::SmoothTransformation);

  QByteArray bytes;
  {
    // The inner block ends the writer and the buffer before bytes is turned into Base64.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Any format name other than "png" is encoded as JPEG.
    QImageWriter writer(&buffer, format == QLatin1String("png") ? "png" : "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) return replyError(500, QStringLiteral("Failed to encode image"));
  }
  QJsonObject reply = replyResult(QJsonObject{
      {QStringLiteral("width"), image.width()},
      {QStringLiteral("height"), image.height()},
      {QStringLiteral("format"), format},
      {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())},
  });
  // The reply's text is tens of megabytes until the server has written it: the pass stays with
  // it, so that replies waiting for the server's thread count against the passes too.
  if (pass) RequestCancel::holdUntilAnswered(std::make_shared<FrameWorkGate::Pass>(std::move(*pass)));
  return reply;
}

// An empty blocks array means a successful read of a screen without text, since a failed
// recognition leaves through the error reply.
QJsonObject getScreenText(const ScreenContext& context, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  const ScreenRead read = readScreen(context, deviceId, kOcrNotReadyLong);
  if (!read.ok()) return replyError(read.code, read.error);
  return replyResult(QJsonObject{
      {kDeviceId, deviceId},
      {QStringLiteral("width"), read.result.imageSize.width()},
      {QStringLiteral("height"), read.result.imageSize.height()},
      {QStringLiteral("blocks"), blocksToJson(read.result.blocks)},
      {QStringLiteral("frameHash"), read.result.frameHash},
  });
}

QJsonObject findElement(const ScreenContext& context, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  const QString query = args.text(QStringLiteral("text"));
  const bool exact = args.boolean(QStringLiteral("exact"));
  const bool ignoreCase = args.boolean(QStringLiteral("ignoreCase"));
  const ScreenRead read = readScreen(context, deviceId, kOcrNotReadyShort);
  if (!read.ok()) return replyError(read.code, read.error);
  QJsonArray found;
  // Matches keep the order in which the library gave the blocks; clickText relies on it by taking
  // the first.
  for (const OcrTextBlock& b : read.result.blocks)
    if (matches(b.text, query, exact, ignoreCase)) found.append(blockToJson(b));
  return replyResult(QJsonObject{
      {kDeviceId, deviceId},
      {QStringLiteral("query"), query},
      {QStringLiteral("found"), !found.isEmpty()},
      {QStringLiteral("matches"), found},
      {QStringLiteral("frameHash"), read.result.frameHash},
  });
}

// Depends on the member names findElement and blockToJson write ("result", "matches", "center",
// "x", "y"). Renaming one there would make the lookups here fall back to empty values or 0 without
// a compile error.
QJsonObject clickText(const ScreenContext& context, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  const QJsonObject reply = findElement(context, args);
  if (reply.contains(QStringLiteral("error"))) return reply;
  const QJsonArray found = reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("matches")).toArray();
  if (found.isEmpty()) {
    // Echoed as the caller gave it, not trimmed.
    const QString text = args.raw().value(QStringLiteral("text")).toString();
    return replyResult(QJsonObject{
        {QStringLiteral("found"), false},
        {QStringLiteral("query"), text},
        {QStringLiteral("message"), QStringLiteral("Text not found on screen: \"%1\"").arg(text)},
    });
  }
  // Further matches are ignored. The centre is in pixels of the recognised frame and goes to the
  // source unscaled.
  const QJsonObject first = found.first().toObject();
  const QJsonObject center = first.value(QStringLiteral("center")).toObject();
  const int x = center.value(QStringLiteral("x")).toInt();
  const int y = center.value(QStringLiteral("y")).toInt();
  // Success in the reply means the click was handed over: from a worker thread it is queued, and
  // the device may not have received it yet.
  context.source->click(deviceId, x, y, buttonCode(args.text(QStringLiteral("button"))));
  return replyResult(QJsonObject{
      {QStringLiteral("success"), true},
      {QStringLiteral("clickedText"), first.value(QStringLiteral("text"))},
      {QStringLiteral("x"), x},
      {QStringLiteral("y"), y},
      {QStringLiteral("confidence"), first.value(QStringLiteral("confidence"))},
  });
}

}  // namespace tessaly::screen
