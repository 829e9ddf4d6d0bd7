// Local API under floods: while one flood runs against the real API server on a loopback port, a
// second, authenticated client makes one trivial call (getHostInfo) every few milliseconds; its
// round trips before, during and after the flood, the process's resident memory, and what the
// application log and the audit grew by are reported. The floods, each bounded in count and time:
//   idle        connections that are opened and never send a byte (four threads)
//   ping        one unauthenticated connection that sends 125-byte pings and never reads
//   origin      handshakes with a 4 KiB Origin header (four threads)
//   refused     30,000 pipelined requests a read-only client may not make
// Goals: the trivial call's p99 during and after each flood at most 50 ms above its p99 before
// (but during the refused requests, which one client pipelines and the server reads in its
// turn: reported), and the memory back within 10 s of the flood's end.
//   build/bench/app_api_flood_bench [flood seconds, default 3]
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_backend.h"
#include "api/ApiBackend.h"
#include "api/SecurityManager.h"
#include "api/WebSocketServer.h"
#include "infra/log/Log.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "tessaly/bench_support.h"
#include "tessaly/blocking_ws_client.h"

using namespace tessaly;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kProgram = "app_api_flood_bench";
const std::string kToken = "flood-bench-token";
const std::string kReadOnlyToken = "flood-bench-read-only";

double nowSeconds() {
  static const auto start = Clock::now();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of this process now (VmRSS), in MiB.
double rssMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return double(std::stol(line.substr(6))) / 1024;
  return -1;
}

qint64 folderBytes(const QString& dir, const QString& pattern) {
  qint64 total = 0;
  for (const QFileInfo& f : QDir(dir).entryInfoList({pattern}, QDir::Files)) total += f.size();
  return total;
}

int rawSocket(bool nonBlocking, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd >= 0 && receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  return fd;
}

bool connectTo(int fd, quint16 port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS;
}

void setTimeouts(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string handshake(const std::string& extra = {}) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
         extra + "\r\n";
}

bool sendAll(int fd, const std::string& data) {
  size_t at = 0;
  while (at < data.size()) {
    const ssize_t w = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (w <= 0) return false;
    at += size_t(w);
  }
  return true;
}

// The response head of a handshake (empty when the server closed or did not answer in time).
std::string readHead(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos)
    if (::recv(fd, &c, 1, 0) != 1)
      return {};
    else
      head += c;
  return head;
}

// The authenticated client whose trivial calls are measured, in a thread of its own.
class Prober {
public:
  struct Sample {
    double start;  // seconds
    double ms;
  };
  explicit Prober(quint16 port) {
    m_thread = std::thread([this, port] {
      bench::BlockingWsClient client;
      std::string reply;
      if (!client.open(port) ||
          !client.send_text("{\"id\":0,\"method\":\"auth\",\"params\":{\"token\":\"" + kToken + "\"}}") ||
          !client.read_message(reply) || reply.find("\"authenticated\":true") == std::string::npos) {
        m_failed = true;
        return;
      }
      for (int i = 1; !m_stop; ++i) {
        const double t0 = nowSeconds();
        if (!client.send_text("{\"id\":" + std::to_string(i) + ",\"method\":\"getHostInfo\"}") ||
            !client.read_message(reply)) {
          m_failed = true;
          return;
        }
        {
          std::lock_guard lock(m_mutex);
          m_samples.push_back({t0, (nowSeconds() - t0) * 1000});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Prober() {
    m_stop = true;
    m_thread.join();
  }
  // Round trips of the calls begun within [from, to).
  std::vector<double> between(double from, double to) {
    std::lock_guard lock(m_mutex);
    std::vector<double> out;
    for (const Sample& s : m_samples)
      if (s.start >= from && s.start < to) out.push_back(s.ms);
    return out;
  }
  // True once a call begun at or after `t` has come back.
  bool answeredSince(double t) {
    std::lock_guard lock(m_mutex);
    return !m_samples.empty() && m_samples.back().start >= t;
  }
  bool failed() const { return m_failed; }

private:
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<Sample> m_samples;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_failed{false};
};

struct Flood {
  const char* name;
  bool latencyGoal;  // its p99 during the flood is held to the goal
  // Runs until the deadline or its bound; returns a line that says what it sent.
  std::function<std::string(quint16 port, double deadline)> run;
};

// Four threads that open connections and never send; each keeps its last 128 open.
std::string idleFlood(quint16 port, double deadline) {
  std::atomic<long> attempts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      std::deque<int> open;
      while (nowSeconds() < deadline && attempts < 400000) {
        const int fd = rawSocket(true);
        if (fd < 0) break;
        connectTo(fd, port);
        ++attempts;
        open.push_back(fd);
        if (open.size() > 128) {
          ::close(open.front());
          open.pop_front();
        }
      }
      for (int fd : open) ::close(fd);
    });
  for (auto& t : threads) t.join();
  return std::to_string(attempts.load()) + " connections";
}

// One connection that completes its handshake and sends pings, reading nothing.
std::string pingFlood(quint16 port, double deadline) {
  const int fd = rawSocket(false, 4096);
  setTimeouts(fd, 1000);
  if (fd < 0 || !connectTo(fd, port) || !sendAll(fd, handshake()) || readHead(fd).rfind("HTTP/1.1 101", 0) != 0) {
    if (fd >= 0) ::close(fd);
    return "handshake failed";
  }
  std::string frames;
  for (int i = 0; i < 512; ++i) {
    frames += char(0x89);
    frames += char(0x80 | 125);
    frames.append(4, '\0');
    frames.append(125, 'p');
  }
  constexpr double kMaxBytes = 1024.0 * 1024 * 1024;
  double sent = 0;
  bool closed = false;
  while (nowSeconds() < deadline && sent < kMaxBytes) {
    const ssize_t w = ::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL);
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (w <= 0) {
      closed = true;
      break;
    }
    sent += double(w);
  }
  ::close(fd);
  char line[128];
  std::snprintf(line, sizeof line, "%.0f MiB of pings, %s", sent / (1024 * 1024),
                closed ? "closed by the server" : "still open");
  return line;
}

// Four threads of handshakes with a 4 KiB Origin, each waiting for its answer.
std::string originFlood(quint16 port, double deadline) {
  std::atomic<long> count{0};
  const std::string hello = handshake("Origin: http://" + std::string(4096, 'o') + ".example\r\n");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (nowSeconds() < deadline && count < 400000) {
        const int fd = rawSocket(false);
        if (fd < 0) break;
        setTimeouts(fd, 1000);
        if (connectTo(fd, port) && sendAll(fd, hello)) readHead(fd);
        ++count;
        ::close(fd);
      }
    });
  for (auto& t : threads) t.join();
  return std::to_string(count.load()) + " handshakes";
}

