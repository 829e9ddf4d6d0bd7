// The HTTP request service against the cloud stand-in: what reaches the callback for answers,
// errors and time-outs, concurrent requests, requests from inside a callback, UTF-8 bodies, and
// bodies over the cap.

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "cloud_test_support.h"
#include "infra/http/HttpRequest.h"

using cloud_testing::waitFor;
using infra::HttpRequest;

namespace {

struct Result {
  bool done = false;
  int status = -1;
  QByteArray error;
  QByteArray body;
};

infra::HttpCallback into(Result& r) {
  return [&r](int status, const QByteArray& error, const QByteArray& body) {
    EXPECT_FALSE(r.done) << "callback ran twice";
    r = {true, status, error, body};
  };
}

// A server that answers each request head with what reply() gives for it, and keeps the
// connection open afterwards (a reply without its whole body then never ends by itself).
class ScriptedServer : public QTcpServer {
public:
  explicit ScriptedServer(std::function<QByteArray(const QByteArray& head)> reply) : m_reply(std::move(reply)) {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          m_buffers[socket] += socket->readAll();
          const qsizetype end = m_buffers[socket].indexOf("\r\n\r\n");
          if (end < 0) return;
          const QByteArray head = m_buffers[socket].left(end);
          m_buffers[socket].clear();
          heads.append(head);
          socket->write(m_reply(head));
        });
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }
  QList<QByteArray> heads;

private:
  std::function<QByteArray(const QByteArray&)> m_reply;
  QHash<QTcpSocket*, QByteArray> m_buffers;
};

// A server that answers nothing until answerHeld(), and at once once answering is on.
class HoldingServer : public QTcpServer {
public:
  HoldingServer() {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          m_buffers[socket] += socket->readAll();
          if (!m_buffers[socket].contains("\r\n\r\n")) return;
          m_buffers[socket].clear();
          ++received;
          if (answering)
            answer(socket);
          else
            m_held.append(socket);
        });
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }
  void answerHeld() {
    answering = true;
    for (QTcpSocket* socket : std::exchange(m_held, {})) answer(socket);
  }
  int received = 0;
  bool answering = false;

private:
  static void answer(QTcpSocket* socket) { socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); }
  QList<QTcpSocket*> m_held;
  QHash<QTcpSocket*, QByteArray> m_buffers;
};

class HttpRequestTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::logDir();
    ASSERT_NE(cloud.start(), 0);
    base = QStringLiteral("http://127.0.0.1:%1/").arg(cloud.port());
  }
  QUrl url(const QString& path) const { return QUrl(base + path); }

  cloudsim::CloudServer cloud;
  QString base;
};

TEST_F(HttpRequestTest, statuses_errors_and_bodies_reach_the_callback_as_they_are) {
  Result ok, unauthorized, created;
  cloud.addFault({QStringLiteral("GET"), QStringLiteral("v1/created"), 201, QByteArrayLiteral("{\"x\":1}")});
  HttpRequest::instance()->get(url("v1/features"), {}, 10000, into(ok));
  HttpRequest::instance()->get(url("v1/me"), {}, 10000, into(unauthorized));
  HttpRequest::instance()->get(url("v1/created"), {}, 10000, into(created));
  ASSERT_TRUE(waitFor([&] { return ok.done && unauthorized.done && created.done; }));
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.error.isEmpty());
  EXPECT_EQ(ok.body, QByteArrayLiteral("{\"sms_enabled\":true}"));
  EXPECT_EQ(unauthorized.status, 401);
  EXPECT_FALSE(unauthorized.error.isEmpty());
  EXPECT_TRUE(unauthorized.body.contains("TOKEN_INVALID"));  // the server's error object
  EXPECT_EQ(created.status, 201);
  EXPECT_TRUE(created.error.isEmpty());
}

TEST_F(HttpRequestTest, a_silent_server_times_out_and_a_dropped_connection_reports_status_0) {
  cloud.addFault({QStringLiteral("GET"), QStringLiteral("v1/slow"), 0, {}, 3000});
  // The client resends once on a connection closed without an answer: drop every attempt.
  cloud.addFault({QStringLiteral("GET"), QStringLiteral("v1/dropped"), 0, {}, 0, true, -1});
  Result slow, dropped;
  QElapsedTimer clock;
  clock.start();
  HttpRequest::instance()->get(url("v1/slow"), {}, 300, into(slow));
  HttpRequest::instance()->get(url("v1/dropped"), {}, 10000, into(dropped));
  ASSERT_TRUE(waitFor([&] { return slow.done && dropped.done; }));
  EXPECT_LT(clock.elapsed(), 2500);
  EXPECT_EQ(slow.status, 0);
  EXPECT_FALSE(slow.error.isEmpty());
  EXPECT_EQ(dropped.status, 0);
  EXPECT_FALSE(dropped.error.isEmpty());
  EXPECT_TRUE(dropped.body.isEmpty());
}

