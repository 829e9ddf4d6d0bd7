// Shared-memory video frames: attach and detach, the header checks (64-bit sizes, strides,
// segment bounds), padded strides and odd heights, a writer that dies holding the frame lock,
// readers on worker threads during attach and detach, a new segment name, and a header fuzz.

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "../../sim/engine/src/tyfv_writer.h"
#include "engine_test_support.h"
#include "manager/engine/NativeMessaging.h"
#include "manager/video/SharedMemoryManager.h"
#include "manager/video/VideoFrameHeader.h"
#include "manager/video/YUVPlanarVideoBuffer.h"
#include "platform/FrameSegment.h"
#include "test_support.h"

using tessaly::SharedMemoryManager;
using tessaly::VideoFrameLayout;
using tessaly::sim::TyfvHeader;
using tessaly::sim::TyfvSegmentWriter;

namespace {

QString uniqueName() {
  static int n = 0;
  return QStringLiteral("tessaly_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

struct Segment {
  explicit Segment(std::size_t size) : name(uniqueName()), writer(name.toStdString(), size) {}
  QString name;
  TyfvSegmentWriter writer;
};

std::size_t sizeFor(const TyfvHeader& h) { return tessaly::sim::kTyfvHeaderSize + h.dataSize; }

struct Fixture : ::testing::Test {
  void SetUp() override { testing_support::logDir(); }
};
using SharedMemoryTest = Fixture;

// The luma byte at (x, y) of a mapped frame.
int lumaAt(QVideoFrame frame, int x, int y) {
  frame.map(QVideoFrame::ReadOnly);
  const int v = frame.bits(0)[qsizetype(y) * frame.bytesPerLine(0) + x];
  frame.unmap();
  return v;
}

}  // namespace

TEST_F(SharedMemoryTest, reads_a_1080p_frame_with_its_planes) {
  const auto h = TyfvHeader::tight(1920, 1080);
  Segment s(sizeFor(h));
  ASSERT_TRUE(s.writer.ok());
  s.writer.writePattern(h);
  SharedMemoryManager m;
  QSignalSpy changed(&m, &SharedMemoryManager::attachmentChanged);
  ASSERT_TRUE(m.attach("dev", s.name));
  ASSERT_TRUE(m.attach("dev", s.name));
  EXPECT_EQ(changed.size(), 1);
  ASSERT_TRUE(m.isAttached("dev"));
  QVideoFrame frame = m.readVideoFrame("dev");
  ASSERT_TRUE(frame.isValid());
  EXPECT_EQ(frame.size(), QSize(1920, 1080));
  EXPECT_EQ(frame.pixelFormat(), QVideoFrameFormat::Format_YUV420P);
  EXPECT_EQ(frame.surfaceFormat().colorSpace(), QVideoFrameFormat::ColorSpace_BT709);
  EXPECT_EQ(frame.surfaceFormat().colorRange(), QVideoFrameFormat::ColorRange_Video);
  EXPECT_EQ(lumaAt(frame, 10, 20), 30);
  EXPECT_EQ(lumaAt(frame, 1919, 1079), (1919 + 1079) & 0xFF);

  // The frame owns its bytes: a newer picture does not change it.
  auto next = h;
  next.frameSequence = 7;
  s.writer.writePattern(next);
  EXPECT_EQ(lumaAt(frame, 10, 20), 30);
  EXPECT_EQ(lumaAt(m.readVideoFrame("dev"), 10, 20), 37);
}

TEST_F(SharedMemoryTest, bad_headers_yield_no_frame) {
  struct Case {
    const char* what;
    std::function<void(TyfvHeader&)> change;
    bool mismatchWarning;
  };
  const Case cases[] = {
      {"magic as text bytes", [](TyfvHeader& h) { h.magic = 0x56465954; }, false},
      {"version 2", [](TyfvHeader& h) { h.version = 2; }, false},
      {"width 0", [](TyfvHeader& h) { h.width = 0; }, false},
      {"width 8193", [](TyfvHeader& h) { h.width = 8193; }, false},
      {"height 8193", [](TyfvHeader& h) { h.height = 8193; }, false},
      {"height 1 (no chroma row)",
       [](TyfvHeader& h) {
         h.height = 1;
         h.dataSize = h.yStride;
       },
       false},
      {"y stride 0",
       [](TyfvHeader& h) {
         h.yStride = 0;
         h.dataSize = (h.height / 2) * (h.uStride + h.vStride);
       },
       false},
      {"y stride below the width",
       [](TyfvHeader& h) {
         h.yStride = h.width - 1;
         h.dataSize = h.height * h.yStride + (h.height / 2) * (h.uStride + h.vStride);
       },
       false},
      {"u stride below half the width",
       [](TyfvHeader& h) {
         h.uStride = 1;
         h.dataSize = h.height * h.yStride + (h.height / 2) * (h.uStride + h.vStride);
       },
       false},
      {"data size one byte larger", [](TyfvHeader& h) { h.dataSize += 1; }, true},
  };
  for (const Case& c : cases) {
    auto h = TyfvHeader::tight(64, 48);
    Segment s(sizeFor(h) + 64);
    c.change(h);
    s.writer.writePattern(h);
    SharedMemoryManager m;
    ASSERT_TRUE(m.attach("dev", s.name)) << c.what;
    const QString before = testing_support::logText();
    EXPECT_FALSE(m.readVideoFrame("dev").isValid()) << c.what;
    const QString added = testing_support::logText().mid(before.size());
    EXPECT_EQ(added.contains("YUV I420 data size mismatch for device dev: 4609 vs expected 4608"), c.mismatchWarning)
        << c.what << added.toStdString();
  }
}

TEST_F(SharedMemoryTest, width_8192_and_planes_to_the_last_byte_are_accepted_but_not_beyond) {
  const auto wide = TyfvHeader::tight(8192, 2);
  Segment exact(sizeFor(wide));
  exact.writer.writePattern(wide);
  SharedMemoryManager m;
  ASSERT_TRUE(m.attach("a", exact.name));
  EXPECT_TRUE(m.readVideoFrame("a").isValid());

  // A segment one byte short of the declared planes: nothing is read past its end.
  const auto h = TyfvHeader::tight(640, 480);
  Segment shortSeg(sizeFor(h) - 1);
  shortSeg.writer.writePattern(h);
  ASSERT_TRUE(m.attach("b", shortSeg.name));
  EXPECT_FALSE(m.readVideoFrame("b").isValid());
}

TEST_F(SharedMemoryTest, padded_strides_and_odd_heights_copy_only_the_picture) {
  TyfvHeader h;
  h.width = 5;
  h.height = 3;
  h.yStride = 8;
  h.uStride = h.vStride = 4;
  h.dataSize = 3 * 8 + 1 * (4 + 4);
  Segment s(sizeFor(h));
  std::vector<unsigned char> planes(h.dataSize, 0xEE);  // padding bytes are 0xEE
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) planes[size_t(y * 8 + x)] = static_cast<unsigned char>(y * 10 + x);
  for (int x = 0; x < 3; ++x) planes[24 + size_t(x)] = planes[28 + size_t(x)] = 100;
  s.writer.writeFrame(h, planes.data(), planes.size());
  SharedMemoryManager m;
  ASSERT_TRUE(m.attach("dev", s.name));
  QVideoFrame frame = m.readVideoFrame("dev");
  ASSERT_TRUE(frame.isValid());
  ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(frame.bits(0)[y * frame.bytesPerLine(0) + x], y * 10 + x);
  for (int p = 1; p < 3; ++p)
    for (int row = 0; row < tessaly::frameRowsOf(frame, p); ++row)  // a second chroma row, if any, repeats the first
      for (int x = 0; x < 3; ++x) EXPECT_EQ(frame.bits(p)[row * frame.bytesPerLine(p) + x], 100);
  frame.unmap();
}

// For some odd sizes Qt's frame holds fewer chroma rows than (height + 1) / 2: no copy writes past
// its own rows (the heap overflowed by a chroma row; the sanitizer build sees any byte written
// past the frame).
TEST(VideoFrames, odd_sizes_are_written_within_the_frame) {
  std::vector<unsigned char> bytes(72 * 72, 7);
  const unsigned char* planes[3] = {bytes.data(), bytes.data(), bytes.data()};
  for (int w = 1; w <= 70; ++w) {
    for (int h = 2; h <= 71; ++h) {
      const int strides[3] = {w, (w + 1) / 2, (w + 1) / 2};
      QVideoFrame frame = tessaly::copyI420ToVideoFrame(w, h, planes, strides);
      ASSERT_TRUE(frame.isValid()) << w << "x" << h;
      ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
      for (int p = 1; p < 3; ++p) EXPECT_GE(tessaly::frameRowsOf(frame, p), h / 2) << w << "x" << h;
      frame.unmap();
    }
  }
}

// Strides far past the rows (a hostile engine's 1 MiB on every plane, in a sparse segment): only
// the picture's bytes are copied, with a buffer bounded by the picture, not by the strides. Odd
// heights too; tight strides still give the same picture.
TEST_F(SharedMemoryTest, huge_strides_cost_the_picture_not_the_strides) {
  struct Case {
    quint32 width, height, stride;
  };
  const Case cases[] = {{2, 17, VideoFrameLayout::kMaxStride}, {6, 9, 64 * 1024}, {6, 9, 6}};
  for (const Case& c : cases) {
    TyfvHeader h;
    h.width = c.width;
    h.height = c.height;
    h.yStride = c.stride;
    h.uStride = h.vStride = std::max<quint32>(c.stride / 2, (c.width + 1) / 2);
    h.dataSize = h.height * h.yStride + (h.height / 2) * (h.uStride + h.vStride);
    Segment s(sizeFor(h));
    ASSERT_TRUE(s.writer.ok());
    unsigned char* data = s.writer.data();
    tessaly::sim::encodeTyfvHeader(h, data);
    unsigned char* planes = data + tessaly::sim::kTyfvHeaderSize;
    const quint64 uAt = quint64(h.height) * h.yStride, vAt = uAt + quint64(h.height / 2) * h.uStride;
    for (quint32 row = 0; row < h.height; ++row)
      for (quint32 x = 0; x < h.width; ++x)
        planes[row * quint64(h.yStride) + x] = static_cast<unsigned char>(row * 10 + x);
    for (quint32 row = 0; row < h.height / 2; ++row)
      for (quint32 x = 0; x < (h.width + 1) / 2; ++x) {
        planes[uAt + row * quint64(h.uStride) + x] = static_cast<unsigned char>(100 + row);
        planes[vAt + row * quint64(h.vStride) + x] = static_cast<unsigned char>(200 + row);
      }
    SharedMemoryManager m;
    ASSERT_TRUE(m.attach("dev", s.name));
    QVideoFrame frame = m.readVideoFrame("dev");
    ASSERT_TRUE(frame.isValid()) << c.stride;
    const quint64 picture = quint64(c.width) * c.height;
    EXPECT_LE(m.copyBufferBytes("dev"), std::max<quint64>(2 * picture, 64 * 1024)) << c.stride;
    ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
    for (quint32 row = 0; row < h.height; ++row)
      for (quint32 x = 0; x < h.width; ++x)
        ASSERT_EQ(frame.bits(0)[row * frame.bytesPerLine(0) + x], int((row * 10 + x) & 0xFF)) << c.stride << " " << row;
    for (quint32 row = 0; row < h.height / 2; ++row) {
      for (quint32 x = 0; x < (h.width + 1) / 2; ++x) {
        ASSERT_EQ(frame.bits(1)[row * frame.bytesPerLine(1) + x], int(100 + row)) << c.stride << " " << row;
        ASSERT_EQ(frame.bits(2)[row * frame.bytesPerLine(2) + x], int(200 + row)) << c.stride << " " << row;
      }
    }
    frame.unmap();
  }
}

TEST_F(SharedMemoryTest, owned_planes_with_rows_shorter_than_the_picture_make_no_frame) {
  struct Case {
    int yStride, uStride;
    qsizetype ySize;
    bool valid;
  };
  for (const Case& c :
       {Case{8, 4, 8 * 4, true}, Case{7, 4, 7 * 4, false}, Case{8, 3, 8 * 4, false}, Case{8, 4, 8 * 4 - 1, false}}) {
    const tessaly::YUVPlanarVideoBuffer buffer(8, 4, QByteArray(c.ySize, 'y'), QByteArray(2 * c.uStride, 'u'),
                                               QByteArray(2 * 4, 'v'), c.yStride, c.uStride, 4);
    EXPECT_EQ(buffer.toVideoFrame().isValid(), c.valid) << c.yStride << " " << c.uStride << " " << c.ySize;
  }
}

TEST_F(SharedMemoryTest, attach_failures_and_detach_signals) {
  SharedMemoryManager m;
  QSignalSpy errors(&m, &SharedMemoryManager::frameReadError);
  QSignalSpy changed(&m, &SharedMemoryManager::attachmentChanged);
  // A FIFO in place of a segment is refused at once, not waited on.
  const QString fifo = QStringLiteral("tessaly_test_fifo_%1").arg(QCoreApplication::applicationPid());
  ASSERT_EQ(::mkfifo(("/dev/shm/" + fifo).toUtf8().constData(), 0600), 0);
  for (const QString& bad :
       {QStringLiteral("tessaly_no_such_segment"), QStringLiteral("../etc/passwd"), QString(), fifo})
    EXPECT_FALSE(m.attach("dev", bad));
  ::unlink(("/dev/shm/" + fifo).toUtf8().constData());
  ASSERT_EQ(errors.size(), 4);
  EXPECT_TRUE(errors.at(0).at(1).toString().startsWith("Failed to attach: "));
  EXPECT_FALSE(m.isAttached("dev"));
  EXPECT_FALSE(m.readVideoFrame("dev").isValid());
  m.detach("never");
  EXPECT_EQ(changed.size(), 0);

  const auto h = TyfvHeader::tight(16, 16);
  Segment a(sizeFor(h)), b(sizeFor(h)), c(sizeFor(h));
  ASSERT_TRUE(m.attach("zeta", a.name));
  ASSERT_TRUE(m.attach("alpha", b.name));
  ASSERT_TRUE(m.attach("mid", c.name));
  changed.clear();
  m.detachAll();
  ASSERT_EQ(changed.size(), 3);
  EXPECT_EQ(changed.at(0), (QVariantList{"alpha", false}));
  EXPECT_EQ(changed.at(1), (QVariantList{"mid", false}));
  EXPECT_EQ(changed.at(2), (QVariantList{"zeta", false}));
}

TEST_F(SharedMemoryTest, a_new_segment_name_replaces_the_attachment) {
  const auto h = TyfvHeader::tight(32, 32);
  Segment first(sizeFor(h)), second(sizeFor(h));
  first.writer.writePattern(h);
  auto h2 = h;
  h2.frameSequence = 50;
  second.writer.writePattern(h2);
  SharedMemoryManager m;
  QSignalSpy changed(&m, &SharedMemoryManager::attachmentChanged);
  ASSERT_TRUE(m.attach("dev", first.name));
  ASSERT_TRUE(m.attach("dev", second.name));
  ASSERT_EQ(changed.size(), 3);
  EXPECT_EQ(changed.at(1), (QVariantList{"dev", false}));
  EXPECT_EQ(changed.at(2), (QVariantList{"dev", true}));
  EXPECT_EQ(m.segmentName("dev"), second.name);
  EXPECT_EQ(lumaAt(m.readVideoFrame("dev"), 0, 0), 50);
}

TEST_F(SharedMemoryTest, a_held_lock_times_out_instead_of_hanging) {
  const auto h = TyfvHeader::tight(16, 16);
  Segment s(sizeFor(h));
  s.writer.writePattern(h);
  SharedMemoryManager m;
  m.setLockTimeout(50);
  ASSERT_TRUE(m.attach("dev", s.name));
  s.writer.lock();
  EXPECT_FALSE(m.readVideoFrame("dev").isValid());
  EXPECT_TRUE(testing_support::logText().contains("Failed to lock shared memory for device dev: timed out"));
  s.writer.unlock();
  EXPECT_TRUE(m.readVideoFrame("dev").isValid());
}

TEST_F(SharedMemoryTest, a_stand_in_writer_that_dies_holding_the_lock_does_not_hang_the_reader) {
  engine_testing::ScopedEnv die("TESSALY_ENGINE_DIE_HOLDING_LOCK", "1");
  QProcess client;
  client.start(engine_testing::standIn("tessaly_client"), {});
  ASSERT_TRUE(client.waitForStarted(5000));
  tessaly::NativeMessaging channel(&client);
  QSignalSpy messages(&channel, &tessaly::NativeMessaging::messageReceived);
  channel.sendMessage({{"type", "connectToHost"}, {"connectionId", "conn_1"}});
  ASSERT_TRUE(messages.wait(5000));
  const QJsonObject ready = messages.at(0).at(0).toJsonObject();
  EXPECT_EQ(ready["type"].toString(), QStringLiteral("videoFrameReady"));
  const QString name = ready["sharedMemoryName"].toString();
  // It may have ended while the message was awaited.
  ASSERT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(5000));
  EXPECT_EQ(client.exitCode(), 9);

