// Screen reading speed on frames of the engine stand-in's synthetic desktop (run by hand):
//  - whole-frame OCR through the OCR layer against one single-threaded Tesseract pass over the
//    same frame (the anchor), and how many of the anchor's words the layer finds at the same place;
//  - a cache hit (frame read, conversion, hash, lookup);
//  - the screenshot method (JPEG, 1080p) against the JPEG encode alone;
//  - findElement and clickText on a cached frame.
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QJsonObject>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "api/screen/ScreenMethods.h"
#include "manager/FrameImage.h"
#include "screen_test_support.h"

namespace {

using namespace tessaly;

double medianMs(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    f();
    t.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

struct Word {
  std::string text;
  int cx, cy;
};

// One Tesseract pass over the whole frame, given the same grey picture the OCR layer makes.
std::vector<Word> anchorPass(tesseract::TessBaseAPI& api, const QImage& image, double& ms) {
  const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
  const int w = bgr.width(), h = bgr.height(), stride = (w + 3) & ~3;
  std::vector<std::uint8_t> grey(std::size_t(stride) * h);
  for (int y = 0; y < h; ++y) {
    const uchar* s = bgr.constScanLine(y);
    for (int x = 0; x < w; ++x, s += 3)
      grey[std::size_t(y) * stride + x] = std::uint8_t((s[0] * 29 + s[1] * 150 + s[2] * 77) >> 8);
  }
  std::vector<Word> words;
  QElapsedTimer timer;
  timer.start();
  api.SetImage(grey.data(), w, h, 1, stride);
  api.Recognize(nullptr);
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    do {
      std::unique_ptr<char[]> t(it->GetUTF8Text(tesseract::RIL_WORD));
      int l, tp, r, b;
      if (!t || !it->BoundingBox(tesseract::RIL_WORD, &l, &tp, &r, &b)) continue;
      std::string s(t.get());
      if (s.find_first_not_of(" \n") == std::string::npos) continue;
      words.push_back({s, (l + r) / 2, (tp + b) / 2});
    } while (it->Next(tesseract::RIL_WORD));
  }
  ms = double(timer.nsecsElapsed()) / 1e6;
  api.Clear();
  return words;
}

double wordsFound(const std::vector<Word>& words, const OcrResult& result, std::vector<std::string>* missing) {
  int found = 0;
  for (const Word& w : words) {
    const QString text = QString::fromStdString(w.text);
    bool hit = false;
    for (const OcrTextBlock& b : result.blocks)
      if (b.boundingBox.adjusted(-2, -2, 2, 2).contains(w.cx, w.cy) && b.text.contains(text)) hit = true;
    found += hit;
    if (!hit && missing) missing->push_back(w.text);
  }
  return words.empty() ? 1.0 : double(found) / double(words.size());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  omp_set_max_active_levels(0);  // the anchor is one single-threaded pass (Tesseract uses OpenMP inside)
  QGuiApplication app(argc, argv);
  const QString models = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/models");

  OcrEngine engine;
  if (!engine.initialize(models)) {
    std::fprintf(stderr, "OCR engine not ready (models in %s)\n", qPrintable(models));
    return 1;
  }
  tesseract::TessBaseAPI anchor;
  if (anchor.Init(models.toUtf8().constData(), "eng", tesseract::OEM_LSTM_ONLY) != 0) return 1;
  anchor.SetVariable("debug_file", "/dev/null");
  anchor.SetVariable("user_defined_dpi", "96");
  anchor.SetPageSegMode(tesseract::PSM_AUTO);

  std::printf("%-34s %12s %12s %8s\n", "measure", "value", "floor", "ratio");
  for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)}) {
    test::DesktopSource source(size.width(), size.height());
    const QImage image = frameToImage(source.readFrame(QStringLiteral("desk")));
    double anchorMs = 0;
    anchorPass(anchor, image, anchorMs);  // warm-up
    const std::vector<Word> words = anchorPass(anchor, image, anchorMs);
    engine.recognize(image);  // warm-up
    OcrResult ours;
    const double oursMs = medianMs(3, [&] { ours = engine.recognize(image); });
    std::vector<std::string> missing;
    const double share = wordsFound(words, ours, &missing);
    const QString label = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    std::printf("%-34s %10.1fms %10.1fms %8.3f  (goal <= 0.333)\n",
                qPrintable(QStringLiteral("whole-frame OCR ") + label), oursMs, anchorMs, oursMs / anchorMs);
    std::printf("%-34s %12zu %12zu %8.3f  (goal >= 0.98)\n", qPrintable(QStringLiteral("anchor words found ") + label),
                std::size_t(share * double(words.size()) + 0.5), words.size(), share);
    for (const std::string& m : missing) std::printf("    missing: %s\n", m.c_str());
    if (size.width() == 1920) {
      // For reference: the pass with Tesseract's defaults on the colour picture (no resolution
      // given, so it guesses one), as a direct use of the library would run it.
      tesseract::TessBaseAPI plain;
      if (plain.Init(models.toUtf8().constData(), "eng", tesseract::OEM_LSTM_ONLY) == 0) {
        plain.SetVariable("debug_file", "/dev/null");
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        const double plainMs = medianMs(1, [&] {
          plain.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
          plain.Recognize(nullptr);
        });
        std::printf("%-34s %10.1fms %12s %8.3f\n", "  ref: defaults, colour input", plainMs, "", oursMs / plainMs);
      }
    }
  }

  // Cached-frame figures at 1080p.
  test::DesktopSource source(1920, 1080);
  source.applyClicks = false;
  OcrResultCache cache;
  ScreenContext context{&source, &engine, &cache};
  const QJsonObject find{{"deviceId", "desk"}, {"text", "Press me"}};
  const ApiArgs findArgs = test::request("findElement", find);
  const ApiArgs clickArgs = test::request("clickText", find);
  screen::findElement(context, findArgs);  // fills the cache
  const double hitMs = medianMs(50, [&] { readScreen(context, QStringLiteral("desk"), kOcrNotReadyShort); });
  const double findMs = medianMs(50, [&] { screen::findElement(context, findArgs); });
  const double clickMs = medianMs(50, [&] { screen::clickText(context, clickArgs); });
  std::printf("%-34s %10.2fms %12s\n", "cache hit (read+convert+hash)", hitMs, "goal <= 5ms");
  {
    QVideoFrame frame;
    QImage img;
    const double readMs = medianMs(50, [&] { frame = source.readFrame(QStringLiteral("desk")); });
    const double convertMs = medianMs(50, [&] { img = frameToImage(frame); });
    const double hashMs = medianMs(50, [&] { OcrEngine::frameHash(img); });
    std::printf("    of which: frame copy %.2f ms, conversion %.2f ms, hash %.2f ms\n", readMs, convertMs, hashMs);
  }
  std::printf("%-34s %10.2fms %12s\n", "findElement, cached frame", findMs, "goal <= 10ms");
  std::printf("%-34s %10.2fms %12s\n", "clickText, cached frame", clickMs, "goal <= 10ms");

  const QImage image = frameToImage(source.readFrame(QStringLiteral("desk")));
  const double encodeMs = medianMs(20, [&] {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.write(image);
  });
  const QJsonObject shot{{"deviceId", "desk"}, {"format", "jpeg"}, {"quality", 80}};
  const ApiArgs shotArgs = test::request("screenshot", shot);
  const double shotMs = medianMs(20, [&] { screen::screenshot(context, shotArgs); });
  std::printf("%-34s %10.2fms %10.2fms %8.3f  (goal <= 1.5)\n", "screenshot JPEG 1080p vs encode", shotMs, encodeMs,
              shotMs / encodeMs);
  engine.destroy();
  return 0;
}
