// The screen-reading methods and the UI-state service on frames of the engine stand-in's desktop:
// scripted recognition for the method logic, and a few runs of the real OCR layer.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <future>

#include "api/RequestCancel.h"
#include "api/screen/ScreenMethods.h"
#include "api/screen/UiStateService.h"
#include "controller/ScreenChangeDetector.h"
#include "desktop_layout.h"
#include "screen_test_support.h"

namespace tessaly {
namespace {

using test::DesktopSource;
using test::FakeOcr;
using test::request;
namespace layout = sim::layout;

QJsonObject resultOf(const QJsonObject& reply) { return reply.value(QStringLiteral("result")).toObject(); }
int errorCode(const QJsonObject& reply) {
  return reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
}
QString errorText(const QJsonObject& reply) {
  return reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
}

// A scripted engine that is ready, with its own cache, over the stand-in's desktop.
class ScriptedScreen : public ::testing::Test {
protected:
  void SetUp() override {
    FakeOcr::get().reset();
    for (const char* f : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "ppocr_keys_v1.txt"}) {
      QFile file(dir.filePath(QString::fromLatin1(f)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(engine.initialize(dir.path()));
  }
  void TearDown() override { engine.destroy(); }
  void script(std::vector<FakeOcr::Block> blocks) {
    std::lock_guard lock(FakeOcr::get().mutex);
    FakeOcr::get().blocks = std::move(blocks);
  }

  QTemporaryDir dir;
  OcrEngine engine{FakeOcr::api()};
  OcrResultCache cache;
  DesktopSource source;
  ScreenContext context{&source, &engine, &cache};
  UiStateService service{context};
};

TEST_F(ScriptedScreen, ScreenshotScalesEncodesAndRefuses) {
  struct Case {
    int maxWidth, maxHeight;
    const char* format;
    int width, height;
    const char* decodedAs;
  } cases[] = {
      {960, 0, "jpeg", 960, 540, "jpeg"},
      {960, 400, "jpeg", 711, 400, "jpeg"},   // the height step works on the narrowed picture
      {4000, 0, "jpeg", 1920, 1080, "jpeg"},  // never enlarged
      {0, -5, "png", 1920, 1080, "png"},
      {480, 0, "PNG", 480, 270, "jpeg"},  // only "png" exactly is PNG; the format is echoed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + std::to_string(c.maxWidth));
    const QJsonObject r = resultOf(screen::screenshot(
        context,
        request("screenshot",
                {{"deviceId", "desk"}, {"maxWidth", c.maxWidth}, {"maxHeight", c.maxHeight}, {"format", c.format}})));
    EXPECT_EQ(r.value("width").toInt(), c.width);
    EXPECT_EQ(r.value("height").toInt(), c.height);
    EXPECT_EQ(r.value("format").toString(), QString::fromLatin1(c.format));
    QByteArray bytes =
        QByteArray::fromBase64(r.value("data").toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray(c.decodedAs));
    EXPECT_EQ(reader.read().size(), QSize(c.width, c.height));
  }
  const QJsonObject noFrame = screen::screenshot(context, request("screenshot", {{"deviceId", "blank"}}));
  EXPECT_EQ(errorCode(noFrame), 404);
  EXPECT_EQ(errorText(noFrame), QStringLiteral("No video frame available for: blank"));
  // The method's row refuses a request without a device before the function is called.
  QString missing;
  ApiHandler::decodeAs("screenshot", {{"maxWidth", 10}}, &missing);
  EXPECT_EQ(missing, QStringLiteral("Missing 'deviceId'"));
}

// A session that has just reached "connected": its first frame is there from the fifth look on.
class LateFirstFrame : public DesktopSource {
public:
  Connection connection(const QString& deviceId) const override {
    return deviceId == QLatin1String("late") ? DesktopSource::connection(QStringLiteral("desk")) : Connection{};
  }
  bool hasFrames(const QString& deviceId) const override { return deviceId == QLatin1String("late") && ++looks >= 5; }
  QVideoFrame readFrame(const QString& deviceId) override {
    return deviceId == QLatin1String("late") ? DesktopSource::readFrame(QStringLiteral("desk")) : QVideoFrame();
  }
  bool canWaitForFirstFrame() const override { return true; }
  mutable std::atomic<int> looks{0};
};

TEST_F(ScriptedScreen, TheFirstScreenshotOfANewSessionWaitsForItsFirstFrame) {
  LateFirstFrame late;
  ScreenContext lateContext{&late, &engine, &cache};
  const QJsonObject shot = screen::screenshot(lateContext, request("screenshot", {{"deviceId", "late"}}));
  EXPECT_EQ(resultOf(shot).value("width").toInt(), 1920) << QJsonDocument(shot).toJson().toStdString();
  // A device without a connection record answers at once.
  EXPECT_EQ(errorCode(screen::screenshot(lateContext, request("screenshot", {{"deviceId", "gone"}}))), 404);
}

TEST_F(ScriptedScreen, FindElementMatchingRules) {
  script({FakeOcr::box("Save", 10, 10, 40, 20), FakeOcr::box("Save As...", 10, 40, 80, 20),
          FakeOcr::box("autosave", 10, 70, 60, 20), FakeOcr::box("Open", 10, 100, 40, 20)});
  struct Case {
    QJsonValue exact, ignoreCase;
    QStringList found;
  } cases[] = {
      {QJsonValue(), QJsonValue(), {"Save", "Save As...", "autosave"}},
      {true, QJsonValue(), {"Save"}},
      {true, false, {}},
      {false, false, {"autosave"}},
  };
  for (const Case& c : cases) {
    QJsonObject params{{"deviceId", "desk"}, {"text", "  save "}};
    if (!c.exact.isNull()) params.insert("exact", c.exact);
    if (!c.ignoreCase.isNull()) params.insert("ignoreCase", c.ignoreCase);
    const QJsonObject r = resultOf(screen::findElement(context, request("findElement", params)));
    QStringList texts;
    for (const QJsonValue& m : r.value("matches").toArray()) texts << m.toObject().value("text").toString();
    EXPECT_EQ(texts, c.found);
    EXPECT_EQ(r.value("query").toString(), QStringLiteral("save"));
    EXPECT_EQ(r.value("found").toBool(), !c.found.isEmpty());
    EXPECT_EQ(r.value("frameHash").toString().size(), 32);
  }
  EXPECT_EQ(FakeOcr::get().detects, 1);  // one recognition, then the cache
  // Blank text is refused by the method's row, which trims it.
  QString missing;
  ApiHandler::decodeAs("findElement", {{"deviceId", "desk"}, {"text", "   "}}, &missing);
  EXPECT_EQ(missing, QStringLiteral("Missing 'text' to find"));
  // The block form: box and centre in frame pixels.
  const QJsonObject open =
      resultOf(screen::findElement(context, request("findElement", {{"deviceId", "desk"}, {"text", "Open"}})))
          .value("matches")
          .toArray()
          .first()
          .toObject();
  EXPECT_EQ(open.value("bbox").toObject(), (QJsonObject{{"x", 10}, {"y", 100}, {"w", 40}, {"h", 20}}));
  EXPECT_EQ(open.value("center").toObject(), (QJsonObject{{"x", 29}, {"y", 109}}));
}

TEST_F(ScriptedScreen, ClickTextClicksTheFirstMatchOnly) {
  script({FakeOcr::box("Press me", layout::kButton.x, layout::kButton.y, layout::kButton.w, layout::kButton.h),
          FakeOcr::box("Press me too", 600, 600, 100, 20)});
  const QJsonObject r = resultOf(
      screen::clickText(context, request("clickText", {{"deviceId", "desk"}, {"text", "press"}, {"button", "right"}})));
  EXPECT_TRUE(r.value("success").toBool());
  EXPECT_EQ(r.value("clickedText").toString(), QStringLiteral("Press me"));
  ASSERT_EQ(source.clicks.size(), 1u);
  EXPECT_EQ(source.clicks[0].x, layout::kButton.x + (layout::kButton.w - 1) / 2);
  EXPECT_EQ(source.clicks[0].button, 2);
  EXPECT_EQ(r.value("x").toInt(), source.clicks[0].x);

  const QJsonObject missing =
      screen::clickText(context, request("clickText", {{"deviceId", "desk"}, {"text", " Cancel "}}));
  EXPECT_EQ(
      resultOf(missing),
      (QJsonObject{{"found", false}, {"query", " Cancel "}, {"message", "Text not found on screen: \" Cancel \""}}));
  EXPECT_EQ(source.clicks.size(), 1u);

  engine.destroy();
  const QJsonObject notReady =
      screen::clickText(context, request("clickText", {{"deviceId", "desk"}, {"text", "Press"}}));
  EXPECT_EQ(errorCode(notReady), 503);
  EXPECT_EQ(errorText(notReady), QStringLiteral("OCR engine not ready"));
  EXPECT_EQ(errorText(screen::getScreenText(context, request("getScreenText", {{"deviceId", "desk"}}))),
            QStringLiteral("OCR engine not ready. Check that model files are present in the models/ directory."));
}

// An unchanged frame is recognised once; a changed one again; a failed recognition answers 503
// and leaves nothing cached, so the next read tries again.
TEST_F(ScriptedScreen, CacheFollowsTheFrameAndFailuresAreNotCached) {
  script({FakeOcr::box("Hello", 1, 1, 10, 10)});
  const QJsonObject first = resultOf(screen::getScreenText(context, request("getScreenText", {{"deviceId", "desk"}})));
  const QJsonObject second = resultOf(screen::getScreenText(context, request("getScreenText", {{"deviceId", "desk"}})));
  EXPECT_EQ(first.value("frameHash"), second.value("frameHash"));
  EXPECT_EQ(first.value("width").toInt(), 1920);
  EXPECT_EQ(FakeOcr::get().detects, 1);
  UiState state;
  QString error;
  ASSERT_TRUE(service.getUiState(QStringLiteral("desk"), state, error));
  EXPECT_TRUE(state.fromCache);

  source.newPicture();
  source.refresh();
  FakeOcr::get().failDetect = true;
  const QJsonObject failed = screen::getScreenText(context, request("getScreenText", {{"deviceId", "desk"}}));
  EXPECT_EQ(errorCode(failed), 503);
  EXPECT_EQ(errorText(failed), kOcrReadFailed);
  EXPECT_EQ(cache.size(), 1);
  EXPECT_EQ(errorCode(screen::assertTextPresent(
                service, request("assertTextPresent", {{"deviceId", "desk"}, {"text", "Hello"}}))),
            503);
  FakeOcr::get().failDetect = false;
  const QJsonObject third = resultOf(screen::getScreenText(context, request("getScreenText", {{"deviceId", "desk"}})));
  EXPECT_NE(third.value("frameHash"), first.value("frameHash"));
  EXPECT_EQ(cache.size(), 2);
  EXPECT_EQ(FakeOcr::get().detects, 4);

  // No frame attachment: 404 with the grab's text.
  const QJsonObject none = screen::getScreenText(context, request("getScreenText", {{"deviceId", "blank"}}));
  EXPECT_EQ(errorCode(none), 404);
  EXPECT_EQ(errorText(none), QStringLiteral("No video frame available for: blank"));
}

TEST(UiStateConditions, Evaluation) {
  OcrResult ocr;
  for (const char* t : {"Book", "Welcome on screen", "ok"})
    ocr.blocks.append(OcrTextBlock{QString::fromLatin1(t), {}, {}, 0.9});
  struct Case {
    const char* type;
    const char* value;
    const char* title;
    bool passed;
    const char* actual;
    const char* reason;
  } cases[] = {
      {"text_present", "OK", "", true, "Book", "Found \"OK\" in block \"Book\""},
      {"text_present", "zebra", "", false, "", "Text \"zebra\" not found on screen"},
      {"text_present_exact", "ok", "", true, "ok", "Exact match \"ok\" found"},
      {"text_present_exact", "OK", "", false, "", "Exact text \"OK\" not found on screen"},
      {"text_absent", "on screen", "", false, "Welcome on screen",
       "Text \"on screen\" is still present: \"Welcome on screen\""},
      {"text_absent", "zebra", "", true, "", "Text \"zebra\" is absent (as expected)"},
      {"window_title_equals", "Notepad", "Notepad", true, "Notepad", "Window title matches \"Notepad\""},
      {"window_title_equals", "notepad", "Notepad", false, "Notepad",
       "Window title is \"Notepad\", expected \"notepad\""},
      {"window_title_contains", "NOTE", "Notepad", true, "Notepad", "Window title \"Notepad\" contains \"NOTE\""},
      {"Text_Present", "ok", "", false, "", "Unknown condition type: \"Text_Present\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    const ConditionResult r = UiStateService::evaluateCondition(
        {QString::fromLatin1(c.type), QString::fromLatin1(c.value)}, ocr, QString::fromLatin1(c.title));
    EXPECT_EQ(r.passed, c.passed);
    EXPECT_EQ(r.actual, QString::fromLatin1(c.actual));
    EXPECT_EQ(r.reason, QString::fromLatin1(c.reason));
  }
}

// The remote device's window title cannot be seen here: title conditions fail with the mismatch reason.
TEST_F(ScriptedScreen, RemoteWindowTitleIsUnavailable) {
  const QJsonObject r = resultOf(screen::assertScreenState(
      service,
      request("assertScreenState",
              {{"deviceId", "desk"},
               {"expectations", QJsonArray{QJsonObject{{"type", "window_title_contains"}, {"value", "Desk"}}}}})));
  EXPECT_FALSE(r.value("allPassed").toBool());
  EXPECT_EQ(r.value("summary").toString(),
            QStringLiteral("Assertion failed: Window title \"\" does not contain \"Desk\""));
  UiState state;
  QString error;
  ASSERT_TRUE(service.getUiState(QStringLiteral("desk"), state, error));
  EXPECT_TRUE(state.activeWindowTitle.isEmpty());
}

TEST_F(ScriptedScreen, UiStateReplies) {
  script({FakeOcr::box("Ready", 5, 5, 50, 20)});
  // No connection record; a connection without frames: an empty reading.
  const QJsonObject unknown = screen::getUiState(service, request("getUiState", {{"deviceId", "nobody"}}));
  EXPECT_EQ(errorCode(unknown), 404);
  EXPECT_EQ(errorText(unknown), QStringLiteral("Device not found: nobody"));
  const QJsonObject blank = resultOf(screen::getUiState(service, request("getUiState", {{"deviceId", "blank"}})));
  EXPECT_EQ(blank.value("ocr").toObject(),
            (QJsonObject{{"blocks", QJsonArray()}, {"frameHash", ""}, {"fromCache", false}}));
  EXPECT_EQ(blank.value("screen").toObject(), (QJsonObject{{"width", 1920}, {"height", 1080}}));

  // Condition lists: "conditions" stands in for missing "expectations"; empty values are dropped.
  const QJsonArray onlyEmpty{QJsonObject{{"type", "text_present"}, {"value", ""}}, QJsonValue(5)};
  EXPECT_EQ(errorText(screen::assertScreenState(
                service, request("assertScreenState", {{"deviceId", "desk"}, {"expectations", onlyEmpty}}))),
            QStringLiteral("No valid conditions in 'expectations'"));
  EXPECT_EQ(errorText(screen::verifyActionResult(service, request("verifyActionResult", {{"deviceId", "desk"}}))),
            QStringLiteral("Missing 'expectations' array"));
  const QJsonObject viaConditions = resultOf(screen::assertScreenState(
      service, request("assertScreenState",
                       {{"deviceId", "desk"},
                        {"conditions", QJsonArray{QJsonObject{{"type", "text_present"}, {"value", "ready"}}}}})));
  EXPECT_EQ(viaConditions.value("summary").toString(), QStringLiteral("All 1 condition(s) satisfied"));

  // Diffs: the same frame, no baseline, a baseline whose blocks only moved, one with new text.
  const QString now = resultOf(screen::getScreenText(context, request("getScreenText", {{"deviceId", "desk"}})))
                          .value("frameHash")
                          .toString();
  EXPECT_EQ(resultOf(screen::screenDiffSummary(service,
                                               request("screenDiffSummary", {{"deviceId", "desk"}, {"fromHash", now}})))
                .value("summary")
                .toString(),
            QStringLiteral("No screen change detected (same frame)"));
  const QJsonObject noBase =
      resultOf(screen::screenDiffSummary(service, request("screenDiffSummary", {{"deviceId", "desk"}})));
  EXPECT_EQ(noBase.value("summary").toString(),
            QStringLiteral("No baseline available for hash \"\"; current frame has 1 text block(s)"));
  EXPECT_EQ(noBase.value("added").toArray().size(), 1);
  source.newPicture();
  source.refresh();
  script({FakeOcr::box("Ready", 300, 300, 50, 20)});
  EXPECT_EQ(resultOf(screen::screenDiffSummary(service,
                                               request("screenDiffSummary", {{"deviceId", "desk"}, {"fromHash", now}})))
                .value("summary")
                .toString(),
            QStringLiteral("Screen text content unchanged (same text blocks, possibly repositioned)"));
  source.newPicture();
  source.refresh();
  script({FakeOcr::box("Done", 5, 5, 50, 20), FakeOcr::box("Done", 5, 50, 50, 20)});
  const QJsonObject changed = resultOf(
      screen::screenDiffSummary(service, request("screenDiffSummary", {{"deviceId", "desk"}, {"fromHash", now}})));
  EXPECT_EQ(changed.value("summary").toString(),
            QStringLiteral("appeared: \"Done\", \"Done\"; disappeared: \"Ready\""));
  EXPECT_TRUE(changed.value("hasChanges").toBool());
  // Thirty newer recognitions evict the baseline.
  for (int i = 0; i < OcrResultCache::kCapacity; ++i) cache.insert(QStringLiteral("other%1").arg(i), OcrResult());
  EXPECT_TRUE(resultOf(screen::screenDiffSummary(
                           service, request("screenDiffSummary", {{"deviceId", "desk"}, {"fromHash", now}})))
                  .value("summary")
                  .toString()
                  .startsWith(QStringLiteral("No baseline available for hash")));
}

// A live desk whose picture, once `changing`, is new at every read.
class ChangingSource : public DesktopSource {
public:
  ChangingSource() : DesktopSource(1280, 800, /*frozen=*/false) {}
  QVideoFrame readFrame(const QString& deviceId) override {
    if (changing) newPicture();
    return DesktopSource::readFrame(deviceId);
  }
  std::atomic<bool> changing{false};
};

// Waits count wall-clock time: with recognitions of 150 ms on a changing screen, a budget of
// 300 ms ends after about 300 ms, not after two sleeps plus every recognition.
TEST_F(ScriptedScreen, WaitsKeepToTheirBudget) {
  ChangingSource live;
  ScreenContext liveContext{&live, &engine, &cache};
  UiStateService liveService{liveContext};
  script({FakeOcr::box("Idle", 5, 5, 50, 20)});
  OcrTextBlock match;
  QString error;
  EXPECT_FALSE(liveService.waitForText(QStringLiteral("desk"), QStringLiteral("Idle"), false, true, -1, match, error));
  EXPECT_EQ(error, QStringLiteral("Text \"Idle\" did not appear within -1 ms"));
  EXPECT_EQ(live.reads, 0);
  EXPECT_TRUE(liveService.waitForText(QStringLiteral("desk"), QStringLiteral("idle"), false, true, 0, match, error));
  EXPECT_EQ(match.text, QStringLiteral("Idle"));
  EXPECT_TRUE(error.isEmpty());

  // A slow recognition (600 ms) against a 300 ms budget: a wait that keeps to it ends after one
  // recognition; one that slept or read again would take 600 ms more. The slack left (400 ms)
  // is for a loaded machine.
  constexpr int kRead = 600, kSlack = 400;
  FakeOcr::get().delayMs = kRead;
  live.changing = true;  // a new picture before every read: no cache hits
  QElapsedTimer timer;
  timer.start();
  const QJsonObject timedOut = screen::waitForText(
      liveService, request("waitForText", {{"deviceId", "desk"}, {"text", "Busy"}, {"timeoutMs", 300}}));
  const qint64 waited = timer.elapsed();
  EXPECT_EQ(errorCode(timedOut), 500);
  EXPECT_EQ(errorText(timedOut), QStringLiteral("Text \"Busy\" did not appear within 300 ms"));
  EXPECT_GE(waited, 300);
  EXPECT_LT(waited, 300 + kRead + kSlack);  // at most one recognition past the deadline

  timer.restart();
  const QJsonObject verify = resultOf(screen::verifyActionResult(
      liveService, request("verifyActionResult",
                           {{"deviceId", "desk"},
                            {"timeoutMs", 300},
                            {"expectations", QJsonArray{QJsonObject{{"type", "text_present"}, {"value", "Busy"}},
                                                        QJsonObject{{"type", "text_absent"}, {"value", "Idle"}}}}})));
  const qint64 verified = timer.elapsed();
  EXPECT_TRUE(verify.value("timedOut").toBool());
  EXPECT_EQ(verify.value("summary").toString(),
            QStringLiteral(
                "Verification failed: Text \"Busy\" not found on screen; Text \"Idle\" is still present: \"Idle\""));
  EXPECT_LT(verified, 300 + kRead + kRead + kSlack);
}

// The wait reads at 0, 1 step, 2 steps ... while the step lies within the budget: a budget of 1.25
// steps reads twice (the shorter last sleep ends in the failure), one of 2 steps three times. The
// step is 2 s here (200 ms in use), so that a read slowed by a loaded machine still ends within it.
TEST_F(ScriptedScreen, WaitForTextReadsOncePerStepOfTheBudget) {
  script({FakeOcr::box("Idle", 5, 5, 50, 20)});
  service.setPollInterval(2000);
  for (const auto& [budget, reads] : {std::pair{2500, 2}, std::pair{4000, 3}, std::pair{0, 1}}) {
    SCOPED_TRACE(budget);
    source.reads = 0;
    OcrTextBlock match;
    QString error;
    EXPECT_FALSE(
        service.waitForText(QStringLiteral("desk"), QStringLiteral("Busy"), false, true, budget, match, error));
    EXPECT_EQ(error, QStringLiteral("Text \"Busy\" did not appear within %1 ms").arg(budget));
    EXPECT_EQ(source.reads, reads);
  }
}

// A screenChanged event's hash names the frame for the screen reads: it is the frameHash they
// report, and it serves as the baseline of a diff once the frame was read.
TEST_F(ScriptedScreen, ScreenChangedHashesServeScreenReads) {
  qint64 now = 1'000'000;
  ScreenChangeDetector detector([](const QString&) { return true; },
                                [&](const QString& id) { return source.readFrame(id); });
  detector.setClock([&] { return now; });
  QSignalSpy events(&detector, &ScreenChangeDetector::screenChanged);
  const auto eventHash = [&] {
    now += 1000;
    detector.onFrameReady(QStringLiteral("desk"));
    detector.waitForIdle();
    QCoreApplication::processEvents();
    return events.isEmpty() ? QString() : events.last().at(1).toString();
  };
  script({FakeOcr::box("Ready", 5, 5, 50, 20)});
  const QString first = eventHash();
  ASSERT_EQ(first.size(), 32);
  EXPECT_EQ(resultOf(screen::getScreenText(context, request("getScreenText", {{"deviceId", "desk"}})))
                .value("frameHash")
                .toString(),
            first);
  EXPECT_EQ(resultOf(screen::screenDiffSummary(
                         service, request("screenDiffSummary", {{"deviceId", "desk"}, {"fromHash", first}})))
                .value("summary")
                .toString(),
            QStringLiteral("No screen change detected (same frame)"));
  source.newPicture();
  source.refresh();
  script({FakeOcr::box("Done", 5, 5, 50, 20)});
  const QString second = eventHash();
  ASSERT_EQ(events.size(), 2);
  EXPECT_NE(second, first);
  const QJsonObject diff = resultOf(
      screen::screenDiffSummary(service, request("screenDiffSummary", {{"deviceId", "desk"}, {"fromHash", first}})));
  EXPECT_EQ(diff.value("toHash").toString(), second);
  EXPECT_EQ(diff.value("summary").toString(), QStringLiteral("appeared: \"Done\"; disappeared: \"Ready\""));
}

// Stopping the API server ends running waits at once instead of after their budgets.
TEST_F(ScriptedScreen, CancelledWaitsEndAtOnce) {
  script({FakeOcr::box("Idle", 5, 5, 50, 20)});
  QString error;
  QElapsedTimer timer;
  timer.start();
  std::thread waiter([&] {
    OcrTextBlock match;
    service.waitForText(QStringLiteral("desk"), QStringLiteral("Busy"), false, true, 5000, match, error);
  });
  // The wait has read the screen once and is waiting for its next read.
  EXPECT_TRUE(QTest::qWaitFor([] { return FakeOcr::get().detects.load() >= 1; }, 5000));
  service.cancelWaits();
  waiter.join();
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_EQ(error, UiStateService::kWaitCancelled);
  const AssertionResult after = service.verifyActionResult(QStringLiteral("desk"), {{"text_present", "Busy"}}, 5000);
  EXPECT_EQ(after.summary, QStringLiteral("OCR error: ") + UiStateService::kWaitCancelled);
}

// A wait whose connection closed ends at once, whatever is left of its budget and its sleep (here
// stretched to an hour, so that a wait that slept on would be seen), with its own error.
TEST_F(ScriptedScreen, AWaitEndsAtOnceWhenItsConnectionCloses) {
  script({FakeOcr::box("Idle", 5, 5, 50, 20)});
  service.setPollInterval(3600 * 1000);
  const std::vector<std::pair<const char*, std::function<QString()>>> waits = {
      {"waitForText",
       [&] {
         OcrTextBlock match;
         QString error;
         service.waitForText(QStringLiteral("desk"), QStringLiteral("Busy"), false, true, 60000, match, error);
         return error;
       }},
      {"verifyActionResult", [&] {
         return service.verifyActionResult(QStringLiteral("desk"), {{"text_present", "Busy"}}, 60000).summary;
       }}};
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    source.reads = 0;
    RequestCancel request;
    auto ended = std::async(std::launch::async, [&request, wait = wait] {
      RequestCancel::Scope scope(&request);
      return wait();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.reads.load() >= 1; }, 120000));
    request.cancel();
    // Far beyond "at once", far below what is left of the minute or the hour.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(ended.get().endsWith(UiStateService::kWaitAbandoned));
  }
  // Budgets are kept to ten minutes; the wait that fails at once stays so.
  for (const auto& [asked, kept] : {std::pair{-1, -1}, std::pair{5000, 5000}, std::pair{600000, 600000},
                                    std::pair{600001, 600000}, std::pair{INT_MAX, 600000}})
    EXPECT_EQ(UiStateService::keptBudget(asked), kept) << asked;
}

// ---- The real OCR layer on the stand-in's desktop (each recognition costs a fraction of a second).

class RealOcr : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    engine = new OcrEngine();
    ready = engine->initialize(qEnvironmentVariable("TESSALY_RUNTIME_DIR") + QStringLiteral("/models"));
  }
  static void TearDownTestSuite() {
    engine->destroy();
    delete engine;
  }
  void SetUp() override { ASSERT_TRUE(ready) << "OCR models missing in $TESSALY_RUNTIME_DIR/models"; }
  static OcrEngine* engine;
  static bool ready;
};
OcrEngine* RealOcr::engine = nullptr;
bool RealOcr::ready = false;

