// The waiting methods of the local API: confirmations, the emergency stop and remote skill
// calls, each through the server (worker pool, replies by id) and at the edges of their waits.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUuid>

#include <thread>

#include "api_test_support.h"

using namespace api_testing;
using tessaly::TrustHandler;
using tessaly::WebSocketApiServer;

namespace {

// Confirmation ids as the handler announces them.
struct Announced {
  explicit Announced(tessaly::WebSocketApiServer* server) {
    QObject::connect(
        server, &tessaly::WebSocketApiServer::confirmationRequested,
        [this](QString id, QString deviceId, QString tool, QString args, QString risk, QStringList reasons, int secs) {
          all.append({id, deviceId, tool, args, risk, reasons.join('|'), QString::number(secs)});
        });
  }
  QList<QStringList> all;
};

// What the engine received once `calls` skill calls wait: their sends are queued to the GUI
// thread just after they start waiting, so they are gathered until there is one for each.
QList<QJsonObject> sentByWorkers(ApiFixture& fx, int calls) {
  waitFor([&] { return fx.server->handler()->skillHandler()->pendingCount() == calls; });
  QList<QJsonObject> sent;
  waitFor([&] {
    sent += fx.sent();
    return sent.size() >= calls;
  });
  return sent;
}

QJsonObject confirmParams(const char* tool, int timeoutSecs = 30) {
  return {{"deviceId", "dev1"}, {"tool_name", tool}, {"timeout_secs", timeoutSecs}};
}

}  // namespace

TEST(ApiConfirmations, ResolveTwiceTimeoutAndAutoApprove) {
  ApiFixture fx;
  Announced announced(fx.server.get());
  Client agent(fx.url());
  Client user(fx.url());

  // Missing tool name: a result holding only error; no id taken.
  EXPECT_EQ(result(agent.call("requestConfirmation", {})),
            QJsonObject({{"error", "requestConfirmation: tool_name is required"}}));

  const int first = agent.send("requestConfirmation", {{"deviceId", "dev1"},
                                                       {"tool_name", "mouse_click"},
                                                       {"risk_level", 5},
                                                       {"reasons", QJsonArray{"writes", 3}},
                                                       {"timeout_secs", 30.5}});
  ASSERT_TRUE(waitFor([&] { return announced.all.size() == 1; }));
  const QString id = announced.all[0][0];
  // Ids are random, never a counter another client could walk through.
  EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
  // timeout_secs 30.5 is rounded like every other whole-number parameter, not read as its default.
  EXPECT_EQ(announced.all[0].mid(1), QStringList({"dev1", "mouse_click", "{}", "medium", "writes|", "31"}));
  // A fast request overtakes the waiting one.
  EXPECT_TRUE(agent.call("getStatus").contains("result"));
  EXPECT_TRUE(agent.replyTo(first, 50).isEmpty());
  // The asking client cannot answer its own confirmation; another client can.
  const QJsonObject self = agent.call("resolveConfirmation", {{"confirmation_id", id}, {"approved", true}});
  EXPECT_EQ(errorCode(self), 403);
  EXPECT_EQ(errorMessage(self), TrustHandler::kSelfResolveText);
  EXPECT_TRUE(agent.replyTo(first, 50).isEmpty());
  EXPECT_EQ(result(user.call("resolveConfirmation",
                             {{"confirmation_id", id}, {"approved", true}, {"reason", "user_approved"}})),
            QJsonObject({{"success", true}}));
  const QJsonObject answered = result(agent.replyTo(first));
  EXPECT_EQ(answered.value("approved"), true);
  EXPECT_EQ(answered.value("reason"), "user_approved");
  EXPECT_TRUE(answered.value("decided_by").toString().startsWith("client_"));
  // Resolving again, or an id that never was, is not reported as done.
  EXPECT_EQ(errorCode(user.call("resolveConfirmation", {{"confirmation_id", id}, {"approved", 1}})), 404);
  EXPECT_EQ(errorCode(user.call("resolveConfirmation", {{"confirmation_id", "confirm-1"}, {"approved", true}})), 404);

  // timeout_secs 0: announced, then at once a refusal by "timeout"; negative values are bounded too.
  const QJsonObject timedOut({{"approved", false}, {"reason", "timeout"}, {"decided_by", "timeout"}});
  EXPECT_EQ(result(agent.call("requestConfirmation", confirmParams("t", 0))), timedOut);
  EXPECT_EQ(result(agent.call("requestConfirmation", confirmParams("t", -5))), timedOut);
  ASSERT_EQ(announced.all.size(), 3);
  EXPECT_NE(announced.all[1][0], announced.all[2][0]);

  // approved given as 1 counts as a refusal.
  const int numeric = agent.send("requestConfirmation", confirmParams("t"));
  ASSERT_TRUE(waitFor([&] { return announced.all.size() == 4; }));
  user.call("resolveConfirmation", {{"confirmation_id", announced.all[3][0]}, {"approved", 1}, {"reason", "x"}});
  EXPECT_EQ(result(agent.replyTo(numeric)).value("approved"), false);

  // The person at the application answers as "user".
  const int forPerson = agent.send("requestConfirmation", confirmParams("t"));
  ASSERT_TRUE(waitFor([&] { return announced.all.size() == 5; }));
  fx.server->resolveConfirmation(announced.all[4][0], false, "user_rejected");
  EXPECT_EQ(result(agent.replyTo(forPerson)),
            QJsonObject({{"approved", false}, {"reason", "user_rejected"}, {"decided_by", "user"}}));
  // The application's dialog ran out of time: the time decided, not the person.
  const int forDialog = agent.send("requestConfirmation", confirmParams("t"));
  ASSERT_TRUE(waitFor([&] { return announced.all.size() == 6; }));
  fx.server->resolveConfirmation(announced.all[5][0], false, "timeout");
  EXPECT_EQ(result(agent.replyTo(forDialog)),
            QJsonObject({{"approved", false}, {"reason", "timeout"}, {"decided_by", "timeout"}}));

  // auto_approve: approved at once, no announcement; other spellings ask.
  fx.backend->setMode("auto_approve");
  EXPECT_EQ(result(agent.call("requestConfirmation", confirmParams("t"))),
            QJsonObject({{"approved", true}, {"reason", "auto_approved_by_policy"}, {"decided_by", "policy"}}));
  EXPECT_EQ(announced.all.size(), 6);
  // A change of the agent's own policy is asked in every mode.
  QJsonObject policy = confirmParams("set_trust_policy", 0);
  policy.insert("kind", "policy_change");
  EXPECT_EQ(result(agent.call("requestConfirmation", policy)).value("reason").toString(), "timeout");
  EXPECT_EQ(announced.all.size(), 7);
  fx.backend->setMode("Auto_Approve");
  EXPECT_EQ(result(agent.call("requestConfirmation", confirmParams("t", 0))).value("reason").toString(), "timeout");
  EXPECT_EQ(announced.all.size(), 8);
}

