// Two application cores on one machine through the engine stand-in: one hosts (its host engine
// registers a device ID and access code), the other connects to it by ID and code, clicks and
// types on the host's synthetic desktop, sees the changed frames and receives a file. Needs a
// stand-in that carries sessions (it answers "standInQuery"); skipped with an older one.

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "core/LocalConfigCenter.h"
#include "engine_session_core.h"
#include "engine_test_support.h"
#include "manager/engine/ClientManager.h"
#include "manager/video/FrameImage.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/ProcessManager.h"
#include "manager/video/SharedMemoryManager.h"
#include "platform/DataProtector.h"
#include "test_support.h"

using engine_testing::ScopedEnv;
using engine_testing::standIn;
using tessaly::ClientManager;
using tessaly::HostManager;
using tessaly::ProcessManager;
using tessaly::RtcStatus;

namespace {

using Core = engine_testing::EngineCore;
using engine_testing::desktopState;
using engine_testing::rectOf;

using testing_support::waitFor;

void initStore(const QString& dir) {
  static const bool ready = core::LocalConfigCenter::instance()->init(
      dir + "/db", std::make_unique<platform::AesGcmDataProtector>(dir + "/protect.key"));
  (void)ready;
}

// The client's current frame as an image, cut to a rectangle of the desktop.
QImage region(Core& core, const QString& deviceId, const QRect& r) {
  return tessaly::frameToImage(core.client.sharedMemoryManager()->readVideoFrame(deviceId)).copy(r);
}

}  // namespace

TEST(EngineSessions, two_cores_connect_by_device_id_click_type_and_receive_a_file) {
  testing_support::logDir();
  QTemporaryDir dir;
  initStore(dir.path());
  QDir().mkpath(dir.path() + "/downloads");
  ScopedEnv rendezvous("TESSALY_RENDEZVOUS_DIR", (dir.path() + "/rendezvous").toUtf8());
  ScopedEnv size("TESSALY_ENGINE_DESKTOP_SIZE", "1280x900");
  ScopedEnv rate("TESSALY_ENGINE_FRAME_RATE", "30");
  ScopedEnv id("TESSALY_ENGINE_DEVICE_ID", "731904562");

  Core hosting;
  Core viewing;
  QSignalSpy ready(&hosting.host, &HostManager::hostReady);
  QSignalSpy hostClients(&hosting.host, &HostManager::clientConnected);
  ASSERT_TRUE(hosting.processes.startHostProcess());
  ASSERT_TRUE(waitFor([&] { return hosting.processes.hostMessaging() != nullptr; }));
  const QJsonObject desk = desktopState(hosting, 1500);
  if (desk.isEmpty()) GTEST_SKIP() << "the engine stand-in in the runtime folder carries no sessions";
  const QRect button = rectOf(desk, "button");
  const QRect textBox = rectOf(desk, "textBox");
  ASSERT_FALSE(button.isEmpty());
  hosting.host.sendHello();
  hosting.host.connectToServer("wss://signal.invalid", QString());
  ASSERT_TRUE(waitFor([&] { return ready.size() == 1; }));
  const QString deviceId = hosting.host.deviceId();
  const QString code = hosting.host.accessCode();
  EXPECT_EQ(deviceId, "731904562");
  ASSERT_FALSE(code.isEmpty());

  ASSERT_TRUE(viewing.processes.startClientProcess());
  ASSERT_TRUE(waitFor([&] { return viewing.processes.clientMessaging() != nullptr; }));
  ClientManager& client = viewing.client;
  client.transfers()->setDownloadDir(dir.path() + "/downloads");
  client.sendHello();

  // A wrong code is refused as the engine refuses it.
  QSignalSpy errors(&client, &ClientManager::errorOccurred);
  ASSERT_EQ(client.connectToHost(deviceId, "wrong!", "token", "wss://signal.invalid"), deviceId);
  ASSERT_TRUE(waitFor([&] { return client.connectionCount() == 0; }));
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_EQ(errors.last().at(1), "CONNECTION_FAILED");
  EXPECT_EQ(errors.last().at(2), "Authentication failed");

  QSignalSpy frames(&client, &ClientManager::videoFrameReady);
  ASSERT_EQ(client.connectToHost(deviceId, code, "token", "wss://signal.invalid"), deviceId);
  ASSERT_TRUE(
      waitFor([&] { return client.getConnectionRtcState(deviceId) == RtcStatus::Connected && frames.size() > 0; }));
  ASSERT_TRUE(waitFor([&] { return hostClients.size() == 1; }));
  EXPECT_EQ(hosting.host.clientCount(), 1);
  EXPECT_EQ(client.connectionInfo(deviceId).width, 1280);
  EXPECT_TRUE(client.supportsFileTransfer(deviceId));

  // A click inside the button changes its label, on the desktop and in the frames.
  const QImage buttonBefore = region(viewing, deviceId, button);
  ASSERT_FALSE(buttonBefore.isNull());
  const int bx = button.center().x(), by = button.center().y();
  EXPECT_TRUE(client.input()->sendMouseMove(deviceId, bx, by));
  EXPECT_TRUE(client.input()->sendMousePress(deviceId, bx, by, 1));
  EXPECT_TRUE(client.input()->sendMouseRelease(deviceId, bx, by, 1));
  ASSERT_TRUE(waitFor([&] { return desktopState(hosting).value("buttonLabel") == "Pressed 1"; }));
  ASSERT_TRUE(waitFor([&] { return region(viewing, deviceId, button) != buttonBefore; }));

  // Typing into the name box, then Enter, greets.
  const int tx = textBox.center().x(), ty = textBox.center().y();
  client.input()->sendMousePress(deviceId, tx, ty, 1);
  client.input()->sendMouseRelease(deviceId, tx, ty, 1);
  for (int scan : {0x23, 0x17, 0x1C}) {  // h, i, Enter
    EXPECT_TRUE(client.input()->sendKeyPress(deviceId, scan, 0));
    EXPECT_TRUE(client.input()->sendKeyRelease(deviceId, scan, 0));
  }
  ASSERT_TRUE(
      waitFor([&] { return desktopState(hosting).value("greetings").toArray().contains(QJsonValue("Hello, hi")); }));

  // A file from the host lands in the download folder.
  QSignalSpy downloaded(client.transfers(), &tessaly::ClientTransfers::fileDownloadComplete);
  client.transfers()->startFileDownload(deviceId);
  ASSERT_TRUE(waitFor([&] { return downloaded.size() == 1; }));
  const QString savePath = downloaded.at(0).at(3).toString();
  EXPECT_TRUE(savePath.startsWith(dir.path() + "/downloads/")) << savePath.toStdString();
  EXPECT_GT(QFileInfo(savePath).size(), 0);
  EXPECT_TRUE(client.transfers()->deleteDownloadedFile(savePath));

  // Leaving ends the session on both sides.
  QSignalSpy hostGone(&hosting.host, &HostManager::clientDisconnected);
  client.disconnectFromHost(deviceId);
  EXPECT_FALSE(client.sharedMemoryManager()->isAttached(deviceId));
  ASSERT_TRUE(waitFor([&] { return hostGone.size() == 1; }));
  EXPECT_EQ(hosting.host.clientCount(), 0);
}
