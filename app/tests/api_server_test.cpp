// The local API server: envelope, authentication, the security rules, the audit log, events,
// and clients that flood or stop reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QNetworkRequest>
#include <QSignalSpy>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/AuditLog.h"
#include "api_test_support.h"

using namespace api_testing;
using tessaly::SecurityManager;
using tessaly::WebSocketApiServer;

TEST(ApiServer, EnvelopeIdsAndParseErrors) {
  ApiFixture fx;
  Client c(fx.url());
  ASSERT_TRUE(c.connected());
  c.sendRaw(R"({"id":7,"method":"getStatus"})");
  c.sendRaw(R"({"id":"req_1","method":"getHostClients","params":[1]})");
  c.sendRaw(R"({"method":"getHostClients"})");
  ASSERT_TRUE(waitFor([&] { return c.replies.size() == 3; }));
  EXPECT_EQ(c.replies[0].value("id"), QJsonValue(7));
  EXPECT_TRUE(c.replies[0].contains("result"));
  EXPECT_EQ(c.replies[1].value("id"), QJsonValue("req_1"));
  EXPECT_TRUE(c.replies[1].contains("result"));  // params that are not an object read as {}
  EXPECT_FALSE(c.replies[2].contains("id"));
  c.replies.clear();
  for (const char* bad : {"[1,2]", "not json", "42", "{\"id\":1,"}) {
    c.sendRaw(bad);
    const QJsonObject r = c.nextReply();
    EXPECT_EQ(errorCode(r), -32700) << bad;
    EXPECT_EQ(errorMessage(r), "Parse error");
    EXPECT_FALSE(r.contains("id"));
  }
  // Deep nesting is a parse error, not a crash.
  c.sendRaw(QString(5000, '[') + QString(5000, ']'));
  EXPECT_EQ(errorCode(c.nextReply()), -32700);
  // A binary frame gets no reply.
  c.ws.sendBinaryMessage("binary");
  EXPECT_EQ(errorCode(c.call("nope")), -32601);
  EXPECT_TRUE(c.replies.size() == 1);
}

TEST(ApiServer, ClientIdsCountsAndEventsWithoutToken) {
  ApiFixture fx;
  QSignalSpy counts(fx.server.get(), &WebSocketApiServer::authenticatedClientCountChanged);
  QSignalSpy listening(fx.server.get(), &WebSocketApiServer::listeningChanged);
  {
    Client a(fx.url());
    ASSERT_TRUE(waitFor([&] { return counts.size() == 1; }));
    EXPECT_EQ(counts.last().at(0).toInt(), 1);
    fx.server->broadcastEvent("connectionAdded", {{"deviceId", "d1"}});
    ASSERT_TRUE(waitFor([&] { return a.events.size() == 1; }));
    EXPECT_EQ(a.events[0], QJsonObject({{"event", "connectionAdded"}, {"data", QJsonObject{{"deviceId", "d1"}}}}));
  }
  ASSERT_TRUE(waitFor([&] { return fx.server->authenticatedClientCount() == 0; }));
  // stop with three clients closes them all with 1000; client numbers go on after a restart.
  const quint16 port = fx.server->serverPort();
  std::vector<std::unique_ptr<Client>> three;
  for (int i = 0; i < 3; ++i) three.push_back(std::make_unique<Client>(fx.url()));
  ASSERT_TRUE(waitFor([&] { return fx.server->authenticatedClientCount() == 3; }));
  counts.clear();
  fx.server->stop();
  EXPECT_EQ(listening.size(), 1);
  EXPECT_EQ(counts.size(), 0) << (counts.size() ? counts.first().at(0).toInt()
                                                : -1);  // stop announces no count of its own
  EXPECT_FALSE(fx.server->isListening());
  EXPECT_EQ(fx.server->serverPort(), 0);
  ASSERT_TRUE(waitFor([&] { return three[0]->closed && three[1]->closed && three[2]->closed; }));
  for (auto& c : three) EXPECT_EQ(c->closeCode, 1000);
  fx.server->broadcastEvent("x", {});  // nothing connected, nothing happens
  ASSERT_TRUE(fx.server->start(port, QHostAddress::LocalHost));
  EXPECT_TRUE(fx.server->start(port, QHostAddress::LocalHost));  // already listening
  EXPECT_EQ(listening.size(), 2);
  Client next(fx.url());
  ASSERT_TRUE(next.connected());
  fx.server->securityManager()->setRateLimit(0);
  next.call("getStatus");
  EXPECT_TRUE(fx.auditText().contains("client_5 method=getStatus")) << fx.auditText().toStdString();
}