  SharedMemoryManager m;
  m.setLockTimeout(50);
  ASSERT_TRUE(m.attach("dev", name));
  EXPECT_FALSE(m.readVideoFrame("dev").isValid());
  m.detach("dev");
  ::shm_unlink(("/" + name).toUtf8().constData());
  ::sem_unlink(("/" + name + ".lock").toUtf8().constData());
}

TEST_F(SharedMemoryTest, the_stand_in_streams_readable_frames_and_removes_them_at_the_end) {
  engine_testing::ScopedEnv size("TESSALY_ENGINE_FRAME_SIZE", "320x240");
  QProcess client;
  client.start(engine_testing::standIn("tessaly_client"), {});
  ASSERT_TRUE(client.waitForStarted(5000));
  tessaly::NativeMessaging channel(&client);
  SharedMemoryManager m;
  int valid = 0;
  QStringList names;
  QObject::connect(&channel, &tessaly::NativeMessaging::messageReceived, [&](const QJsonObject& msg) {
    const QString name = msg["sharedMemoryName"].toString();
    if (!names.contains(name)) names << name;
    m.attach("dev", name);  // follows a new name, as the client manager does
    if (m.readVideoFrame("dev").isValid()) ++valid;
  });
  channel.sendMessage({{"type", "connectToHost"}, {"connectionId", "conn_1"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return valid == 3; }, 5000));
  // The same connection id again: a new segment under a new name, which others can open too.
  channel.sendMessage({{"type", "connectToHost"}, {"connectionId", "conn_1"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return valid == 6; }, 5000));
  ASSERT_EQ(names.size(), 2);
  EXPECT_EQ(m.segmentName("dev"), names[1]);
  SharedMemoryManager other;
  EXPECT_TRUE(other.attach("other", names[1]));
  other.detachAll();
  client.closeWriteChannel();
  ASSERT_TRUE(client.waitForFinished(5000));
  m.detachAll();
  for (const QString& name : names) EXPECT_FALSE(m.attach("again", name));  // the stand-in unlinked its segments
}

