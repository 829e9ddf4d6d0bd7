// Screen reading through a real session: two application cores on one machine through the engine
// stand-in; the viewing side reads the host's synthetic desktop from its shared-memory frames,
// clicks a button found by its label and waits for the new label. Skipped with a stand-in that
// carries no sessions.

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "api/ApiHandler.h"
#include "api/screen/ScreenMethods.h"
#include "api/screen/UiStateService.h"
#include "core/LocalConfigCenter.h"
#include "engine_session_core.h"
#include "engine_test_support.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/ProcessManager.h"
#include "platform/DataProtector.h"
#include "test_support.h"

using engine_testing::ScopedEnv;
using engine_testing::standIn;
using namespace tessaly;

namespace {

// A method's params decoded by its row of the API table, as the server hands them over.
ApiArgs request(const char* method, const QJsonObject& params) {
  return ApiHandler::decodeAs(QString::fromLatin1(method), params);
}

using Core = engine_testing::EngineCore;

using testing_support::waitFor;

bool answersQueries(Core& core) {
  bool answered = false;
  auto* channel = core.processes.hostMessaging();
  const auto c = QObject::connect(channel, &NativeMessaging::messageReceived, [&](const QJsonObject& m) {
    if (m.value("type") == "standInQueryResponse") answered = true;
  });
  channel->sendMessage({{"type", "standInQuery"}});
  waitFor([&] { return answered; }, 1500);
  QObject::disconnect(c);
  return answered;
}

// Runs `work` on a worker thread, as the API runs its waiting methods, while this (the GUI)
// thread goes on serving events.
QJsonObject onWorker(const std::function<QJsonObject()>& work, int ms = 15000) {
  QJsonObject reply;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    reply = work();
    done = true;
  });
  waitFor([&] { return done.load(); }, ms);
  worker.join();
  return reply;
}

}  // namespace

TEST(ScreenSessions, clickTextThenWaitForTextThroughTheEngine) {
  testing_support::logDir();
  QTemporaryDir dir;
  static const bool store = core::LocalConfigCenter::instance()->init(
      dir.path() + "/db", std::make_unique<platform::AesGcmDataProtector>(dir.path() + "/protect.key"));
  (void)store;
  ScopedEnv rendezvous("TESSALY_RENDEZVOUS_DIR", (dir.path() + "/rendezvous").toUtf8());
  ScopedEnv size("TESSALY_ENGINE_DESKTOP_SIZE", "1280x900");
  ScopedEnv id("TESSALY_ENGINE_DEVICE_ID", "731904563");

  OcrEngine engine;
  ASSERT_TRUE(engine.initialize(qEnvironmentVariable("TESSALY_RUNTIME_DIR") + "/models"));
  Core hosting;
  Core viewing;
  QSignalSpy ready(&hosting.host, &HostManager::hostReady);
  ASSERT_TRUE(hosting.processes.startHostProcess());
  ASSERT_TRUE(waitFor([&] { return hosting.processes.hostMessaging() != nullptr; }));
  if (!answersQueries(hosting)) GTEST_SKIP() << "the engine stand-in in the runtime folder carries no sessions";
  hosting.host.sendHello();
  hosting.host.connectToServer("wss://signal.invalid", QString());
  ASSERT_TRUE(waitFor([&] { return ready.size() == 1; }));
  const QString deviceId = hosting.host.deviceId();

  ASSERT_TRUE(viewing.processes.startClientProcess());
  ASSERT_TRUE(waitFor([&] { return viewing.processes.clientMessaging() != nullptr; }));
  ClientManager& client = viewing.client;
  client.sendHello();
  QSignalSpy frames(&client, &ClientManager::videoFrameReady);

  ClientManagerScreenSource source(&client);
  OcrResultCache cache;
  ScreenContext context{&source, &engine, &cache};
  UiStateService service{context};
  // Connected but no frame yet: no attachment, 404.
  EXPECT_EQ(screen::screenshot(context, request("screenshot", {{"deviceId", deviceId}}))
                .value("error")
                .toObject()
                .value("code")
                .toInt(),
            404);

  ASSERT_EQ(client.connectToHost(deviceId, hosting.host.accessCode(), "token", "wss://signal.invalid"), deviceId);
  ASSERT_TRUE(waitFor([&] { return frames.size() > 0; }));

  const QJsonObject clicked =
      onWorker([&] {
        return screen::clickText(context, request("clickText", {{"deviceId", deviceId}, {"text", "Press me"}}));
      })
          .value("result")
          .toObject();
  ASSERT_TRUE(clicked.value("success").toBool()) << clicked.value("message").toString().toStdString();
  const QJsonObject waited =
      onWorker([&] {
        return screen::waitForText(
            service, request("waitForText", {{"deviceId", deviceId}, {"text", "Pressed 1"}, {"timeoutMs", 8000}}));
      })
          .value("result")
          .toObject();
  EXPECT_TRUE(waited.value("found").toBool());
  const QJsonObject state = onWorker([&] {
                              return screen::getUiState(service, request("getUiState", {{"deviceId", deviceId}}));
                            })
                                .value("result")
                                .toObject();
  EXPECT_EQ(state.value("screen").toObject(), (QJsonObject{{"width", 1280}, {"height", 900}}));
  EXPECT_FALSE(state.value("ocr").toObject().value("blocks").toArray().isEmpty());
  engine.destroy();
}
