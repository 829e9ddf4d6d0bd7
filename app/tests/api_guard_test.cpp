// The local API under attack: the per-install token, wrong-token delays, connections that do not
// authenticate, browser handshakes, waits whose client went away, the audit's redaction and the
// application log's escaping and bounds.

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "api/AuthThrottle.h"
#include "api/TrustHandler.h"
#include "api_test_support.h"
#include "core/ApiToken.h"
#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "platform/DataProtector.h"
#include "test_support.h"

using namespace api_testing;
using tessaly::AuthThrottle;
using tessaly::SecurityManager;
using tessaly::WebSocketApiServer;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A raw TCP client of the API: sends a handshake of its own and reads what comes back.
QByteArray rawHandshake(quint16 port, const QByteArray& extraHeaders) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  if (!s.waitForConnected(3000)) return {};
  s.write(
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
      extraHeaders + "\r\n");
  QByteArray got;
  waitFor([&] {
    s.waitForReadyRead(20);
    got += s.readAll();
    return got.contains("\r\n\r\n") || s.state() != QAbstractSocket::ConnectedState;
  });
  return got;
}

}  // namespace

TEST(ApiToken, GeneratedOnceStoredAndMirroredInAPrivateFile) {
  QTemporaryDir dir;
  testing_support::logDir();
  core::LocalConfigCenter store;
  ASSERT_TRUE(
      store.init(dir.filePath("db"), std::make_unique<platform::AesGcmDataProtector>(dir.filePath("protect.key"))));
  const QString data = dir.filePath("data");
  const QString token = core::ensureApiToken(&store, data);
  EXPECT_EQ(token.size(), 43);  // 32 bytes, base64url without padding
  EXPECT_FALSE(token.contains('=') || token.contains('+') || token.contains('/'));
  EXPECT_EQ(store.getApiToken({}), token);
  const QString file = data + "/api-token";
  EXPECT_EQ(core::readApiTokenFile(data), token);
  EXPECT_EQ(testing_support::modeOf(file), 0600u);
  // Stable; a missing or different file is written again; the setting rules.
  EXPECT_EQ(core::ensureApiToken(&store, data), token);
  QFile::remove(file);
  EXPECT_EQ(core::ensureApiToken(&store, data), token);
  EXPECT_EQ(core::readApiTokenFile(data), token);
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("stale\n");
  }
  ::chmod(QFile::encodeName(file).constData(), 0644);
  EXPECT_EQ(core::ensureApiToken(&store, data), token);
  EXPECT_EQ(core::readApiTokenFile(data), token);
  EXPECT_EQ(testing_support::modeOf(file), 0600u);
  EXPECT_NE(core::generateApiToken(), token);
  // A FIFO in its place is not read (the start would block) and is replaced.
  QFile::remove(file);
  ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
  EXPECT_EQ(core::readApiTokenFile(data), QString());
  EXPECT_EQ(core::ensureApiToken(&store, data), token);
  EXPECT_EQ(core::readApiTokenFile(data), token);
}

// A token that cannot be stored serves every later call given the same memory of the run (the
// main controller's), and only those.
TEST(ApiToken, UnstoredTokenIsKeptByTheRunThatMadeIt) {
  QTemporaryDir dir;
  testing_support::logDir();
  const QString data = dir.filePath("data");
  QString run;
  const QString token = core::ensureApiToken(nullptr, data, &run);
  EXPECT_EQ(run, token);
  EXPECT_EQ(core::ensureApiToken(nullptr, data, &run), token);
  EXPECT_EQ(core::readApiTokenFile(data), token);
  QString otherRun;
  EXPECT_NE(core::ensureApiToken(nullptr, data, &otherRun), token);
}

