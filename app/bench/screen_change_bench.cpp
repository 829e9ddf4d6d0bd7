// Benchmark of the screen-change detector (built, not run by ctest):
//   build/bench/app_screen_change_bench
// For 1080p and 4K frames at 60 frames a second, static and changing screens, measured in the
// same run with the paths interleaved:
//  - the GUI thread's time per frame (the detector's work on frame arrival plus delivering its
//    results);
//  - one check of a frame as the detector's worker makes it (the frame read, then the frame
//    hasher: conversion and hash of a changed frame, the comparison with the last one of an
//    unchanged frame);
//  - the floor: the frame read and the bare hash of the same YUV bytes (the frame hash's banded
//    MD5 over the planes as they are, no conversion), the least a detector that looks at every
//    byte of a checked frame pays.
// Goals: the GUI thread at most 0.1x the floor per frame (it never reads or hashes); a check of
// a changed frame at most 3.5x the floor (it converts to the picture that screen reads hash and
// hashes that: 2.7x the YUV bytes), of an unchanged one at most 1x (a comparison, no hash); one
// event per 200 ms at most, one event in all for a static screen.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QVideoFrame>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tessaly/bench_support.h"

#include "controller/ScreenChangeDetector.h"
#include "manager/video/FrameImage.h"

namespace {

constexpr const char* kProgram = "app_screen_change_bench";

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

struct Run {
  qint64 guiNs = 0;
  int frames = 0;
  int events = 0;
  int checks = 0;
  int runs = 0;  // detectors, each starting afresh
};

// kFrames frames at 60 a second through a detector; the GUI thread's time is summed.
void detectorRun(const QVideoFrame (&frames)[2], bool changing, int kFrames, Run& out) {
  std::atomic<int> reads{0};
  tessaly::ScreenChangeDetector detector([](const QString&) { return true; },
                                         [&](const QString&) {
                                           const int n = reads++;
                                           return copyFrame(frames[changing ? (n & 1) : 0]);
                                         });
  QObject::connect(&detector, &tessaly::ScreenChangeDetector::screenChanged, [&] { ++out.events; });
  QElapsedTimer wall;
  wall.start();
  for (int i = 0; i < kFrames; ++i) {
    QElapsedTimer t;
    t.start();
    detector.onFrameReady(QStringLiteral("A"));
    QCoreApplication::processEvents();
    out.guiNs += t.nsecsElapsed();
    const qint64 due = qint64(i + 1) * 1000000000 / 60;
    const qint64 left = due - wall.nsecsElapsed();
    if (left > 0) QThread::usleep(quint64(left / 1000));
  }
  detector.waitForIdle();
  QCoreApplication::processEvents();
  out.frames += kFrames;
  out.checks += detector.taskCount();
  ++out.runs;
}

// The bare hash of a frame's bytes: its planes (tight, one after the other) hashed as they are.
QString bareHash(const QVideoFrame& source) {
  QVideoFrame frame(source);
  if (!frame.map(QVideoFrame::ReadOnly)) return {};
  const int w = frame.width(), h = frame.height();
  QString hash;
  if (frame.bytesPerLine(0) == w && frame.bits(1) == frame.bits(0) + qsizetype(w) * h &&
      frame.bits(2) == frame.bits(1) + qsizetype(w / 2) * (h / 2) && frame.bytesPerLine(1) == w / 2) {
    // One buffer of w x 1.5h bytes, seen as grey rows: exactly the frame's bytes.
    hash = tessaly::frameHash(QImage(frame.bits(0), w, h + h / 2, w, QImage::Format_Grayscale8));
  }
  frame.unmap();
  return hash;
}

void run(int w, int h, bool changing) {
  const QVideoFrame frames[2] = {makeFrame(w, h, 40), makeFrame(w, h, 200)};
  if (bareHash(frames[0]).isEmpty()) {
    std::fprintf(stderr, "the frames' planes are not tight: no bare hash\n");
    std::exit(1);
  }
  // Rounds of 1 s of frames, of checks and of floor samples, interleaved.
  constexpr int kRounds = 3, kFramesPerRound = 60, kSamplesPerRound = 4;
  Run detected;
  std::vector<double> checkMs, floorMs;
  tessaly::FrameHasher hasher;
  int sample = 0;
  tessaly::bench::interleave(3, kRounds, [&](int path, int) {
    if (path == 0) {
      detectorRun(frames, changing, kFramesPerRound, detected);
    } else if (path == 1) {
      for (int i = 0; i < kSamplesPerRound; ++i, ++sample) {
        const QVideoFrame& next = frames[changing ? (sample & 1) : 0];
        checkMs.push_back(tessaly::bench::time_us([&] { (void)hasher.hash(QStringLiteral("A"), copyFrame(next)); }) /
                          1000);
      }
    } else {
      for (int i = 0; i < kSamplesPerRound; ++i)
        floorMs.push_back(tessaly::bench::time_us([&] { (void)bareHash(copyFrame(frames[i & 1])); }) / 1000);
    }
  });
  const double floor = tessaly::bench::percentile(floorMs, 0.5);
  const double check = tessaly::bench::percentile(checkMs, 0.5);
  const double perFrameMs = double(detected.guiNs) / 1e6 / detected.frames;
  const std::string at = std::to_string(w) + "x" + std::to_string(h) + (changing ? " changing" : " static");
  std::printf("%s: checks %d, events %d of %d frames\n", at.c_str(), detected.checks, detected.events, detected.frames);
  tessaly::bench::figure(kProgram, at + ": read + bare hash of the YUV bytes (floor)", floor, "ms");
  tessaly::bench::figure(kProgram, at + ": GUI thread per frame", perFrameMs, "ms");
  // The GUI thread only looks up the device's state and delivers results.
  tessaly::bench::at_most(kProgram, at + ": GUI thread per frame / floor", perFrameMs / floor, "x", 0.1);
  tessaly::bench::figure(kProgram, at + ": one check (read + frame hasher)", check, "ms");
  tessaly::bench::at_most(kProgram, at + ": one check / floor", check / floor, "x", changing ? 3.5 : 1.0);
  // One event per 200 ms at most (a changing screen), one in all for a static one.
  const double seconds = detected.frames / 60.0;
  if (changing)
    tessaly::bench::at_most(kProgram, at + ": events per second", detected.events / seconds, "1/s",
                            5.0 + 1.0 / seconds);
  else
    tessaly::bench::at_most(kProgram, at + ": events per detector", double(detected.events) / detected.runs, "", 1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("load %.1f\n", tessaly::bench::load_average());
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
    for (bool changing : {false, true}) run(w, h, changing);
  return 0;
}
