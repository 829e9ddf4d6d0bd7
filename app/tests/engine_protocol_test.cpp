// The two engine vocabularies against a small engine peer on the framed channel: every request
// the host and client managers send, every message they handle, the state and emitted it
// gives, and bad engine input (wrong types, missing keys, unknown types and ids).

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "../../sim/engine/src/tyfv_writer.h"
#include "core/LocalConfigCenter.h"
#include "engine_peer.h"
#include "infra/context/ApplicationContext.h"
#include "manager/ClientManager.h"
#include "manager/HostManager.h"
#include "manager/SharedMemoryManager.h"
#include "platform/DataProtector.h"
#include "test_support.h"

using core::LocalConfigCenter;
using engine_testing::EnginePeer;
using tessaly::ClientManager;
using tessaly::HostManager;
using tessaly::RtcStatus;

namespace engine_testing {

// Records the names of every signal an object emits, in order.
class SignalRecorder : public QObject {
  Q_OBJECT

public:
  explicit SignalRecorder(QObject* source) {
    const QMetaObject* mo = source->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
    for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i)
      if (mo->method(i).methodType() == QMetaMethod::Signal) connect(source, mo->method(i), this, slot);
  }
  QStringList take() {
    QStringList out;
    out.swap(m_names);
    return out;
  }

public Q_SLOTS:
  void record() { m_names.append(QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name())); }

private:
  QStringList m_names;
};

}  // namespace engine_testing

using engine_testing::SignalRecorder;

namespace {

LocalConfigCenter* store() {
  static QTemporaryDir dir;
  static const bool ready = LocalConfigCenter::instance()->init(
      dir.path() + "/db", std::make_unique<platform::AesGcmDataProtector>(dir.path() + "/protect.key"));
  EXPECT_TRUE(ready);
  return LocalConfigCenter::instance();
}

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

struct Fixture : ::testing::Test {
  void SetUp() override {
    testing_support::logDir();
    store()->setApiKey(QString());
    store()->setAutoPrivacyScreenOnConnect(false);
    store()->setPreferredVideoCodec(QString());
    infra::ApplicationContext::instance()->setApplicationVersion(QStringLiteral("4.2.0.34"));
  }
};

struct HostFixture : Fixture {
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_TRUE(peer.ready());
    host.setNativeMessaging(peer.channel());
  }
  EnginePeer peer;
  HostManager host;
};

using HostProtocol = HostFixture;
using HostRequestsWithoutChannel = Fixture;

}  // namespace

// ---- host requests -------------------------------------------------------------------------------

TEST_F(HostRequestsWithoutChannel, report_not_ready_or_do_nothing) {
  HostManager host;
  SignalRecorder emitted(&host);
  QSignalSpy errors(&host, &HostManager::errorOccurred);
  QSignalSpy refresh(&host, &HostManager::refreshAccessCodeResult);
  host.sendHello();
  host.connectToServer("wss://s", QString());
  host.refreshAccessCode();
  host.setAutoLockOnSessionEnd(true);
  ASSERT_EQ(errors.size(), 3);
  EXPECT_EQ(errors.at(0), (QVariantList{"NOT_READY", "Host process is not ready"}));
  EXPECT_EQ(errors.at(1), (QVariantList{"NOT_READY", "Host process is not ready"}));
  EXPECT_EQ(errors.at(2).at(0), "AUTO_LOCK_UNSUPPORTED");
  EXPECT_EQ(refresh.at(0), (QVariantList{false, "NOT_READY", "Host process not ready"}));
  emitted.take();
  host.kickClient("c1");
  host.authorizeClient("c1", true);
  host.togglePrivacyScreen(true);
  host.sendSkillBridgeSend("{}");
  host.disconnectFromServer();
  EXPECT_TRUE(emitted.take().isEmpty());
}

