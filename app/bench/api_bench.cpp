// Local API benchmark: mouseMove requests per second and round-trip p50/p99 for 1 and 8
// clients, with the audit log on and off, against a bare WebSocket echo server on the same
// loopback (the floor), the paths interleaved in rounds. Each client sends one request and waits
// for its reply, in its own thread, over a minimal blocking WebSocket client. Goal: mouseMove
// p50 with one client at most 2x the echo's.
//   build/bench/app_api_bench [requests per client, default 20000] [profile]
// With "profile [clients]", only the mouseMove run with the audit on (one client by default),
// for a profiler.
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalSocket>

#include "manager/engine/NativeMessaging.h"
#include "bench_backend.h"
#include "api/ApiBackend.h"
#include "api/SecurityManager.h"
#include "api/WebSocketServer.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "tessaly/blocking_ws_client.h"
#include "tessaly/bench_support.h"

using namespace tessaly;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  double perSecond = 0;
  double p50us = 0;
  double p99us = 0;
  std::vector<double> samples;  // round trips in microseconds
  double seconds = 0;
  // Adds another round's samples.
  void add(const Figures& round) {
    samples.insert(samples.end(), round.samples.begin(), round.samples.end());
    seconds += round.seconds;
    std::vector<double> all = samples;
    std::sort(all.begin(), all.end());
    if (all.empty()) return;
    perSecond = double(all.size()) / seconds;
    p50us = all[all.size() / 2];
    p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
};

// Runs `clients` threads of `requests` round trips each against the port; the Qt event loop
// of this thread serves meanwhile.
// The local API asks for a token like the application's; the echo floor asks for none.
const std::string kToken = "bench-token";

Figures measure(QCoreApplication& app, quint16 port, int clients, int requests, const std::string& device = "bench",
                bool login = true) {
  std::vector<std::vector<double>> rtts(static_cast<size_t>(clients));
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      bench::BlockingWsClient client;
      std::string reply;
      const bool ready =
          client.open(port) &&
          (!login || (client.send_text("{\"id\":0,\"method\":\"auth\",\"params\":{\"token\":\"" + kToken + "\"}}") &&
                      client.read_message(reply) && reply.find("\"authenticated\":true") != std::string::npos));
      if (ready) {
        auto& mine = rtts[size_t(c)];
        mine.reserve(size_t(requests));
        for (int i = 0; i < requests; ++i) {
          const std::string req = "{\"id\":" + std::to_string(i) +
                                  ",\"method\":\"mouseMove\",\"params\":{\"deviceId\":\"" + device +
                                  "\",\"x\":" + std::to_string(i % 1920) + ",\"y\":" + std::to_string(i % 1080) + "}}";
          const auto t0 = Clock::now();
          if (!client.send_text(req) || !client.read_message(reply)) break;
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
      }
      ++done;
    });
  }
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done == clients) app.quit();
  });
  poll.start(5);
  app.exec();
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : rtts) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.samples = all;
  f.seconds = seconds;
  if (all.empty()) return f;
  f.perSecond = double(all.size()) / seconds;
  f.p50us = all[all.size() / 2];
  f.p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return f;
}

constexpr const char* kProgram = "app_api_bench";

