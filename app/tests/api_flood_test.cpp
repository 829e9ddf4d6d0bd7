// The local API under floods: idle connections share one deadline timer, the answers to pings
// count against a client's output, and repeated refusals are summed in the log and the audit.

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QTcpSocket>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "api_test_support.h"
#include "infra/log/Log.h"

using namespace api_testing;
using tessaly::WebSocketApiServer;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the timer events the GUI thread delivers.
class TimerEvents : public QObject {
public:
  TimerEvents() { QCoreApplication::instance()->installEventFilter(this); }
  ~TimerEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Timer && receiver->objectName() != QLatin1String(testing_support::kWaitTimerName))
      ++count;
    return false;
  }
  int count = 0;
};

// One masked client frame (FIN set unless `more`) with an empty mask.
std::string clientFrame(int opcode, const std::string& payload, bool more = false) {
  std::string frame{char((more ? 0 : 0x80) | opcode), char(0x80 | payload.size())};
  frame.append(4, '\0');
  return frame + payload;
}

// 256 pings of 125 bytes.
std::string pingRun() {
  std::string pings;
  for (int i = 0; i < 256; ++i) pings += clientFrame(0x9, std::string(125, 'p'));
  return pings;
}

// A peer that completes the WebSocket handshake, optionally logs in, then sends `run` (pings
// unless given) again and again from a thread of its own and never reads, until the server
// closes the connection or `maxBytes` are sent.
class PingFlooder {
public:
  PingFlooder(quint16 port, const std::string& token, qint64 maxBytes, std::string run = pingRun()) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_thread = std::thread([this, a, token, maxBytes, run = std::move(run)] {
      if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return finish(false);
      if (!sendAll("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"))
        return finish(false);
      // The handshake's answer (and the login's) is read; nothing after it.
      std::string in;
      char c;
      while (in.find("\r\n\r\n") == std::string::npos && ::recv(m_fd, &c, 1, 0) == 1) in += c;
      if (in.rfind("HTTP/1.1 101", 0) != 0) return finish(false);
      if (!token.empty()) {
        const std::string login = "{\"method\":\"auth\",\"params\":{\"token\":\"" + token + "\"}}";
        std::string frame{char(0x81), char(0x80 | login.size())};
        frame.append(4, '\0');
        if (!sendAll(frame + login)) return finish(false);
        unsigned char head[4];
        if (::recv(m_fd, head, 2, MSG_WAITALL) != 2) return finish(false);
        size_t length = head[1] & 0x7F;
        if (length == 126) {
          if (::recv(m_fd, head + 2, 2, MSG_WAITALL) != 2) return finish(false);
          length = size_t(head[2]) << 8 | head[3];
        }
        std::string reply(length, '\0');
        if (::recv(m_fd, reply.data(), reply.size(), MSG_WAITALL) != ssize_t(reply.size()) ||
            reply.find("\"authenticated\":true") == std::string::npos)
          return finish(false);
      }
      while (sent < maxBytes)
        if (sendAll(run))
          sent += qint64(run.size());
        else
          return finish(true);
      finish(false);
    });
  }
  ~PingFlooder() {
    m_thread.join();
    ::close(m_fd);
  }
  std::atomic<bool> done{false};
  std::atomic<bool> closedByServer{false};
  std::atomic<qint64> sent{0};

private:
  bool sendAll(const std::string& data) {
    for (size_t at = 0; at < data.size();) {
      const ssize_t w = ::send(m_fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (w <= 0) return false;
      at += size_t(w);
    }
    return true;
  }
  void finish(bool closed) {
    closedByServer = closed;
    done = true;
  }
  int m_fd = -1;
  std::thread m_thread;
};

}  // namespace

