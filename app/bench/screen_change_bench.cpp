// Benchmark of the screen-change detector (built, not run by ctest):
//   build/bench/app_screen_change_bench
// For 1080p and 4K frames at 60 frames a second, static and changing screens: the GUI thread's
// time per frame (the detector's work on frame arrival plus delivering its results), against the
// floor measured in the same run: reading, converting and hashing one frame on the GUI thread,
// which is what a detector that does it all there pays per checked frame.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVideoFrame>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "controller/ScreenChangeDetector.h"
#include "manager/FrameImage.h"

namespace {

QVideoFrame makeFrame(int w, int h, int luma) {
  QVideoFrame frame(QVideoFrameFormat(QSize(w, h), QVideoFrameFormat::Format_YUV420P));
  frame.map(QVideoFrame::WriteOnly);
  memset(frame.bits(0), luma, size_t(frame.bytesPerLine(0)) * h);
  memset(frame.bits(1), 128, size_t(frame.bytesPerLine(1)) * (h / 2));
  memset(frame.bits(2), 128, size_t(frame.bytesPerLine(2)) * (h / 2));
  frame.unmap();
  return frame;
}

// A copy of the source frame, as the shared-memory read makes one.
QVideoFrame copyFrame(const QVideoFrame& source) {
  QVideoFrame in = source;
  QVideoFrame out(in.surfaceFormat());
  in.map(QVideoFrame::ReadOnly);
  out.map(QVideoFrame::WriteOnly);
  for (int p = 0; p < in.planeCount(); ++p) memcpy(out.bits(p), in.bits(p), size_t(in.mappedBytes(p)));
  out.unmap();
  in.unmap();
  return out;
}

void run(int w, int h, bool changing) {
  const QVideoFrame frames[2] = {makeFrame(w, h, 40), makeFrame(w, h, 200)};
  // A changing screen shows other content at every read.
  std::atomic<int> reads{0};
  tessaly::ScreenChangeDetector detector([](const QString&) { return true; },
                                         [&](const QString&) {
                                           const int n = reads++;
                                           return copyFrame(frames[changing ? (n & 1) : 0]);
                                         });
  int events = 0;
  QObject::connect(&detector, &tessaly::ScreenChangeDetector::screenChanged, [&] { ++events; });
  constexpr int kFrames = 180;  // 3 s at 60 frames a second
  qint64 guiNs = 0;
  QElapsedTimer wall;
  wall.start();
  for (int i = 0; i < kFrames; ++i) {
    QElapsedTimer t;
    t.start();
    detector.onFrameReady(QStringLiteral("A"));
    QCoreApplication::processEvents();
    guiNs += t.nsecsElapsed();
    const qint64 due = qint64(i + 1) * 1000000000 / 60;
    const qint64 left = due - wall.nsecsElapsed();
    if (left > 0) QThread::usleep(quint64(left / 1000));
  }
  detector.waitForIdle();
  QCoreApplication::processEvents();

  // Floor: one read + conversion + hash on this thread.
  constexpr int kFloor = 10;
  QElapsedTimer f;
  f.start();
  for (int i = 0; i < kFloor; ++i) (void)tessaly::frameHash(tessaly::frameToImage(copyFrame(frames[i & 1])));
  const double floorMs = double(f.nsecsElapsed()) / 1e6 / kFloor;
  const double perFrameMs = double(guiNs) / 1e6 / kFrames;
  std::printf(
      "%4dx%-4d %-8s GUI thread %.4f ms/frame | floor (read+convert+hash on GUI) %.2f ms/frame | "
      "ratio %.4f | checks %d, events %d of %d frames\n",
      w, h, changing ? "changing" : "static", perFrameMs, floorMs, perFrameMs / floorMs, detector.taskCount(), events,
      kFrames);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
    for (bool changing : {false, true}) run(w, h, changing);
  return 0;
}