void print(const char* label, int clients, const Figures& f, const Figures* floor) {
  std::printf("%-22s clients=%d  %9.0f req/s  p50 %7.1f us  p99 %7.1f us", label, clients, f.perSecond, f.p50us,
              f.p99us);
  if (floor) std::printf("  (p50 %.2fx echo)", f.p50us / floor->p50us);
  std::printf("\n");
  std::fflush(stdout);
  const std::string at = std::string(label) + ", " + std::to_string(clients) + (clients == 1 ? " client" : " clients");
  tessaly::bench::figure(kProgram, at + ": requests a second", f.perSecond, "1/s");
  tessaly::bench::figure(kProgram, at + ": p50", f.p50us, "us");
  tessaly::bench::figure(kProgram, at + ": p99", f.p99us, "us");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int requests = argc > 1 ? std::atoi(argv[1]) : 20000;

  // The floor: a bare Qt WebSocket server that echoes each text message.
  QWebSocketServer echo(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
  echo.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&echo, &QWebSocketServer::newConnection, [&] {
    while (QWebSocket* s = echo.nextPendingConnection())
      QObject::connect(s, &QWebSocket::textMessageReceived, s, [s](const QString& t) { s->sendTextMessage(t); });
  });

  // The API with a session "bench" whose engine end, in a thread of its own, drains what it
  // is sent (so that the engine's reading costs the API's thread nothing).
  int toEngine[2], fromEngine[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, toEngine);
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fromEngine);
  QLocalSocket appWrite, appRead;
  appWrite.setSocketDescriptor(toEngine[0]);
  appRead.setSocketDescriptor(fromEngine[0]);
  NativeMessaging channel(&appRead, &appWrite);
  std::thread engine([fd = toEngine[1]] {
    char buf[65536];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  });
  ClientManager cm;
  cm.setNativeMessaging(&channel);
  cm.connectToHost(QStringLiteral("bench"), QStringLiteral("code"), QStringLiteral("token"), QString());
  QTemporaryDir logs;
  WebSocketApiServer api(std::make_unique<BenchBackend>(&cm), logs.path());
  api.setAuthTokens(QString::fromStdString(kToken), QString());
  api.start(0, QHostAddress::LocalHost);

  if (argc > 2 && std::strcmp(argv[2], "profile") == 0) {
    const int clients = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    print("api mouseMove audit on", clients, measure(app, api.serverPort(), clients, requests), nullptr);
  } else {
    std::printf("load %.1f\n", tessaly::bench::load_average());
    for (int clients : {1, 8}) {
      const int n = clients == 1 ? requests : requests / 4;
      // The four paths in rounds, the order rotating, so that load lands on all of them alike.
      constexpr int kRounds = 6;
      Figures floor, off, on, missing;
      tessaly::bench::interleave(4, kRounds, [&](int path, int) {
        const int per = std::max(1, n / kRounds);
        switch (path) {
          case 0: floor.add(measure(app, echo.serverPort(), clients, per, "bench", false)); break;
          case 1:
            api.securityManager()->setAuditEnabled(false);
            off.add(measure(app, api.serverPort(), clients, per));
            break;
          case 2:
            api.securityManager()->setAuditEnabled(true);
            on.add(measure(app, api.serverPort(), clients, per));
            break;
          default:
            // The same request for a device without a session: the API's own work, without the
            // message to the engine.
            api.securityManager()->setAuditEnabled(true);
            missing.add(measure(app, api.serverPort(), clients, per, "ghost"));
        }
      });
      print("echo (floor)", clients, floor, nullptr);
      print("api mouseMove audit off", clients, off, &floor);
      print("api mouseMove audit on", clients, on, &floor);
      print("api 404, audit on", clients, missing, &floor);
      const std::string at = clients == 1 ? ", 1 client" : ", 8 clients";
      // The goal holds for one client; eight share the GUI thread and are reported.
      if (clients == 1) {
        tessaly::bench::at_most(kProgram, "mouseMove audit off / echo, p50" + at, off.p50us / floor.p50us, "x", 2);
        tessaly::bench::at_most(kProgram, "mouseMove audit on / echo, p50" + at, on.p50us / floor.p50us, "x", 2);
      } else {
        tessaly::bench::figure(kProgram, "mouseMove audit off / echo, p50" + at, off.p50us / floor.p50us, "x");
        tessaly::bench::figure(kProgram, "mouseMove audit on / echo, p50" + at, on.p50us / floor.p50us, "x");
      }
    }
  }
  api.stop();
  cm.setNativeMessaging(nullptr);
  appWrite.close();
  ::shutdown(toEngine[1], SHUT_RDWR);
  engine.join();
  return 0;
}
