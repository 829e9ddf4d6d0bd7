// The QML-facing providers of a session: video frames into a sink with the frame-rate figure,
// the remote cursor and its image provider, and the keyboard-state tracker with the mapping of
// X11 key codes and modifier bits to what the engine expects.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <thread>

#include "../../sim/engine/src/tyfv_writer.h"
#include "component/CursorImageProvider.h"
#include "manager/engine/KeyboardStateTracker.h"
#include "manager/video/SharedMemoryManager.h"
#include "component/VideoFrameProvider.h"
#include "platform/NativeKeys.h"
#include "test_support.h"

using tessaly::CursorImageProvider;
using tessaly::KeyboardStateTracker;
using tessaly::SharedMemoryManager;
using tessaly::VideoFrameProvider;

namespace {

struct Fixture : ::testing::Test {
  void SetUp() override { testing_support::logDir(); }
};
using VideoProvider = Fixture;
using CursorProvider = Fixture;
using KeyboardTracker = Fixture;

// A provider wired to a sink and an attached segment of 64x32, with a clock the test sets.
struct Wired {
  Wired()
      : name(QStringLiteral("tessaly_prov_%1_%2").arg(QCoreApplication::applicationPid()).arg(++count())),
        writer(name.toStdString(), 64 + tessaly::sim::TyfvHeader::tight(64, 32).dataSize) {
    writer.writePattern(tessaly::sim::TyfvHeader::tight(64, 32));
    manager.attach("dev", name);
    provider.setClock([this] { return now; });
    provider.setVideoSink(&sink);
    provider.setSharedMemoryManager(&manager);
    provider.setDeviceId("dev");
  }
  static int& count() {
    static int n = 0;
    return n;
  }
  QString name;
  tessaly::sim::TyfvSegmentWriter writer;
  SharedMemoryManager manager;
  QVideoSink sink;
  VideoFrameProvider provider;
  qint64 now = 1'700'000'000'000;
};

QByteArray pixels(int count, char value = 0x7F) { return QByteArray(count, value); }

// The provider's reads run on a thread of their own: waits until the last one asked for has
// been handed back (or dropped) on this thread.
bool settle(VideoFrameProvider& provider) {
  return QTest::qWaitFor([&] { return !provider.reading(); }, 5000);
}
void push(Wired& w) {
  w.provider.pushFrame();
  ASSERT_TRUE(settle(w.provider));
}

// The luma of a frame's first pixel (the test pattern's frame sequence); -1 without a frame.
int firstLuma(QVideoFrame frame) {
  if (!frame.isValid() || !frame.map(QVideoFrame::ReadOnly)) return -1;
  const int y = frame.bits(0)[0];
  frame.unmap();
  return y;
}

// Holds the provider's first read on its reading thread until released; later reads pass.
struct HeldRead {
  explicit HeldRead(VideoFrameProvider& provider) {
    provider.setReadHook([this] {
      if (++reads > 1) return;
      entered.release();
      go.acquire();
    });
  }
  bool waitEntered() { return entered.tryAcquire(1, 5000); }
  void release() { go.release(); }
  std::atomic<int> reads{0};
  QSemaphore entered, go;
};

}  // namespace

TEST_F(VideoProvider, pushes_nothing_until_wired_active_and_attached) {
  VideoFrameProvider fresh;
  EXPECT_EQ(fresh.frameSize(), QSize(-1, -1));
  EXPECT_EQ(fresh.frameRate(), 0);
  EXPECT_FALSE(fresh.hasCursor());
  EXPECT_TRUE(fresh.active());

  Wired w;
  QSignalSpy received(&w.provider, &VideoFrameProvider::frameReceived);
  const std::vector<std::pair<const char*, std::function<void(Wired&)>>> silent = {
      {"no sink", [](Wired& x) { x.provider.setVideoSink(nullptr); }},
      {"no manager", [](Wired& x) { x.provider.setSharedMemoryManager(nullptr); }},
      {"no device", [](Wired& x) { x.provider.setDeviceId(QString()); }},
      {"inactive", [](Wired& x) { x.provider.setActive(false); }},
      {"not attached", [](Wired& x) { x.provider.setDeviceId("other"); }},
  };
  for (const auto& [name, unwire] : silent) {
    Wired x;
    QSignalSpy any(&x.provider, &VideoFrameProvider::frameReceived);
    QSignalSpy size(&x.provider, &VideoFrameProvider::frameSizeChanged);
    unwire(x);
    x.provider.onVideoFrameReady(1);
    EXPECT_FALSE(x.provider.reading()) << name;
    EXPECT_EQ(any.size() + size.size(), 0) << name;
  }
  w.provider.onVideoFrameReady(1);
  ASSERT_TRUE(settle(w.provider));
  EXPECT_EQ(received.size(), 1);
  EXPECT_EQ(w.sink.videoFrame().size(), QSize(64, 32));
}