TEST(ApiConfirmations, OnlyThePersonOrAClientActingForNoAgentApproves) {
  ApiFixture fx;
  Announced announced(fx.server.get());
  Client agent(fx.url());
  auto ask = [&](QJsonObject params) {
    const int id = agent.send("requestConfirmation", params);
    const qsizetype before = announced.all.size();
    EXPECT_TRUE(waitFor([&] { return announced.all.size() > before; }));
    return std::pair{id, announced.all.last()[0]};
  };
  const QJsonObject asking{{"session_id", "s-1"}, {"deviceId", "dev1"}, {"tool_name", "t"}};
  const auto [waiting, id] = ask(asking);

  // A session id is the client's own text: it names nobody across connections. Every client that
  // speaks for an MCP session, or has asked for a confirmation, may refuse but never approve.
  struct Case {
    const char* who;
    QJsonObject params;
    const char* refused;
  };
  const Case agents[] = {
      {"the asking session", {{"session_id", "s-1"}}, TrustHandler::kSelfResolveText},
      {"another session of the asking client", {{"session_id", "s-2"}}, TrustHandler::kAgentApproveText},
      {"the asking session's id on another connection", {{"session_id", "s-1"}}, TrustHandler::kAgentApproveText},
      {"a session of another client", {{"session_id", "s-9"}}, TrustHandler::kAgentApproveText},
  };
  for (std::size_t i = 0; i < std::size(agents); ++i) {
    Client fresh(fx.url());
    Client& by = i < 2 ? agent : fresh;
    QJsonObject params = agents[i].params;
    params.insert("confirmation_id", id);
    params.insert("approved", true);
    const QJsonObject refused = by.call("resolveConfirmation", params);
    EXPECT_EQ(errorCode(refused), 403) << agents[i].who;
    EXPECT_EQ(errorMessage(refused), agents[i].refused) << agents[i].who;
  }
  EXPECT_TRUE(agent.replyTo(waiting, 50).isEmpty());

  // A client that has asked for a confirmation never approves another's.
  Client asker(fx.url());
  EXPECT_EQ(result(asker.call("requestConfirmation", confirmParams("t", 0))).value("reason"), "timeout");
  const QJsonObject byAsker = asker.call("resolveConfirmation", {{"confirmation_id", id}, {"approved", true}});
  EXPECT_EQ(errorMessage(byAsker), TrustHandler::kAgentApproveText);

  // A full-control client that acts for no agent approves, and is named as itself.
  Client person(fx.url());
  EXPECT_EQ(result(person.call("resolveConfirmation", {{"confirmation_id", id}, {"approved", true}})),
            QJsonObject({{"success", true}}));
  const QJsonObject answered = result(agent.replyTo(waiting));
  EXPECT_EQ(answered.value("approved"), true);
  EXPECT_TRUE(QRegularExpression("^client_\\d+$").match(answered.value("decided_by").toString()).hasMatch())
      << answered.value("decided_by").toString().toStdString();

  // A change of the trust policy is approved by the person in the application alone; any client
  // may refuse it.
  QJsonObject policy = asking;
  policy.insert("kind", "policy_change");
  const auto [policyWaiting, policyId] = ask(policy);
  const QJsonObject byClient = person.call("resolveConfirmation", {{"confirmation_id", policyId}, {"approved", true}});
  EXPECT_EQ(errorCode(byClient), 403);
  EXPECT_EQ(errorMessage(byClient), TrustHandler::kPolicyApproveText);
  fx.server->resolveConfirmation(policyId, true, "user_approved");
  EXPECT_EQ(result(agent.replyTo(policyWaiting)),
            QJsonObject({{"approved", true}, {"reason", "user_approved"}, {"decided_by", "user"}}));
  const auto [refusedWaiting, refusedId] = ask(policy);
  EXPECT_EQ(result(person.call("resolveConfirmation", {{"confirmation_id", refusedId}, {"approved", false}})),
            QJsonObject({{"success", true}}));
  EXPECT_EQ(result(agent.replyTo(refusedWaiting)).value("approved"), false);

  // The stop's setter is its connection and session: the same session id sent by another client,
  // or another session of that client, does not lift it.
  EXPECT_TRUE(agent.call("emergencyStop", {{"session_id", "s-1"}}).contains("result"));
  EXPECT_EQ(errorCode(person.call("deactivateEmergency", {{"session_id", "s-1"}})), 403);
  EXPECT_EQ(errorCode(agent.call("deactivateEmergency", {{"session_id", "s-2"}})), 403);
  EXPECT_TRUE(agent.call("deactivateEmergency", {{"session_id", "s-1"}}).contains("result"));
}

