// Screen reads under load: more screenshots than the frame-work gate admits are in flight at
// once, at most its passes read and encode a frame at any moment, the rest wait their turn in
// order holding no frame, and every one is answered; waits for a person are not held behind them.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "api/ApiArgs.h"
#include "api/ApiReply.h"
#include "api/RequestCancel.h"
#include "api/ScreenReading.h"
#include "api/screen/FrameWorkGate.h"
#include "api/screen/ScreenMethods.h"
#include "api_test_support.h"

using namespace api_testing;
using tessaly::FrameWorkGate;

namespace {

// One device, "desk", whose frame reads are held until the test lets them go; counts the reads
// inside readFrame now and the most at once.
class HeldSource : public tessaly::ScreenSource {
public:
  Connection connection(const QString& id) const override { return {id == QLatin1String("desk"), 64, 32}; }
  bool hasFrames(const QString& id) const override { return id == QLatin1String("desk"); }
  QVideoFrame readFrame(const QString&) override {
    std::unique_lock lock(m_mutex);
    ++reads;
    ++m_inside;
    peak = std::max(peak, m_inside);
    m_wake.wait(lock, [&] { return m_open; });
    --m_inside;
    lock.unlock();
    QVideoFrame frame(QVideoFrameFormat(QSize(64, 32), QVideoFrameFormat::Format_YUV420P));
    frame.map(QVideoFrame::WriteOnly);
    for (int p = 0; p < 3; ++p) std::fill_n(frame.bits(p), frame.mappedBytes(p), uchar(p == 0 ? 200 : 128));
    frame.unmap();
    return frame;
  }
  void click(const QString&, int, int, int) override {}

  void open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_wake.notify_all();
  }
  int inside() {
    std::lock_guard lock(m_mutex);
    return m_inside;
  }
  // Lets the reads go when a test ends early, before its server waits for its workers.
  struct OpenAtEnd {
    HeldSource& source;
    ~OpenAtEnd() { source.open(); }
  };
  int reads = 0;  // guarded by m_mutex, read once the reads are let go
  int peak = 0;

private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_open = false;
  int m_inside = 0;
};

// Screen reading with only screenshots, over the held source and the test's gate.
class GatedScreen : public tessaly::ScreenReading {
public:
  GatedScreen(HeldSource& source, FrameWorkGate& gate) : m_context{&source} { m_context.gate = &gate; }
  QJsonObject screenshot(const tessaly::ApiArgs& a) override { return tessaly::screen::screenshot(m_context, a); }
  QJsonObject getScreenText(const tessaly::ApiArgs&) override { return none(); }
  QJsonObject findElement(const tessaly::ApiArgs&) override { return none(); }
  QJsonObject clickText(const tessaly::ApiArgs&) override { return none(); }
  QJsonObject getUiState(const tessaly::ApiArgs&) override { return none(); }
  QJsonObject waitForText(const tessaly::ApiArgs&) override { return none(); }
  QJsonObject assertTextPresent(const tessaly::ApiArgs&) override { return none(); }
  QJsonObject verifyActionResult(const tessaly::ApiArgs&) override { return none(); }
  QJsonObject screenDiffSummary(const tessaly::ApiArgs&) override { return none(); }
  QJsonObject assertScreenState(const tessaly::ApiArgs&) override { return none(); }

private:
  static QJsonObject none() { return tessaly::api::error(404, QStringLiteral("not in this test")); }
  tessaly::ScreenContext m_context;
};

tessaly::ScreenReadingFactory gated(HeldSource& source, FrameWorkGate& gate) {
  return [&](tessaly::ApiBackend&) { return std::make_unique<GatedScreen>(source, gate); };
}

const QJsonObject kShot{{"deviceId", "desk"}, {"format", "png"}};

}  // namespace