TEST(ApiFlood, IdleConnectionsShareOneDeadlineTimerAndEvictedOnesCostNothing) {
  ApiFixture fx;
  fx.server->setAuthTokens("full-secret", "");
  fx.server->setAuthTimeout(1000);
  constexpr int kConnections = 200;
  TimerEvents timers;
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  const auto closedCount = [&] {
    int closed = 0;
    for (const auto& s : idle) closed += s->state() == QAbstractSocket::UnconnectedState;
    return closed;
  };
  // In batches the listener's backlog holds, each accepted (or already evicted) before the next.
  while (idle.size() < size_t(kConnections)) {
    for (int i = 0; i < 10; ++i) {
      idle.push_back(std::make_unique<QTcpSocket>());
      idle.back()->connectToHost(QHostAddress::LocalHost, fx.server->serverPort());
    }
    ASSERT_TRUE(waitFor([&] { return fx.server->connectionCount() + closedCount() == int(idle.size()); }));
  }
  // Past the per-peer cap the oldest gave way; only the connections still open hold a deadline.
  EXPECT_GE(closedCount(), kConnections - WebSocketApiServer::kMaxUnauthenticatedPerPeer);
  EXPECT_EQ(fx.server->authDeadlines().size(), fx.server->unauthenticatedCount());
  // The rest are closed at their deadline, by a few sweeps rather than a timer each.
  ASSERT_TRUE(waitFor([&] { return fx.server->connectionCount() == 0; }));
  EXPECT_LT(timers.count, kConnections / 4);
  EXPECT_EQ(fx.server->authDeadlines().size(), 0);
  EXPECT_FALSE(fx.server->authDeadlines().armed());
}

TEST(ApiFlood, PingsOfAClientThatDoesNotReadCountAgainstItsOutput) {
  for (const bool authenticated : {false, true}) {
    SCOPED_TRACE(authenticated ? "authenticated" : "not authenticated");
    ApiFixture fx;
    fx.server->setAuthTokens("full-secret", "");
    fx.server->setMaxPendingOutput(512 * 1024);
    Client reader(fx.url());
    ASSERT_TRUE(result(reader.call("auth", {{"token", "full-secret"}})).value("authenticated").toBool());
    constexpr qint64 kBound = 64 * 1024 * 1024;
    PingFlooder flooder(fx.server->serverPort(), authenticated ? "full-secret" : "", kBound);
    ASSERT_TRUE(waitFor([&] { return flooder.done.load(); }, 60000));
    EXPECT_TRUE(flooder.closedByServer) << flooder.sent << " bytes of pings sent";
    EXPECT_LT(flooder.sent, kBound);
    // A client that reads is not touched.
    EXPECT_TRUE(reader.call("getStatus").contains("result"));
    EXPECT_FALSE(reader.closed);
  }
}