TEST(ApiConfirmations, ACallerNamesItsConfirmationOnlyWithAFreshRandomIdAndMayWithdrawIt) {
  ApiFixture fx;
  Announced announced(fx.server.get());
  Client agent(fx.url());
  Client user(fx.url());

  // A caller may name its confirmation, so that it can end a wait it gives up, but only with an
  // id as hard to guess as the handler's own; a guessable id, or one already waiting, is replaced.
  const QString named = QStringLiteral("mcp-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QJsonObject params = confirmParams("t");
  params.insert("confirmation_id", named);
  const int byCaller = agent.send("requestConfirmation", params);
  ASSERT_TRUE(waitFor([&] { return announced.all.size() == 1; }));
  EXPECT_EQ(announced.all[0][0], named);
  for (const QString& taken : {named, QStringLiteral("mcp-1"), QStringLiteral("confirm-1"),
                               QStringLiteral("x y ") + QUuid::createUuid().toString(QUuid::WithoutBraces)}) {
    QJsonObject again = confirmParams("t", 0);
    again.insert("confirmation_id", taken);
    EXPECT_EQ(result(agent.call("requestConfirmation", again)).value("reason").toString(), "timeout");
    EXPECT_NE(announced.all.last()[0], taken) << taken.toStdString();
    EXPECT_FALSE(QUuid::fromString(announced.all.last()[0]).isNull());
  }

  // The asker cannot approve its own confirmation, but may withdraw it.
  EXPECT_EQ(errorCode(agent.call("resolveConfirmation", {{"confirmation_id", named}, {"approved", true}})), 403);
  EXPECT_EQ(result(agent.call("resolveConfirmation",
                              {{"confirmation_id", named}, {"approved", false}, {"reason", "cancelled"}})),
            QJsonObject({{"success", true}}));
  const QJsonObject withdrawn = result(agent.replyTo(byCaller));
  EXPECT_EQ(withdrawn.value("approved"), false);
  EXPECT_EQ(withdrawn.value("reason"), "cancelled");
  // Answered, it is gone for everyone.
  EXPECT_EQ(errorCode(user.call("resolveConfirmation", {{"confirmation_id", named}, {"approved", true}})), 404);
}

TEST(ApiConfirmations, EmergencyStopEndsEveryWait) {
  ApiFixture fx;
  Announced announced(fx.server.get());
  QSignalSpy activated(fx.server.get(), &tessaly::WebSocketApiServer::emergencyStopActivated);
  QSignalSpy deactivated(fx.server.get(), &tessaly::WebSocketApiServer::emergencyStopDeactivated);
  Client agent(fx.url());
  Client other(fx.url());
  QList<int> ids;
  for (int i = 0; i < 3; ++i) ids << agent.send("requestConfirmation", confirmParams("t"));
  ASSERT_TRUE(waitFor([&] { return announced.all.size() == 3; }));
  ASSERT_TRUE(waitFor([&] { return fx.server->handler()->trustHandler()->pendingCount() == 3; }));
  EXPECT_EQ(result(agent.call("emergencyStop", {{"reason", 4}})),
            QJsonObject({{"status", "emergency_stop_activated"}, {"reason", "manual"}}));
  for (int id : ids) EXPECT_EQ(result(agent.replyTo(id)).value("reason"), "emergency stop");
  EXPECT_EQ(fx.server->handler()->trustHandler()->pendingCount(), 0);
  EXPECT_EQ(activated.size(), 1);
  // While it holds: no new confirmation waits, input is refused, releasing a key is not.
  EXPECT_EQ(result(other.call("requestConfirmation", confirmParams("t"))),
            QJsonObject({{"approved", false}, {"reason", "emergency stop"}, {"decided_by", "emergency stop"}}));
  fx.connectDevice("devA");
  EXPECT_EQ(errorMessage(other.call("mouseClick", {{"deviceId", "devA"}, {"x", 1}, {"y", 1}})),
            TrustHandler::kStoppedText);
  EXPECT_TRUE(other.call("keyRelease", {{"deviceId", "devA"}, {"key", "shift"}}).contains("result"));
  // Ending the sessions acts on them: refused too.
  EXPECT_EQ(errorCode(other.call("disconnectAll")), 423);
  // Only the client that set it, or the person, lifts it.
  EXPECT_EQ(errorCode(other.call("deactivateEmergency")), 403);
  EXPECT_EQ(deactivated.size(), 0);
  EXPECT_EQ(result(agent.call("deactivateEmergency")), QJsonObject({{"status", "emergency_stop_deactivated"}}));
  EXPECT_EQ(deactivated.size(), 1);
  // The person's stop is lifted by the person alone; lifting a stop that is not on changes nothing.
  EXPECT_EQ(fx.server->handleEmergencyStop({{"reason", "user_manual"}}).value("reason").toString(), "user_manual");
  EXPECT_EQ(activated.size(), 2);
  EXPECT_EQ(errorCode(agent.call("deactivateEmergency")), 403);
  fx.server->handleDeactivateEmergency();
  EXPECT_EQ(deactivated.size(), 2);
  EXPECT_TRUE(agent.call("deactivateEmergency").contains("result"));
  EXPECT_EQ(deactivated.size(), 2);
  // A request after a stop is handled as usual.
  const int after = agent.send("requestConfirmation", confirmParams("t"));
  ASSERT_TRUE(waitFor([&] { return announced.all.size() == 4; }));
  fx.server->resolveConfirmation(announced.all.last()[0], true, "user_approved");
  EXPECT_TRUE(result(agent.replyTo(after)).value("approved").toBool());
}

TEST(ApiConfirmations, StopDuringTheWaitEndsItAndAnswersIt) {
  ApiFixture fx;
  Announced announced(fx.server.get());
  Client agent(fx.url());
  const int id = agent.send("requestConfirmation", confirmParams("t", 60));
  agent.send("skillListTools", {{"deviceId", "none"}});
  ASSERT_TRUE(waitFor([&] { return fx.server->handler()->trustHandler()->pendingCount() == 1; }));
  QElapsedTimer t;
  t.start();
  fx.server->stop();
  EXPECT_LT(t.elapsed(), 2000);
  // The waiting call is answered before its connection closes, not left without a reply.
  const QJsonObject stopped = result(agent.replyTo(id));
  EXPECT_FALSE(stopped.value("approved").toBool(true));
  EXPECT_EQ(stopped.value("reason").toString(), "server stopping");
  // A restarted server waits again as usual.
  ASSERT_TRUE(fx.server->start(0, QHostAddress::LocalHost));
  Client again(fx.url());
  const int next = again.send("requestConfirmation", confirmParams("t", 60));
  ASSERT_TRUE(waitFor([&] { return announced.all.size() == 2; }));
  fx.server->resolveConfirmation(announced.all.last()[0], true, "ok");
  EXPECT_TRUE(result(again.replyTo(next)).value("approved").toBool());
  // Destroying the server with a request waiting ends it too.
  again.send("requestConfirmation", confirmParams("t", 60));
  ASSERT_TRUE(waitFor([&] { return announced.all.size() == 3; }));
  t.restart();
  fx.server.reset();
  EXPECT_LT(t.elapsed(), 2000);
}

TEST(ApiConfirmations, AnswersBeforeTheWaitBegins) {
  TrustHandler trust(nullptr);
  // Two answers arrive while the request announces itself, before it waits: the later counts.
  QObject::connect(
      &trust, &TrustHandler::confirmationRequested, &trust,
      [&](QString id) {
        trust.resolveConfirmation(id, false, "user_rejected");
        trust.resolveConfirmation(id, true, "early");
      },
      Qt::DirectConnection);
  QJsonObject answer;
  QElapsedTimer t;
  t.start();
  std::thread worker([&] { answer = trust.requestConfirmation("d", "tool", {}, "high", {}, 30); });
  worker.join();
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_EQ(answer, QJsonObject({{"approved", true}, {"reason", "early"}, {"decided_by", "user"}}));
  EXPECT_EQ(trust.pendingCount(), 0);
}

TEST(ApiSkills, ACallWhoseSessionEndsIsAnsweredAtOnceWithTheCause) {
  ApiFixture fx;
  fx.connectDevice("devA");
  fx.connectDevice("devB");
  Client agent(fx.url());
  const int onA = agent.send("skillExec", {{"deviceId", "devA"}, {"tool", "cmdrun.run_command"}});
  const int onB = agent.send("skillExec", {{"deviceId", "devB"}, {"tool", "cmdrun.run_command"}});
  ASSERT_TRUE(waitFor([&] { return fx.server->handler()->skillHandler()->pendingCount() == 2; }));
  fx.cm.disconnectFromHost("devA");
  EXPECT_EQ(result(agent.replyTo(onA)),
            QJsonObject({{"error", "skillExec failed: the session to device 'devA' ended"}}));
  // The other device's call still waits for its reply.
  EXPECT_TRUE(agent.replyTo(onB, 50).isEmpty());
  EXPECT_EQ(fx.server->handler()->skillHandler()->pendingCount(), 1);
}

// A call the client engine does not take (it stopped reading its messages, and the bytes waiting
// for it reached their bound) is answered at once with the cause, instead of waiting out the
// whole time limit for a reply to a call that never left.
TEST(ApiSkills, ACallTheEngineDoesNotTakeIsAnsweredAtOnce) {
  ApiFixture fx;
  fx.connectDevice("devA");
  fx.server->handler()->skillHandler()->setReplyTimeoutMs(60000);
  fx.peer.stopReading();
  fx.peer.channel()->setMaxPendingBytes(1);
  // More than the sockets hold waits for the engine: the bound refuses every message behind it.
  ASSERT_TRUE(fx.cm.sendSkillCommand("devA", QString(4 * 1024 * 1024, QLatin1Char('x'))));
  Client agent(fx.url());
  EXPECT_EQ(result(agent.replyTo(agent.send("skillExec", {{"deviceId", "devA"}, {"tool", "t"}}), 20000)),
            QJsonObject({{"error", "skillExec failed: the client engine did not take the call for device 'devA'"}}));
  EXPECT_EQ(result(agent.replyTo(agent.send("skillListTools", {{"deviceId", "devA"}}), 20000)),
            QJsonObject({{"error", "skillExec failed: the client engine did not take the call for device 'devA'"}}));
  EXPECT_EQ(fx.server->handler()->skillHandler()->pendingCount(), 0);
}

TEST(ApiSkills, MatchedByDeviceAndIdWithTimeouts) {
  ApiFixture fx;
  fx.connectDevice("devA");
  fx.connectDevice("devB");
  fx.server->handler()->skillHandler()->setReplyTimeoutMs(3000);
  Client agent(fx.url());

  struct Case {
    const char* method;
    QJsonObject params;
    const char* error;
  };
  const Case refusals[] = {
      {"skillExec", {{"deviceId", "devA"}}, "skillExec: device_id and tool are required"},
      {"skillExec", {{"deviceId", "devA"}, {"tool", 5}}, "skillExec: device_id and tool are required"},
      {"skillExec", {{"deviceId", "ghost"}, {"tool", "t"}}, "skillExec: device 'ghost' not found"},
      {"skillListTools", {}, "skillListTools: device_id is required"},
      {"skillListTools", {{"deviceId", "DEVA"}}, "skillListTools: device 'DEVA' not found"},
  };
  for (const Case& c : refusals) EXPECT_EQ(result(agent.call(c.method, c.params)), QJsonObject({{"error", c.error}}));
  EXPECT_TRUE(fx.sent().isEmpty());

  // Two calls to two devices; the replies come in the other order, and a forged reply from
  // the wrong device with the right id is ignored.
  const int a = agent.send("skillExec", {{"deviceId", "devA"}, {"tool", "sysprobe.info"}});
  const int b = agent.send("skillListTools", {{"deviceId", "devB"}});
  const QList<QJsonObject> sent = sentByWorkers(fx, 2);
  QHash<QString, QJsonObject> byConnection;
  for (const QJsonObject& m : sent) {
    EXPECT_EQ(m.value("type").toString(), "skillBridgeSend");
    byConnection.insert(m.value("connectionId").toString(),
                        QJsonDocument::fromJson(m.value("data").toString().toUtf8()).object());
  }
  const QJsonObject toA = byConnection.value(fx.connectionIds.value("devA"));
  const QJsonObject toB = byConnection.value(fx.connectionIds.value("devB"));
  EXPECT_EQ(
      toA,
      QJsonObject({{"id", toA.value("id")}, {"type", "toolCall"}, {"tool", "sysprobe.info"}, {"args", QJsonObject()}}));
  EXPECT_EQ(toB, QJsonObject({{"id", toB.value("id")}, {"type", "listTools"}}));
  EXPECT_EQ(QSet<QString>({toA.value("id").toString(), toB.value("id").toString()}),
            QSet<QString>({"skill-1", "skill-2"}));

  auto reply = [&](const char* device, const QJsonObject& data) {
    fx.peer.deliver({{"type", "skillBridgeResponse"},
                     {"connectionId", fx.connectionIds.value(device)},
                     {"data", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}});
  };
  reply("devB", {{"id", toA.value("id")}, {"result", "forged"}});
  reply("devB", {{"id", toB.value("id")}, {"type", "tools"}, {"tools", QJsonArray{"x"}}, {"extra", 1}});
  EXPECT_EQ(result(agent.replyTo(b)),
            QJsonObject({{"id", toB.value("id")}, {"type", "tools"}, {"tools", QJsonArray{"x"}}, {"extra", 1}}));
  EXPECT_TRUE(agent.replyTo(a, 100).isEmpty());
  reply("devA", {{"id", toA.value("id")}, {"result", "real"}});
  EXPECT_EQ(result(agent.replyTo(a)).value("result").toString(), "real");

  // args other than an object are sent unchanged; no reply ends in the time-out, and a late
  // reply is dropped.
  fx.server->handler()->skillHandler()->setReplyTimeoutMs(150);
  const int late = agent.send("skillExec", {{"deviceId", "devA"}, {"tool", "t"}, {"args", QJsonArray{1, "two"}}});
  const QList<QJsonObject> out = sentByWorkers(fx, 1);
  ASSERT_EQ(out.size(), 1);
  const QJsonObject msg = QJsonDocument::fromJson(out[0].value("data").toString().toUtf8()).object();
  EXPECT_EQ(msg.value("id").toString(), "skill-3");
  EXPECT_EQ(msg.value("args"), QJsonValue(QJsonArray{1, "two"}));
  EXPECT_EQ(result(agent.replyTo(late)), QJsonObject({{"error", "skillExec timed out after 150 ms"}}));
  reply("devA", {{"id", "skill-3"}, {"result", "late"}});
  EXPECT_EQ(fx.server->handler()->skillHandler()->pendingCount(), 0);

  // A client that leaves during a call gets nothing and the server goes on; stop ends a wait.
  fx.server->handler()->skillHandler()->setReplyTimeoutMs(60000);
  {
    Client leaving(fx.url());
    leaving.send("skillListTools", {{"deviceId", "devA"}});
    ASSERT_TRUE(waitFor([&] { return fx.server->handler()->skillHandler()->pendingCount() == 1; }));
  }
  EXPECT_TRUE(agent.call("getStatus").contains("result"));
  QElapsedTimer t;
  t.start();
  fx.server->stop();
  EXPECT_LT(t.elapsed(), 2000);
}

TEST(ApiConfirmations, AClientsWaitsEndWhenItCloses) {
  ApiFixture fx;
  Announced announced(fx.server.get());
  Client other(fx.url());
  other.send("requestConfirmation", confirmParams("t", 60));
  {
    Client leaving(fx.url());
    leaving.send("requestConfirmation", confirmParams("t", 60));
    leaving.send("requestConfirmation", confirmParams("t", 60));
    ASSERT_TRUE(waitFor([&] { return fx.server->handler()->trustHandler()->pendingCount() == 3; }));
    leaving.ws.close();
  }
  EXPECT_TRUE(waitFor([&] { return fx.server->handler()->trustHandler()->pendingCount() == 1; }));
}

TEST(ApiConfirmations, OneClientCannotHoldEveryWorker) {
  ApiFixture fx;
  Client greedy(fx.url());
  Client other(fx.url());
  QList<int> ids;
  for (int i = 0; i < tessaly::WebSocketApiServer::kMaxWaitingPerClient + 1; ++i)
    ids << greedy.send("requestConfirmation", confirmParams("t", 60));
  const QJsonObject refused = greedy.replyTo(ids.last());
  EXPECT_EQ(errorCode(refused), 503);
  EXPECT_TRUE(errorMessage(refused).startsWith("Server busy"));
  // Another client still gets a worker; an emergency stop frees the greedy one's.
  const int mine = other.send("requestConfirmation", confirmParams("t", 0));
  EXPECT_EQ(result(other.replyTo(mine)).value("reason").toString(), "timeout");
  ASSERT_TRUE(waitFor([&] {
    return fx.server->handler()->trustHandler()->pendingCount() == tessaly::WebSocketApiServer::kMaxWaitingPerClient;
  }));
  other.call("emergencyStop");
  EXPECT_EQ(result(greedy.replyTo(ids.first())).value("reason").toString(), "emergency stop");
  ASSERT_TRUE(waitFor([&] { return greedy.replies.size() == ids.size(); }));
  other.call("deactivateEmergency");
  EXPECT_EQ(result(greedy.call("requestConfirmation", confirmParams("t", 0))).value("reason").toString(), "timeout");
}

namespace {

// A request of the given session on the client's connection; its id.
int sendForSession(Client& c, const QString& session, const QString& method, const QJsonObject& params) {
  static int next = 100000;
  const int id = ++next;
  c.sendRaw(QString::fromUtf8(
      QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}, {"session", session}})
          .toJson(QJsonDocument::Compact)));
  return id;
}

}  // namespace

