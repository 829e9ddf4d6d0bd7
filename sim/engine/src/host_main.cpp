// tessaly_host: the host engine stand-in. Without options it serves the framed protocol on its
// standard input and output; with --service it serves the host service's socket pair; with
// --standalone it is a device of its own (a demo device): it drives itself through hello and
// connect, registers in the rendezvous folder and serves viewers until SIGINT or SIGTERM. Every
// way it shows connected clients a synthetic desktop that it draws offscreen.
//   tessaly_host --standalone [--device-id=<9 digits>] [--access-code-file=<file>]
//                [--skill-host=<tessaly-skill-host> --skills-dir=<folder>...]
// The access code is a secret: it comes from the first line of the file named, or from
// TESSALY_ENGINE_ACCESS_CODE, never from the command line, which every local user can read.
// With --skill-host the standalone device serves the skills of the folders through a skill host
// of its own; without it, a viewer's skill call is answered at once with an error saying so.
// Standalone, it prints "ready <deviceId> <accessCode>" on standard output once registered; it
// exits with 1 when the registration fails (another device holds the ID).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <QGuiApplication>

#include "engine.h"
#include "frame_io.h"
#include "rendezvous.h"
#include "host_side.h"
#include "service.h"
#include "tessaly/common/files.h"
#include "tessaly/common/line_reader.h"
#include "tessaly/common/process.h"

namespace {

using namespace tessaly::sim;

bool validAccessCode(const std::string& code) {
  if (code.size() < 4 || code.size() > 64) return false;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The first line of the file, without surrounding blanks; nothing when it is not a regular file
// (it is not followed through a link, and a FIFO does not block) or holds nothing.
std::optional<std::string> readSecretFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 4096) {
    text.resize(std::size_t(st.st_size));
    const ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 ? std::size_t(n) : 0);
  }
  ::close(fd);
  text = text.substr(0, text.find_first_of("\r\n"));
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What a viewer's skill call is answered with when the device runs no skill host.
const char* const kNoSkillHost = "this device runs no skill host: its skills are not available";

// The demo device's skills: a skill host of its own, bridged to the viewers as the application
// bridges its own (a viewer's toolCall and listTools lines go to the skill host's input, every
// line it prints goes to the viewers, and its tool list is sent again to each new viewer).
// Without a skill host a call is answered at once with an error that says so.
class DemoSkills {
public:
  using ToViewers = std::function<void(const std::string&)>;
  explicit DemoSkills(ToViewers toViewers) : m_toViewers(std::move(toViewers)) {}
  ~DemoSkills() { stop(); }

  bool start(const std::string& program, const std::vector<std::string>& folders, std::string& error) {
    tessaly::common::SpawnOptions options;
    options.argv = {program};
    for (const auto& folder : folders) options.argv.push_back("--skills-dir=" + folder);
    options.new_process_group = true;  // its skill servers and their commands stop with it
    auto child = tessaly::common::ChildProcess::spawn(options, error);
    if (!child) return false;
    std::lock_guard lock(m_mutex);
    m_child = std::move(child);
    m_running = true;
    m_reader = std::thread([this, fd = m_child->stdout_fd()] { readLines(fd); });
    return true;
  }

  void stop() {
    std::optional<tessaly::common::ChildProcess> child;
    {
      std::lock_guard lock(m_mutex);
      m_running = false;
      child = std::move(m_child);
      m_child.reset();
    }
    if (child) child->stop();
    if (m_reader.joinable()) m_reader.join();
  }

  // A skill-bridge message from a viewer.
  void fromViewer(const std::string& data) {
    const auto message = nlohmann::json::parse(data, nullptr, false);
    if (!message.is_object()) return;
    const std::string type = message.value("type", "");
    if (type != "toolCall" && type != "listTools") return;  // reloads and the rest stay local
    {
      std::lock_guard lock(m_mutex);
      if (m_running && m_child) {
        const std::string line = message.dump() + "\n";
        if (tessaly::common::write_all(m_child->stdin_fd(), line)) return;
      }
    }
    nlohmann::json refusal = {{"type", "toolError"}, {"error", kNoSkillHost}};
    if (message.contains("id")) refusal["id"] = message["id"];
    m_toViewers(refusal.dump());
  }

