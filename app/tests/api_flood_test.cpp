// The local API under floods: repeated refusals are summed in the audit.

#include <gtest/gtest.h>

#include <memory>

#include "api_test_support.h"

using namespace api_testing;

TEST(ApiFlood, RefusedCallsOfAClientAreOneAuditRowEvery10s) {
  ApiFixture fx;
  fx.server->setAuthTokens("full-secret", "read-secret");
  qint64 now = 1000000;
  fx.server->securityManager()->setRefusalClock([&] { return now; });
  auto reader = std::make_unique<Client>(fx.url());
  ASSERT_EQ(result(reader->call("auth", {{"token", "read-secret"}})).value("permission").toString(), "read_only");
  const auto refusals = [&](int n) {
    int last = 0;
    for (int i = 0; i < n; ++i) last = reader->send("mouseMove", {{"deviceId", "d"}, {"x", 1}, {"y", 2}});
    return errorCode(reader->replyTo(last, 20000)) == 403;
  };
  ASSERT_TRUE(refusals(500));
  EXPECT_TRUE(reader->call("getStatus").contains("result"));  // an allowed call keeps its row
  QString audit = fx.auditText();
  EXPECT_EQ(audit.count("reason=permission_denied"), 1);
  EXPECT_EQ(audit.count("method=getStatus"), 1);
  now += 10000;
  fx.server->securityManager()->flushRefusals();
  audit = fx.auditText();
  EXPECT_EQ(audit.count("[DENY] client_1 method=mouseMove params={} reason=permission_denied repeated=499"), 1)
      << audit.toStdString();
  // A window the client's close cuts short is summed up at the close.
  ASSERT_TRUE(refusals(5));
  reader.reset();
  ASSERT_TRUE(waitFor([&] { return fx.server->connectionCount() == 0; }));
  audit = fx.auditText();
  EXPECT_EQ(audit.count("reason=permission_denied"), 4);
  EXPECT_EQ(audit.count("reason=permission_denied repeated=4 "), 1) << audit.toStdString();
}