// A read-only client that pipelines requests it may not make, its replies read by a second thread.
std::string refusedFlood(quint16 port, double deadline) {
  constexpr int kRequests = 30000;
  bench::BlockingWsClient client;
  std::string reply;
  if (!client.open(port) ||
      !client.send_text("{\"id\":0,\"method\":\"auth\",\"params\":{\"token\":\"" + kReadOnlyToken + "\"}}") ||
      !client.read_message(reply))
    return "login failed";
  std::atomic<int> replies{0};
  std::thread reader([&] {
    std::string r;
    while (replies < kRequests && client.read_message(r)) ++replies;
  });
  int sent = 0;
  for (; sent < kRequests; ++sent)
    if (!client.send_text("{\"id\":" + std::to_string(sent + 1) +
                          ",\"method\":\"mouseMove\",\"params\":{\"deviceId\":\"d\",\"x\":1,\"y\":2}}"))
      break;
  reader.join();  // every reply, or the server closed the connection
  (void)deadline;
  return std::to_string(sent) + " requests, " + std::to_string(replies.load()) + " refusals read";
}

struct Row {
  std::string name, what;
  bool latencyGoal = true;
  double p50[3] = {}, p99[3] = {}, max[3] = {};
  double rssBefore = 0, rssPeak = 0, rssAfter = 0, backAfter = -1;
  double logKiB = 0, auditKiB = 0;
};