TEST(ApiServer, ListenFailureLeavesNoListener) {
  ApiFixture fx;
  ApiFixture other;
  QSignalSpy listening(other.server.get(), &WebSocketApiServer::listeningChanged);
  other.server->stop();
  listening.clear();
  EXPECT_FALSE(other.server->start(fx.server->serverPort(), QHostAddress::LocalHost));
  EXPECT_FALSE(other.server->isListening());
  EXPECT_EQ(listening.size(), 0);
}

TEST(ApiServer, LoopbackPredicate) {
  EXPECT_TRUE(WebSocketApiServer::isLoopbackPeer(QHostAddress("127.0.0.1")));
  EXPECT_TRUE(WebSocketApiServer::isLoopbackPeer(QHostAddress("127.8.9.10")));
  EXPECT_TRUE(WebSocketApiServer::isLoopbackPeer(QHostAddress("::1")));
  EXPECT_TRUE(WebSocketApiServer::isLoopbackPeer(QHostAddress("::ffff:127.0.0.1")));
  EXPECT_FALSE(WebSocketApiServer::isLoopbackPeer(QHostAddress("::ffff:10.0.0.1")));
  EXPECT_FALSE(WebSocketApiServer::isLoopbackPeer(QHostAddress("192.0.2.1")));
  EXPECT_FALSE(WebSocketApiServer::isLoopbackPeer(QHostAddress("128.0.0.1")));
}

TEST(ApiServer, RemotePeersAndBrowserOrigins) {
  ApiFixture fx;
  // A browser page: refused at the handshake.
  Client page(fx.url(), "http://evil.example");
  EXPECT_FALSE(page.connected());
  Client nullOrigin(fx.url(), "null");
  EXPECT_FALSE(nullOrigin.connected());
  // Without a token a remote peer is closed with 1008 and takes no client number.
  fx.server->setTreatPeersAsRemote(true);
  Client remote(fx.url());
  ASSERT_TRUE(waitFor([&] { return remote.closed; }));
  EXPECT_EQ(remote.closeCode, 1008);
  EXPECT_EQ(fx.server->authenticatedClientCount(), 0);
  // With a token it is accepted and must authenticate.
  fx.server->setAuthTokens("full-secret", "");
  Client remote2(fx.url());
  ASSERT_TRUE(remote2.connected());
  EXPECT_EQ(errorCode(remote2.call("getStatus")), 401);
  EXPECT_TRUE(result(remote2.call("auth", {{"token", "full-secret"}})).value("authenticated").toBool());
  fx.server->setTreatPeersAsRemote(false);
  Client local(fx.url());
  local.call("auth", {{"token", "full-secret"}});
  EXPECT_TRUE(fx.auditText().contains("[ALLOW] client_1 method=auth params={}")) << fx.auditText().toStdString();
  EXPECT_TRUE(fx.auditText().contains("[ALLOW] client_2 method=auth"));
}

