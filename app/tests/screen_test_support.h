#pragma once
// Frames of the engine stand-in's synthetic desktop, drawn in this process, as a screen source for
// the screen-reading methods; and a scripted OCR library for the tests that need no recognition.

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiHandler.h"
#include "api/screen/OcrEngine.h"
#include "api/screen/ScreenSource.h"
#include "desktop.h"
#include "desktop_layout.h"

namespace tessaly::test {

// A method's params decoded by its row of the API table, as the server hands them to the
// screen-reading functions; a required parameter missing here is a fault of the test.
inline ApiArgs request(const char* method, const QJsonObject& params) {
  QString missing;
  ApiArgs args = ApiHandler::decodeAs(QString::fromLatin1(method), params, &missing);
  Q_ASSERT_X(missing.isEmpty(), method, "request lacks a required parameter");
  return args;
}

inline QVideoFrame toVideoFrame(const sim::I420Frame& f) {
  const int w = int(f.width), h = int(f.height), cw = (w + 1) / 2;
  QVideoFrame frame(QVideoFrameFormat(QSize(w, h), QVideoFrameFormat::Format_YUV420P));
  if (!frame.map(QVideoFrame::WriteOnly)) return {};
  const unsigned char* planes[3] = {f.data.data(), f.data.data() + std::size_t(w) * h,
                                    f.data.data() + std::size_t(w) * h + std::size_t(cw) * (h / 2)};
  const int widths[3] = {w, cw, cw};
  const int heights[3] = {h, h / 2, h / 2};
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < heights[p]; ++y)
      std::memcpy(frame.bits(p) + std::size_t(y) * frame.bytesPerLine(p), planes[p] + std::size_t(y) * widths[p],
                  std::size_t(widths[p]));
  frame.unmap();
  return frame;
}

// One device, "desk", showing a sim::Desktop. `frozen`: readFrame returns the frame taken by the
// last refresh() (the desktop's clock changes the live picture every second).
class DesktopSource : public ScreenSource {
public:
  explicit DesktopSource(int width = 1920, int height = 1080, bool frozen = true)
      : desktop(width, height), m_frozen(frozen) {
    refresh();
  }
  void refresh() {
    std::lock_guard lock(m_mutex);
    m_frame = desktop.frame();
  }
  // A picture unlike every earlier one: the button pressed once more, so its label counts up (the
  // desk draws no pointer, so a move alone changes nothing). Seen after the next refresh() when
  // frozen.
  void newPicture() {
    const sim::layout::Rect& r = sim::layout::kButton;
    desktop.mouse("press", r.centerX(), r.centerY(), 1, 0, 0);
    desktop.mouse("release", r.centerX(), r.centerY(), 1, 0, 0);
  }
  Connection connection(const QString& deviceId) const override {
    if (deviceId != QLatin1String("desk") && deviceId != QLatin1String("blank")) return {};
    return Connection{true, desktop.width(), desktop.height()};
  }
  bool hasFrames(const QString& deviceId) const override { return deviceId == QLatin1String("desk"); }
  QVideoFrame readFrame(const QString& deviceId) override {
    if (deviceId != QLatin1String("desk")) return {};
    ++reads;
    std::lock_guard lock(m_mutex);
    if (!m_frozen) m_frame = desktop.frame();
    return toVideoFrame(*m_frame);
  }
  void click(const QString& deviceId, int x, int y, int button) override {
    if (deviceId != QLatin1String("desk")) return;
    clicks.push_back({x, y, button});
    if (!applyClicks) return;
    desktop.mouse("move", x, y, 0, 0, 0);
    desktop.mouse("press", x, y, button, 0, 0);
    desktop.mouse("release", x, y, button, 0, 0);
    refresh();
  }

  sim::Desktop desktop;
  struct Click {
    int x, y, button;
  };
  std::vector<Click> clicks;
  std::atomic<int> reads{0};
  bool applyClicks = true;  // false: clicks are only recorded (the picture stays)

private:
  bool m_frozen;
  std::mutex m_mutex;
  std::shared_ptr<const sim::I420Frame> m_frame;
};

// A scripted OCR library: returns `blocks` (text, score, polygon) for every detection.
struct FakeOcr {
  struct Block {
    std::string text;
    float score = 0.9f;
    std::vector<OcrPoint> points;
    bool nullText = false;
    std::uint64_t lengthOverride = ~0ull;
  };
  static FakeOcr& get() {
    static FakeOcr f;
    return f;
  }
  void reset() {
    std::lock_guard lock(mutex);
    blocks.clear();
    detects = inits = destroys = entered = 0;
    failDetect = false;
    delayMs = 0;
    lastCls = "unset";
    lastDet.clear();
    lastRec.clear();
  }
  static Block box(std::string text, double x, double y, double w, double h) {
    return Block{std::move(text), 0.9f, {{x, y}, {x + w - 1, y}, {x + w - 1, y + h - 1}, {x, y + h - 1}}};
  }
  static OcrLibraryApi api() {
    return OcrLibraryApi{
        [](const char* det, const char* cls, const char* rec, const char*, int) -> void* {
          auto& f = get();
          std::lock_guard lock(f.mutex);
          ++f.inits;
          f.lastDet = det;
          f.lastRec = rec;
          f.lastCls = cls ? cls : "null";
          return &f;
        },
        [](void*, OcrInputRecord*, OcrParamRecord*, OcrResultRecord* result) -> std::uint8_t {
          auto& f = get();
          ++f.entered;
          const int delay = f.delayMs;
          if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
          std::lock_guard lock(f.mutex);
          ++f.detects;
          if (f.failDetect) return 0;
          auto* records = new OcrTextBlockRecord[f.blocks.size() + 1]();
          for (std::size_t i = 0; i < f.blocks.size(); ++i) {
            Block& b = f.blocks[i];
            records[i].points = b.points.data();
            records[i].pointCount = b.points.size();
            records[i].score = b.score;
            records[i].text = b.nullText ? nullptr : b.text.data();
            records[i].textLength = b.lengthOverride != ~0ull ? b.lengthOverride : b.text.size() + 1;
          }
          result->blocks = records;
          result->blockCount = f.blocks.size();
          return 1;
        },
        [](OcrResultRecord* result) -> std::uint8_t {
          delete[] result->blocks;
          result->blocks = nullptr;
          return 1;
        },
        [](void*) { ++get().destroys; },
    };
  }

  std::mutex mutex;
  std::vector<Block> blocks;
  std::atomic<int> entered{0};  // detections begun (detects counts those that ended)
  std::atomic<int> detects{0};
  int inits = 0;
  std::atomic<int> destroys{0};
  bool failDetect = false;
  std::atomic<int> delayMs{0};
  std::string lastDet, lastRec, lastCls;
};

}  // namespace tessaly::test
