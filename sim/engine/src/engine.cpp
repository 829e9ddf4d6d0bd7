#include "engine.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "frame_io.h"
#include "tessaly/common/json.h"

namespace tessaly::sim {
namespace {

volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int) { g_stop = 1; }

void sleepMs(long ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && !g_stop) {
  }
}

std::string text(const nlohmann::json& m, const char* key) {
  const auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool stopRequested() { return g_stop != 0; }

void installSignalHandlers(const Behaviour& behaviour) {
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR so the loop can end
  ::sigaction(SIGINT, &sa, nullptr);
  if (behaviour.ignoreTerm)
    std::signal(SIGTERM, SIG_IGN);
  else
    ::sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void applyStartBehaviour(const Behaviour& behaviour, const char* programName) {
  if (behaviour.exitAtStart) endProcess(*behaviour.exitAtStart);
  if (behaviour.stderrFlood > 0) {
    long left = behaviour.stderrFlood;
    long line = 0;
    while (left > 0) {
      char buf[128];
      const int n = std::snprintf(buf, sizeof buf, "%s: flood line %ld\n", programName, line++);
      const long chunk = n < left ? n : left;
      if (!writeAll(2, buf, std::size_t(chunk))) break;
      left -= chunk;
    }
  }
}

Engine::Engine(Role role, Behaviour behaviour, int inFd, int outFd)
    : m_role(role), m_behaviour(std::move(behaviour)), m_in(inFd), m_out(outFd) {
  installDefaultHandlers();
}

Engine::~Engine() = default;

void Engine::setHandler(const std::string& type, Handler handler) { m_handlers[type] = std::move(handler); }

bool Engine::send(const nlohmann::json& message) {
  const std::string text = common::dump_compact(message);
  std::lock_guard lock(m_sendMutex);
  return writeFrame(m_out, text);
}

void Engine::pauseBeforeReply() const { sleepMs(m_behaviour.replyDelayMs); }

void Engine::installDefaultHandlers() {
  // Answers the opening message with the engine's identity and protocol version 3.
  setHandler("hello", [](Engine& e, const nlohmann::json&) {
    nlohmann::json reply{{"type", "helloResponse"}, {"version", "stand-in-1"}, {"protocol_version", 3}};
    if (e.role() == Role::Host) {
      reply["device_id"] = e.behaviour().deviceId;
      reply["access_code"] = "stand-in-code";
      reply["device_secret"] = "stand-in-secret";
    }
    e.send(reply);
  });
  if (m_role == Role::Client) {
    setHandler("connectToHost", [](Engine& e, const nlohmann::json& m) {
      std::string id = text(m, "connectionId");
      if (id.empty()) id = "conn_1";
      e.streamFrames(id);
    });
    setHandler("disconnectFromHost",
               [](Engine& e, const nlohmann::json& m) { e.m_segments.erase(text(m, "connectionId")); });
  }
}

void Engine::streamFrames(const std::string& connectionId) {
  const auto header = TyfvHeader::tight(m_behaviour.frameWidth, m_behaviour.frameHeight);
  auto& segment = m_segments[connectionId];
  segment = std::make_unique<VideoSegment>(connectionId);
  for (long i = 0; i < m_behaviour.frameCount && !g_stop; ++i) {
    auto h = header;
    h.frameSequence = std::uint32_t(i);
    const std::string name = segment->write(h, nullptr, 0);
    if (name.empty()) {
      if (!segment->writer()) {
        send({{"type", "error"}, {"connectionId", connectionId}, {"error", "cannot create the video segment"}});
        return;
      }
      continue;  // a reader held the lock too long: this frame is skipped
    }
    send({{"type", "videoFrameReady"},
          {"connectionId", connectionId},
          {"frameIndex", i},
          {"width", h.width},
          {"height", h.height},
          {"sharedMemoryName", name}});
    if (m_behaviour.dieHoldingLock) {
      segment->writer()->lock();
      ::_exit(9);
    }
    sleepMs(m_behaviour.frameIntervalMs);
  }
}

void Engine::dispatch(const nlohmann::json& message) {
  const std::string type = text(message, "type");
  const auto it = m_handlers.find(type);
  if (it == m_handlers.end()) {
    std::fprintf(stderr, "stand-in: no handler for message type '%s'\n", type.c_str());
    return;
  }
  pauseBeforeReply();
  if (m_behaviour.garbage && !m_garbageSent) {
    m_garbageSent = true;
    writeFrame(m_out, "{not json");
    writeFrame(m_out, "[1,2,3]");
    writeFrame(m_out, "");
  }
  it->second(*this, message);
}

int Engine::run() {
  while (!g_stop) {
    const FrameRead frame = readFrame(m_in);
    if (frame.outcome == ReadOutcome::Interrupted) continue;
    if (frame.outcome == ReadOutcome::EndOfInput) break;
    if (frame.outcome == ReadOutcome::TooLarge) {
      std::fprintf(stderr, "stand-in: frame too large, skipped\n");
      continue;
    }
    const auto parsed = common::parse_json_limited(frame.payload);
    if (!parsed || !parsed.value->is_object()) {
      std::fprintf(stderr, "stand-in: bad frame: %s\n", parsed ? "not an object" : parsed.error.c_str());
      continue;
    }
    dispatch(*parsed.value);
    ++m_handled;
    if (m_behaviour.crashAfter && m_handled >= *m_behaviour.crashAfter) endProcess(m_behaviour.exitCode);
  }
  if (m_behaviour.ignoreEof) {
    // Behave like an engine that does not notice the end of its input: only a signal ends it.
    while (!g_stop) ::pause();
  }
  if (m_shutdownHook) m_shutdownHook();
  m_segments.clear();
  return 0;
}

}  // namespace tessaly::sim