TEST(ApiAuthThrottle, DelaysAreBoundedGlobalAndSurviveManyPeers) {
  struct Case {
    const char* what;
    int peers;            // distinct peer addresses, one failure each, then as below
    int failuresOfFirst;  // further failures of the first peer
    qint64 minLastDelay;  // of the last failure
    qint64 maxLastDelay;
  };
  const Case cases[] = {
      {"one failure waits the base", 1, 0, 1000, 1000},
      {"a peer's failures double its wait", 1, 3, 8000, 8000},
      {"a thousand failures stay at the cap", 1, 999, 30000, 30000},
      {"200 addresses, one guess each: the global count slows them", 200, 0, 30000, 30000},
      {"5000 addresses do not wipe an earlier lockout", 5000, 1, 2000, 30000},
  };
  for (const Case& c : cases) {
    AuthThrottle throttle(1000, 30000);
    qint64 now = 1'000'000'000;
    qint64 last = 0;
    for (int i = 0; i < c.peers; ++i)
      last = throttle.recordFailure(QStringLiteral("127.0.%1.%2").arg(i / 250).arg(i % 250), now);
    // Later, in another minute: the global count of the burst is over.
    if (c.failuresOfFirst) now += AuthThrottle::kGlobalWindowMs + 1;
    for (int i = 0; i < c.failuresOfFirst; ++i) last = throttle.recordFailure(QStringLiteral("127.0.0.0"), now++);
    EXPECT_GE(last, c.minLastDelay) << c.what;
    EXPECT_LE(last, c.maxLastDelay) << c.what;
    EXPECT_LE(throttle.trackedPeers(), AuthThrottle::kMaxPeers) << c.what;
  }
  // A quiet peer's count starts again.
  AuthThrottle throttle(1000, 30000);
  for (int i = 0; i < 4; ++i) throttle.recordFailure("p", 1000 + i);
  EXPECT_EQ(throttle.recordFailure("p", 1000 + AuthThrottle::kForgetMs + AuthThrottle::kGlobalWindowMs + 10), 1000);
}

TEST(ApiServerGuard, ARightTokenIsNotHeldBackByWrongOnes) {
  ApiFixture fx;
  fx.server->setAuthTokens("full-secret", "");
  fx.server->setAuthFailureDelay(60000);
  std::vector<std::unique_ptr<Client>> wrong;
  for (int i = 0; i < 4; ++i) {
    wrong.push_back(std::make_unique<Client>(fx.url()));
    wrong.back()->send("auth", {{"token", "guess"}});
  }
  Client right(fx.url());
  EXPECT_TRUE(result(right.call("auth", {{"token", "full-secret"}})).value("authenticated").toBool());
  for (const auto& w : wrong) EXPECT_TRUE(w->replies.isEmpty());  // still waiting for their answer
  EXPECT_TRUE(right.call("getStatus").contains("result"));
}

TEST(ApiServerGuard, UnauthenticatedConnectionsAreFewSmallAndShortLived) {
  ApiFixture fx;
  fx.server->setAuthTokens("full-secret", "");
  // More idle connections than the cap: the oldest give way, the count stays bounded, and a
  // client with the token still gets in.
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < WebSocketApiServer::kMaxUnauthenticatedPerPeer + 8; ++i)
    idle.push_back(std::make_unique<Client>(fx.url()));
  EXPECT_TRUE(waitFor([&] { return idle.front()->closed; }));
  EXPECT_LE(fx.server->unauthenticatedCount(), WebSocketApiServer::kMaxUnauthenticatedPerPeer);
  Client right(fx.url());
  EXPECT_TRUE(result(right.call("auth", {{"token", "full-secret"}})).value("authenticated").toBool());
  // Before its login a connection may not send a large frame.
  Client big(fx.url());
  big.sendRaw(QString(100 * 1024, 'x'));
  EXPECT_TRUE(waitFor([&] { return big.closed; }));
  // Nor stay without logging in.
  fx.server->setAuthTimeout(100);
  Client slow(fx.url());
  ASSERT_TRUE(slow.connected());
  EXPECT_TRUE(waitFor([&] { return slow.closed; }));
  EXPECT_FALSE(right.closed);
  idle.clear();
  EXPECT_TRUE(waitFor([&] { return fx.server->connectionCount() == 1; }));  // counts follow closes
}

