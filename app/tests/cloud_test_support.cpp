/*
 * Gives each test a cloud server of its own with a server manager and an auth manager pointed at
 * it, while one settings store serves the whole program. SetUp therefore empties the saved login
 * values in that store before the managers are built, so no test starts with the tokens of
 * another. login and waitRequests act on these objects and wait until the effect shows.
 */
#include "cloud_test_support.h"

namespace cloud_testing {

core::LocalConfigCenter* store() {
  static QTemporaryDir dir;
  // The static initialiser runs init on the first call only; later calls check its stored result
  // again and return the same instance.
  static const bool ready = core::LocalConfigCenter::instance()->init(
      dir.path() + QStringLiteral("/db"),
      std::make_unique<platform::AesGcmDataProtector>(dir.path() + QStringLiteral("/protect.key")));
  EXPECT_TRUE(ready);
  return core::LocalConfigCenter::instance();
}

void CloudTest::SetUp() {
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

void CloudTest::TearDown() {
  // auth was built with a raw pointer to server, so it has to go first.
  auth.reset();
  server.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  cloud.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool CloudTest::login() {
  QSignalSpy ok(auth.get(), &tessaly::AuthManager::loginSuccess);
  auth->login(QStringLiteral("demo"), kPassword);
  return waitFor([&] { return ok.size() > 0; }) && auth->isLoggedIn();
}

bool CloudTest::waitRequests(const QString& method, const QString& path, int n) {
  return waitFor([&] { return cloud->requestCount(method, path) >= n; });
}

}  // namespace cloud_testing