TEST_F(RealOcr, ReadsEveryLabelOfTheDesktopInPlace) {
  DesktopSource source;
  OcrResultCache cache;
  ScreenContext context{&source, engine, &cache};
  const QJsonObject r = resultOf(screen::getScreenText(context, request("getScreenText", {{"deviceId", "desk"}})));
  const QJsonArray blocks = r.value("blocks").toArray();
  const auto find = [&](const QString& text) -> QJsonObject {
    for (const QJsonValue& b : blocks)
      if (b.toObject().value("text").toString().contains(text)) return b.toObject();
    return {};
  };
  const QRect frame(0, 0, 1920, 1080);
  for (const QJsonValue& b : blocks) {
    const QJsonObject bbox = b.toObject().value("bbox").toObject();
    EXPECT_TRUE(frame.contains(
        QRect(bbox.value("x").toInt(), bbox.value("y").toInt(), bbox.value("w").toInt(), bbox.value("h").toInt())))
        << b.toObject().value("text").toString().toStdString();
  }
  struct Label {
    const char* text;
    layout::Rect within;
  } labels[] = {
      {layout::kWindowTitle, layout::kTitleBar},
      {layout::kHeading, layout::kHeadingText},
      {"This screen is drawn by the host engine stand-in.", layout::kBodyLarge},
      {layout::kButtonLabel, layout::kButton},
      {layout::kNameLabel, layout::kNameLabelText},
      {layout::kCheckLabel, layout::kCheckClickArea},
      {"Item 1", layout::kList},
      {"Item 5", layout::kList},
  };
  for (const Label& l : labels) {
    const QJsonObject block = find(QString::fromLatin1(l.text));
    ASSERT_FALSE(block.isEmpty()) << "not read: " << l.text;
    const QJsonObject c = block.value("center").toObject();
    EXPECT_TRUE(l.within.contains(c.value("x").toInt(), c.value("y").toInt())) << l.text;
    EXPECT_GT(block.value("confidence").toDouble(), 0.5) << l.text;
  }
}