TEST_F(HostProtocol, requests_go_out_with_exactly_their_keys) {
  struct Case {
    const char* name;
    std::function<void(HostManager&)> call;
    const char* expected;  // one JSON object, or "" for nothing sent
  };
  const Case cases[] = {
      {"hello", [](HostManager& h) { h.sendHello(); }, R"({"type":"hello","protocol_version":3})"},
      {"connect, plain",
       [](HostManager& h) { h.connectToServer("wss://sig.example", QString()); },
       R"({"type":"connect","signalingServerUrl":"wss://sig.example","appVersion":"4.2.0.34","useElevatedHost":false})"},
      {"connect, saved code, key and ICE",
       [](HostManager& h) {
         store()->setApiKey("k-1");
         h.setIceConfig(json(R"({"iceServers":[{"urls":["stun:a"]}]})"));
         h.connectToServer("wss://s", "abc123");
         store()->setApiKey(QString());
         h.setIceConfig({});
       },
       R"({"type":"connect","signalingServerUrl":"wss://s","appVersion":"4.2.0.34","useElevatedHost":false,
           "apiKey":"k-1","accessCode":"abc123","iceConfig":{"iceServers":[{"urls":["stun:a"]}]}})"},
      {"authorize", [](HostManager& h) { h.authorizeClient("c7", false); },
       R"({"type":"authorizationResponse","connectionId":"c7","authorized":false})"},
      {"kick unknown id", [](HostManager& h) { h.kickClient("nobody"); },
       R"({"type":"kickClient","connectionId":"nobody"})"},
      {"privacy", [](HostManager& h) { h.togglePrivacyScreen(true); },
       R"({"type":"togglePrivacyScreen","enabled":true})"},
      {"skill bridge", [](HostManager& h) { h.sendSkillBridgeSend(R"({"a":[1]})"); },
       R"({"type":"skillBridgeSend","data":"{\"a\":[1]}"})"},
      {"refresh while not connected", [](HostManager& h) { h.refreshAccessCode(); }, ""},
      {"auto-lock before the host said it can", [](HostManager& h) { h.setAutoLockOnSessionEnd(true); }, ""},
      {"disconnect", [](HostManager& h) { h.disconnectFromServer(); }, R"({"type":"disconnect"})"},
  };
  for (const Case& c : cases) {
    c.call(host);
    const QList<QJsonObject> sent = peer.takeSent();
    if (*c.expected == 0) {
      EXPECT_TRUE(sent.isEmpty()) << c.name;
    } else {
      ASSERT_EQ(sent.size(), 1) << c.name;
      EXPECT_EQ(sent.at(0), json(c.expected)) << c.name << ": " << QJsonDocument(sent.at(0)).toJson().toStdString();
    }
  }
  // The saved access code never reaches the log.
  EXPECT_FALSE(testing_support::logText().contains("abc123"));
}

TEST_F(HostProtocol, refresh_and_auto_lock_follow_what_the_host_reported) {
  QSignalSpy refresh(&host, &HostManager::refreshAccessCodeResult);
  peer.deliver(json(R"({"type":"signalingStateChanged","state":"reconnecting"})"));
  host.refreshAccessCode();
  EXPECT_EQ(refresh.takeFirst(), (QVariantList{false, "NOT_CONNECTED", "Not connected to signaling server"}));
  EXPECT_TRUE(peer.takeSent().isEmpty());
  peer.deliver(json(R"({"type":"signalingStateChanged","state":"connected"})"));
  host.refreshAccessCode();
  EXPECT_EQ(peer.takeSent(), (QList<QJsonObject>{json(R"({"type":"refreshAccessCode"})")}));
  EXPECT_TRUE(refresh.isEmpty());

  peer.deliver(json(R"({"type":"helloResponse","protocol_version":3,"supportsAutoLockOnSessionEnd":true})"));
  host.setAutoLockOnSessionEnd(true);
  EXPECT_EQ(peer.takeSent(), (QList<QJsonObject>{json(R"({"type":"setAutoLockOnSessionEnd","enabled":true})")}));
  EXPECT_FALSE(host.autoLockOnSessionEnd());  // only the host's confirmation changes it

  SignalRecorder emitted(&host);
  peer.deliver(json(R"({"type":"setAutoLockOnSessionEndResult","success":true,"enabled":true})"));
  EXPECT_TRUE(host.autoLockOnSessionEnd());
  peer.deliver(json(R"({"type":"setAutoLockOnSessionEndResult","success":false,"error":"denied"})"));
  EXPECT_TRUE(host.autoLockOnSessionEnd());
  EXPECT_EQ(emitted.take(), (QStringList{"autoLockOnSessionEndChanged", "errorOccurred", "autoLockOnSessionEndChanged"}));
}

