// End-to-end benchmarks through the engine stand-in (built, not run by ctest):
//   build/bench/app_session_bench [seconds per case]
// Needs a stand-in that carries sessions in TESSALY_RUNTIME_DIR (default: build/bin).
//  - video: frames per second received and shown (read from shared memory into a video sink,
//    as the session view does) and the GUI-thread time per frame, at 1080p and 4K, 1 and 4
//    sessions at 60 fps;
//  - input: 1,000 mouse moves a second from the client manager to the stand-in's desktop, with
//    the moves lost and the latency from sending to the desktop seeing each move.
// Floor of the video figures: a plain copy of one frame's bytes, measured in the same run.
// BENCH lines with goals: at least 54 of the 60 frames a second in each session, at most 4 ms
// (a quarter of a frame's time) and at most 10x the copy of GUI-thread CPU per frame (the
// channel's message, the read from shared memory, the hand-over to the sink), a frame's
// handling p99 at most 8x the copy; no move lost, p50 at most 1 ms and p99 at most 5 ms.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/ProcessManager.h"
#include "component/VideoFrameProvider.h"
#include "platform/DataProtector.h"
#include "tessaly/bench_support.h"

using namespace tessaly;

namespace {

constexpr const char* kProgram = "app_session_bench";

QString runtimeDir() {
  QString dir = qEnvironmentVariable("TESSALY_RUNTIME_DIR");
  if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + "/../bin";
  return QDir(dir).absolutePath();
}

template <typename Pred>
bool waitFor(Pred done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

qint64 threadCpuNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

qint64 monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// A host engine registered under a device ID of its own.
struct Host {
  Host(const QString& deviceId, const QByteArray& size, const QByteArray& fps) {
    processes.setHostPath(runtimeDir() + "/tessaly_host");
    QObject::connect(&processes, &ProcessManager::hostProcessStarted,
                     [this] { host.setNativeMessaging(processes.hostMessaging()); });
    qputenv("TESSALY_ENGINE_DEVICE_ID", deviceId.toUtf8());
    qputenv("TESSALY_ENGINE_DESKTOP_SIZE", size);
    qputenv("TESSALY_ENGINE_FRAME_RATE", fps);
    processes.startHostProcess();  // the child takes the environment when it is started
    qunsetenv("TESSALY_ENGINE_DEVICE_ID");
    waitFor([&] { return processes.hostMessaging() != nullptr; });
    host.sendHello();
    host.connectToServer("wss://signal.invalid", QString());
    waitFor([&] { return !host.accessCode().isEmpty() && host.isConnected(); });
  }
  ~Host() {
    host.setNativeMessaging(nullptr);
    processes.stopAll();
  }
  ProcessManager processes{nullptr};
  HostManager host;
};

struct Viewer {
  Viewer() {
    processes.setClientPath(runtimeDir() + "/tessaly_client");
    QObject::connect(&processes, &ProcessManager::clientProcessStarted,
                     [this] { client.setNativeMessaging(processes.clientMessaging()); });
    processes.startClientProcess();
    waitFor([&] { return processes.clientMessaging() != nullptr; });
    client.sendHello();
  }
  ~Viewer() {
    client.disconnectAll();
    client.setNativeMessaging(nullptr);
    processes.stopAll();
  }
  bool connect(Host& h) {
    const QString id = h.host.deviceId();
    client.connectToHost(id, h.host.accessCode(), "token", "wss://signal.invalid");
    return waitFor([&] { return client.getConnectionRtcState(id) == RtcStatus::Connected; });
  }
  ProcessManager processes{nullptr};
  ClientManager client;
};

void benchVideo(const char* size, int sessions, int seconds) {
  std::vector<std::unique_ptr<Host>> hosts;
  for (int i = 0; i < sessions; ++i)
    hosts.push_back(std::make_unique<Host>(QString::number(810000001 + i), size, "60"));
  Viewer viewer;
  struct View {
    QVideoSink sink;
    VideoFrameProvider provider;
    int frames = 0;
    std::vector<double> guiMs;
  };
  std::map<QString, std::unique_ptr<View>> views;
  for (auto& h : hosts) {
    if (!viewer.connect(*h)) {
      std::printf("video %s x%d: connection failed\n", size, sessions);
      bench::at_least(kProgram, std::string("video ") + size + " x" + std::to_string(sessions) + ": connected", 0, "",
                      1);
      return;
    }
    auto v = std::make_unique<View>();
    v->provider.setVideoSink(&v->sink);
    v->provider.setSharedMemoryManager(viewer.client.sharedMemoryManager());
    v->provider.setDeviceId(h->host.deviceId());
    views[h->host.deviceId()] = std::move(v);
  }
  bool measuring = false;
  QObject::connect(&viewer.client, &ClientManager::videoFrameReady, [&](const QString& id, int index) {
    auto it = views.find(id);
    if (it == views.end()) return;
    QElapsedTimer t;
    t.start();
    it->second->provider.onVideoFrameReady(uint(index));
    if (!measuring) return;
    it->second->guiMs.push_back(double(t.nsecsElapsed()) / 1e6);
    ++it->second->frames;
  });
  waitFor([&] { return false; }, 1000);  // warm up: segments attached, first frames shown
  measuring = true;
  QElapsedTimer wall;
  wall.start();
  const qint64 cpuStart = threadCpuNs();
  {
    // A real event loop that sleeps between events, so the thread's CPU time is its work.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  const double cpuMs = double(threadCpuNs() - cpuStart) / 1e6;
  const double elapsed = double(wall.elapsed()) / 1000.0;
  measuring = false;
  int total = 0;
  std::vector<double> all;
  for (auto& [id, v] : views) {
    total += v->frames;
    all.insert(all.end(), v->guiMs.begin(), v->guiMs.end());
  }
  double sum = 0;
  for (double ms : all) sum += ms;
  // The frame's own handling (read into a frame, hand to the sink) and all the GUI thread's CPU
  // time (channel, dispatch, event loop included) per frame.
  std::printf(
      "video %-9s x%d: %6.1f fps per session (%d frames in %.1f s); frame handling mean %.2f ms, "
      "p99 %.2f ms, max %.2f ms; GUI-thread CPU %.2f ms per frame\n",
      size, sessions, total / elapsed / sessions, total, elapsed, all.empty() ? 0 : sum / all.size(),
      percentile(all, 0.99), percentile(all, 1.0), total ? cpuMs / total : 0.0);
  // The floor of a frame's handling: a plain copy of its bytes (the planes of one frame from a
  // buffer into another, both warm), measured in the same run after the frames.
  const QSize frameSize = QSize(QString(size).section('x', 0, 0).toInt(), QString(size).section('x', 1, 1).toInt());
  const std::size_t frameBytes = std::size_t(frameSize.width()) * frameSize.height() * 3 / 2;
  std::vector<unsigned char> from(frameBytes, 1), to(frameBytes);
  std::vector<double> copyMs;
  for (int i = 0; i < 50; ++i) {
    QElapsedTimer t;
    t.start();
    std::memcpy(to.data(), from.data(), frameBytes);
    copyMs.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  const double copy = percentile(copyMs, 0.5);
  const std::string at = std::string("video ") + size + " x" + std::to_string(sessions);
  bench::at_least(kProgram, at + ": frames a second per session", total / elapsed / sessions, "fps", 54);
  bench::figure(kProgram, at + ": plain copy of a frame (floor)", copy, "ms");
  bench::at_most(kProgram, at + ": frame handling p99 / copy", percentile(all, 0.99) / copy, "x", 8);
  bench::at_most(kProgram, at + ": GUI-thread CPU per frame", total ? cpuMs / total : 1e9, "ms", 4);
  bench::at_most(kProgram, at + ": GUI-thread CPU per frame / copy", total ? cpuMs / total / copy : 1e9, "x", 10);
}

void benchMouse(int seconds) {
  Host host("820000001", "1280x800", "30");
  Viewer viewer;
  if (!viewer.connect(host)) {
    std::printf("mouse: connection failed\n");
    bench::at_least(kProgram, "mouse: connected", 0, "", 1);
    return;
  }
  const QString id = host.host.deviceId();
  // Drain the moves of the connection itself, then send 1,000 a second, each at a unique spot.
  auto query = [&](bool drain) {
    QJsonObject answer;
    auto* channel = host.processes.hostMessaging();
    auto c = QObject::connect(channel, &NativeMessaging::messageReceived, [&](const QJsonObject& m) {
      if (m.value("type") == "standInQueryResponse") answer = m;
    });
    channel->sendMessage({{"type", "standInQuery"}, {"drainMoves", drain}});
    waitFor([&] { return !answer.isEmpty(); });
    QObject::disconnect(c);
    return answer;
  };
  query(true);
  const int count = 1000 * seconds;
  std::vector<qint64> sentNs(size_t(count), 0);
  QElapsedTimer t;
  t.start();
  int sent = 0;
  while (sent < count) {
    const qint64 due = std::min<qint64>(count, t.nsecsElapsed() / 1000000 + 1);
    while (sent < due) {
      const int x = 100 + sent % 1000, y = 100 + sent / 1000;
      sentNs[size_t(sent)] = monotonicNs();
      viewer.client.input()->sendMouseMove(id, x, y);
      ++sent;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  const double sendSeconds = double(t.nsecsElapsed()) / 1e9;
  waitFor([&] { return false; }, 500);
  const QJsonArray moves = query(true).value("moves").toArray();
  std::vector<double> latencyMs;
  std::vector<bool> seen(size_t(count), false);
  for (const QJsonValue& v : moves) {
    const QJsonArray m = v.toArray();
    const int x = m.at(0).toInt(), y = m.at(1).toInt();
    const int i = (y - 100) * 1000 + (x - 100);
    if (i < 0 || i >= count || seen[size_t(i)]) continue;
    seen[size_t(i)] = true;
    latencyMs.push_back(double(qint64(m.at(2).toDouble()) - sentNs[size_t(i)]) / 1e6);
  }
  std::printf(
      "mouse: %d moves sent in %.2f s (%.0f/s), %zu seen by the desktop, %d lost; latency p50 %.2f ms, "
      "p99 %.2f ms, max %.2f ms\n",
      count, sendSeconds, count / sendSeconds, latencyMs.size(), count - int(latencyMs.size()),
      percentile(latencyMs, 0.5), percentile(latencyMs, 0.99), percentile(latencyMs, 1.0));
  bench::at_most(kProgram, "mouse 1000/s: moves lost", count - int(latencyMs.size()), "", 0);
  bench::at_most(kProgram, "mouse 1000/s: latency p50", percentile(latencyMs, 0.5), "ms", 1);
  bench::at_most(kProgram, "mouse 1000/s: latency p99", percentile(latencyMs, 0.99), "ms", 5);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("load %.1f\n", bench::load_average());
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir dir;
  infra::Log::instance()->init(dir.path() + "/logs");
  core::LocalConfigCenter::instance()->init(dir.path() + "/db",
                                            std::make_unique<platform::AesGcmDataProtector>(dir.path() + "/key"));
  qputenv("TESSALY_RENDEZVOUS_DIR", (dir.path() + "/rendezvous").toUtf8());
  benchVideo("1920x1080", 1, seconds);
  benchVideo("3840x2160", 1, seconds);
  benchVideo("1920x1080", 4, seconds);
  benchMouse(std::min(seconds, 3));
  return 0;
}