// What a client engine of this process id has in /dev/shm (segments and their frame locks).
QStringList leftBy(qint64 pid) {
  const QString mark = QStringLiteral("tessaly_frames_%1_").arg(pid);
  QStringList out;
  for (const QString& name : QDir("/dev/shm").entryList(QDir::Files | QDir::System | QDir::Hidden))
    if (name.startsWith(mark) || name.startsWith("sem." + mark)) out << name;
  return out;
}

// A stand-in killed with SIGKILL streaming one connection; its process id once it has ended.
qint64 killStandInWithASegment() {
  QProcess client;
  client.start(engine_testing::standIn("tessaly_client"), {});
  if (!client.waitForStarted(5000)) return 0;
  tessaly::NativeMessaging channel(&client);
  QSignalSpy messages(&channel, &tessaly::NativeMessaging::messageReceived);
  channel.sendMessage({{"type", "connectToHost"}, {"connectionId", "conn_1"}});
  if (!messages.wait(5000)) return 0;
  const qint64 pid = client.processId();
  ::kill(pid_t(pid), SIGKILL);
  client.waitForFinished(5000);
  return pid;
}

// kill -9 leaves a segment and its lock behind; the application's sweep before it starts a
// client engine removes them, and so does the next stand-in when it starts. A live writer's
// segment stays.
TEST_F(SharedMemoryTest, segments_left_by_a_killed_client_engine_are_removed) {
  const qint64 first = killStandInWithASegment();
  ASSERT_GT(first, 0);
  ASSERT_EQ(leftBy(first).size(), 2) << leftBy(first).join(' ').toStdString();

  QProcess live;
  live.start(engine_testing::standIn("tessaly_client"), {});
  ASSERT_TRUE(live.waitForStarted(5000));
  tessaly::NativeMessaging channel(&live);
  QSignalSpy messages(&channel, &tessaly::NativeMessaging::messageReceived);
  channel.sendMessage({{"type", "connectToHost"}, {"connectionId", "conn_1"}});
  ASSERT_TRUE(messages.wait(5000));
  EXPECT_EQ(leftBy(first).size(), 0) << "the stand-in's own sweep at its start";
  ASSERT_EQ(leftBy(live.processId()).size(), 2);

  const qint64 second = killStandInWithASegment();
  ASSERT_GT(second, 0);
  ASSERT_EQ(leftBy(second).size(), 2);
  // At least these two: engines killed by other tests running beside this one leave theirs too.
  EXPECT_GE(platform::FrameSegment::removeOrphans("tessaly_frames_"), 2);
  EXPECT_EQ(leftBy(second).size(), 0);
  EXPECT_EQ(leftBy(live.processId()).size(), 2);  // its writer still runs

  live.closeWriteChannel();
  ASSERT_TRUE(live.waitForFinished(5000));
  EXPECT_EQ(leftBy(live.processId()).size(), 0);
}