TEST_F(HttpRequestTest, requests_complete_in_any_order_and_a_callback_may_start_another) {
  cloud.addFault({QStringLiteral("GET"), QStringLiteral("v1/first"), 200, QByteArrayLiteral("first"), 400});
  cloud.addFault({QStringLiteral("GET"), QStringLiteral("v1/second"), 200, QByteArrayLiteral("second")});
  QStringList order;
  Result first, second, nested;
  HttpRequest::instance()->get(url("v1/first"), {}, 10000, [&](int s, const QByteArray& e, const QByteArray& b) {
    order << "first";
    into(first)(s, e, b);
  });
  HttpRequest::instance()->get(url("v1/second"), {}, 10000, [&](int s, const QByteArray& e, const QByteArray& b) {
    order << "second";
    into(second)(s, e, b);
    HttpRequest::instance()->get(url("v1/features"), {}, 10000, into(nested));
  });
  ASSERT_TRUE(waitFor([&] { return first.done && second.done && nested.done; }));
  EXPECT_EQ(order, QStringList({"second", "first"}));
  EXPECT_EQ(first.body, QByteArrayLiteral("first"));
  EXPECT_EQ(second.body, QByteArrayLiteral("second"));
  EXPECT_EQ(nested.status, 200);
}

// A burst beyond the connections opened to one origin waits its turn, and a request waiting for
// its turn is not timed out: its time-out counts from when it is sent. (A burst of 200 cloud
// requests on a loaded machine had its last ones fail "Operation canceled", never sent.)
TEST_F(HttpRequestTest, a_burst_waits_its_turn_and_a_waiting_request_is_not_timed_out) {
  HoldingServer server;
  constexpr int kParallel = HttpRequest::kParallelPerOrigin;
  constexpr int kWaitingTimeoutMs = 2000;
  std::vector<Result> results(kParallel + 2);
  for (int i = 0; i < int(results.size()); ++i)
    HttpRequest::instance()->get(QUrl(server.base() + QString::number(i)), {},
                                 i < kParallel ? 60000 : kWaitingTimeoutMs, into(results[i]));
  ASSERT_TRUE(waitFor([&] { return server.received == kParallel; }));
  EXPECT_EQ(HttpRequest::instance()->queuedCount(), 2u);
  // Past the waiting ones' time-out they still wait, unsent and not failed.
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(waitFor([&] { return clock.elapsed() > kWaitingTimeoutMs + 500; }, 60000));
  EXPECT_EQ(server.received, kParallel);
  EXPECT_FALSE(results[kParallel].done);
  EXPECT_EQ(HttpRequest::instance()->queuedCount(), 2u);
  server.answerHeld();
  ASSERT_TRUE(
      waitFor([&] { return std::all_of(results.begin(), results.end(), [](const Result& r) { return r.done; }); }));
  for (const Result& r : results) {
    EXPECT_EQ(r.status, 200) << r.error.toStdString();
    EXPECT_EQ(r.body, QByteArrayLiteral("ok"));
  }
  EXPECT_EQ(server.received, kParallel + 2);
  EXPECT_EQ(HttpRequest::instance()->queuedCount(), 0u);
}

TEST_F(HttpRequestTest, bodies_go_out_as_utf8_with_their_length_and_headers_in_order) {
  cloud.addFault({QStringLiteral("PATCH"), QStringLiteral("v1/echo"), 200, QByteArrayLiteral("{}"), 0, false, -1});
  const QString text = QStringLiteral("{\"remark\":\"B\u00fcro \u6d4b\u8bd5\"}");
  Result r;
  HttpRequest::instance()->patch(url("v1/echo"), {{"X-One", "1"}, {"X-One", "2"}, {"Content-Type", "application/json"}},
                                 text, 10000, into(r));
  ASSERT_TRUE(waitFor([&] { return r.done; }));
  const auto sent = cloud.requests().last();
  EXPECT_EQ(sent.method, QStringLiteral("PATCH"));
  EXPECT_EQ(sent.body, text.toUtf8());
  EXPECT_EQ(sent.headers.value("content-length").toInt(), text.toUtf8().size());
  EXPECT_EQ(sent.headers.value("x-one"), QStringLiteral("2"));  // the later pair replaces the earlier
}