// One connection serves many sessions (tessaly-mcp): each session has its own count, so one
// session's waits do not refuse another's.
TEST(ApiConfirmations, WaitsAreCountedPerSessionOfAConnection) {
  ApiFixture fx;
  Client mcp(fx.url());
  QList<int> ids;
  for (int i = 0; i < WebSocketApiServer::kMaxWaitingPerClient + 1; ++i)
    ids << sendForSession(mcp, "session-x", "requestConfirmation", confirmParams("t", 60));
  EXPECT_EQ(errorCode(mcp.replyTo(ids.last())), 503);
  const int y = sendForSession(mcp, "session-y", "requestConfirmation", confirmParams("t", 0));
  EXPECT_EQ(result(mcp.replyTo(y)).value("reason").toString(), "timeout");
  ASSERT_TRUE(waitFor([&] {
    return fx.server->handler()->trustHandler()->pendingCount() == WebSocketApiServer::kMaxWaitingPerClient;
  }));
}

// The connections of one token together never hold the whole reserve: past their share, a
// fresh connection of that token is refused although slots of the reserve are free.
TEST(ApiConfirmations, OneTokensManyConnectionsCannotTakeTheReserve) {
  ApiFixture fx;
  std::vector<std::unique_ptr<Client>> clients;
  const auto fill = [&](int connections, int each, int pending) {
    for (int c = 0; c < connections; ++c) {
      clients.push_back(std::make_unique<Client>(fx.url()));
      for (int i = 0; i < each; ++i) clients.back()->send("requestConfirmation", confirmParams("t", 60));
    }
    return waitFor([&] { return fx.server->handler()->trustHandler()->pendingCount() == pending; }, 120000);
  };
  // The shared slots, then the reserve a few at a time per connection, up to the token's share.
  const int perClient = WebSocketApiServer::kMaxWaitingPerClient;
  const int reserved = WebSocketApiServer::kReservedPerClient;
  const int share = WebSocketApiServer::kMaxWaitingPerToken - WebSocketApiServer::kMaxWaiting;
  static_assert(WebSocketApiServer::kMaxWaiting % WebSocketApiServer::kMaxWaitingPerClient == 0);
  ASSERT_TRUE(fill(WebSocketApiServer::kMaxWaiting / perClient, perClient, WebSocketApiServer::kMaxWaiting));
  ASSERT_TRUE(fill(share / reserved, reserved, WebSocketApiServer::kMaxWaitingPerToken));
  ASSERT_LT(WebSocketApiServer::kMaxWaitingPerToken,
            WebSocketApiServer::kMaxWaiting + WebSocketApiServer::kReservedWaiting);
  // Slots of the reserve are free, but not for this token's next connection.
  Client fresh(fx.url());
  EXPECT_EQ(errorCode(fresh.call("requestConfirmation", confirmParams("t", 0))), 503);
  // The stop is still served, and ends them all.
  EXPECT_TRUE(fresh.call("emergencyStop").contains("result"));
  ASSERT_TRUE(waitFor([&] { return fx.server->handler()->trustHandler()->pendingCount() == 0; }, 120000));
}