TEST_F(SharedMemoryTest, readers_on_worker_threads_during_attach_and_detach) {
  const auto h = TyfvHeader::tight(320, 240);
  Segment s(sizeFor(h));
  s.writer.writePattern(h);
  SharedMemoryManager m;
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop)
        if (m.isAttached("dev") && m.readVideoFrame("dev").isValid()) ++frames;
    });
  for (int i = 0; i < 200; ++i) {
    m.attach("dev", s.name);
    m.detach("dev");
  }
  m.attach("dev", s.name);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frames > 10; }, 2000));
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(frames.load(), 0);
}

// Random headers over segments of random sizes: the check never accepts planes that do not fit,
// and every accepted frame is copied without reading past the segment (the sanitizers watch).
TEST_F(SharedMemoryTest, fuzz_the_header_check) {
  QRandomGenerator rng(77);
  auto pick = [&](std::initializer_list<quint32> special) {
    if (rng.bounded(3) == 0) return quint32(rng.generate());
    const auto idx = rng.bounded(int(special.size()));
    return *(special.begin() + idx);
  };
  std::vector<unsigned char> segment;
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    TyfvHeader h;
    h.magic = rng.bounded(10) == 0 ? quint32(rng.generate()) : tessaly::sim::kTyfvMagic;
    h.version = rng.bounded(10) == 0 ? 2 : 1;
    h.width = pick({0, 1, 2, 3, 7, 64, 8192, 8193, 0xFFFFFFFF});
    h.height = pick({0, 1, 2, 3, 5, 48, 8192, 0xFFFFFFFF});
    h.yStride = pick({0, h.width - 1, h.width, h.width + 16, 0x80000000, 0xFFFFFFFF});
    h.uStride = h.vStride = pick({0, 1, (h.width + 1) / 2, (h.width + 1) / 2 + 3, 0xFFFFFFFF});
    const quint64 expected = quint64(h.height) * h.yStride + quint64(h.height / 2) * (quint64(h.uStride) + h.vStride);
    h.dataSize = rng.bounded(4) == 0 ? quint32(rng.generate()) : quint32(expected);
    const quint64 want = 64 + (expected < (1u << 20) ? expected : rng.bounded(1u << 12));
    const std::size_t size = std::size_t(rng.bounded(3) == 0 ? rng.bounded(quint32(want) + 1) : want);
    segment.assign(std::max<std::size_t>(size, 1), 0);
    if (size >= 64) tessaly::sim::encodeTyfvHeader(h, segment.data());
    VideoFrameLayout layout;
    const auto check = VideoFrameLayout::read(segment.data(), size, &layout);
    if (check != VideoFrameLayout::Check::Valid) continue;
    ++accepted;
    ASSERT_LE(64 + quint64(layout.dataSize), quint64(size));
    ASSERT_GE(layout.strides[0], layout.width);
    // Copy exactly the bytes the segment holds, so an over-read is caught.
    std::vector<unsigned char> exact(segment.begin(), segment.begin() + std::ptrdiff_t(size));
    const unsigned char* planes[3];
    int strides[3];
    for (int p = 0; p < 3; ++p) {
      planes[p] = exact.data() + layout.planeOffset(p);
      strides[p] = int(layout.strides[p]);
    }
    if (quint64(layout.width) * layout.height <= 1u << 16) {
      ASSERT_TRUE(tessaly::copyI420ToVideoFrame(int(layout.width), int(layout.height), planes, strides).isValid());
    }
  }
  EXPECT_GT(accepted, 50);
}

