// The OCR engine's model lookup, box rules, release and the result cache, on a scripted library.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

#include "api/screen/OcrEngine.h"
#include "manager/video/FrameImage.h"
#include "screen_test_support.h"

namespace tessaly {
namespace {

using test::FakeOcr;

void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(OcrEngine, ModelLookup) {
  struct Case {
    const char* name;
    QStringList files;
    bool ready;
    const char* det;  // file name chosen, or empty
    const char* rec;
    const char* cls;  // "null" when disabled
  } cases[] = {
      {"both versions: v4",
       {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv3_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx",
        "ch_PP-OCRv3_rec_infer.onnx", "ch_ppocr_mobile_v2.0_cls_infer.onnx", "ppocr_keys_v1.txt"},
       true,
       "ch_PP-OCRv4_det_infer.onnx",
       "ch_PP-OCRv4_rec_infer.onnx",
       "ch_ppocr_mobile_v2.0_cls_infer.onnx"},
      {"v3 only, no cls",
       {"ch_PP-OCRv3_det_infer.onnx", "ch_PP-OCRv3_rec_infer.onnx", "ppocr_keys_v1.txt"},
       true,
       "ch_PP-OCRv3_det_infer.onnx",
       "ch_PP-OCRv3_rec_infer.onnx",
       "null"},
      {"no recognition model", {"ch_PP-OCRv4_det_infer.onnx", "ppocr_keys_v1.txt"}, false, "", "", ""},
      {"no key list", {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx"}, false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    for (const QString& f : c.files) touch(dir.filePath(f));
    FakeOcr::get().reset();
    OcrEngine engine(FakeOcr::api());
    EXPECT_EQ(engine.initialize(dir.path()), c.ready);
    EXPECT_EQ(engine.isReady(), c.ready);
    EXPECT_EQ(engine.modelFolder(), dir.path());
    EXPECT_EQ(FakeOcr::get().inits, c.ready ? 1 : 0);
    if (!c.ready) continue;
    EXPECT_EQ(QString::fromStdString(FakeOcr::get().lastDet), dir.filePath(QString::fromLatin1(c.det)));
    EXPECT_EQ(QString::fromStdString(FakeOcr::get().lastRec), dir.filePath(QString::fromLatin1(c.rec)));
    const QString cls = QString::fromLatin1(c.cls);
    EXPECT_EQ(QString::fromStdString(FakeOcr::get().lastCls), cls == QLatin1String("null") ? cls : dir.filePath(cls));
    // A second initialisation keeps the running instance, whatever folder it names.
    EXPECT_TRUE(engine.initialize(QStringLiteral("/nonexistent")));
    EXPECT_EQ(FakeOcr::get().inits, 1);
    EXPECT_EQ(engine.modelFolder(), dir.path());
    engine.destroy();
  }
}

TEST(OcrEngine, BlocksFromLibraryRecords) {
  std::vector<OcrPoint> quad{{10.7, 20.2}, {50.9, 20.2}, {50.9, 40.8}, {10.7, 40.8}};
  std::vector<OcrPoint> triangle{{5, 5}, {9, 5}, {9, 9}};
  std::string save = "Save", three = "abc", empty;
  OcrTextBlockRecord records[5] = {};
  records[0] = {quad.data(), 0.75f, {}, save.data(), {}, 4, 5, {}};
  records[1] = {triangle.data(), 0.5f, {}, three.data(), {}, 3, 4, {}};
  records[2] = {quad.data(), 0.5f, {}, nullptr, {}, 4, 5, {}};        // no text: dropped
  records[3] = {quad.data(), 0.5f, {}, three.data(), {}, 4, 0, {}};   // length 0: dropped
  records[4] = {quad.data(), 0.25f, {}, empty.data(), {}, 4, 1, {}};  // length 1: empty text, kept
  OcrResultRecord result = {};
  result.blocks = records;
  result.blockCount = 5;
  const QList<OcrTextBlock> blocks = OcrEngine::blocksFromRecord(result);
  ASSERT_EQ(blocks.size(), 3);
  EXPECT_EQ(blocks[0].text, QStringLiteral("Save"));
  EXPECT_EQ(blocks[0].boundingBox, QRect(10, 20, 41, 21));
  EXPECT_EQ(blocks[0].center, QPoint(30, 30));
  EXPECT_DOUBLE_EQ(blocks[0].confidence, 0.75);
  EXPECT_EQ(blocks[1].text, QStringLiteral("abc"));
  EXPECT_EQ(blocks[1].boundingBox, QRect(0, 0, 0, 0));
  EXPECT_EQ(blocks[1].center, QPoint(0, 0));
  EXPECT_EQ(blocks[2].text, QString());
}

TEST(OcrEngine, RecognizeReportsFailureAndDestroyReleasesOnce) {
  QTemporaryDir dir;
  for (const char* f : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "ppocr_keys_v1.txt"})
    touch(dir.filePath(QString::fromLatin1(f)));
  FakeOcr::get().reset();
  FakeOcr::get().blocks = {FakeOcr::box("Hello", 1, 2, 30, 10)};
  OcrEngine engine(FakeOcr::api());
  QImage image(64, 32, QImage::Format_RGB32);
  image.fill(Qt::white);
  bool ok = true;
  EXPECT_TRUE(engine.recognize(image, &ok).blocks.isEmpty());  // not initialised
  EXPECT_FALSE(ok);
  ASSERT_TRUE(engine.initialize(dir.path()));
  OcrResult r = engine.recognize(image, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(r.blocks.size(), 1);
  EXPECT_EQ(r.imageSize, QSize(64, 32));
  EXPECT_TRUE(r.frameHash.isEmpty());
  FakeOcr::get().failDetect = true;
  r = engine.recognize(image, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(r.imageSize, QSize(-1, -1));
  EXPECT_FALSE(engine.recognize(QImage(), &ok).imageSize.isValid());
  EXPECT_FALSE(ok);
  engine.destroy();
  engine.destroy();
  EXPECT_EQ(FakeOcr::get().destroys, 1);
  EXPECT_FALSE(engine.isReady());
  FakeOcr::get().failDetect = false;
  EXPECT_TRUE(engine.recognize(image, &ok).blocks.isEmpty());
  EXPECT_FALSE(ok);
}

// destroy waits for a recognition that is still running, and the GUI thread's readiness check
// never waits on one.
TEST(OcrEngine, DestroyWaitsForRunningRecognition) {
  QTemporaryDir dir;
  for (const char* f : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "ppocr_keys_v1.txt"})
    touch(dir.filePath(QString::fromLatin1(f)));
  FakeOcr::get().reset();
  FakeOcr::get().delayMs = 300;
  OcrEngine engine(FakeOcr::api());
  ASSERT_TRUE(engine.initialize(dir.path()));
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::white);
  bool ok = false;
  std::thread worker([&] { engine.recognize(image, &ok); });
  // The recognition is inside the library (for its 300 ms) when the checks below run.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FakeOcr::get().entered.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(FakeOcr::get().entered.load(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine.isReady());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  engine.destroy();
  EXPECT_EQ(FakeOcr::get().detects, 1);  // the recognition finished before the release
  worker.join();
  EXPECT_TRUE(ok);
}

TEST(OcrEngine, FrameHash) {
  QImage a(40, 30, QImage::Format_RGB32), b(40, 30, QImage::Format_RGB32);
  a.fill(Qt::red);
  b.fill(Qt::red);
  EXPECT_TRUE(OcrEngine::frameHash(QImage()).isEmpty());
  const QString h = OcrEngine::frameHash(a);
  EXPECT_EQ(h.size(), 32);
  EXPECT_EQ(h, h.toLower());
  EXPECT_EQ(h, OcrEngine::frameHash(b));
  b.setPixel(3, 3, qRgb(0, 0, 0));
  EXPECT_NE(h, OcrEngine::frameHash(b));
}

// An unchanged frame keeps its hash without a conversion or a hash; any changed byte of any
// plane, another size or another device hashes anew, and the hash is always the frame hash of
// the frame's image.
TEST(FrameHasher, RemembersOnlyUnchangedFrames) {
  sim::Desktop desktop(320, 240);
  const auto picture = desktop.frame();
  const QVideoFrame first = test::toVideoFrame(*picture);
  const QString expected = frameHash(frameToImage(first));
  FrameHasher hasher;
  const FrameHasher::Hashed a = hasher.hash("A", first);
  EXPECT_EQ(a.hash, expected);
  EXPECT_FALSE(a.remembered);
  EXPECT_FALSE(a.image.isNull());
  const FrameHasher::Hashed again = hasher.hash("A", test::toVideoFrame(*picture));
  EXPECT_TRUE(again.remembered);
  EXPECT_EQ(again.hash, expected);
  EXPECT_TRUE(again.image.isNull());
  EXPECT_FALSE(hasher.hash("B", first).remembered);

  for (int plane = 0; plane < 3; ++plane) {
    SCOPED_TRACE(plane);
    QVideoFrame changed = test::toVideoFrame(*picture);
    ASSERT_TRUE(changed.map(QVideoFrame::ReadWrite));
    const int row = plane == 0 ? 239 : 119, column = plane == 0 ? 319 : 159;  // the last visible byte
    changed.bits(plane)[qsizetype(row) * changed.bytesPerLine(plane) + column] ^= 1;
    changed.unmap();
    const FrameHasher::Hashed h = hasher.hash("A", changed);
    EXPECT_FALSE(h.remembered);
    EXPECT_NE(h.hash, expected);
    EXPECT_EQ(h.hash, frameHash(frameToImage(changed)));
    hasher.hash("A", first);
  }
  sim::Desktop other(322, 240);
  EXPECT_FALSE(hasher.hash("A", test::toVideoFrame(*other.frame())).remembered);
  EXPECT_TRUE(hasher.hash("A", QVideoFrame()).hash.isEmpty());
  // Beyond kKeys devices the least recently hashed one is forgotten.
  hasher.hash("A", first);
  for (int i = 0; i < FrameHasher::kKeys; ++i) hasher.hash(QString::number(i), first);
  EXPECT_FALSE(hasher.hash("A", first).remembered);
  EXPECT_TRUE(hasher.hash(QString::number(FrameHasher::kKeys - 1), first).remembered);
}

// Frames from kCompareBandsFrom pixels on are compared in bands on several threads: a change of
// one byte in any band of any plane, at a band's first or last row, still makes the frame new.
TEST(FrameHasher, LargeFrameChangedInAnyBandIsNew) {
  const int w = 2048, h = 2048;
  ASSERT_GE(std::size_t(w) * h, kCompareBandsFrom);
  sim::Desktop desktop(w, h);
  const auto picture = desktop.frame();
  const QVideoFrame first = test::toVideoFrame(*picture);
  EXPECT_TRUE(sameFramePixels(first, test::toVideoFrame(*picture)));
  const int heights[3] = {h, h / 2, h / 2}, widths[3] = {w, w / 2, w / 2};
  QVideoFrame lastChanged;
  for (int plane = 0; plane < 3; ++plane) {
    for (int band = 0; band < kCompareBands; ++band) {
      const int firstRow = heights[plane] * band / kCompareBands;
      const int lastRow = heights[plane] * (band + 1) / kCompareBands - 1;
      for (const auto& [row, column] : {std::pair{firstRow, 0}, std::pair{lastRow, widths[plane] - 1}}) {
        SCOPED_TRACE(testing::Message() << "plane " << plane << " row " << row << " column " << column);
        QVideoFrame changed = test::toVideoFrame(*picture);
        ASSERT_TRUE(changed.map(QVideoFrame::ReadWrite));
        changed.bits(plane)[qsizetype(row) * changed.bytesPerLine(plane) + column] ^= 0x10;
        changed.unmap();
        EXPECT_FALSE(sameFramePixels(first, changed));
        EXPECT_FALSE(sameFramePixels(changed, first));
        lastChanged = changed;
      }
    }
  }
  // Through the hasher: the changed frame is never taken for the remembered one.
  FrameHasher hasher;
  const QString expected = hasher.hash("A", first).hash;
  EXPECT_TRUE(hasher.hash("A", test::toVideoFrame(*picture)).remembered);
  const FrameHasher::Hashed h2 = hasher.hash("A", lastChanged);
  EXPECT_FALSE(h2.remembered);
  EXPECT_NE(h2.hash, expected);
}

TEST(OcrResultCache, FirstInFirstOut) {
  OcrResultCache cache;
  const auto result = [](int n) {
    OcrResult r;
    r.imageSize = QSize(n, n);
    return r;
  };
  for (int i = 0; i < 31; ++i) cache.insert(QString::number(i), result(i));
  OcrResult out;
  EXPECT_FALSE(cache.lookup(QStringLiteral("0"), out));
  EXPECT_EQ(cache.size(), 30);
  // Replacing a cached hash keeps its place: "1" is still the next to go.
  EXPECT_TRUE(cache.lookup(QStringLiteral("1"), out));
  cache.insert(QStringLiteral("1"), result(100));
  EXPECT_TRUE(cache.lookup(QStringLiteral("1"), out));
  EXPECT_EQ(out.imageSize, QSize(100, 100));
  EXPECT_EQ(cache.size(), 30);
  cache.insert(QStringLiteral("new"), result(7));
  EXPECT_FALSE(cache.lookup(QStringLiteral("1"), out));
  EXPECT_TRUE(cache.lookup(QStringLiteral("2"), out));
  // The empty hash is never stored.
  cache.insert(QString(), result(1));
  EXPECT_FALSE(cache.lookup(QString(), out));
  EXPECT_EQ(cache.size(), 30);
}

}  // namespace
}  // namespace tessaly