// A client that gives up a request cancels it: its wait ends and frees its slot at once. Only
// the connection's own requests can be cancelled.
TEST(ApiConfirmations, ACancelledRequestEndsItsWait) {
  ApiFixture fx;
  Client agent(fx.url());
  Client other(fx.url());
  const int id = agent.send("requestConfirmation", confirmParams("t", 60));
  ASSERT_TRUE(waitFor([&] { return fx.server->handler()->trustHandler()->pendingCount() == 1; }));
  EXPECT_EQ(result(other.call("cancelRequest", {{"id", id}})), QJsonObject({{"cancelled", false}}));
  for (const QJsonValue& stranger : {QJsonValue(id + 1000), QJsonValue(QString::number(id)), QJsonValue()})
    EXPECT_EQ(result(agent.call("cancelRequest", {{"id", stranger}})), QJsonObject({{"cancelled", false}}));
  EXPECT_EQ(fx.server->handler()->trustHandler()->pendingCount(), 1);
  EXPECT_EQ(result(agent.call("cancelRequest", {{"id", id}})), QJsonObject({{"cancelled", true}}));
  EXPECT_EQ(result(agent.replyTo(id)).value("reason").toString(), "cancelled");
  EXPECT_EQ(fx.server->handler()->trustHandler()->pendingCount(), 0);
}

