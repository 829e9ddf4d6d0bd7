// Screen reading speed on frames of the engine stand-in's synthetic desktop (run by hand):
//  - whole-frame OCR through the OCR layer against one single-threaded Tesseract pass over the
//    same frame (the anchor), and how many of the anchor's words the layer finds at the same place;
//  - a cache hit at 1080p and 4K (frame read; an unchanged frame is neither converted nor hashed
//    again, only compared with the remembered one; lookup): at most 5 ms, and at most 3x the
//    frame copy alone at 4K, 6x at 1080p (the floor: a hit cannot avoid reading the frame);
//  - the screenshot method (JPEG, 1080p) against the JPEG encode alone;
//  - findElement and clickText on a cached frame.
// Compared paths are interleaved round by round; BENCH lines carry the goals.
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
#include "manager/video/FrameImage.h"
#include "screen_test_support.h"
#include "tessaly/bench_support.h"

namespace {

using namespace tessaly;
constexpr const char* kProgram = "app_screen_bench";

double ms(const std::function<void()>& f) { return bench::time_us(f) / 1000; }
double median(const std::vector<double>& v) { return bench::percentile(v, 0.5); }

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

  std::printf("load %.1f\n", bench::load_average());
  for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)}) {
    test::DesktopSource source(size.width(), size.height());
    const QImage image = frameToImage(source.readFrame(QStringLiteral("desk")));
    double anchorMs = 0;
    std::vector<Word> words = anchorPass(anchor, image, anchorMs);  // warm-up
    engine.recognize(image);                                        // warm-up
    // The anchor and the layer in turns, three rounds each.
    std::vector<double> anchorTimes, oursTimes;
    OcrResult ours;
    bench::interleave(2, 3, [&](int path, int) {
      if (path == 0) {
        words = anchorPass(anchor, image, anchorMs);
        anchorTimes.push_back(anchorMs);
      } else {
        oursTimes.push_back(ms([&] { ours = engine.recognize(image); }));
      }
    });
    std::vector<std::string> missing;
    const double share = wordsFound(words, ours, &missing);
    const std::string label = std::to_string(size.width()) + "x" + std::to_string(size.height());
    bench::figure(kProgram, "whole-frame OCR " + label, median(oursTimes), "ms");
    bench::figure(kProgram, "one single-threaded Tesseract pass " + label + " (floor)", median(anchorTimes), "ms");
    bench::at_most(kProgram, "whole-frame OCR / single-threaded pass " + label, median(oursTimes) / median(anchorTimes),
                   "x", 0.333);
    bench::at_least(kProgram, "anchor words found " + label + " (of " + std::to_string(words.size()) + ")", share,
                    "share", 0.98);
    for (const std::string& m : missing) std::printf("    missing: %s\n", m.c_str());
  }

  // Cached-frame figures at 1080p, the paths in turns.
  test::DesktopSource source(1920, 1080);
  source.applyClicks = false;
  OcrResultCache cache;
  ScreenContext context{&source, &engine, &cache};
  const QJsonObject find{{"deviceId", "desk"}, {"text", "Press me"}};
  const ApiArgs findArgs = test::request("findElement", find);
  const ApiArgs clickArgs = test::request("clickText", find);
  screen::findElement(context, findArgs);  // fills the cache
  const QJsonObject shot{{"deviceId", "desk"}, {"format", "jpeg"}, {"quality", 80}};
  const ApiArgs shotArgs = test::request("screenshot", shot);
  const QImage image = frameToImage(source.readFrame(QStringLiteral("desk")));
  std::vector<double> hit, findT, click, read, convert, hash, shotT, encode;
  QVideoFrame frame;
  QImage img;
  bench::interleave(8, 40, [&](int path, int) {
    switch (path) {
      case 0: hit.push_back(ms([&] { readScreen(context, QStringLiteral("desk"), kOcrNotReadyShort); })); break;
      case 1: findT.push_back(ms([&] { screen::findElement(context, findArgs); })); break;
      case 2: click.push_back(ms([&] { screen::clickText(context, clickArgs); })); break;
      case 3: read.push_back(ms([&] { frame = source.readFrame(QStringLiteral("desk")); })); break;
      case 4: convert.push_back(ms([&] { img = frameToImage(source.readFrame(QStringLiteral("desk"))); })); break;
      case 5: {
        const QImage copy = frameToImage(source.readFrame(QStringLiteral("desk")));
        hash.push_back(ms([&] { OcrEngine::frameHash(copy); }));
        break;
      }
      case 6: shotT.push_back(ms([&] { screen::screenshot(context, shotArgs); })); break;
      default:
        encode.push_back(ms([&] {
          QByteArray bytes;
          QBuffer buffer(&bytes);
          buffer.open(QIODevice::WriteOnly);
          QImageWriter writer(&buffer, "jpeg");
          writer.setQuality(80);
          writer.write(image);
        }));
    }
  });
  bench::at_most(kProgram, "cache hit 1080p (frame read, unchanged frame, lookup)", median(hit), "ms", 5);
  bench::figure(kProgram, "  frame copy alone (floor of a hit)", median(read), "ms");
  // A 1080p copy takes a fifth of a millisecond: the hit's fixed part (the lookup and the copy of
  // the cached result) weighs more here than at 4K.
  bench::at_most(kProgram, "cache hit 1080p / frame copy", median(hit) / median(read), "x", 6);
  bench::figure(kProgram, "  frame copy + conversion (what a hit no longer pays)", median(convert), "ms");
  bench::figure(kProgram, "  frame hash of the image (what a hit no longer pays)", median(hash), "ms");
  bench::at_most(kProgram, "findElement, cached frame", median(findT), "ms", 10);
  bench::at_most(kProgram, "clickText, cached frame", median(click), "ms", 10);
  bench::figure(kProgram, "screenshot JPEG 1080p", median(shotT), "ms");
  bench::figure(kProgram, "JPEG encode alone (floor)", median(encode), "ms");
  bench::at_most(kProgram, "screenshot JPEG 1080p / encode", median(shotT) / median(encode), "x", 1.5);
  {
    // A hit on a 4K frame: the frame read and its comparison with the remembered one (the frame
    // has 12 MB of planes), against the frame copy alone.
    test::DesktopSource big(3840, 2160);
    big.applyClicks = false;
    OcrResultCache bigCache;
    ScreenContext bigContext{&big, &engine, &bigCache};
    readScreen(bigContext, QStringLiteral("desk"), kOcrNotReadyShort);  // fills the cache
    std::vector<double> bigHit, bigRead;
    bench::interleave(2, 30, [&](int path, int) {
      if (path == 0) {
        bigHit.push_back(ms([&] {
          if (!readScreen(bigContext, QStringLiteral("desk"), kOcrNotReadyShort).fromCache) std::exit(1);
        }));
      } else {
        bigRead.push_back(ms([&] { frame = big.readFrame(QStringLiteral("desk")); }));
      }
    });
    bench::at_most(kProgram, "cache hit 4K (frame read, unchanged frame, lookup)", median(bigHit), "ms", 5);
    bench::figure(kProgram, "  4K frame copy alone (floor of a hit)", median(bigRead), "ms");
    bench::at_most(kProgram, "cache hit 4K / frame copy", median(bigHit) / median(bigRead), "x", 3);
  }
  engine.destroy();
  return 0;
}