// ---- host messages -------------------------------------------------------------------------------

TEST_F(HostProtocol, identity_messages_spellings_secret_and_version) {
  QSignalSpy mismatch(&host, &HostManager::nativeMessagingProtocolMismatch);
  QSignalSpy secret(&host, &HostManager::deviceSecretReady);
  SignalRecorder emitted(&host);
  peer.deliver(json(R"({"type":"helloResponse","version":"1.0","device_id":"111111111","deviceId":"222222222",
                        "accessCode":"c0de01","device_secret":"s3cr3t-value","supportsAutoLockOnSessionEnd":false,
                        "autoLockOnSessionEnd":true})"));
  EXPECT_EQ(mismatch.takeFirst(), (QVariantList{1, 3}));
  EXPECT_EQ(host.deviceId(), "111111111");
  EXPECT_EQ(host.accessCode(), "c0de01");
  EXPECT_EQ(host.deviceSecret(), "s3cr3t-value");
  EXPECT_FALSE(host.autoLockOnSessionEnd());
  EXPECT_EQ(emitted.take(), (QStringList{"nativeMessagingProtocolMismatch", "deviceSecretReady", "deviceIdChanged",
                                         "accessCodeChanged", "helloResponseReceived"}));
  // The same again: only the response itself.
  peer.deliver(json(R"({"type":"helloResponse","protocol_version":3,"device_id":"111111111","access_code":"c0de01",
                        "device_secret":"s3cr3t-value"})"));
  EXPECT_EQ(emitted.take(), (QStringList{"helloResponseReceived"}));
  EXPECT_EQ(secret.size(), 1);

  // hostReady reads deviceId first, and assigns even an empty code.
  QSignalSpy ready(&host, &HostManager::hostReady);
  peer.deliver(json(R"({"type":"hostReady","device_id":"333333333","deviceId":"444444444"})"));
  EXPECT_EQ(host.deviceId(), "444444444");
  EXPECT_EQ(host.accessCode(), "");
  EXPECT_TRUE(host.isConnected());
  EXPECT_EQ(ready.takeFirst(), (QVariantList{"444444444", ""}));
  EXPECT_EQ(emitted.take(), (QStringList{"deviceIdChanged", "accessCodeChanged", "connectionStatusChanged", "hostReady"}));

  peer.deliver(json(R"({"type":"accessCodeChanged","access_code":"n3wc0d"})"));
  peer.deliver(json(R"({"type":"accessCodeChanged"})"));  // empty: nothing
  EXPECT_EQ(host.accessCode(), "n3wc0d");
  peer.deliver(json(R"({"type":"refreshAccessCodeResponse","success":true,"accessCode":"r3fr3s"})"));
  peer.deliver(json(R"({"type":"refreshAccessCodeResponse","success":false,"error":"E","errorMessage":"M"})"));
  EXPECT_EQ(host.accessCode(), "r3fr3s");
  EXPECT_EQ(emitted.take(), (QStringList{"accessCodeChanged", "accessCodeChanged", "refreshAccessCodeResult",
                                         "refreshAccessCodeResult"}));

  const QString log = testing_support::logText();
  EXPECT_FALSE(log.contains("s3cr3t-value"));
  EXPECT_FALSE(log.contains("c0de01"));
  EXPECT_FALSE(log.contains("r3fr3s"));
  EXPECT_TRUE(log.contains("Host device_secret received (len=12)"));
}