TEST(ApiServer, TokensReadOnlyAndWrongTokenDelay) {
  ApiFixture fx;
  fx.connectDevice("dev1");
  fx.server->setAuthTokens("full-secret", "read-secret");
  Client c(fx.url());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(fx.server->authenticatedClientCount(), 0);
  const QJsonObject before = c.call("getStatus");
  EXPECT_EQ(errorCode(before), 401);
  EXPECT_EQ(errorMessage(before),
            "Authentication required. Send {\"method\":\"auth\",\"params\":{\"token\":\"...\"}} first.");
  fx.server->broadcastEvent("hostReady", {{"deviceId", "me"}, {"accessCode", "abc123"}});
  EXPECT_EQ(result(c.call("auth", {{"token", "full-secret"}})),
            QJsonObject({{"authenticated", true}, {"permission", "full_control"}}));
  EXPECT_TRUE(c.events.isEmpty());  // events only after auth
  EXPECT_TRUE(c.call("getStatus").contains("result"));

  Client ro(fx.url());
  EXPECT_EQ(result(ro.call("auth", {{"token", "read-secret"}})).value("permission").toString(), "read_only");
  const QJsonObject denied = ro.call("mouseClick", {{"deviceId", "dev1"}});
  EXPECT_EQ(errorCode(denied), 403);
  EXPECT_EQ(errorMessage(denied), "Permission denied. Method 'mouseClick' requires full control access.");
  for (const char* m : {"getClipboard", "resolveConfirmation", "deactivateEmergency", "emergencyStop",
                        "requestConfirmation", "skillExec", "", "unknownThing"})
    EXPECT_EQ(errorCode(ro.call(m, {{"deviceId", "dev1"}})), 403) << m;
  EXPECT_EQ(errorCode(ro.call("screenshot", {{"deviceId", "dev1"}})), 404);  // served
  // No access code for read-only clients, in replies and events; no clipboard events.
  fx.hm.setProperty("unused", 0);
  EXPECT_EQ(result(ro.call("getHostInfo")).value("accessCode").toString(), "");
  EXPECT_EQ(result(ro.call("getStatus")).value("host").toObject().value("accessCode").toString(), "");
  c.events.clear();
  fx.server->broadcastEvent("accessCodeChanged", {{"accessCode", "s3cret"}});
  fx.server->broadcastEvent("clipboardChanged", {{"deviceId", "dev1"}, {"text", "pw"}});
  ASSERT_TRUE(waitFor([&] { return c.events.size() == 2 && ro.events.size() == 1; }));
  EXPECT_EQ(c.events[0].value("data").toObject().value("accessCode").toString(), "s3cret");
  EXPECT_EQ(ro.events[0].value("data").toObject().value("accessCode").toString(), "");
  EXPECT_EQ(fx.server->authenticatedClientCount(), 2);
  // The authenticated peers by port (by which the controller finds its own tessaly-mcp); one
  // still logging in is none of them.
  {
    Client pending(fx.url());
    ASSERT_TRUE(pending.connected());
    QList<quint16> ports = fx.server->authenticatedLoopbackPeerPorts();
    std::sort(ports.begin(), ports.end());
    QList<quint16> expected{c.ws.localPort(), ro.ws.localPort()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ports, expected);
  }

  // A wrong token: 401 after the delay, then closed with 1000; the next failure of the same
  // peer waits twice as long, while the right token is answered at once.
  QElapsedTimer t;
  t.start();
  Client wrong(fx.url());
  EXPECT_EQ(errorMessage(wrong.call("auth", {{"token", "guess"}})), "Invalid token");
  EXPECT_GE(t.elapsed(), 40);
  ASSERT_TRUE(waitFor([&] { return wrong.closed; }));
  EXPECT_EQ(wrong.closeCode, 1000);
  t.restart();
  Client wrong2(fx.url());
  Client right(fx.url());
  const int w = wrong2.send("auth", {{"token", ""}});
  const int r = right.send("auth", {{"token", "full-secret"}});
  EXPECT_TRUE(result(right.replyTo(r)).value("authenticated").toBool());
  EXPECT_TRUE(wrong2.replies.isEmpty());
  EXPECT_EQ(errorCode(wrong2.replyTo(w)), 401);
  EXPECT_GE(t.elapsed(), 80);
  EXPECT_TRUE(fx.auditText().contains("method=auth params={} reason=invalid_token"));
}

namespace {

// A proof of the exchange, computed here from its definition rather than by the server's code.
QString proofOf(const QByteArray& token, const char* role, const QString& clientNonce, const QString& serverNonce) {
  const QByteArray message =
      QByteArray("tessaly-api-") + role + '\n' + clientNonce.toLatin1() + '\n' + serverNonce.toLatin1();
  return QString::fromLatin1(QMessageAuthenticationCode::hash(message, token, QCryptographicHash::Sha256).toHex());
}

}  // namespace