void stats(const std::vector<double>& v, double& p50, double& p99, double& max) {
  p50 = bench::percentile(v, 0.5);
  p99 = bench::percentile(v, 0.99);
  max = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  const double floodSeconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 3;
  constexpr double kBefore = 1.5, kAfter = 10;

  QTemporaryDir dir;
  const QString logDir = dir.filePath(QStringLiteral("logs"));
  infra::Log::instance()->init(logDir);
  WebSocketApiServer api(std::make_unique<BenchBackend>(), logDir);
  api.setAuthTokens(QString::fromStdString(kToken), QString::fromStdString(kReadOnlyToken));
  if (!api.start(0, QHostAddress::LocalHost)) return 1;
  const quint16 port = api.serverPort();
  const auto flushAudit = [&] {
    QMetaObject::invokeMethod(
        &api, [&] { api.securityManager()->flushAuditLog(); }, Qt::BlockingQueuedConnection);
  };

  const std::vector<Flood> floods = {
      {"idle connections", true, idleFlood},
      {"pings, never read", true, pingFlood},
      {"4 KiB Origin handshakes", true, originFlood},
      {"pipelined refused requests", false, refusedFlood},
  };
  std::vector<Row> rows;
  bool proberFailed = false;
  std::printf("load %.1f\n", bench::load_average());
  std::fflush(stdout);

  // The floods run from a thread of their own; the server is served by this thread's event loop.
  std::thread driver([&] {
    Prober prober(port);
    for (const Flood& flood : floods) {
      Row row;
      row.name = flood.name;
      row.latencyGoal = flood.latencyGoal;
      const double t0 = nowSeconds();
      row.rssBefore = rssMiB();
      flushAudit();
      const qint64 log0 = folderBytes(logDir, QStringLiteral("app*.log"));
      const qint64 audit0 = folderBytes(logDir, QStringLiteral("tessaly_audit*"));
      while (nowSeconds() < t0 + kBefore) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const double f0 = nowSeconds();
      std::atomic<bool> flooding{true};
      double peak = row.rssBefore;
      std::thread watch([&] {
        while (flooding) {
          peak = std::max(peak, rssMiB());
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
      row.what = flood.run(port, f0 + floodSeconds);
      flooding = false;
      watch.join();
      const double f1 = nowSeconds();
      // Memory as it comes back; the time until it is within 16 MiB of before.
      while (nowSeconds() < f1 + kAfter) {
        const double rss = rssMiB();
        peak = std::max(peak, rss);
        if (row.backAfter < 0 && rss <= row.rssBefore + 16) row.backAfter = nowSeconds() - f1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // A call still held by the server counts in full.
      while (!prober.answeredSince(f1 + kAfter) && !prober.failed())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      row.rssAfter = rssMiB();
      row.rssPeak = peak;
      flushAudit();
      row.logKiB = double(folderBytes(logDir, QStringLiteral("app*.log")) - log0) / 1024;
      row.auditKiB = double(folderBytes(logDir, QStringLiteral("tessaly_audit*")) - audit0) / 1024;
      const double bounds[4] = {t0, f0, f1, f1 + kAfter};
      for (int p = 0; p < 3; ++p) stats(prober.between(bounds[p], bounds[p + 1]), row.p50[p], row.p99[p], row.max[p]);
      rows.push_back(row);
      std::printf("%-28s %s\n", row.name.c_str(), row.what.c_str());
      std::fflush(stdout);
    }
    proberFailed = prober.failed();
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  driver.join();
  api.stop();

  std::printf("\n%-28s %26s %26s %26s %24s %16s\n", "flood (trivial call, ms)", "before p50/p99/max",
              "during p50/p99/max", "after p50/p99/max", "RSS MiB before/peak/10s", "log/audit KiB");
  for (const Row& r : rows) {
    char cells[3][40];
    for (int p = 0; p < 3; ++p)
      std::snprintf(cells[p], sizeof cells[p], "%.1f/%.1f/%.1f", r.p50[p], r.p99[p], r.max[p]);
    char mem[40], grown[40];
    std::snprintf(mem, sizeof mem, "%.0f/%.0f/%.0f", r.rssBefore, r.rssPeak, r.rssAfter);
    std::snprintf(grown, sizeof grown, "%.0f/%.0f", r.logKiB, r.auditKiB);
    std::printf("%-28s %26s %26s %26s %24s %16s\n", r.name.c_str(), cells[0], cells[1], cells[2], mem, grown);
  }
  std::printf("\n");
  bool ok = !proberFailed;
  if (proberFailed) std::printf("the measuring client lost its connection\n");
  for (const Row& r : rows) {
    bench::figure(kProgram, r.name + ": p99 before", r.p99[0], "ms");
    if (r.latencyGoal)
      bench::at_most(kProgram, r.name + ": p99 during - before", r.p99[1] - r.p99[0], "ms", 50);
    else
      bench::figure(kProgram, r.name + ": p99 during - before", r.p99[1] - r.p99[0], "ms");
    bench::at_most(kProgram, r.name + ": p99 after - before", r.p99[2] - r.p99[0], "ms", 50);
    bench::figure(kProgram, r.name + ": max during", r.max[1], "ms");
    bench::figure(kProgram, r.name + ": RSS peak - before", r.rssPeak - r.rssBefore, "MiB");
    bench::at_most(kProgram, r.name + ": RSS 10 s after - before", r.rssAfter - r.rssBefore, "MiB", 32);
    bench::figure(kProgram, r.name + ": log grew", r.logKiB, "KiB");
    bench::figure(kProgram, r.name + ": audit grew", r.auditKiB, "KiB");
  }
  return ok ? 0 : 1;
}