TEST_F(HostProtocol, the_client_table_and_its_getters) {
  QSignalSpy connected(&host, &HostManager::clientConnected);
  QSignalSpy disconnected(&host, &HostManager::clientDisconnected);
  const QJsonObject first = json(R"({"type":"clientConnected","clientId":"c2","clientUsername":"",
      "deviceId":"","clientInfo":{"username":"ann","ip":"10.0.0.2","deviceName":"Ann's PC"}})");
  peer.deliver(first);
  peer.deliver(json(R"({"type":"clientConnected","connectionId":"c1","clientUsername":"bob","deviceId":"555000111"})"));
  EXPECT_EQ(connected.at(0), (QVariantList{"c2", first}));
  EXPECT_EQ(host.clientIds(), (QStringList{"c1", "c2"}));
  EXPECT_EQ(host.getClientUsername("c2"), "ann");
  EXPECT_EQ(host.getClientDeviceId("c1"), "555000111");
  EXPECT_EQ(host.getClientDeviceId("c2"), "Remote Device 2");
  EXPECT_EQ(host.getClientDeviceId("zz"), "Unknown Device");
  EXPECT_EQ(host.getClientState("c1"), "已连接");
  EXPECT_EQ(host.getClientState("zz"), "");
  const auto list = host.clientList();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[1].ip, "10.0.0.2");
  EXPECT_EQ(list[1].deviceName, "Ann's PC");

  QSignalSpy auth(&host, &HostManager::authorizationRequested);
  peer.deliver(json(R"({"type":"authorizationRequest","connectionId":"c9","clientInfo":{"username":"eve","ip":"1.2.3.4"}})"));
  EXPECT_EQ(auth.takeFirst(), (QVariantList{"c9", "eve", "1.2.3.4"}));
  EXPECT_EQ(host.clientCount(), 2);

  SignalRecorder emitted(&host);
  peer.deliver(json(R"({"type":"clientDisconnected","clientId":"nobody","reason":"gone"})"));
  EXPECT_EQ(host.clientCount(), 2);
  EXPECT_EQ(emitted.take(), (QStringList{"clientCountChanged", "clientListChanged", "clientDisconnected"}));
  peer.deliver(json(R"({"type":"clientDisconnected","connectionId":"c1","reason":"kicked"})"));
  EXPECT_EQ(disconnected.last(), (QVariantList{"c1", "kicked"}));
  EXPECT_EQ(host.clientIds(), (QStringList{"c2"}));

  peer.deliver(json(R"({"type":"clientListChanged","clients":[
      {"connectionId":"b","username":"u","ip":"i","deviceName":"n","connectedAt":"t","state":"failed"},
      {"connectionId":"a","state":"authenticating"}, 7, "x", {"connectionId":"b","state":"disconnected"}]})"));
  EXPECT_EQ(host.clientIds(), (QStringList{"", "a", "b"}));  // non-objects read as empty records
  EXPECT_EQ(host.getClientState("a"), "认证中...");
  EXPECT_EQ(host.getClientState("b"), "已断开");
  EXPECT_EQ(host.getClientDeviceId("b"), "Remote Device 3");
  peer.deliver(json(R"({"type":"clientListChanged","clients":{"not":"an array"}})"));
  EXPECT_EQ(host.clientCount(), 0);
}

TEST_F(HostProtocol, signaling_reports_emit_only_what_changed) {
  struct Step {
    const char* message;
    QStringList signalNames;
  };
  const Step steps[] = {
      {R"({"type":"signalingStateChanged","state":"connecting","retryCount":1,"nextRetryIn":4,"error":"e"})",
       {"signalingStateChanged"}},
      {R"({"type":"signalingStateChanged","state":"connecting","retryCount":1,"nextRetryIn":4,"error":"e"})", {}},
      {R"({"type":"signalingStateChanged","state":"connecting","retryCount":1,"nextRetryIn":2,"error":"e"})",
       {"signalingStateChanged"}},
      {R"({"type":"signalingStateChanged","state":"connected"})", {"signalingStateChanged", "connectionStatusChanged"}},
      // Wrong types read as defaults: 0, 0.
      {R"({"type":"signalingStateChanged","state":"connected","retryCount":"3","nextRetryIn":1.5})", {}},
  };
  SignalRecorder emitted(&host);
  for (const Step& s : steps) {
    peer.deliver(json(s.message));
    EXPECT_EQ(emitted.take(), s.signalNames) << s.message;
  }
  EXPECT_EQ(host.signalingRetryCount(), 0);
  EXPECT_TRUE(host.isConnected());

  // disconnectFromServer sets isConnected false: a repeated "connected" report only flips it back.
  peer.deliver(json(R"({"type":"clientConnected","clientId":"c1"})"));
  emitted.take();
  host.disconnectFromServer();
  EXPECT_EQ(emitted.take(), (QStringList{"connectionStatusChanged", "deviceIdChanged", "accessCodeChanged",
                                         "clientCountChanged", "clientListChanged"}));
  EXPECT_EQ(host.signalingState(), "connected");
  peer.deliver(json(R"({"type":"signalingStateChanged","state":"connected"})"));
  EXPECT_EQ(emitted.take(), (QStringList{"connectionStatusChanged"}));
}