TEST_F(VideoProvider, frame_size_once_and_the_rate_over_windows_of_a_second) {
  Wired w;
  QSignalSpy size(&w.provider, &VideoFrameProvider::frameSizeChanged);
  QSignalSpy rate(&w.provider, &VideoFrameProvider::frameRateChanged);
  QSignalSpy received(&w.provider, &VideoFrameProvider::frameReceived);
  // Frames every 50 ms: the first window closes at its 21st frame with 21, then 20 per window.
  for (int i = 0; i < 21; ++i, w.now += 50) push(w);
  EXPECT_EQ(w.provider.frameRate(), 21);
  for (int i = 0; i < 40; ++i, w.now += 50) push(w);
  EXPECT_EQ(w.provider.frameRate(), 20);
  EXPECT_EQ(rate.size(), 2);  // 21, then 20 once
  EXPECT_EQ(size.size(), 1);
  EXPECT_EQ(received.size(), 61);

  // A window opens, ten more frames, then a frame 2500 ms after it opened: 11 x 1000 / 2500.
  Wired p;
  for (int i = 0; i < 11; ++i) {
    push(p);
    if (i < 10) p.now += 10;
  }
  p.now += 2500 - 100;
  push(p);
  EXPECT_EQ(p.provider.frameRate(), 4);

  // A clock set backwards keeps the window open until it reads a second past its start.
  Wired b;
  push(b);
  b.now -= 5000;
  push(b);
  EXPECT_EQ(b.provider.frameRate(), 0);
  b.now += 6000;
  push(b);
  EXPECT_EQ(b.provider.frameRate(), 3);
}

// An engine holding the frame lock: the read returns at once, is tried again on the event loop
// and shows the frame once the lock is free; a frame locked past the lock timeout is skipped and
// counted, and the next announcement is read again.
TEST_F(VideoProvider, a_held_frame_lock_is_retried_never_waited_for) {
  Wired w;
  QSignalSpy received(&w.provider, &VideoFrameProvider::frameReceived);
  ASSERT_TRUE(w.writer.tryLockFor(100));
  w.manager.setLockTimeout(60'000);  // a waiting read would hang the test
  w.provider.onVideoFrameReady(1);
  ASSERT_TRUE(settle(w.provider));  // the read came back busy
  EXPECT_EQ(received.size(), 0);
  w.writer.unlock();
  ASSERT_TRUE(received.wait(5000));
  EXPECT_EQ(w.manager.skippedFrames("dev"), 0u);

  w.manager.setLockTimeout(200);
  ASSERT_TRUE(w.writer.tryLockFor(100));
  w.provider.onVideoFrameReady(2);
  ASSERT_TRUE(settle(w.provider));  // the first read found the lock held
  w.now += 200;                     // the retries now find the frame locked for the whole timeout
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.manager.skippedFrames("dev") == 1; }, 5000));
  EXPECT_TRUE(testing_support::logText().contains("Failed to lock shared memory for device dev"));
  w.writer.unlock();
  w.provider.onVideoFrameReady(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
}

