#pragma once

// Helpers of the cloud tests: the settings store in a temporary folder, the cloud stand-in run
// in-process on 127.0.0.1 with a free port, and the managers pointed at it.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "CloudServer.h"
#include "core/LocalConfigCenter.h"
#include "manager/AuthManager.h"
#include "manager/HostIdentity.h"
#include "manager/ServerManager.h"
#include "platform/DataProtector.h"
#include "test_support.h"

namespace cloud_testing {

inline core::LocalConfigCenter* store() {
  static QTemporaryDir dir;
  static const bool ready = core::LocalConfigCenter::instance()->init(
      dir.path() + QStringLiteral("/db"),
      std::make_unique<platform::AesGcmDataProtector>(dir.path() + QStringLiteral("/protect.key")));
  EXPECT_TRUE(ready);
  return core::LocalConfigCenter::instance();
}

struct FakeHost : tessaly::HostIdentity {
  QString id;
  QString secret;
  QString deviceId() const override { return id; }
  QString deviceSecret() const override { return secret; }
};

inline const QString kPassword = QStringLiteral("pw-Geheim-\u00e9-42");
inline const QString kPhone = QStringLiteral("13800000001");

// Waits until f() holds, running the event loop.
template <typename F>
bool waitFor(F f, int timeoutMs = 5000) {
  return QTest::qWaitFor(f, timeoutMs);
}

class CloudTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::logDir();
    auto* config = store();
    for (auto setter :
         {&core::LocalConfigCenter::setUserToken, &core::LocalConfigCenter::setRefreshToken,
          &core::LocalConfigCenter::setAccessTokenExpiresAt, &core::LocalConfigCenter::setRefreshTokenExpiresAt,
          &core::LocalConfigCenter::setApiKey, &core::LocalConfigCenter::setLastDeviceId})
      (config->*setter)(QString());
    cloud = std::make_unique<cloudsim::CloudServer>(options());
    ASSERT_NE(cloud->start(), 0);
    userId = cloud->addUser(QStringLiteral("demo"), kPassword, kPhone);
    server = std::make_unique<tessaly::ServerManager>();
    server->setServerUrl(cloud->signalingUrl());
    auth = std::make_unique<tessaly::AuthManager>(server.get());
    // Every reading of the refresh clock is one refresh gap later than the last, so that cases
    // which meet several expiries in a row need not wait out the gap between refreshes.
    auth->setMonotonicClock([ms = qint64(0)]() mutable { return ms += tessaly::AuthManager::kMinRefreshGapMs; });
  }
  void TearDown() override {
    auth.reset();
    server.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cloud.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  virtual cloudsim::Options options() const { return {}; }

  bool login() {
    QSignalSpy ok(auth.get(), &tessaly::AuthManager::loginSuccess);
    auth->login(QStringLiteral("demo"), kPassword);
    return waitFor([&] { return ok.size() > 0; }) && auth->isLoggedIn();
  }
  // Runs the event loop until the stand-in has answered n requests of method and path.
  bool waitRequests(const QString& method, const QString& path, int n) {
    return waitFor([&] { return cloud->requestCount(method, path) >= n; });
  }

  std::unique_ptr<cloudsim::CloudServer> cloud;
  std::unique_ptr<tessaly::ServerManager> server;
  std::unique_ptr<tessaly::AuthManager> auth;
  int userId = 0;
};

}  // namespace cloud_testing
