// The signaling server URL and the user's STUN/TURN servers over the settings store: the legacy
// migration, write-once semantics, URL validation, entry shapes and the ICE configuration.

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/LocalConfigCenter.h"
#include "manager/settings/ServerManager.h"
#include "manager/settings/TurnServerManager.h"
#include "platform/DataProtector.h"
#include "test_support.h"

using core::LocalConfigCenter;
using tessaly::ServerManager;
using tessaly::TurnServerManager;

namespace {

LocalConfigCenter* store() {
  LocalConfigCenter* config = testing_support::settingsStore();
  EXPECT_NE(config, nullptr);
  return config;
}

struct Fixture : ::testing::Test {
  void SetUp() override {
    testing_support::logDir();
    store()->setSignalingServerUrl(QString());
    store()->setTurnServersJson(QString());
  }
};
using SignalingSettings = Fixture;

}  // namespace

TEST_F(SignalingSettings, server_url_defaults_migrates_the_legacy_address_and_saves_changes_once) {
  QSignalSpy stored(store(), &LocalConfigCenter::signalSignalingServerUrlChanged);
  {
    ServerManager m;
    EXPECT_EQ(m.serverUrl(), ServerManager::defaultServerUrl());
    EXPECT_EQ(m.status(), QStringLiteral("已配置"));
    EXPECT_EQ(stored.size(), 0);  // nothing written back at load
  }
  store()->setSignalingServerUrl("wss://" + ServerManager::legacyServerAddress() + ":9443/x");
  {
    ServerManager m;
    EXPECT_EQ(m.serverUrl(), ServerManager::defaultServerUrl());
    EXPECT_EQ(store()->getSignalingServerUrl({}), ServerManager::defaultServerUrl());
  }
  store()->setSignalingServerUrl("wss://signal.example.org");
  ServerManager m;
  EXPECT_EQ(m.serverUrl(), QStringLiteral("wss://signal.example.org"));
  QSignalSpy changed(&m, &ServerManager::serverUrlChanged);
  m.setServerUrl("wss://signal.example.org");
  EXPECT_EQ(changed.size(), 0);
  stored.clear();
  m.setServerUrl("wss://other.example.org");
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(stored.size(), 1);
  EXPECT_EQ(store()->getSignalingServerUrl({}), QStringLiteral("wss://other.example.org"));
}

TEST_F(SignalingSettings, server_urls_are_validated_by_scheme_and_syntax) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"stun:stun.example.org:3478", true},
      {"STUN:stun.example.org", true},
      {"Turn:relay.example.org", true},
      {"turns:relay.example.org:5349", true},
      {"https://relay.example.org", false},
  };
  for (const auto& [url, valid] : cases) EXPECT_EQ(TurnServerManager::validateServerUrl(url), valid) << url;
}

TEST_F(SignalingSettings, entries_are_stored_in_order_and_make_the_ice_configuration) {
  TurnServerManager m;
  EXPECT_TRUE(m.getEffectiveIceConfig().isEmpty());
  QSignalSpy changed(&m, &TurnServerManager::serversChanged);
  EXPECT_FALSE(m.addStunServer("http://x"));
  EXPECT_TRUE(m.addStunServer("stun:a.example.org"));
  EXPECT_TRUE(m.addTurnServer("turn:b.example.org", "", "", 0));
  EXPECT_TRUE(m.addTurnServer("turn:c.example.org", "u", "secret-cred", 500));
  EXPECT_EQ(changed.size(), 3);
  const QByteArray expected =
      R"([{"urls":["stun:a.example.org"]},{"credential":"","urls":["turn:b.example.org"],"username":""},)"
      R"({"credential":"secret-cred","maxRateKbps":500,"urls":["turn:c.example.org"],"username":"u"}])";
  EXPECT_EQ(QJsonDocument(m.servers()).toJson(QJsonDocument::Compact), expected);
  EXPECT_EQ(store()->getTurnServersJson({}).toUtf8(), expected);
  EXPECT_EQ(m.getEffectiveIceConfig(), (QJsonObject{{"iceServers", m.servers()}}));
  EXPECT_FALSE(testing_support::logText().contains("secret-cred"));

  changed.clear();
  m.removeServer(-1);
  m.removeServer(3);
  EXPECT_EQ(changed.size(), 0);
  m.removeServer(0);
  EXPECT_EQ(m.servers().size(), 2);
  TurnServerManager reloaded;
  EXPECT_EQ(reloaded.servers(), m.servers());
  m.clearServers();
  m.clearServers();
  EXPECT_EQ(changed.size(), 2);
}

TEST_F(SignalingSettings, stored_text_that_is_not_an_array_loads_as_no_servers) {
  for (const char* text : {R"({"urls":["stun:x"]})", "[broken"}) {
    store()->setTurnServersJson(QString::fromUtf8(text));
    TurnServerManager m;
    EXPECT_TRUE(m.servers().isEmpty()) << text;
    EXPECT_EQ(store()->getTurnServersJson({}), QString::fromUtf8(text));  // left as it is
  }
  EXPECT_TRUE(testing_support::logText().contains("Failed to parse user ICE servers JSON, using empty array"));
}