TEST(ApiServerGuard, EveryOriginHeaderOfAHandshakeCounts) {
  ApiFixture fx;
  const quint16 port = fx.server->serverPort();
  EXPECT_TRUE(rawHandshake(port, "").startsWith("HTTP/1.1 101"));
  for (const QByteArray& headers : {QByteArray("Origin: \r\nOrigin: http://evil.example\r\n"),
                                    QByteArray("origin:\r\n"), QByteArray("Origin: null\r\n")})
    EXPECT_TRUE(rawHandshake(port, headers).startsWith("HTTP/1.1 403")) << headers.constData();
}

TEST(ApiServerGuard, WaitsEndWithTheirConnectionAndLeaveRoomForOthers) {
  ApiFixture fx;
  fx.connectDevice("dev1");
  tessaly::TrustHandler* trust = fx.server->handler()->trustHandler();
  const QJsonObject ask{{"deviceId", "dev1"}, {"tool_name", "click"}, {"timeout_secs", 86400}};
  // Clients that fill every slot with day-long waits.
  std::vector<std::unique_ptr<Client>> hogs;
  const int hogCount = WebSocketApiServer::kMaxWaiting / WebSocketApiServer::kMaxWaitingPerClient;
  for (int h = 0; h < hogCount; ++h) {
    hogs.push_back(std::make_unique<Client>(fx.url()));
    for (int i = 0; i < WebSocketApiServer::kMaxWaitingPerClient; ++i) hogs.back()->send("requestConfirmation", ask);
  }
  ASSERT_TRUE(waitFor([&] { return trust->pendingCount() == WebSocketApiServer::kMaxWaiting; }, 120000));
  // Another client's waiting call is still taken.
  Client other(fx.url());
  const int id = other.send("requestConfirmation", ask);
  ASSERT_TRUE(waitFor([&] { return trust->pendingCount() == WebSocketApiServer::kMaxWaiting + 1; }));
  // The hogs go: their waits end, and nothing is left waiting for them.
  hogs.clear();
  EXPECT_TRUE(waitFor([&] { return trust->pendingCount() == 1; }, 120000));
  EXPECT_TRUE(other.replies.isEmpty());
  // The server stops: the waiting call is answered, not dropped.
  fx.server->stop();
  EXPECT_FALSE(result(other.replyTo(id)).value("approved").toBool(true));
}

TEST(ApiSecurity, AuditRedactsForwardedTextAndSecretsAndBoundsTheMethod) {
  SecurityManager sm;
  const QString typed = sm.auditMessage(
      "client_1", "requestConfirmation",
      {{"tool_name", "keyboard_type"}, {"arguments", QJsonObject{{"device_id", "d"}, {"text", "SECRET-CONFIRM-11"}}}},
      true, {});
  EXPECT_FALSE(typed.contains("SECRET")) << typed.toStdString();
  EXPECT_TRUE(typed.contains("[redacted 17 chars]"));
  const struct {
    const char* command;
    const char* kept;
  } commands[] = {{"mysql -u root -pSECRET db", "mysql -u root"},
                  {"curl -H 'Authorization: Bearer SECRETTOKEN' x", "curl"},
                  {"tool --password SECRET --verbose", "--verbose"},
                  {"export API_KEY=SECRET; run", "run"},
                  {"git clone https://user:SECRET@example.com/r", "example.com"}};
  for (const auto& c : commands) {
    const QString line = sm.auditMessage(
        "client_1", "skillExec",
        {{"deviceId", "d"}, {"tool", "run_command"}, {"args", QJsonObject{{"command", c.command}}}}, true, {});
    EXPECT_FALSE(line.contains("SECRET")) << line.toStdString();
    EXPECT_TRUE(line.contains(c.kept)) << line.toStdString();
    const QString confirm = sm.auditMessage(
        "client_1", "requestConfirmation",
        {{"tool_name", "skill_exec"}, {"arguments", QJsonObject{{"args", QJsonObject{{"command", c.command}}}}}}, true,
        {});
    EXPECT_FALSE(confirm.contains("SECRET")) << confirm.toStdString();
  }
  // A huge method name: one short line.
  const QString method(8 * 1024 * 1024, 'm');
  EXPECT_LT(sm.auditMessage("client_1", method, {}, false, "permission_denied").size(), 1000);
}