// The stop outlives a restart of the application, as the person's: no client lifts it then (the
// one that set it is gone, and client ids start again), the person does, and then it stays lifted.
TEST(ApiConfirmations, TheEmergencyStopHoldsAcrossARestartUntilThePersonLiftsIt) {
  QTemporaryDir data;
  const QString file = data.filePath("emergency-stop");
  {
    ApiFixture fx;
    fx.server->keepEmergencyStopIn(data.path());
    EXPECT_FALSE(QFileInfo::exists(file));
    Client agent(fx.url());
    EXPECT_TRUE(agent.call("emergencyStop", {{"reason", "halt now"}, {"session_id", "s-1"}}).contains("result"));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFile(file).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
  }
  {
    ApiFixture fx;
    QSignalSpy activated(fx.server.get(), &tessaly::WebSocketApiServer::emergencyStopActivated);
    fx.server->keepEmergencyStopIn(data.path());
    EXPECT_TRUE(fx.server->handler()->trustHandler()->isEmergencyStopped());
    EXPECT_EQ(activated.size(), 1);
    Client agent(fx.url());
    EXPECT_EQ(result(agent.call("getEmergencyStatus")), QJsonObject({{"active", true}, {"reason", "halt now"}}));
    fx.connectDevice("devA");
    EXPECT_EQ(errorCode(agent.call("mouseClick", {{"deviceId", "devA"}, {"x", 1}, {"y", 1}})), 423);
    // The same session's words from a new connection are not the setter's.
    EXPECT_EQ(errorCode(agent.call("deactivateEmergency", {{"session_id", "s-1"}})), 403);
    EXPECT_EQ(errorCode(agent.call("deactivateEmergency")), 403);
    fx.server->handleDeactivateEmergency();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(result(agent.call("getEmergencyStatus")), QJsonObject({{"active", false}, {"reason", ""}}));
  }
  {
    ApiFixture fx;
    fx.server->keepEmergencyStopIn(data.path());
    EXPECT_FALSE(fx.server->handler()->trustHandler()->isEmergencyStopped());
  }
  // What is kept of a huge reason is bounded.
  {
    ApiFixture fx;
    fx.server->keepEmergencyStopIn(data.path());
    Client agent(fx.url());
    EXPECT_TRUE(agent.call("emergencyStop", {{"reason", QString(100000, 'r')}}).contains("result"));
    EXPECT_LT(QFileInfo(file).size(), 2048);
    fx.server->handleDeactivateEmergency();
  }
  // A state file that cannot be read still holds the stop: it is never taken for a lift.
  {
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{not json");
  }
  ApiFixture fx;
  fx.server->keepEmergencyStopIn(data.path());
  EXPECT_TRUE(fx.server->handler()->trustHandler()->isEmergencyStopped());
  Client agent(fx.url());
  EXPECT_EQ(result(agent.call("getEmergencyStatus")).value("reason").toString(), "restored");
}