// Every plane is read with its own stride: U and V of different strides, each row marked.
TEST_F(SharedMemoryTest, u_and_v_planes_of_different_strides_are_each_read_with_their_own) {
  TyfvHeader h;
  h.width = 6;
  h.height = 4;
  h.yStride = 6;
  h.uStride = 3;
  h.vStride = 5;
  h.dataSize = 4 * 6 + 2 * (3 + 5);
  Segment s(sizeFor(h));
  std::vector<unsigned char> planes(h.dataSize, 0xEE);
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 3; ++x) {
      planes[size_t(24 + row * 3 + x)] = static_cast<unsigned char>(10 + row * 3 + x);      // U
      planes[size_t(24 + 6 + row * 5 + x)] = static_cast<unsigned char>(50 + row * 3 + x);  // V
    }
  s.writer.writeFrame(h, planes.data(), planes.size());
  SharedMemoryManager m;
  ASSERT_TRUE(m.attach("dev", s.name));
  QVideoFrame frame = m.readVideoFrame("dev");
  ASSERT_TRUE(frame.isValid());
  ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(frame.bits(1)[row * frame.bytesPerLine(1) + x], 10 + row * 3 + x) << row << "," << x;
      EXPECT_EQ(frame.bits(2)[row * frame.bytesPerLine(2) + x], 50 + row * 3 + x) << row << "," << x;
    }
  frame.unmap();
}