TEST(ApiServer, TheProofExchangeShowsTheTokenBothWaysWithoutSendingIt) {
  ApiFixture fx;
  fx.server->setAuthTokens("full-secret", "read-secret");
  fx.server->setAuthFailureDelay(1);
  const QString cn = QStringLiteral("client-nonce-0123456789");
  // The server proves both tokens over both nonces; the client proves its own, and gets that
  // token's permission.
  for (const auto& [token, permission] : {std::pair{"full-secret", "full_control"}, {"read-secret", "read_only"}}) {
    Client c(fx.url());
    const QJsonObject challenge = result(c.call("authChallenge", {{"nonce", cn}}));
    const QString sn = challenge.value("nonce").toString();
    EXPECT_EQ(sn.size(), 64);
    EXPECT_EQ(challenge.value("proofs").toArray(),
              QJsonArray({proofOf("full-secret", "server", cn, sn), proofOf("read-secret", "server", cn, sn)}));
    EXPECT_EQ(errorCode(c.call("authChallenge", {{"nonce", cn}})), 400);  // once per connection
    EXPECT_EQ(result(c.call("authProof", {{"proof", proofOf(token, "client", cn, sn)}})),
              QJsonObject({{"authenticated", true}, {"permission", permission}}));
    EXPECT_TRUE(c.call("getStatus").contains("result"));
  }
  // Every other proof is a wrong token: refused after the delay, the connection closed. The
  // server's proofs handed back, a proof of another connection's nonces, no challenge first.
  Client other(fx.url());
  const QString otherSn = result(other.call("authChallenge", {{"nonce", cn}})).value("nonce").toString();
  struct Case {
    const char* name;
    bool challenge;
    std::function<QString(const QString& sn)> proof;
  };
  const std::vector<Case> cases = {
      {"reflected", true, [&](const QString& sn) { return proofOf("full-secret", "server", cn, sn); }},
      {"another token", true, [&](const QString& sn) { return proofOf("guess", "client", cn, sn); }},
      {"stale nonces", true, [&](const QString&) { return proofOf("full-secret", "client", cn, otherSn); }},
      {"no challenge", false, [&](const QString&) { return proofOf("full-secret", "client", cn, otherSn); }},
      {"empty", true, [&](const QString&) { return QString(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Client c(fx.url());
    const QString sn = k.challenge ? result(c.call("authChallenge", {{"nonce", cn}})).value("nonce").toString() : "";
    EXPECT_EQ(errorMessage(c.call("authProof", {{"proof", k.proof(sn)}})), "Invalid token");
    ASSERT_TRUE(waitFor([&] { return c.closed; }));
  }
  // Nonces the server does not take.
  for (const QJsonValue& nonce : {QJsonValue("short"), QJsonValue(QString(129, 'a')), QJsonValue("a\nbcdefghijklmnopq"),
                                  QJsonValue(7), QJsonValue()}) {
    Client c(fx.url());
    EXPECT_EQ(errorCode(c.call("authChallenge", {{"nonce", nonce}})), 400) << nonce.toString().toStdString();
    EXPECT_EQ(errorCode(c.call("getStatus")), 401);
  }
  EXPECT_TRUE(waitFor([&] { return fx.server->authenticatedClientCount() == 0; }));
  EXPECT_FALSE(fx.auditText().contains("secret"));
}

TEST(ApiServer, RateLimitAllowListAndDangerousOperations) {
  ApiFixture fx;
  fx.connectDevice("dev1");
  Client c(fx.url());
  QSignalSpy blocked(fx.server->securityManager(), &SecurityManager::dangerousOperationBlocked);
  struct Case {
    const char* method;
    const char* params;
    int code;
  };
  const Case dangerous[] = {
      {"keyboardHotkey", R"({"deviceId":"dev1","keys":["Ctrl","Alt","Delete"]})", 403},
      {"keyboardHotkey", R"({"deviceId":"dev1","keys":["alt","F4"]})", 403},
      // Keys are compared as the keys they press, texts on a normalised form and as whole words.
      {"keyboardHotkey", R"({"deviceId":"dev1","keys":["ctrl","alt","del"]})", 403},
      {"keyboardHotkey", R"({"deviceId":"dev1","keys":["lctrl","lalt","del"]})", 403},
      {"keyboardHotkey", R"({"deviceId":"dev1","keys":["rctrl","ralt","delete"]})", 403},
      {"keyboardHotkey", R"({"deviceId":"dev1","keys":["alt","tab"]})", 0},
      {"keyboardType", R"({"deviceId":"dev1","text":"Shutdown /s"})", 403},
      {"keyboardType", R"({"deviceId":"dev1","text":"sudo re\u200bboot"})", 403},
      {"keyboardType", R"({"deviceId":"dev1","text":"rm  -rf /"})", 403},
      {"keyboardType", R"({"deviceId":"dev1","text":"/sbin/mkfs.ext4 /dev/sda"})", 403},
      {"keyboardType", R"({"deviceId":"dev1","text":"informative text, reformatted"})", 0},
      {"keyboardType", R"({"deviceId":"dev1","text":"shut down"})", 0},
  };
  for (const Case& k : dangerous) {
    const QJsonObject reply = c.call(k.method, QJsonDocument::fromJson(k.params).object());
    EXPECT_EQ(errorCode(reply), k.code) << k.method << k.params;
    if (k.code) {
      EXPECT_TRUE(errorMessage(reply).startsWith("This operation has been blocked for safety."));
    }
  }
  EXPECT_EQ(blocked.size(), 9);
  EXPECT_EQ(fx.cm.connectionList().size(), 1);

  fx.server->securityManager()->setDeviceAllowList(true, {"allowed"});
  const QJsonObject outside = c.call("connectToHost", {{"accessCode", "x"}});
  EXPECT_EQ(errorCode(outside), 403);
  EXPECT_EQ(errorMessage(outside), "Device '' is not in the allowed device list.");
  EXPECT_TRUE(c.call("connectToHost", {{"deviceId", "allowed"}, {"accessCode", "x"}, {"showWindow", false}})
                  .contains("result"));
  EXPECT_TRUE(c.call("mouseMove", {{"deviceId", "dev1"}}).contains("result"));  // only connecting is listed

  QSignalSpy limited(fx.server->securityManager(), &SecurityManager::rateLimitExceeded);
  QSignalSpy anomaly(fx.server->securityManager(), &SecurityManager::anomalyDetected);
  fx.server->securityManager()->setRateLimit(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.call("getStatus").contains("result"));
  const QJsonObject over = c.call("getStatus");
  EXPECT_EQ(errorCode(over), 429);
  EXPECT_EQ(errorMessage(over), "Rate limit exceeded. Please slow down.");
  EXPECT_EQ(limited.size(), 1);
  ASSERT_EQ(anomaly.size(), 1);
  EXPECT_EQ(anomaly.at(0).at(1).toString(), "Rate limit exceeded on getStatus");
  const QString audit = fx.auditText();
  EXPECT_TRUE(audit.contains("[DENY] client_1 method=getStatus params={} reason=rate_limit"));
  EXPECT_TRUE(audit.contains("reason=dangerous_operation"));
  EXPECT_TRUE(audit.contains("reason=device_not_allowed"));

  // Ending every session is not dangerous to any machine: it is done (the engine is told).
  fx.server->securityManager()->setRateLimit(0);
  fx.sent();
  EXPECT_TRUE(c.call("disconnectAll").contains("result"));
  bool told = false;
  for (const QJsonObject& m : fx.sent()) told = told || m.value("type").toString() == QLatin1String("disconnectAll");
  EXPECT_TRUE(told);
  EXPECT_FALSE(fx.auditText().contains("method=disconnectAll params={} reason=dangerous_operation"));
}

// Keys held down one by one (by one client or several) are judged together with the key that
// would complete Alt+F4 or Ctrl+Alt+Delete: the remote machine sees them all down at once.
TEST(ApiServer, HeldKeysCannotCompleteADangerousCombination) {
  struct Step {
    int client;  // 0 or 1; 2 closes client 0
    const char* method;
    const char* params;  // the device is added
    int code;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"ctrl, alt, delete",
       {{0, "keyPress", R"({"key":"ctrl"})", 0},
        {0, "keyPress", R"({"key":"alt"})", 0},
        {0, "keyPress", R"({"key":"delete"})", 403}}},
      {"alt, f4", {{0, "keyPress", R"({"key":"alt"})", 0}, {0, "keyPress", R"({"key":"F4"})", 403}}},
      {"aliases",
       {{0, "keyPress", R"({"key":"lctrl"})", 0},
        {0, "keyPress", R"({"key":"LAlt"})", 0},
        {0, "keyPress", R"({"key":" del "})", 403}}},
      {"split over two clients",
       {{0, "keyPress", R"({"key":"lctrl"})", 0},
        {1, "keyPress", R"({"key":"ralt"})", 0},
        {0, "keyPress", R"({"key":"del"})", 403},
        {1, "keyPress", R"({"key":"del"})", 403}}},
      {"released in between",
       {{0, "keyPress", R"({"key":"ctrl"})", 0},
        {0, "keyPress", R"({"key":"alt"})", 0},
        {1, "keyRelease", R"({"key":"ctrl"})", 0},
        {0, "keyPress", R"({"key":"delete"})", 0},
        {0, "keyRelease", R"({"key":"delete"})", 0},
        {0, "keyPress", R"({"key":"f4"})", 403},
        {0, "keyRelease", R"({"key":"alt"})", 0},
        {0, "keyPress", R"({"key":"f4"})", 0}}},
      {"a hotkey on held keys",
       {{0, "keyPress", R"({"key":"rctrl"})", 0},
        {1, "keyboardHotkey", R"({"keys":["alt","del"]})", 403},
        {1, "keyboardHotkey", R"({"keys":["alt","tab"]})", 0}}},
      // Typing pastes with Ctrl+V: on Alt and Delete held, that Ctrl is the third key.
      {"typing on held keys",
       {{0, "keyPress", R"({"key":"alt"})", 0},
        {0, "keyPress", R"({"key":"delete"})", 0},
        {1, "keyboardType", R"({"text":"hello"})", 403},
        {0, "keyRelease", R"({"key":"delete"})", 0},
        {1, "keyboardType", R"({"text":"hello"})", 0}}},
      // A client that goes away lets go of what it held, so another one cannot complete it.
      {"holder closes",
       {{0, "keyPress", R"({"key":"ctrl"})", 0},
        {1, "keyPress", R"({"key":"alt"})", 0},
        {2, "", "{}", 0},
        {1, "keyPress", R"({"key":"delete"})", 0}}},
      {"emergency stop lets go",
       {{0, "keyPress", R"({"key":"ctrl"})", 0},
        {0, "keyPress", R"({"key":"alt"})", 0},
        {0, "emergencyStop", R"({"reason":"halt"})", 0},
        {0, "keyPress", R"({"key":"delete"})", 423},
        {1, "keyRelease", R"({"key":"ctrl"})", 0},
        {0, "deactivateEmergency", "{}", 0},
        {0, "keyPress", R"({"key":"delete"})", 0}}},
  };
  for (const Case& k : cases) {
    ApiFixture fx;
    fx.connectDevice("dev1");
    std::unique_ptr<Client> clients[2] = {std::make_unique<Client>(fx.url()), std::make_unique<Client>(fx.url())};
    for (const Step& step : k.steps) {
      if (step.client == 2) {
        clients[0].reset();
        ASSERT_TRUE(waitFor([&] { return fx.server->authenticatedClientCount() == 1; })) << k.name;
        continue;
      }
      QJsonObject params = QJsonDocument::fromJson(step.params).object();
      params.insert("deviceId", "dev1");
      const QJsonObject reply = clients[step.client]->call(step.method, params);
      EXPECT_EQ(errorCode(reply), step.code) << k.name << ": " << step.method << " " << step.params;
      if (step.code == 403) {
        EXPECT_TRUE(errorMessage(reply).startsWith("This operation has been blocked for safety.")) << k.name;
      }
    }
    EXPECT_EQ(fx.cm.input()->heldKeys("dev1").contains(0xE053) && fx.cm.input()->heldKeys("dev1").contains(0x1D) &&
                  fx.cm.input()->heldKeys("dev1").contains(0x38),
              false)
        << k.name;
  }

  // The refusal is audited as the hotkey's; a release is never refused; unknown names hold nothing.
  ApiFixture fx;
  fx.connectDevice("dev1");
  Client c(fx.url());
  EXPECT_EQ(errorCode(c.call("keyPress", {{"deviceId", "dev1"}, {"key", "alt"}})), 0);
  EXPECT_EQ(errorCode(c.call("keyPress", {{"deviceId", "dev1"}, {"key", "f4"}})), 403);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(errorCode(c.call("keyPress", {{"deviceId", "dev1"}, {"key", QStringLiteral("bogus%1").arg(i)}})), 400);
  EXPECT_EQ(errorCode(c.call("keyPress", {{"deviceId", "nope"}, {"key", "ctrl"}})), 404);
  EXPECT_EQ(fx.cm.input()->heldKeys("dev1"), QSet<int>{0x38});
  EXPECT_TRUE(fx.cm.input()->heldKeys("nope").isEmpty());
  fx.sent();
  EXPECT_EQ(errorCode(c.call("keyRelease", {{"deviceId", "dev1"}, {"key", "f4"}})), 0);
  EXPECT_EQ(errorCode(c.call("keyRelease", {{"deviceId", "dev1"}, {"key", "alt"}})), 0);
  EXPECT_EQ(fx.sent().size(), 2);
  EXPECT_TRUE(fx.cm.input()->heldKeys("dev1").isEmpty());
  EXPECT_TRUE(
      fx.auditText().contains(R"(method=keyPress params={"deviceId":"dev1","key":"f4"} reason=dangerous_operation)"))
      << fx.auditText().toStdString();
}

TEST(ApiSecurity, SlidingWindowTokensAndIdleCheck) {
  SecurityManager s;
  qint64 now = 1'000'000;
  s.setClock([&] { return now; });
  EXPECT_EQ(s.checkToken(""), 0);
  EXPECT_EQ(s.checkToken("anything"), 0);
  EXPECT_TRUE(s.checkRateLimit("c"));
  s.setTokens("full", "");
  EXPECT_EQ(s.checkToken("full"), 2);
  EXPECT_EQ(s.checkToken("ful"), 0);
  EXPECT_EQ(s.checkToken("fullx"), 0);
  EXPECT_EQ(s.checkToken(""), 0);
  s.setTokens("same", "same");
  EXPECT_EQ(s.checkToken("same"), 2);

  s.setRateLimit(3);
  const qint64 first = now;
  for (int i = 0; i < 3; ++i, now += 100) EXPECT_TRUE(s.checkRateLimit("c"));
  EXPECT_FALSE(s.checkRateLimit("c"));
  EXPECT_TRUE(s.checkRateLimit("other"));
  now = first + 60000;  // the first is exactly 60000 ms old: it still counts
  EXPECT_FALSE(s.checkRateLimit("c"));
  now = first + 60001;
  EXPECT_TRUE(s.checkRateLimit("c"));

  QSignalSpy expired(&s, &SecurityManager::sessionExpired);
  s.checkSessionTimeouts();  // off by default
  s.recordActivity("client_1");
  s.recordActivity("client_2");
  s.setSessionTimeout(300);
  now += 301'000;
  s.recordActivity("client_2");
  s.checkSessionTimeouts();
  s.checkSessionTimeouts();
  ASSERT_EQ(expired.size(), 2);  // reported at every check until it is gone
  EXPECT_EQ(expired.at(0).at(0).toString(), "client_1");
  s.removeClient("client_1");
  s.checkSessionTimeouts();
  EXPECT_EQ(expired.size(), 2);
}

TEST(ApiSecurity, AuditLinesAreRedactedEscapedAndCut) {
  SecurityManager s;
  struct Case {
    const char* method;
    const char* params;
    const char* shown;
  };
  const Case cases[] = {
      {"connectToHost", R"({"deviceId":"d1","accessCode":"123456"})", R"({"deviceId":"d1"})"},
      {"keyboardType", R"({"deviceId":"d1","text":"hunter2"})", R"({"deviceId":"d1","text":"[redacted 7 chars]"})"},
      {"setClipboard", R"({"deviceId":"d1","text":"pw"})", R"({"deviceId":"d1","text":"[redacted 2 chars]"})"},
      {"skillExec", R"({"args":{"cmd":"ls","env":[{"API_KEY":"k","password":"p"}]},"tool":"run"})",
       R"({"args":{"cmd":"ls","env":[{}]},"tool":"run"})"},
      {"auth", R"({"token":"t"})", "{}"},
      // Secrets inside the texts of any method: a server URL's password, an Authorization header's
      // credentials, curl's -u name:password; a text without them stays as it is.
      {"connectToHost", R"({"deviceId":"d1","serverUrl":"wss://admin:pw1@relay.example:443/x"})",
       R"({"deviceId":"d1","serverUrl":"wss://admin:[redacted]@relay.example:443/x"})"},
      {"skillExec", R"({"args":{"cmd":"curl -H 'Authorization: Basic YWI6Y2Q=' -u admin:pw2 http://h"}})",
       R"({"args":{"cmd":"curl -H 'Authorization: Basic [redacted]' -u admin:[redacted] http://h"}})"},
      {"skillExec", R"({"args":{"cmd":"curl --user=admin:pw3 -H 'authorization: bearer tok' x"}})",
       R"({"args":{"cmd":"curl --user=admin:[redacted] -H 'authorization: bearer [redacted]' x"}})"},
      {"skillExec",
       R"({"args":{"cmd":"curl -uadmin:pw4 x; curl -u 'admin:pw5' y; export AWS_SECRET_ACCESS_KEY=k1 SECRET_KEY=k2"}})",
       R"({"args":{"cmd":"curl -uadmin:[redacted] x; curl -u 'admin:[redacted]' y; export AWS_SECRET_ACCESS_KEY=[redacted] SECRET_KEY=[redacted]"}})"},
      {"skillExec",
       R"({"args":{"cmd":"export SIGNING_KEY=\"k3\" TOKEN='k4'; password=\"k5\" ./run; curl -u admin:\"k6\" x"}})",
       R"({"args":{"cmd":"export SIGNING_KEY=\"[redacted]\" TOKEN='[redacted]'; password=\"[redacted]\" ./run; curl -u admin:\"[redacted]\" x"}})"},
      {"clickText", R"({"deviceId":"d1","text":"Sign-in: continue"})",
       R"({"deviceId":"d1","text":"Sign-in: continue"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SecurityManager::auditParams(c.method, QJsonDocument::fromJson(c.params).object()), c.shown) << c.method;

  // 500 characters are written whole, 501 become 497 and "...".
  auto sized = [](int n) { return QJsonObject{{"k", QString(n - 8, 'a')}}; };  // {"k":"…"} is 8 + n
  EXPECT_EQ(SecurityManager::auditParams("m", sized(500)).size(), 500);
  const QString cut = SecurityManager::auditParams("m", sized(501));
  EXPECT_EQ(cut.size(), 500);
  EXPECT_TRUE(cut.endsWith("aaa..."));

  // A method name cannot break the line or forge another; % stays as it is.
  const QString line =
      s.auditMessage("client_1", "x\n[ALLOW] client_9 method=%1\u2028", {}, false, "permission_denied");
  EXPECT_EQ(line,
            "[DENY] client_1 method=x\\u000a[ALLOW] client_9 method=%1\\u2028 params={} reason=permission_denied");
}

TEST(ApiServer, AuditFileLinesAndRotation) {
  ApiFixture fx;
  Client c(fx.url());
  c.call("getStatus");
  const QString audit = fx.auditText();
  const QRegularExpression line(
      R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[ALLOW\] client_1 method=getStatus params=\{\}$)",
      QRegularExpression::MultilineOption);
  EXPECT_TRUE(line.match(audit).hasMatch()) << audit.toStdString();
  EXPECT_EQ(QFile::permissions(fx.logDir.filePath("tessaly_audit.log")) & (QFile::ReadOther | QFile::ReadGroup), 0);
  // The writer rotates at 10 MiB, keeping five older files.
  const QJsonObject big{{"deviceId", QString(480, 'x')}};
  for (int i = 0; i < 23000; ++i) fx.server->securityManager()->logAudit("client_1", "getStatus", big, true);
  fx.server->securityManager()->flushAuditLog();
  EXPECT_TRUE(waitFor([&] { return QFile::exists(fx.logDir.filePath("tessaly_audit.1.log")); }, 5000));
}