TEST_F(HttpRequestTest, a_body_over_the_cap_is_dropped_with_an_error) {
  const qint64 cap = HttpRequest::instance()->maxReplyBytes();
  HttpRequest::instance()->setMaxReplyBytes(64 * 1024);
  cloud.addFault({QStringLiteral("GET"), QStringLiteral("v1/huge"), 200, QByteArray(512 * 1024, 'x')});
  Result r;
  HttpRequest::instance()->get(url("v1/huge"), {}, 10000, into(r));
  ASSERT_TRUE(waitFor([&] { return r.done; }));
  HttpRequest::instance()->setMaxReplyBytes(cap);
  EXPECT_EQ(r.error, QByteArrayLiteral("reply too large"));
  EXPECT_TRUE(r.body.isEmpty());
}

// A declared body over the cap is refused as its headers arrive, before any of it is read (the
// server here sends no byte of it, so only the headers can tell); one without a declared length
// is cut off at the cap as it is read.
TEST_F(HttpRequestTest, a_body_over_the_cap_is_refused_at_the_headers_or_as_it_is_read) {
  const qint64 cap = HttpRequest::instance()->maxReplyBytes();
  HttpRequest::instance()->setMaxReplyBytes(64 * 1024);
  const struct {
    const char* what;
    QByteArray reply;
  } cases[] = {
      {"declared 2 GiB", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\nContent-Type: text/plain\r\n\r\n"},
      {"no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(1024 * 1024, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server([&](const QByteArray&) { return c.reply; });
    Result r;
    QElapsedTimer clock;
    clock.start();
    HttpRequest::instance()->get(QUrl(server.base() + "v1/features"), {}, 10000, into(r));
    ASSERT_TRUE(waitFor([&] { return r.done; }, 12000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, QByteArrayLiteral("reply too large"));
    EXPECT_TRUE(r.body.isEmpty());
  }
  HttpRequest::instance()->setMaxReplyBytes(cap);
}

// A redirect is followed within its origin only: one to another port (or scheme) never receives
// the body or the headers that carry credentials, and its answer never reaches the caller.
TEST_F(HttpRequestTest, redirects_are_followed_only_within_the_origin) {
  int redirectPort = 0;
  QByteArray redirectScheme = "http";
  ScriptedServer server([&](const QByteArray& head) {
    if (head.contains(" /same ")) return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsame");
    const QByteArray target = head.contains(" /local ")
                                  ? QByteArrayLiteral("/same")
                                  : redirectScheme + "://127.0.0.1:" + QByteArray::number(redirectPort) + "/v1/me";
    return "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n";
  });
  const infra::HttpHeaders credentials{
      {"Authorization", "Bearer secret-token"}, {"X-API-Key", "key-1"}, {"Content-Type", "application/json"}};

  Result local;
  HttpRequest::instance()->post(QUrl(server.base() + "local"), credentials, "{\"password\":\"pw\"}", 10000,
                                into(local));
  ASSERT_TRUE(waitFor([&] { return local.done; }));
  EXPECT_EQ(local.status, 200);
  EXPECT_EQ(local.body, QByteArrayLiteral("same"));

  const struct {
    const char* what;
    int port;
    QByteArray scheme;
  } elsewhere[] = {{"another port", cloud.port(), "http"}, {"another scheme", server.serverPort(), "https"}};
  for (const auto& c : elsewhere) {
    SCOPED_TRACE(c.what);
    redirectPort = c.port;
    redirectScheme = c.scheme;
    cloud.clearRequests();
    Result moved;
    HttpRequest::instance()->post(QUrl(server.base() + "v1/auth/sessions"), credentials, "{\"password\":\"pw\"}", 10000,
                                  into(moved));
    ASSERT_TRUE(waitFor([&] { return moved.done; }));
    EXPECT_EQ(moved.status, 307);
    EXPECT_EQ(moved.error, QByteArrayLiteral("redirect to another origin refused"));
    EXPECT_TRUE(moved.body.isEmpty());
    EXPECT_TRUE(cloud.requests().isEmpty());
  }
}

}  // namespace