// clickText presses the button found by its label; a wait then sees the new label appear.
TEST_F(RealOcr, WaitSeesTextAppearAfterAClick) {
  DesktopSource source(1280, 900);
  OcrResultCache cache;
  ScreenContext context{&source, engine, &cache};
  UiStateService service{context};
  const QJsonObject clicked =
      resultOf(screen::clickText(context, request("clickText", {{"deviceId", "desk"}, {"text", "Press me"}})));
  ASSERT_TRUE(clicked.value("success").toBool());
  EXPECT_TRUE(layout::kButton.contains(clicked.value("x").toInt(), clicked.value("y").toInt()));
  const QJsonObject waited = resultOf(screen::waitForText(
      service, request("waitForText", {{"deviceId", "desk"}, {"text", "Pressed 1"}, {"timeoutMs", 5000}})));
  EXPECT_TRUE(waited.value("found").toBool());
  EXPECT_EQ(cache.size(), 2);  // before and after the click
}

// Requests from several clients at once share the layer's pool and each gets its own frame's text.
TEST_F(RealOcr, ConcurrentRecognitions) {
  DesktopSource source(1280, 900);
  std::vector<QImage> frames;
  for (int i = 0; i < 3; ++i) {
    source.refresh();  // the same picture each time: the desk draws no pointer
    QString error;
    frames.push_back(grabFrameImage(source, QStringLiteral("desk"), error));
  }
  std::vector<QStringList> texts(frames.size());
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < frames.size(); ++i)
    clients.emplace_back([&, i] {
      bool ok = false;
      for (const OcrTextBlock& b : engine->recognize(frames[i], &ok).blocks) texts[i] << b.text;
      if (!ok) texts[i] = QStringList{QStringLiteral("failed")};
    });
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(texts[0].contains(QString::fromLatin1(layout::kButtonLabel)));
  EXPECT_EQ(texts[1], texts[0]);
  EXPECT_EQ(texts[2], texts[0]);
}

TEST(OcrModels, BrokenModelFolderAnswers503) {
  QTemporaryDir dir;
  // Every file the engine checks is there, but no recognition data: the library cannot start.
  for (const char* f : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx",
                        "ch_ppocr_mobile_v2.0_cls_infer.onnx", "ppocr_keys_v1.txt", "eng.traineddata"}) {
    QFile file(dir.filePath(QString::fromLatin1(f)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    if (QByteArray(f) == "eng.traineddata") file.write("not a model");
  }
  OcrEngine engine;
  EXPECT_FALSE(engine.initialize(dir.path()));
  DesktopSource source;
  OcrResultCache cache;
  ScreenContext context{&source, &engine, &cache};
  const QJsonObject reply = screen::getScreenText(context, request("getScreenText", {{"deviceId", "desk"}}));
  EXPECT_EQ(errorCode(reply), 503);
  EXPECT_EQ(cache.size(), 0);
}

}  // namespace
}  // namespace tessaly