TEST(ApiSecurity, AuditFilesStayPrivateAcrossRotation) {
  // Under a permissive umask, every file of the audit log is 0600: the live file made after
  // each rotation as well as the one made at start, and an older rotated file found wider.
  QTemporaryDir dir;
  const std::string base = dir.filePath("tessaly_audit.log").toStdString();
  QFile old(dir.filePath("tessaly_audit.2.log"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  ASSERT_EQ(::chmod(old.fileName().toLocal8Bit().constData(), 0644), 0);
  const mode_t saved = ::umask(022);
  {
    tessaly::AuditLog log(base, 300, 3);
    for (int i = 0; i < 40; ++i) {
      log.write(std::string(100, 'a' + char(i % 26)));
      if (i % 4 == 3) log.flush();  // several rotations
    }
    log.flush();
  }
  ::umask(saved);
  for (const char* name : {"tessaly_audit.log", "tessaly_audit.1.log", "tessaly_audit.2.log", "tessaly_audit.3.log"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.filePath(name).toLocal8Bit().constData(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

namespace {
// A WebSocket client that completes the handshake and then never reads again.
int silentClient(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  const QByteArray hello = QStringLiteral(
                               "GET / HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nUpgrade: websocket\r\nConnection: "
                               "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\n\r\n")
                               .arg(port)
                               .toLatin1();
  ::send(fd, hello.constData(), size_t(hello.size()), 0);
  return fd;
}
}  // namespace

TEST(ApiServer, FloodAndAClientThatStopsReading) {
  ApiFixture fx;
  fx.connectDevice("dev1");
  Client flood(fx.url());
  Client other(fx.url());
  // 10,000 frames at once: every one answered, in order, and every move reaches the engine.
  for (int i = 0; i < 10000; ++i) flood.send("mouseMove", {{"deviceId", "dev1"}, {"x", i}, {"y", 1}});
  EXPECT_TRUE(other.call("getStatus").contains("result"));
  ASSERT_TRUE(waitFor([&] { return flood.replies.size() == 10000; }, 120000));
  EXPECT_EQ(flood.replies.last().value("id").toInt(), 10000);
  const QList<QJsonObject> sent = fx.sent();
  ASSERT_EQ(sent.size(), 10000);
  EXPECT_EQ(sent.last().value("x").toInt(), 9999);

  // Events never close a client: one that stops reading, or reads late, misses the events that
  // would take its backlog past the cap, and keeps its replies; what waits stays within the cap.
  const int fd = silentClient(fx.server->serverPort());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(waitFor([&] { return fx.server->authenticatedClientCount() == 3; }));
  fx.server->setMaxPendingOutput(4 << 20);
  const QJsonObject payload{{"blob", QString(1 << 20, 'z')}};
  other.events.clear();
  flood.events.clear();
  // 48 MiB with no turn of the event loop between: no client reads meanwhile.
  for (int i = 0; i < 48; ++i) fx.server->broadcastEvent("videoLayoutChanged", payload);
  EXPECT_EQ(fx.server->authenticatedClientCount(), 3);
  EXPECT_LE(fx.server->pendingOutputTotal(), 3 * (4 << 20));
  EXPECT_TRUE(other.call("getStatus").contains("result"));
  EXPECT_TRUE(flood.call("getStatus").contains("result"));
  EXPECT_GE(other.events.size(), 1);
  EXPECT_LT(other.events.size(), 48);
  for (int i = 0; i < 20; ++i) fx.server->broadcastEvent("videoLayoutChanged", payload);
  EXPECT_EQ(fx.server->authenticatedClientCount(), 3);
  EXPECT_LE(fx.server->pendingOutputTotal(), 3 * (4 << 20));
  ::close(fd);
}