// The engine may truncate or extend its segment while the application is attached: a shrunk
// segment must not be read past its end (SIGBUS), a grown one is read at its new size.
TEST_F(SharedMemoryTest, a_segment_shrunk_or_grown_in_place_is_followed) {
  const auto small = TyfvHeader::tight(64, 32);
  Segment s(sizeFor(small));
  s.writer.writePattern(small);
  SharedMemoryManager m;
  ASSERT_TRUE(m.attach("dev", s.name));
  ASSERT_TRUE(m.readVideoFrame("dev").isValid());

  const QByteArray shmName = ("/" + s.name).toUtf8();
  const int fd = ::shm_open(shmName.constData(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // Shrunk below its header's planes: no frame, no crash.
  ASSERT_EQ(::ftruncate(fd, 64 + 100), 0);
  EXPECT_FALSE(m.readVideoFrame("dev").isValid());
  // Shrunk to nothing.
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  EXPECT_FALSE(m.readVideoFrame("dev").isValid());

  // Grown past the size seen at attach, with a larger frame written at the new size.
  auto big = TyfvHeader::tight(256, 128);
  big.frameSequence = 9;
  const size_t bigSize = sizeFor(big);
  ASSERT_EQ(::ftruncate(fd, off_t(bigSize)), 0);
  void* p = ::mmap(nullptr, bigSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(p);
  tessaly::sim::encodeTyfvHeader(big, bytes);
  for (size_t i = 0; i < size_t(big.height) * big.yStride; ++i) bytes[64 + i] = 200;
  QVideoFrame frame = m.readVideoFrame("dev");
  ASSERT_TRUE(frame.isValid());
  EXPECT_EQ(frame.size(), QSize(256, 128));
  EXPECT_EQ(lumaAt(frame, 255, 127), 200);
  ::munmap(p, bigSize);
  ::close(fd);
}

// A writer that ignores the frame lock and resizes its segment between 4 KiB and full size while
// frames are copied (from the GUI thread's path and from a worker's): every read ends with a
// frame or with none, never with a signal.
TEST_F(SharedMemoryTest, a_segment_resized_during_the_copy_costs_the_frame_not_the_process) {
  const auto h = TyfvHeader::tight(1280, 720);
  Segment s(sizeFor(h));
  s.writer.writePattern(h);
  SharedMemoryManager m;
  ASSERT_TRUE(m.attach("dev", s.name));
  const int fd = ::shm_open(("/" + s.name).toUtf8().constData(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::thread resizer([&] {
    for (bool shrink = true; !stop; shrink = !shrink) (void)::ftruncate(fd, shrink ? 4096 : off_t(sizeFor(h)));
  });
  std::atomic<int> valid{0};
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i)
      if (m.readVideoFrame("dev").isValid()) ++valid;
  });
  for (int i = 0; i < 300; ++i) {
    bool busy = false;
    if (m.tryReadVideoFrame("dev", &busy).isValid()) ++valid;
  }
  worker.join();
  stop = true;
  resizer.join();
  ::close(fd);
  // The last size was either; at full size the frame reads again.
  ASSERT_EQ(::truncate(("/dev/shm/" + s.name).toUtf8().constData(), off_t(sizeFor(h))), 0);
  EXPECT_TRUE(m.readVideoFrame("dev").isValid());
}

// The frame copy's SIGBUS guard is for its own copies only: a SIGBUS from anywhere else goes to
// the handler that was there before frames were read (here one that ends the process with 7).
TEST_F(SharedMemoryTest, a_sigbus_outside_a_frame_copy_reaches_the_earlier_handler) {
  const auto h = TyfvHeader::tight(64, 32);
  Segment s(sizeFor(h));
  s.writer.writePattern(h);
  EXPECT_EXIT(
      {
        struct sigaction earlier {};
        earlier.sa_handler = [](int) { ::_exit(7); };
        sigemptyset(&earlier.sa_mask);
        ::sigaction(SIGBUS, &earlier, nullptr);
        SharedMemoryManager m;
        if (!m.attach("dev", s.name) || !m.readVideoFrame("dev").isValid()) ::_exit(1);
        ::raise(SIGBUS);
        ::_exit(2);
      },
      ::testing::ExitedWithCode(7), "");
}

// A device whose engine holds its frame lock delays only its own readers: another device's frame
// is read while a worker still waits on the first, and the GUI thread's read never waits.
TEST_F(SharedMemoryTest, a_held_frame_lock_costs_only_its_own_device) {
  const auto h = TyfvHeader::tight(64, 32);
  Segment stuck(sizeFor(h)), fine(sizeFor(h));
  stuck.writer.writePattern(h);
  fine.writer.writePattern(h);
  SharedMemoryManager m;
  m.setLockTimeout(30'000);
  ASSERT_TRUE(m.attach("stuck", stuck.name));
  ASSERT_TRUE(m.attach("fine", fine.name));
  stuck.writer.lock();
  std::atomic<bool> started{false}, done{false};
  std::thread worker([&] {
    started = true;
    EXPECT_TRUE(m.readVideoFrame("stuck").isValid());  // once the lock is given back
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
  EXPECT_TRUE(m.readVideoFrame("fine").isValid());
  EXPECT_TRUE(m.isAttached("stuck"));
  bool busy = false;
  EXPECT_FALSE(m.tryReadVideoFrame("stuck", &busy).isValid());
  EXPECT_TRUE(busy);
  EXPECT_TRUE(m.tryReadVideoFrame("fine", &busy).isValid());
  EXPECT_FALSE(busy);
  EXPECT_FALSE(done.load());
  m.detach("stuck");  // while the worker waits: its copy still ends cleanly
  stuck.writer.unlock();
  worker.join();
  EXPECT_EQ(m.skippedFrames("stuck"), 0u);
}

// Frames are recycled only when nobody holds them: frames kept by their readers (more than the
// pool holds) each keep their own picture.
TEST_F(SharedMemoryTest, frames_kept_by_readers_are_never_written_again) {
  const auto h = TyfvHeader::tight(64, 32);
  Segment s(sizeFor(h));
  SharedMemoryManager m;
  s.writer.writePattern(h);
  ASSERT_TRUE(m.attach("dev", s.name));
  std::vector<QVideoFrame> kept;
  for (std::uint32_t seq = 0; seq < 2 * tessaly::VideoFramePool::kFrames; ++seq) {
    auto next = h;
    next.frameSequence = seq;
    s.writer.writePattern(next);
    m.readVideoFrame("dev");  // read and let go: its frame may be recycled
    kept.push_back(m.readVideoFrame("dev"));
  }
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(lumaAt(kept[i], 0, 0), int(i)) << i;
  EXPECT_TRUE(tessaly::VideoFramePool::recycles());
}