// The lock timeout counts from the first busy read of what the provider shows now: a busy run on
// one device (or an earlier attachment, or before a pause) does not count against the next frame.
TEST_F(VideoProvider, a_busy_run_counts_only_against_the_attachment_it_was_read_from) {
  Wired w;
  Wired other;  // the second device's segment
  std::atomic<int> reads{0};
  w.provider.setReadHook([&] { ++reads; });
  w.manager.setLockTimeout(200);
  w.manager.attach("dev2", other.name);
  ASSERT_TRUE(w.writer.tryLockFor(100));
  ASSERT_TRUE(other.writer.tryLockFor(100));
  w.provider.onVideoFrameReady(1);
  ASSERT_TRUE(settle(w.provider));  // busy on dev
  w.now += 150;
  w.provider.setDeviceId("dev2");
  w.provider.onVideoFrameReady(2);
  ASSERT_TRUE(settle(w.provider));  // busy on dev2, 150 ms into dev's run
  w.now += 60;                      // 210 ms since dev's first busy read, 60 since dev2's
  const int before = reads.load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads.load() > before && !w.provider.reading(); }, 5000));  // a retry
  EXPECT_EQ(w.manager.skippedFrames("dev2"), 0u);
  EXPECT_EQ(w.manager.skippedFrames("dev"), 0u);
  w.now += 140;  // dev2's own run reaches the timeout
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.manager.skippedFrames("dev2") == 1; }, 5000));

  // A pause in showing the same attachment ends its run too: shown again after longer than the
  // time-out, its next busy frame waits its own time.
  w.provider.onVideoFrameReady(3);
  ASSERT_TRUE(settle(w.provider));  // busy on dev2 again
  w.now += 150;
  w.provider.setActive(false);
  w.now += 100;
  w.provider.setActive(true);
  w.provider.onVideoFrameReady(4);
  ASSERT_TRUE(settle(w.provider));  // the first busy read since it is shown again
  w.now += 60;
  const int again = reads.load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads.load() > again && !w.provider.reading(); }, 5000));  // a retry
  EXPECT_EQ(w.manager.skippedFrames("dev2"), 1u);
  other.writer.unlock();
  w.writer.unlock();
}

// Announcements during a read collapse into one more read after it, of the frame written last.
TEST_F(VideoProvider, announcements_during_a_read_make_one_more_read_of_the_newest_frame) {
  Wired w;
  QSignalSpy received(&w.provider, &VideoFrameProvider::frameReceived);
  HeldRead held(w.provider);
  w.provider.onVideoFrameReady(1);
  ASSERT_TRUE(held.waitEntered());
  auto next = tessaly::sim::TyfvHeader::tight(64, 32);
  next.frameSequence = 7;
  ASSERT_TRUE(w.writer.writePattern(next));
  for (uint i = 2; i < 6; ++i) w.provider.onVideoFrameReady(i);
  held.release();
  ASSERT_TRUE(settle(w.provider));
  EXPECT_EQ(held.reads.load(), 2);
  EXPECT_EQ(received.size(), 2);
  EXPECT_EQ(firstLuma(w.sink.videoFrame()), 7);
}

// A read under way when the provider stops showing what it reads hands nothing on: no frame of
// another device, of a device's earlier attachment, or while it is not wanted. The next
// announcement shows what the provider shows now.
TEST_F(VideoProvider, a_read_under_way_for_what_is_no_longer_shown_is_dropped) {
  struct Case {
    const char* name;
    std::function<void(Wired&, const QString& other, SharedMemoryManager& otherManager)> change;
    QSize next;  // the frame the next announcement shows
  };
  const std::vector<Case> cases = {
      {"switched to another device",
       [](Wired& x, const QString& other, SharedMemoryManager&) {
         x.manager.attach("dev2", other);
         x.provider.setDeviceId("dev2");
       },
       QSize(32, 16)},
      {"the device attached anew",
       [](Wired& x, const QString& other, SharedMemoryManager&) { x.manager.attach("dev", other); }, QSize(32, 16)},
      {"detached and attached again",
       [](Wired& x, const QString&, SharedMemoryManager&) {
         x.manager.detach("dev");
         x.manager.attach("dev", x.name);
       },
       QSize(64, 32)},
      {"another manager",
       [](Wired& x, const QString&, SharedMemoryManager& otherManager) {
         x.provider.setSharedMemoryManager(&otherManager);
       },
       QSize(32, 16)},
      {"made inactive", [](Wired& x, const QString&, SharedMemoryManager&) { x.provider.setActive(false); }, QSize()},
      {"the sink let go", [](Wired& x, const QString&, SharedMemoryManager&) { x.provider.setVideoSink(nullptr); },
       QSize()},
  };
  for (const Case& c : cases) {
    Wired x;
    const QString other = x.name + "b";
    tessaly::sim::TyfvSegmentWriter otherWriter(other.toStdString(),
                                                64 + tessaly::sim::TyfvHeader::tight(32, 16).dataSize);
    otherWriter.writePattern(tessaly::sim::TyfvHeader::tight(32, 16));
    SharedMemoryManager otherManager;
    otherManager.attach("dev", other);
    QSignalSpy received(&x.provider, &VideoFrameProvider::frameReceived);
    QSignalSpy size(&x.provider, &VideoFrameProvider::frameSizeChanged);
    {
      HeldRead held(x.provider);
      x.provider.onVideoFrameReady(1);
      ASSERT_TRUE(held.waitEntered()) << c.name;
      c.change(x, other, otherManager);
      held.release();
      ASSERT_TRUE(settle(x.provider)) << c.name;
      x.provider.setReadHook({});
      EXPECT_EQ(received.size() + size.size(), 0) << c.name;
      EXPECT_FALSE(x.sink.videoFrame().isValid()) << c.name;
      ASSERT_TRUE(VideoFrameProvider::waitForReads(5000));
    }
    if (!c.next.isValid()) continue;  // nothing is shown any more
    x.provider.onVideoFrameReady(2);
    ASSERT_TRUE(settle(x.provider)) << c.name;
    EXPECT_EQ(received.size(), 1) << c.name;
    EXPECT_EQ(x.sink.videoFrame().size(), c.next) << c.name;
  }
}

