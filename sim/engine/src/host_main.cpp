// tessaly_host: the host engine stand-in. Without options it serves the framed protocol on its
// standard input and output; with --service it serves the host service's socket pair; with
// --standalone it is a device of its own (a demo device): it drives itself through hello and
// connect, registers in the rendezvous folder and serves viewers until SIGINT or SIGTERM. Every
// way it shows connected clients a synthetic desktop that it draws offscreen.
//   tessaly_host --standalone [--device-id=<9 digits>] [--access-code=<code>]
// Standalone, it prints "ready <deviceId> <accessCode>" on standard output once registered; it
// exits with 1 when the registration fails (another device holds the ID).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QGuiApplication>

#include "engine.h"
#include "frame_io.h"
#include "rendezvous.h"
#include "host_side.h"
#include "service.h"

namespace {

using namespace tessaly::sim;

bool validAccessCode(const std::string& code) {
  if (code.size() < 4 || code.size() > 64) return false;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The host engine on a pair of pipes, with this process as its application: hello, connect
// with the access code, then the engine's messages are read and the few that matter printed.
int runStandalone(const Behaviour& behaviour, const std::string& configDir, const std::string& accessCode) {
  int toEngine[2];
  int fromEngine[2];
  if (::pipe2(toEngine, O_CLOEXEC) != 0 || ::pipe2(fromEngine, O_CLOEXEC) != 0) {
    std::perror("tessaly_host: pipe");
    return 1;
  }
  // Only the engine's thread takes SIGINT/SIGTERM: its read of the pipe is interrupted then.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  Engine engine(Role::Host, behaviour, toEngine[0], fromEngine[1]);
  HostSide host(engine, configDir);
  std::atomic<int> status{0};
  std::atomic<int> engineInput{toEngine[1]};
  std::thread reader([&] {
    for (;;) {
      const FrameRead frame = readFrame(fromEngine[0]);
      if (frame.outcome == ReadOutcome::EndOfInput) break;
      if (frame.outcome != ReadOutcome::Frame) continue;
      const auto m = nlohmann::json::parse(frame.payload, nullptr, false);
      if (!m.is_object()) continue;
      const std::string type = m.value("type", "");
      if (type == "hostReady") {
        std::printf("ready %s %s\n", m.value("deviceId", "").c_str(), m.value("accessCode", "").c_str());
        std::fflush(stdout);
      } else if (type == "signalingStateChanged" && m.value("state", "") == "failed") {
        std::fprintf(stderr, "tessaly_host: the device could not register: %s\n", m.value("error", "").c_str());
        status = 1;
        if (const int fd = engineInput.exchange(-1); fd >= 0) ::close(fd);  // the engine ends at the end of its input
      } else if (type == "clientConnected" || type == "clientDisconnected") {
        std::fprintf(stderr, "tessaly_host: %s %s\n", type == "clientConnected" ? "viewer connected:" : "viewer left:",
                     m.value("connectionId", m.value("clientId", "")).c_str());
      }
    }
  });
  const std::string hello = R"({"type":"hello"})";
  const nlohmann::json connect = {{"type", "connect"}, {"accessCode", accessCode}};
  writeFrame(toEngine[1], hello);
  writeFrame(toEngine[1], connect.dump());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  engine.run();
  ::close(fromEngine[1]);
  reader.join();
  if (const int fd = engineInput.exchange(-1); fd >= 0) ::close(fd);
  ::close(toEngine[0]);
  ::close(fromEngine[0]);
  return status.load();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaly::sim;
  Behaviour behaviour = Behaviour::fromEnvironment();
  ServiceOptions service;
  bool asService = false;
  bool standalone = false;
  std::string accessCode = behaviour.accessCode;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* prefix) { return arg.substr(std::strlen(prefix)); };
    if (arg == "--service")
      asService = true;
    else if (arg == "--standalone")
      standalone = true;
    else if (arg.rfind("--device-id=", 0) == 0) {
      behaviour.deviceId = value("--device-id=");
      behaviour.deviceIdSet = true;
    } else if (arg.rfind("--access-code=", 0) == 0)
      accessCode = value("--access-code=");
    else if (arg.rfind("--socket-dir=", 0) == 0)
      service.socketDir = value("--socket-dir=");
    else if (arg.rfind("--base-name=", 0) == 0)
      service.baseName = value("--base-name=");
    else if (arg.rfind("--max-sessions=", 0) == 0)
      service.maxSessions = std::stol(value("--max-sessions="));
    else if (arg.rfind("--config-dir=", 0) == 0)
      service.configDir = value("--config-dir=");
    // --log-dir= is accepted and not needed by the stand-in.
  }
  if (standalone && (!validDeviceId(behaviour.deviceId) || behaviour.deviceId.size() != 9 ||
                     behaviour.deviceId.find_first_not_of("0123456789") != std::string::npos)) {
    std::fprintf(stderr, "tessaly_host: the device ID must be 9 digits\n");
    return 2;
  }
  if (standalone && !accessCode.empty() && !validAccessCode(accessCode)) {
    std::fprintf(stderr, "tessaly_host: the access code must be 4 to 64 letters a-z or digits\n");
    return 2;
  }
  installSignalHandlers(behaviour);
  applyStartBehaviour(behaviour, "tessaly_host");
  // Fonts for the desktop need a GUI application; no display is used.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  if (asService) return runHostService(service, behaviour);
  if (standalone) return runStandalone(behaviour, service.configDir, accessCode);
  Engine engine(Role::Host, behaviour, 0, 1);
  HostSide host(engine, service.configDir);
  return engine.run();
}