  void viewerConnected() {
    std::string tools;
    {
      std::lock_guard lock(m_mutex);
      tools = m_tools;
    }
    if (!tools.empty()) m_toViewers(tools);
  }

private:
  void readLines(int fd) {
    tessaly::common::LineReader reader(fd);
    std::string line;
    for (;;) {
      const auto status = reader.next(line);
      if (status == tessaly::common::LineReader::Status::TooLong) continue;
      if (status != tessaly::common::LineReader::Status::Line) break;
      const auto message = nlohmann::json::parse(line, nullptr, false);
      if (!message.is_object()) continue;
      const std::string type = message.value("type", "");
      if ((type == "capabilitiesReady" || type == "capabilitiesChanged") && message.contains("tools")) {
        std::lock_guard lock(m_mutex);
        m_tools = nlohmann::json{{"type", "capabilitiesReady"}, {"tools", message["tools"]}}.dump();
      }
      m_toViewers(line);
    }
    std::lock_guard lock(m_mutex);
    m_running = false;  // calls from now on are answered at once
  }

  ToViewers m_toViewers;
  std::mutex m_mutex;
  std::optional<tessaly::common::ChildProcess> m_child;
  std::thread m_reader;
  bool m_running = false;
  std::string m_tools;
};

// The host engine on a pair of pipes, with this process as its application: hello, connect
// with the access code, then the engine's messages are read and the few that matter printed.
int runStandalone(const Behaviour& behaviour, const std::string& configDir, const std::string& accessCode,
                  const std::string& skillHost, const std::vector<std::string>& skillsDirs) {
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
  std::mutex engineWrite;  // the frames of this thread, the reader and the skill host's reader
  DemoSkills skills([&](const std::string& data) {
    std::lock_guard lock(engineWrite);
    const int fd = engineInput.load();
    if (fd >= 0) writeFrame(fd, nlohmann::json{{"type", "skillBridgeSend"}, {"data", data}}.dump());
  });
  if (!skillHost.empty()) {
    std::string error;
    if (!skills.start(skillHost, skillsDirs, error)) {
      std::fprintf(stderr, "tessaly_host: the skill host could not start: %s\n", error.c_str());
    }
  }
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
        std::lock_guard lock(engineWrite);
        if (const int fd = engineInput.exchange(-1); fd >= 0) ::close(fd);  // the engine ends at the end of its input
      } else if (type == "clientConnected" || type == "clientDisconnected") {
        std::fprintf(stderr, "tessaly_host: %s %s\n", type == "clientConnected" ? "viewer connected:" : "viewer left:",
                     m.value("connectionId", m.value("clientId", "")).c_str());
        if (type == "clientConnected") skills.viewerConnected();
      } else if (type == "skillMessage") {
        skills.fromViewer(m.value("data", ""));
      }
    }
  });
  const std::string hello = R"({"type":"hello"})";
  const nlohmann::json connect = {{"type", "connect"}, {"accessCode", accessCode}};
  {
    std::lock_guard lock(engineWrite);
    writeFrame(toEngine[1], hello);
    writeFrame(toEngine[1], connect.dump());
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  engine.run();
  ::close(fromEngine[1]);
  reader.join();
  skills.stop();
  {
    std::lock_guard lock(engineWrite);
    if (const int fd = engineInput.exchange(-1); fd >= 0) ::close(fd);
  }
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
  std::string skillHost;
  std::vector<std::string> skillsDirs;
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
    } else if (arg.rfind("--access-code-file=", 0) == 0) {
      const auto code = readSecretFile(value("--access-code-file="));
      if (!code) {
        std::fprintf(stderr, "tessaly_host: cannot read the access code from %s (a regular file, its first line)\n",
                     value("--access-code-file=").c_str());
        return 2;
      }
      accessCode = *code;
    } else if (arg.rfind("--access-code=", 0) == 0) {
      std::fprintf(stderr,
                   "tessaly_host: --access-code= would put the access code on the command line, which every "
                   "local user can read; use --access-code-file=<file> or TESSALY_ENGINE_ACCESS_CODE\n");
      return 2;
    } else if (arg.rfind("--socket-dir=", 0) == 0)
      service.socketDir = value("--socket-dir=");
    else if (arg.rfind("--base-name=", 0) == 0)
      service.baseName = value("--base-name=");
    else if (arg.rfind("--max-sessions=", 0) == 0)
      service.maxSessions = std::stol(value("--max-sessions="));
    else if (arg.rfind("--config-dir=", 0) == 0)
      service.configDir = value("--config-dir=");
    else if (arg.rfind("--skill-host=", 0) == 0)
      skillHost = value("--skill-host=");
    else if (arg.rfind("--skills-dir=", 0) == 0)
      skillsDirs.push_back(value("--skills-dir="));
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
  if (standalone) return runStandalone(behaviour, service.configDir, accessCode, skillHost, skillsDirs);
  Engine engine(Role::Host, behaviour, 0, 1);
  HostSide host(engine, service.configDir);
  return engine.run();
}
