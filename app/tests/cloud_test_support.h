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
#include "manager/cloud/AuthManager.h"
#include "manager/engine/HostIdentity.h"
#include "manager/settings/ServerManager.h"
#include "platform/DataProtector.h"
#include "test_support.h"

namespace cloud_testing {

// The settings store, opened once per test program in a temporary folder.
core::LocalConfigCenter* store();

struct FakeHost : tessaly::HostIdentity {
  QString id;
  QString secret;
  QString deviceId() const override { return id; }
  QString deviceSecret() const override { return secret; }
};

inline const QString kPassword = QStringLiteral("pw-Geheim-\u00e9-42");
inline const QString kPhone = QStringLiteral("13800000001");

using testing_support::waitFor;

class CloudTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  virtual cloudsim::Options options() const { return {}; }

  // Logs in as the demo user; true once the login succeeded.
  bool login();
  // Runs the event loop until the stand-in has answered n requests of method and path.
  bool waitRequests(const QString& method, const QString& path, int n);

  std::unique_ptr<cloudsim::CloudServer> cloud;
  std::unique_ptr<tessaly::ServerManager> server;
  std::unique_ptr<tessaly::AuthManager> auth;
  int userId = 0;
};

}  // namespace cloud_testing