// Before it has authenticated a peer has a few messages to do it in: a stream of small frames
// (messages that need no answer, garbage, or the fragments of a message that never ends) would
// otherwise hold the GUI thread, and every other client, until its deadline.
TEST(ApiFlood, APeerThatSendsManyFramesBeforeAuthenticatingIsClosed) {
  const struct {
    const char* name;
    std::string run;
  } cases[] = {
      {"binary messages",
       [] {
         std::string r;
         for (int i = 0; i < 256; ++i) r += clientFrame(0x2, "x");
         return r;
       }()},
      {"fragments of one text message",
       [] {
         std::string r = clientFrame(0x1, "{", true);
         for (int i = 0; i < 256; ++i) r += clientFrame(0x0, "", true);
         return r;
       }()},
      {"requests before the login",
       [] {
         std::string r;
         for (int i = 0; i < 256; ++i) r += clientFrame(0x1, "{\"method\":\"getStatus\"}");
         return r;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiFixture fx;
    fx.server->setAuthTokens("full-secret", "");
    fx.server->setAuthTimeout(600000);  // only the frame budget can end it within the test
    Client reader(fx.url());
    ASSERT_TRUE(result(reader.call("auth", {{"token", "full-secret"}})).value("authenticated").toBool());
    constexpr qint64 kBound = 64 * 1024 * 1024;
    PingFlooder flooder(fx.server->serverPort(), "", kBound, c.run);
    ASSERT_TRUE(waitFor([&] { return flooder.done.load(); }, 120000));
    EXPECT_TRUE(flooder.closedByServer) << flooder.sent << " bytes sent";
    EXPECT_LT(flooder.sent, 4 * 1024 * 1024);  // what the socket buffers hold, not what was read
    EXPECT_TRUE(reader.call("getStatus").contains("result"));
    EXPECT_FALSE(reader.closed);
  }
}

// One client's pipelined requests, all read at once, are handled a share per turn of the event
// loop: another client's request read at the same time is answered long before the last of them
// (before, every message read was handled first).
TEST(ApiFlood, AClientsPipelinedRequestsAreHandledAShareATurn) {
  ApiFixture fx;
  fx.server->setAuthTokens("full-secret", "");
  // The flooder logs in first (so that its data is read first), then waits with its batch.
  constexpr int kRequests = 1500;  // about 60 KB: the loopback's buffers hold them unread
  std::string batch;
  for (int i = 0; i < kRequests; ++i)
    batch += clientFrame(0x1, "{\"id\":" + std::to_string(i) + ",\"method\":\"refreshAccessCode\"}");
  std::atomic<bool> go{false};
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(fx.server->serverPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::atomic<bool> loggedIn{false}, written{false};
  std::thread flooder([&] {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return;
    const std::string head =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    const std::string login = clientFrame(0x1, "{\"method\":\"auth\",\"params\":{\"token\":\"full-secret\"}}");
    std::string in;
    char c;
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != ssize_t(head.size())) return;
    while (in.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) in += c;
    if (::send(fd, login.data(), login.size(), MSG_NOSIGNAL) != ssize_t(login.size())) return;
    while (in.find("\"authenticated\":true") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) in += c;
    loggedIn = true;
    while (!go) std::this_thread::yield();
    for (size_t at = 0; at < batch.size();) {
      const ssize_t w = ::send(fd, batch.data() + at, batch.size() - at, MSG_NOSIGNAL);
      if (w <= 0) return;
      at += size_t(w);
    }
    written = true;
  });
  struct Join {
    std::thread& t;
    std::atomic<bool>& go;
    int fd;
    ~Join() {
      go = true;
      ::shutdown(fd, SHUT_RDWR);
      t.join();
      ::close(fd);
    }
  } join{flooder, go, fd};
  ASSERT_TRUE(waitFor([&] { return loggedIn.load(); }));
  Client other(fx.url());
  ASSERT_TRUE(result(other.call("auth", {{"token", "full-secret"}})).value("authenticated").toBool());
  // Both requests reach the server's socket before its event loop reads either.
  go = true;
  while (!written) std::this_thread::yield();
  const int id = other.send("connectToHost", {{"deviceId", "other"}, {"accessCode", "abc"}, {"showWindow", false}});
  other.ws.flush();
  EXPECT_TRUE(other.replyTo(id, 60000).contains("result"));
  ASSERT_TRUE(waitFor([&] { return fx.backend->calls.size() == kRequests + 1; }, 60000));
  // Where the other client's request came among the flooder's, as the backend saw them.
  EXPECT_LT(fx.backend->calls.indexOf("connect:other:abc:"), kRequests / 2);
}

TEST(ApiFlood, RepeatedRefusalsOfAPeerAreOneLogLineEvery10s) {
  QTemporaryDir logs;
  ASSERT_TRUE(infra::Log::instance()->init(logs.path()));
  const QString logFile =
      logs.path() + QStringLiteral("/app_%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  {
    ApiFixture fx;
    qint64 now = 1000000;
    fx.server->setRefusalClock([&] { return now; });
    const QByteArray hello =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://" +
        QByteArray(4096, 'o') + "\r\n\r\n";
    // In batches below the per-peer cap of connections not authenticated yet, so that none
    // gives way before its handshake is read.
    const auto handshakes = [&](int n) {
      std::vector<std::unique_ptr<QTcpSocket>> peers;
      for (int i = 0; i < n; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        peers.back()->connectToHost(QHostAddress::LocalHost, fx.server->serverPort());
        peers.back()->write(hello);
      }
      // Each refused with 403 and closed.
      return waitFor([&] {
        for (const auto& p : peers)
          if (p->state() != QAbstractSocket::UnconnectedState) return false;
        return true;
      });
    };
    for (int batch = 0; batch < 4; ++batch) ASSERT_TRUE(handshakes(10));
    fx.server->flushRefusals();  // nothing is due before the 10 s have passed
    QByteArray text = readAll(logFile);
    EXPECT_EQ(text.count("refused a handshake with Origin"), 1);
    EXPECT_FALSE(text.contains("more handshakes with an Origin"));
    now += 10000;
    fx.server->flushRefusals();
    text = readAll(logFile);
    EXPECT_EQ(text.count("39 more handshakes with an Origin from 127.0.0.1"), 1) << text.right(600).constData();
    // The next window starts with a line in full again.
    ASSERT_TRUE(handshakes(3));
    now += 10000;
    fx.server->flushRefusals();
    text = readAll(logFile);
    EXPECT_EQ(text.count("refused a handshake with Origin"), 2);
    EXPECT_EQ(text.count("2 more handshakes with an Origin from 127.0.0.1"), 1);
  }
}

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