TEST(LogGuard, ControlCharactersAreEscapedLinesCutAndTheDayBounded) {
  QTemporaryDir dir;
  infra::Log log;
  ASSERT_TRUE(log.init(dir.path(), 256 * 1024));
  TESSALY_LOG_TO(&log, spdlog::level::warn, "tool={}",
                 QStringLiteral("x\r\n[2025-01-01] forged\x1b[31m\x07\u2028\u202e\u2066"));
  TESSALY_LOG_TO(&log, spdlog::level::warn, "id={}", QString(4 * 1024 * 1024, 'i'));
  const QString path =
      dir.path() + QStringLiteral("/app_%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  QByteArray text = readAll(path);
  EXPECT_EQ(text.count("\r\n"), 3) << text.left(400).constData();  // three lines, no forged one
  EXPECT_TRUE(text.contains("x\\u000d\\u000a[2025-01-01] forged\\u001b[31m\\u0007\\u2028\\u202e\\u2066"));
  EXPECT_LT(text.size(), 2 * qsizetype(infra::Log::kMaxMessageBytes));
  EXPECT_TRUE(text.contains("more bytes]"));
  // Past the day's bound one line says so and the file stops growing.
  for (int i = 0; i < 2000; ++i) TESSALY_LOG_TO(&log, spdlog::level::warn, "{}", QString(1000, 'f'));
  text = readAll(path);
  EXPECT_LE(text.size(), 256 * 1024);
  EXPECT_EQ(text.count("log size limit for today reached"), 1);
  EXPECT_EQ(infra::bounded(QString(500, 'a'), 10), QStringLiteral("aaaaaaaaaa... [500 chars]"));
}

TEST(ApiServerGuard, OutOfDescriptorsAcceptingRestsAndComesBack) {
  ApiFixture fx;
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const auto openDescriptors = [] {
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size();
  };
  // The undefined-behaviour sanitizer checks a member call on a type it has not met before by a
  // pipe it opens: the wait's timer is met once while descriptors are still to be had.
  ASSERT_TRUE(waitFor([] { return true; }));
  // Three connections reach the backlog, and not one descriptor is left to accept them with.
  struct rlimit tight = saved;
  tight.rlim_cur = rlim_t(openDescriptors() + 16);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fds;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(fx.server->serverPort());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fds.push_back(fd);
  }
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  QElapsedTimer t;
  t.start();
  const bool rested = waitFor([&] { return fx.server->acceptPauses() >= 3; });
  const qint64 elapsed = t.elapsed();
  const int pauses = fx.server->acceptPauses();
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(rested);
  // One failed accept per rest, not a busy loop.
  EXPECT_LE(pauses, elapsed / WebSocketApiServer::kAcceptPauseMs + 2);
  // Descriptors back: the waiting connections are taken and a client is served.
  EXPECT_TRUE(waitFor([&] { return fx.server->connectionCount() >= int(fds.size()); }));
  Client c(fx.url());
  EXPECT_TRUE(c.call("getStatus").contains("result"));
  for (int fd : fds) ::close(fd);
}

TEST(ApiServerGuard, ATerminationStopsAcceptingAndReadingAtOnce) {
  ApiFixture fx;
  Client before(fx.url());
  ASSERT_TRUE(before.connected());
  fx.server->stopAccepting();
  Client after(fx.url());
  EXPECT_FALSE(after.connected());
  const int id = before.send("getStatus");
  fx.server->stop();
  EXPECT_TRUE(waitFor([&] { return before.closed; }));
  EXPECT_TRUE(before.replyTo(id, 100).isEmpty());
}