// The provider and its manager gone while a read runs: the read ends on memory it holds itself,
// and its frame goes nowhere.
TEST_F(VideoProvider, a_read_outlives_its_provider_and_manager) {
  Wired w;
  auto provider = std::make_unique<VideoFrameProvider>();
  auto manager = std::make_unique<SharedMemoryManager>();
  manager->attach("dev", w.name);
  provider->setVideoSink(&w.sink);
  provider->setSharedMemoryManager(manager.get());
  provider->setDeviceId("dev");
  HeldRead held(*provider);
  provider->onVideoFrameReady(1);
  ASSERT_TRUE(held.waitEntered());
  provider.reset();
  manager.reset();
  held.release();
  ASSERT_TRUE(VideoFrameProvider::waitForReads(5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(held.reads.load(), 1);
  EXPECT_FALSE(w.sink.videoFrame().isValid());
}

TEST_F(VideoProvider, cursor_shapes_sizes_and_the_cap) {
  CursorImageProvider images;
  Wired w;
  QSignalSpy changed(&w.provider, &VideoFrameProvider::cursorChanged);
  w.provider.onCursorShapeChanged(32, 32, 40, 40, pixels(4096));
  EXPECT_TRUE(w.provider.hasCursor());
  EXPECT_EQ(w.provider.cursorHotspot(), QPoint(40, 40));  // outside the image, kept
  EXPECT_EQ(changed.size(), 1);
  QSize size;
  EXPECT_EQ(images.requestImage("dev/1", &size, QSize()).size(), QSize(32, 32));

  w.provider.onCursorShapeChanged(32, 32, 1, 1, pixels(4095));
  EXPECT_TRUE(testing_support::logText().contains("Cursor data size mismatch: expected 4096 got 4095"));
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(w.provider.cursorHotspot(), QPoint(40, 40));

  QByteArray longer = pixels(4096, 0x11) + pixels(904, 0x22);
  w.provider.onCursorShapeChanged(32, 32, 2, 3, longer);
  EXPECT_EQ(w.provider.cursorImage().pixel(31, 31), 0x11111111u);

  // Beyond 512 x 512: refused even with the bytes for it.
  w.provider.onCursorShapeChanged(513, 4, 0, 0, pixels(513 * 4 * 4));
  EXPECT_EQ(w.provider.cursorImage().width(), 32);
  EXPECT_EQ(changed.size(), 2);
  w.provider.onCursorShapeChanged(0x10000, 0x10000, 0, 0, QByteArray());
  EXPECT_EQ(changed.size(), 2);

  // Width 0 clears the cursor; the image provider keeps the last image.
  w.provider.onCursorShapeChanged(0, 32, 5, 5, QByteArray());
  EXPECT_FALSE(w.provider.hasCursor());
  EXPECT_EQ(w.provider.cursorHotspot(), QPoint(0, 0));
  EXPECT_EQ(changed.size(), 3);
  EXPECT_FALSE(images.requestImage("dev", nullptr, QSize()).isNull());
}

TEST_F(CursorProvider, ids_sizes_and_readers_on_other_threads) {
  EXPECT_EQ(CursorImageProvider::instance(), nullptr);
  {
    CursorImageProvider images;
    EXPECT_EQ(CursorImageProvider::instance(), &images);
    QImage a(32, 32, QImage::Format_ARGB32);
    a.fill(Qt::red);
    QImage e(8, 8, QImage::Format_ARGB32);
    images.setCursorImage("123456789", a, QPoint(1, 2));
    images.setCursorImage("", e, QPoint());
    QSize size(-5, -5);
    EXPECT_TRUE(images.requestImage("nobody/3", &size, QSize()).isNull());
    EXPECT_EQ(size, QSize(-5, -5));
    EXPECT_EQ(images.requestImage("123456789/7", &size, QSize(64, 64)).size(), QSize(32, 32));
    EXPECT_EQ(size, QSize(32, 32));
    EXPECT_EQ(images.requestImage("123456789", nullptr, QSize()).size(), QSize(32, 32));
    EXPECT_EQ(images.requestImage("/7", nullptr, QSize()).size(), QSize(8, 8));

    std::thread reader([&] {
      for (int i = 0; i < 2000; ++i) (void)images.requestImage("123456789/1", nullptr, QSize());
    });
    for (int i = 0; i < 2000; ++i) images.setCursorImage("123456789", i % 2 ? a : e, QPoint(i, i));
    reader.join();
  }
  EXPECT_EQ(CursorImageProvider::instance(), nullptr);
}

TEST_F(KeyboardTracker, engine_scan_codes_from_x11_key_codes) {
  struct Key {
    quint32 x11;
    quint32 engine;
    const char* name;
  };
  const Key keys[] = {
      {9, 0x01, "Escape"},        {38, 0x1E, "A"},         {36, 0x1C, "Return"},         {22, 0x0E, "BackSpace"},
      {50, 0x2A, "Shift_L"},      {62, 0x36, "Shift_R"},   {37, 0x1D, "Control_L"},      {105, 0xE01D, "Control_R"},
      {64, 0x38, "Alt_L"},        {108, 0xE038, "Alt_R"},  {133, 0xE05B, "Super_L"},     {113, 0xE04B, "Left"},
      {111, 0xE048, "Up"},        {119, 0xE053, "Delete"}, {104, 0xE01C, "KP_Enter"},    {106, 0xE035, "KP_Divide"},
      {96, 0x58, "F12"},          {66, 0x3A, "Caps_Lock"}, {77, 0x45, "Num_Lock"},       {78, 0x46, "Scroll_Lock"},
      {94, 0x56, "less (102nd)"}, {0, 0, "none"},          {5, 0, "below the X offset"}, {255, 0, "unmapped"},
  };
  for (const Key& k : keys) EXPECT_EQ(platform::keys::engineScanCode(k.x11), k.engine) << k.name;
  EXPECT_EQ(platform::keys::lockStates(0x02), 1);        // Lock
  EXPECT_EQ(platform::keys::lockStates(0x10), 2);        // Mod2 (Num Lock)
  EXPECT_EQ(platform::keys::lockStates(0x12 | 0x1), 3);  // with Shift
  EXPECT_EQ(platform::keys::lockStates(0x4 | 0x8), 0);   // Control, Mod1
}

TEST_F(KeyboardTracker, remembers_the_last_key_event_of_any_receiver_and_never_consumes_it) {
  KeyboardStateTracker tracker;
  EXPECT_EQ(tracker.getLastNativeKeycode(), 0);
  EXPECT_EQ(tracker.getLockStates(), 0);

  struct Receiver : QObject {
    int keys = 0;
    bool event(QEvent* e) override {
      if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) ++keys;
      return QObject::event(e);
    }
  } receiver;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0x12, "a");
  QCoreApplication::sendEvent(&receiver, &press);
  EXPECT_EQ(tracker.getLastNativeKeycode(), 0x1E);
  EXPECT_EQ(tracker.getLockStates(), 3);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0x02, "a", true);
  QCoreApplication::sendEvent(&receiver, &repeat);
  EXPECT_EQ(tracker.getLockStates(), 1);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 105, 0xffe4, 0x10);
  QCoreApplication::sendEvent(&receiver, &release);
  EXPECT_EQ(tracker.getLastNativeKeycode(), 0xE01D);
  EXPECT_EQ(tracker.getLockStates(), 2);
  EXPECT_EQ(receiver.keys, 3);

  QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&receiver, &click);
  EXPECT_EQ(tracker.getLastNativeKeycode(), 0xE01D);
}