TEST(ApiFrameWork, MoreScreenshotsThanPassesWaitTheirTurnAndAllAreAnswered) {
  HeldSource source;
  FrameWorkGate gate(2);
  ApiFixture fx(gated(source, gate));
  HeldSource::OpenAtEnd openAtEnd{source};
  Client a(fx.url()), b(fx.url());
  QList<int> fromA, fromB;
  for (int i = 0; i < 8; ++i) fromA << a.send("screenshot", kShot);
  for (int i = 0; i < 4; ++i) fromB << b.send("screenshot", kShot);
  // All twelve are on workers at once: two read a frame, ten wait for a pass with none.
  ASSERT_TRUE(waitFor([&] { return source.inside() == 2 && gate.waiting() == 10; }));
  EXPECT_EQ(gate.busy(), 2);
  // A wait for a person is not queued behind them.
  const QJsonObject confirmation =
      b.call("requestConfirmation", {{"deviceId", "desk"}, {"tool_name", "t"}, {"timeout_secs", 0}});
  EXPECT_EQ(result(confirmation).value("reason").toString(), "timeout");
  EXPECT_TRUE(a.replies.isEmpty());

  source.open();
  for (const auto& [client, ids] : {std::pair{&a, fromA}, std::pair{&b, fromB}})
    for (int id : ids) {
      const QJsonObject shot = result(client->replyTo(id));
      ASSERT_EQ(shot.value("width").toInt(), 64) << id;
      QByteArray png = QByteArray::fromBase64(shot.value("data").toString().toLatin1());
      QBuffer buffer(&png);
      EXPECT_EQ(QImageReader(&buffer, "png").read().size(), QSize(64, 32)) << id;
    }
  EXPECT_EQ(source.reads, 12);
  EXPECT_EQ(source.peak, 2);
  EXPECT_EQ(gate.peakBusy(), 2);
}

// Requests of a connection that closes while they wait for a pass leave the queue without
// reading a frame.
TEST(ApiFrameWork, WaitersOfAClosedConnectionLeaveWithoutFrameWork) {
  HeldSource source;
  FrameWorkGate gate(1);
  ApiFixture fx(gated(source, gate));
  HeldSource::OpenAtEnd openAtEnd{source};
  Client stays(fx.url());
  const int held = stays.send("screenshot", kShot);
  ASSERT_TRUE(waitFor([&] { return source.inside() == 1; }));
  {
    Client leaves(fx.url());
    for (int i = 0; i < 5; ++i) leaves.send("screenshot", kShot);
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 5; }));
    leaves.ws.close();
  }
  ASSERT_TRUE(waitFor([&] { return gate.waiting() == 0; }));
  source.open();
  EXPECT_EQ(result(stays.replyTo(held)).value("width").toInt(), 64);
  EXPECT_EQ(source.reads, 1);
}

// Passes go in the order the requests came, so a polling wait's next read is never starved by
// later screenshots; a cancelled waiter and the server's stop end their waits at once.
TEST(FrameWorkGate, PassesInOrderOfArrivalAndRefusesCancelledOrStopped) {
  FrameWorkGate gate(1);
  std::optional<FrameWorkGate::Pass> first(gate.enter());
  ASSERT_TRUE(first->admitted());
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  tessaly::RequestCancel cancelled;
  QString cancelledError, stoppedError;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      if (i == 2) {  // the third in line gives up
        tessaly::RequestCancel::Scope scope(&cancelled);
        cancelledError = gate.enter().error();
        return;
      }
      FrameWorkGate::Pass pass = gate.enter();
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == i + 1; }));
  }
  cancelled.cancel();
  ASSERT_TRUE(waitFor([&] { return gate.waiting() == 3; }));
  first.reset();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(cancelledError, FrameWorkGate::kCancelled);

  std::optional<FrameWorkGate::Pass> holder(gate.enter());
  std::thread stopped([&] { stoppedError = gate.enter().error(); });
  ASSERT_TRUE(waitFor([&] { return gate.waiting() == 1; }));
  gate.close();
  stopped.join();
  EXPECT_EQ(stoppedError, FrameWorkGate::kStopping);
  holder.reset();
  EXPECT_EQ(gate.enter().error(), FrameWorkGate::kStopping);
  gate.reopen();
  EXPECT_TRUE(gate.enter().admitted());
  EXPECT_EQ(gate.peakBusy(), 1);
}

// A screenshot's reply is tens of megabytes until the server has written it: its pass stays
// with the request until then, so that replies waiting for the server's thread are bounded too.
TEST(FrameWorkGate, AScreenshotKeepsItsPassUntilItsReplyIsWritten) {
  HeldSource source;
  source.open();
  FrameWorkGate gate(1);
  tessaly::ScreenContext context{&source};
  context.gate = &gate;
  const tessaly::ApiArgs args = tessaly::ApiHandler::decodeAs(QStringLiteral("screenshot"), kShot);
  auto request = std::make_shared<tessaly::RequestCancel>();
  {
    tessaly::RequestCancel::Scope scope(request.get());
    EXPECT_EQ(tessaly::screen::screenshot(context, args).value("result").toObject().value("width").toInt(), 64);
  }
  EXPECT_EQ(gate.busy(), 1);
  request->releaseHeld();
  EXPECT_EQ(gate.busy(), 0);
  // Outside a request (nothing would write the reply later) the pass goes with the call.
  tessaly::screen::screenshot(context, args);
  EXPECT_EQ(gate.busy(), 0);
}