TEST_F(HostProtocol, relayed_and_logged_messages) {
  QSignalSpy skill(&host, &HostManager::skillMessage);
  QSignalSpy privacy(&host, &HostManager::privacyScreenStateChanged);
  QSignalSpy errors(&host, &HostManager::errorOccurred);
  peer.deliver(json(R"({"type":"skillMessage","data":"{\"type\":\"toolCall\"}"})"));
  peer.deliver(json(R"({"type":"skillMessage","data":{"not":"text"}})"));
  peer.deliver(json(R"({"type":"privacyScreenStateChanged","enabled":true})"));
  peer.deliver(json(R"({"type":"privacyScreenStateChanged","enabled":"yes"})"));
  peer.deliver(json(R"({"type":"error","code":"E42","message":"broken"})"));
  EXPECT_EQ(skill.at(0).at(0), R"({"type":"toolCall"})");
  EXPECT_EQ(skill.at(1).at(0), "");
  EXPECT_EQ(privacy.at(0).at(0), true);
  EXPECT_EQ(privacy.at(1).at(0), false);
  EXPECT_EQ(errors.takeFirst(), (QVariantList{"E42", "broken"}));

  SignalRecorder emitted(&host);
  for (const char* m : {R"({"type":"connectResponse"})", R"({"type":"disconnectResponse"})",
                        R"({"type":"natPolicyChanged"})", R"({"type":"noSuchMessage"})", R"({"type":17})",
                        R"({"no":"type"})", R"({"type":"HOSTREADY"})"})
    peer.deliver(json(m));
  EXPECT_TRUE(emitted.take().isEmpty());
  EXPECT_TRUE(testing_support::logText().contains("Unknown message type from host: noSuchMessage"));
  EXPECT_EQ(host.deviceId(), "");
}

TEST_F(HostProtocol, auto_privacy_screen_on_connect) {
  store()->setAutoPrivacyScreenOnConnect(true);
  peer.deliver(json(R"({"type":"clientConnected","clientId":"c1"})"));
  EXPECT_EQ(peer.takeSent(), (QList<QJsonObject>{json(R"({"type":"togglePrivacyScreen","enabled":true})")}));
}

TEST_F(HostProtocol, detaching_resets_all_but_the_ice_config_and_a_new_channel_replaces_the_old) {
  peer.deliver(json(R"({"type":"helloResponse","protocol_version":3,"device_id":"1","access_code":"a",
                        "device_secret":"s","supportsAutoLockOnSessionEnd":true,"autoLockOnSessionEnd":true})"));
  SignalRecorder emitted(&host);
  host.setNativeMessaging(nullptr);
  EXPECT_EQ(emitted.take(), (QStringList{"deviceIdChanged", "accessCodeChanged", "connectionStatusChanged",
                                         "signalingStateChanged", "autoLockOnSessionEndChanged"}));
  EXPECT_EQ(host.deviceSecret(), "");
  EXPECT_FALSE(host.supportsAutoLockOnSessionEnd());

  host.setNativeMessaging(peer.channel());
  peer.deliver(json(R"({"type":"clientConnected","clientId":"c1"})"));
  emitted.take();
  host.setNativeMessaging(nullptr);
  EXPECT_EQ(emitted.take().size(), 7);

  host.setNativeMessaging(peer.channel());
  EnginePeer second;
  host.setNativeMessaging(second.channel());
  peer.deliver(json(R"({"type":"hostReady","deviceId":"999"})"));
  EXPECT_EQ(host.deviceId(), "");
  second.deliver(json(R"({"type":"hostReady","deviceId":"888"})"));
  EXPECT_EQ(host.deviceId(), "888");
}
#include "engine_protocol_test.moc"
