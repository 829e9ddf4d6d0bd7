// The engine message channel: length-prefixed JSON frames from an engine process. The events
// it gives (messages and errors) must not depend on how the bytes are split across reads, and
// every message received must frame again into bytes that give the same message.

#include "manager/engine/NativeMessaging.h"
#include "support/fuzz_check.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using tessaly::NativeMessaging;

struct Recorder {
  explicit Recorder(NativeMessaging& channel) {
    QObject::connect(&channel, &NativeMessaging::messageReceived, [this](const QJsonObject& message) {
      events.push_back("M" + QJsonDocument(message).toJson(QJsonDocument::Compact));
      messages.push_back(message);
    });
    QObject::connect(&channel, &NativeMessaging::errorOccurred,
                     [this](const QString& error) { events.push_back("E" + error.toUtf8()); });
  }
  std::vector<QByteArray> events;
  std::vector<QJsonObject> messages;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  unsigned seed = data[0];
  const QByteArray stream(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

  NativeMessaging whole(static_cast<QProcess*>(nullptr));
  Recorder wholeEvents(whole);
  whole.receiveBytes(stream);

  NativeMessaging pieces(static_cast<QProcess*>(nullptr));
  Recorder pieceEvents(pieces);
  for (qsizetype at = 0; at < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const qsizetype n = std::min<qsizetype>(stream.size() - at, 1 + (seed >> 16) % 13);
    pieces.receiveBytes(stream.mid(at, n));
    at += n;
  }
  FUZZ_CHECK(wholeEvents.events == pieceEvents.events);

  for (const QJsonObject& message : wholeEvents.messages) {
    NativeMessaging echo(static_cast<QProcess*>(nullptr));
    Recorder echoEvents(echo);
    echo.receiveBytes(NativeMessaging::encodeMessage(message));
    FUZZ_CHECK(echoEvents.messages.size() == 1 && echoEvents.events.size() == 1);
    FUZZ_CHECK(echoEvents.messages.front() == message);
  }
  return 0;
}
