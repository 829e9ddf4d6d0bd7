/*
 * Runs remote sessions on several threads around the handlers that the constructor installs on the
 * engine. A `connect` message registers the device and starts an acceptor thread; an accepted peer
 * gets a Session and a reader thread, which checks the credentials, starts a video thread and then
 * handles the peer's messages, with a further thread for a download. m_mutex covers the session
 * list, the access code and the authorization answers that these threads share. A reader tears
 * down its own session and leaves it in m_finished for reap to join. Teardown from outside has a
 * fixed order: stop the acceptor, unregister, close the links, then join the readers with m_mutex
 * released.
 */
#include "host_side.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame_io.h"
#include "peer_link.h"
#include "sessions_common.h"
#include "tessaly/common/files.h"

namespace tessaly::sim {
namespace {

// 32 symbols: the letters without l and o and the digits without 0 and 1, so no code holds a pair
// that is easily confused when read aloud or typed.
constexpr const char* kCodeAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";

std::string hostName() {
  // Zeroed, and filled only up to its last byte, so the text stays terminated even when
  // gethostname cuts a long name short.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "stand-in host";
  return buf;
}

}  // namespace

// Shared between m_sessions, the session's own threads and, at the end, m_finished. The last
// reference must go only after `reader` has been joined, since destroying a joinable std::thread
// ends the process. serve joins `video` and `workers`; `reader` cannot join itself, so reap or
// closeSessions does that.
struct HostSide::Session {
  std::string id;
  std::unique_ptr<PeerLink> link;
  std::thread reader;
  std::thread video;
  std::vector<std::thread> workers;  // downloads
  std::atomic<bool> authed{false};
  std::atomic<bool> ended{false};
  std::atomic<int> fps{30};
  // Written and read under m_mutex, because the engine's handlers set it while the reader thread
  // runs.
  std::string endReason = "peer closed";  // set before the link is closed on purpose
  std::string clientDeviceId;
  std::string username;
  std::string deviceName;
  // A plain record without a destructor: whoever removes an entry from `uploads` must also close
  // fd and either publish or unlink the part file. `got` never exceeds `total`.
  struct Upload {
    int fd = -1;
    std::string path;       // the part file it arrives in
    std::string dir, name;  // where and under which name it goes once whole
    std::uint64_t total = 0;
    std::uint64_t got = 0;
  };
  std::map<std::string, Upload> uploads;  // reader thread only
  // Needed because the reader thread records cancels while download workers look them up.
  std::mutex cancelMutex;
  std::set<std::string> cancelledDownloads;  // asked by the client, until the sender stops
  bool downloadCancelled(const std::string& transferId) {
    std::lock_guard lock(cancelMutex);
    return cancelledDownloads.count(transferId) > 0;
  }
};

// The result is nine digits when made here, the first of them not zero. A kept file that is
// missing, empty or holds an invalid ID leads to a new one, which is returned even if it could not
// be written; the next start then makes another.
std::string resolveDeviceId(const Behaviour& behaviour, const std::string& configDir) {
  if (behaviour.deviceIdSet || configDir.empty()) return behaviour.deviceId;
  const std::string path = configDir + "/standin_device_id";
  {
    std::ifstream in(path);
    std::string id;
    if (in >> id && validDeviceId(id)) return id;
  }
  std::string id = randomText(1, "123456789") + randomText(8, "0123456789");
  ::mkdir(configDir.c_str(), 0700);
  // Readable as a file written by a stream would be (the umask decides); an ID is no secret.
  (void)common::replace_file(path, id + "\n", 0666);
  return id;
}

// The device secret goes with the device ID: the cloud knows the device by both, so a new
// secret for a kept ID would have every call made with it refused. It is kept (owner-only) as
// "<id> <secret>" beside the ID; a file naming another ID, or none, gets a new secret.
std::string resolveDeviceSecret(const std::string& deviceId, const std::string& configDir) {
  const auto fresh = [] { return randomText(32, "0123456789abcdef"); };
  if (configDir.empty()) return fresh();
  const std::string path = configDir + "/standin_device_secret";
  {
    std::ifstream in(path);
    std::string id, secret;
    // The file counts only if all parts hold: the ID matches and the secret is exactly 32
    // lowercase hex digits. A file cut short, say after 20 digits, is therefore replaced rather
    // than used.
    if (in >> id >> secret && id == deviceId && secret.size() == 32 &&
        secret.find_first_not_of("0123456789abcdef") == std::string::npos)
      return secret;
  }
  const std::string secret = fresh();
  ::mkdir(configDir.c_str(), 0700);
  // Not kept when the write fails: the next start makes another, as for a first start.
  (void)common::replace_file(path, deviceId + " " + secret + "\n", 0600);
  return secret;
}

// The initializers run in the order in which the header declares the members. m_secret is derived
// from m_deviceId, so m_deviceId must stay declared before it.
HostSide::HostSide(Engine& engine, const std::string& configDir)
    : m_engine(engine),
      m_behaviour(engine.behaviour()),
      m_deviceId(resolveDeviceId(engine.behaviour(), configDir)),
      m_secret(resolveDeviceSecret(m_deviceId, configDir)),
      m_desktop(engine.behaviour().desktopWidth, engine.behaviour().desktopHeight) {
  m_accessCode = m_behaviour.accessCode.empty() ? randomText(6, kCodeAlphabet) : m_behaviour.accessCode;
  // Text copied on the desktop goes to each admitted client. The handler takes m_mutex, which is
  // not recursive, so it must not be run by a thread that already holds that lock.
  m_desktop.setCopyHandler([this](const std::string& text) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, s] : m_sessions)
      if (s->authed) s->link->send({{"type", "clipboard"}, {"text", text}});
  });
  auto& e = m_engine;
  e.setHandler("hello", [this](Engine& en, const nlohmann::json&) {
    en.send({{"type", "helloResponse"},
             {"version", "stand-in-1"},
             {"protocol_version", 3},
             {"device_id", m_deviceId},
             {"access_code", currentCode()},
             {"device_secret", m_secret},
             {"supportsAutoLockOnSessionEnd", true},
             {"autoLockOnSessionEnd", m_autoLock.load()}});
  });
  e.setHandler("connect", [this](Engine&, const nlohmann::json& m) { onConnect(m); });
  e.setHandler("disconnect", [this](Engine&, const nlohmann::json&) { onDisconnect(); });
  e.setHandler("refreshAccessCode", [this](Engine& en, const nlohmann::json&) {
    std::string code;
    {
      std::lock_guard lock(m_mutex);
      // The code changes only while the device is registered; otherwise `code` stays empty and
      // selects the error answer below. Clients already admitted stay, as serve compares the code
      // only once, at the start.
      if (m_registration.listener >= 0) code = m_accessCode = randomText(6, kCodeAlphabet);
    }
    if (code.empty())
      en.send({{"type", "refreshAccessCodeResponse"},
               {"success", false},
               {"error", "NOT_CONNECTED"},
               {"errorMessage", "Not registered with the signaling server"}});
    else
      en.send({{"type", "refreshAccessCodeResponse"}, {"success", true}, {"accessCode", code}});
  });
  e.setHandler("kickClient", [this](Engine&, const nlohmann::json& m) {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(textOf(m, "connectionId"));
    if (it == m_sessions.end()) return;
    // The reason is set before the link is finished, and under the lock that serve takes to read
    // it, so clientDisconnected reports "kicked" and not the default.
    it->second->endReason = "kicked";
    it->second->link->send({{"type", "kicked"}});
    it->second->link->finish();
  });
  e.setHandler("authorizationResponse", [this](Engine&, const nlohmann::json& m) {
    std::lock_guard lock(m_mutex);
    const std::string id = textOf(m, "connectionId");
    if (!m_sessions.count(id)) return;  // no such client waits
    m_authorizations[id] = flagOf(m, "authorized");
    // Several sessions may be waiting on the one condition variable, so all are woken and each
    // looks for its own ID.
    m_authorized.notify_all();
  });
  e.setHandler("togglePrivacyScreen", [this](Engine& en, const nlohmann::json& m) {
    m_privacy = flagOf(m, "enabled");
    en.send({{"type", "privacyScreenStateChanged"}, {"enabled", m_privacy.load()}});
  });
  e.setHandler("setAutoLockOnSessionEnd", [this](Engine& en, const nlohmann::json& m) {
    const auto it = m.find("enabled");
    // Anything but a real boolean is refused and leaves the setting as it was; a missing field is
    // not taken as false.
    if (it == m.end() || !it->is_boolean()) {
      en.send({{"type", "setAutoLockOnSessionEndResult"}, {"success", false}, {"error", "enabled must be a bool"}});
      return;
    }
    m_autoLock = it->get<bool>();
    en.send({{"type", "setAutoLockOnSessionEndResult"}, {"success", true}, {"enabled", m_autoLock.load()}});
  });
  e.setHandler("skillBridgeSend", [this](Engine&, const nlohmann::json& m) {
    const std::string data = textOf(m, "data");
    std::lock_guard lock(m_mutex);
    for (auto& [id, s] : m_sessions)
      if (s->authed) s->link->send({{"type", "skillBridgeResponse"}, {"data", data}});
  });
  // Not part of the engine's vocabulary: the stand-in's own state, for tests and benchmarks.
  e.setHandler("standInQuery", [this](Engine& en, const nlohmann::json& m) {
    nlohmann::json reply{{"type", "standInQueryResponse"},
                         {"deviceId", m_deviceId},
                         {"rendezvousDir", rendezvousDir()},
                         {"desktop", m_desktop.state()}};
    {
      std::lock_guard lock(m_mutex);
      reply["registered"] = m_registration.listener >= 0;
      nlohmann::json ids = nlohmann::json::array(), queued = nlohmann::json::object();
      for (auto& [id, s] : m_sessions)
        if (s->authed && !s->ended) {
          ids.push_back(id);
          queued[id] = s->link->queuedBytes();  // written to the session and not yet taken by the peer
        }
      reply["sessions"] = ids;
      reply["queuedBytes"] = queued;
    }
    if (flagOf(m, "drainMoves")) {
      nlohmann::json moves = nlohmann::json::array();
      for (const auto& mv : m_desktop.drainMoves()) moves.push_back({mv.x, mv.y, mv.atNs});
      reply["moves"] = std::move(moves);
    }
    en.send(reply);
  });
  e.setShutdownHook([this] { onDisconnect(); });
}

HostSide::~HostSide() { onDisconnect(); }

std::string HostSide::currentCode() {
  std::lock_guard lock(m_mutex);
  return m_accessCode;
}

// May arrive while already registered: then only the access code can change, and the same success
// messages are sent again without a second registration or acceptor.
void HostSide::onConnect(const nlohmann::json& m) {
  reap();
  const std::string saved = textOf(m, "accessCode");
  bool already;
  std::string error;
  {
    std::lock_guard lock(m_mutex);
    already = m_registration.listener >= 0;
    // An empty saved code, or one longer than 64 characters, is ignored and the present code stays
    // in force.
    if (!saved.empty() && saved.size() <= 64) m_accessCode = saved;
    if (!already) {
      m_registration = registerDevice(m_deviceId);
      error = m_registration.error;
    }
  }
  m_engine.send({{"type", "connectResponse"}});
  m_engine.send({{"type", "signalingStateChanged"}, {"state", "connecting"}, {"retryCount", 0}, {"nextRetryIn", 0}});
  if (!error.empty()) {
    m_engine.send({{"type", "error"}, {"code", "SIGNALING_ERROR"}, {"message", error}});
    m_engine.send({{"type", "signalingStateChanged"},
                   {"state", "failed"},
                   {"retryCount", 0},
                   {"nextRetryIn", 0},
                   {"error", error}});
    return;
  }
  if (!already) {
    if (::pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
    m_acceptor = std::thread([this] { acceptLoop(); });
  }
  m_engine.send({{"type", "signalingStateChanged"}, {"state", "connected"}, {"retryCount", 0}, {"nextRetryIn", 0}});
  m_engine.send(
      {{"type", "hostReady"}, {"deviceId", m_deviceId}, {"accessCode", currentCode()}, {"device_secret", m_secret}});
}

// Harmless when nothing is listening: the pipe ends are -1 and the thread is not joinable.
void HostSide::stopListening() {
  if (m_wake[1] >= 0) {
    const char c = 1;
    (void)!::write(m_wake[1], &c, 1);
  }
  // The join comes before unregisterDevice because acceptLoop keeps using the listener it read at
  // its start. It is done without m_mutex, which the acceptor needs to add a session.
  if (m_acceptor.joinable()) m_acceptor.join();
  for (int& fd : m_wake)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  std::lock_guard lock(m_mutex);
  unregisterDevice(m_registration);
}

void HostSide::onDisconnect() {
  bool registered;
  {
    std::lock_guard lock(m_mutex);
    // Read before stopListening gives up the registration; it decides whether the application is
    // told of a disconnect at all.
    registered = m_registration.listener >= 0;
  }
  // Listening stops first, so no session can be added while closeSessions works, and each listed
  // one already has its reader thread assigned. As closeSessions waits for the readers, their
  // clientDisconnected messages go out before disconnectResponse.
  stopListening();
  closeSessions("host disconnected");
  if (registered) {
    m_engine.send({{"type", "disconnectResponse"}});
    m_engine.send(
        {{"type", "signalingStateChanged"}, {"state", "disconnected"}, {"retryCount", 0}, {"nextRetryIn", 0}});
  }
}

void HostSide::closeSessions(const std::string& reason) {
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(m_mutex);
    // Together with the notify, this ends the wait of a session that is still asking the
    // application. It is reset at the end so that a later `connect` can admit clients again.
    m_stopping = true;
    m_authorized.notify_all();
    for (auto& [id, s] : m_sessions) {
      s->endReason = reason;
      s->link->close();
      // The copies keep the sessions alive and countable here, since each reader erases its own
      // entry from m_sessions as it ends.
      all.push_back(s);
    }
  }
  // m_mutex must be free during these joins: a reader takes it for its last steps, so holding it
  // would block both sides for good.
  for (auto& s : all)
    if (s->reader.joinable()) s->reader.join();
  reap();
  std::lock_guard lock(m_mutex);
  m_stopping = false;
}

// Joins readers that have put themselves in m_finished. The swap hands each session to one caller
// only and lets the join run without the lock; the wait is short because that entry is the last
// thing a reader makes.
void HostSide::reap() {
  std::vector<std::shared_ptr<Session>> done;
  {
    std::lock_guard lock(m_mutex);
    done.swap(m_finished);
  }
  for (auto& s : done)
    if (s->reader.joinable()) s->reader.join();
}

void HostSide::acceptLoop() {
  const int listener = m_registration.listener;
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, m_wake[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe ends the loop, whatever was read or not read from it.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!peerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    // Finished sessions are collected with each new client, so that they do not pile up while the
    // host stays registered.
    reap();
    auto s = std::make_shared<Session>();
    s->link = std::make_unique<PeerLink>(fd);
    s->fps = m_behaviour.frameRate;
    {
      std::lock_guard lock(m_mutex);
      // The counter is never reset, so IDs run client_1, client_2 and so on without reuse, even
      // after a disconnect and a new connect.
      s->id = "client_" + std::to_string(++m_sessionCount);
      // Listed before the reader starts, because authorizationResponse and kickClient find a
      // session only through this map.
      m_sessions[s->id] = s;
    }
    s->reader = std::thread([this, s] { serve(s); });
  }
}

// The whole life of a session, run on its reader thread: check the credentials, handle messages
// until receive fails, then tear down. Refused clients pass through the same teardown.
void HostSide::serve(const std::shared_ptr<Session>& s) {
  nlohmann::json m;
  std::vector<unsigned char> payload;
  // The first message must be the client's credentials, within 10 s.
  s->link->setReceiveTimeout(10000);
  bool ok = s->link->receive(m, payload) && textOf(m, "type") == "auth";
  s->link->setReceiveTimeout(0);
  if (ok) {
    // The engine admits a client by the host's current access code (and, when asked to, the user's yes).
    s->username = textOf(m, "username");
    if (!sameSecret(textOf(m, "accessCode"), currentCode())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // slows guessing
      s->link->send({{"type", "authResult"}, {"success", false}, {"errorCode", 1}, {"error", "Authentication failed"}});
      ok = false;
    } else if (m_behaviour.askAuthorization && !askApplication(s)) {
      s->link->send({{"type", "authResult"}, {"success", false}, {"errorCode", 1}, {"error", "Refused by the host"}});
      ok = false;
    } else {
      s->clientDeviceId = textOf(m, "clientDeviceId");
      s->deviceName = textOf(m, "deviceName");
      s->link->send({{"type", "authResult"},
                     {"success", true},
                     {"deviceName", hostName()},
                     {"width", m_desktop.width()},
                     {"height", m_desktop.height()}});
      // Set only after authResult has been sent: from here on other threads may send clipboard and
      // skill-bridge messages to this client, and those must not come before the answer to its
      // login.
      s->authed = true;
      m_engine.send({{"type", "clientConnected"},
                     {"clientId", s->id},
                     {"connectionId", s->id},
                     {"clientUsername", s->username},
                     {"deviceId", s->clientDeviceId},
                     {"clientInfo", {{"username", s->username}, {"ip", "127.0.0.1"}, {"deviceName", s->deviceName}}}});
      s->video = std::thread([this, s] { videoLoop(s); });
      while (s->link->receive(m, payload)) handlePeer(s, m, payload);
    }
  }
  std::string reason;
  {
    std::lock_guard lock(m_mutex);
    reason = s->endReason;
  }
  // Must come before the joins: the video loop and the file sender watch this flag to know when to
  // stop.
  s->ended = true;
  s->link->finish();  // a refusal still reaches the client
  if (s->video.joinable()) s->video.join();
  for (auto& t : s->workers) t.join();
  // Needs no lock, as this is the only thread that touches `uploads`.
  for (auto& [id, up] : s->uploads) {
    ::close(up.fd);
    ::unlink(up.path.c_str());  // an upload cut off by the end of the session
  }
  // Only an admitted client was announced with clientConnected, so only such a client is reported
  // as gone.
  if (s->authed)
    m_engine.send({{"type", "clientDisconnected"},
                   {"clientId", s->id},
                   {"connectionId", s->id},
                   {"clientUsername", s->username},
                   {"reason", reason}});
  std::lock_guard lock(m_mutex);
  m_sessions.erase(s->id);
  // Drops an answer that came in after askApplication had stopped waiting.
  m_authorizations.erase(s->id);
  // Keeps a reference beyond this thread's own, so that the Session is not destroyed on the very
  // thread its `reader` member stands for.
  m_finished.push_back(s);
}

bool HostSide::askApplication(const std::shared_ptr<Session>& s) {
  m_engine.send({{"type", "authorizationRequest"},
                 {"connectionId", s->id},
                 {"clientInfo", {{"username", s->username}, {"ip", "127.0.0.1"}}}});
  // An answer that arrives between the request and this lock is not lost: it is stored in
  // m_authorizations, and wait_for tests the condition before it sleeps.
  std::unique_lock lock(m_mutex);
  // The application has 30 s to answer; the end of the host or of the session ends the wait.
  const bool answered = m_authorized.wait_for(lock, std::chrono::seconds(30), [&] {
    return m_stopping || s->link->closed() || m_authorizations.count(s->id) > 0;
  });
  // `answered` is also true when the host is stopping or the link has closed, so the stored answer
  // is looked up again. If the host stops after 5 s without an answer, count is 0 and the client
  // is refused.
  const bool yes = answered && m_authorizations.count(s->id) && m_authorizations[s->id];
  m_authorizations.erase(s->id);
  return yes;
}

// Runs on the session's reader thread for one message at a time; `payload` holds the bytes that
// came with it. Unknown types are ignored.
void HostSide::handlePeer(const std::shared_ptr<Session>& s, const nlohmann::json& m,
                          std::vector<unsigned char>& payload) {
  const std::string type = textOf(m, "type");
  if (type == "mouseEvent") {
    m_desktop.mouse(textOf(m, "eventType"), int(intOf(m, "x")), int(intOf(m, "y")), int(intOf(m, "button")),
                    int(intOf(m, "wheelDeltaX")), int(intOf(m, "wheelDeltaY")));
  } else if (type == "keyboardEvent") {
    m_desktop.key(textOf(m, "eventType"), int(intOf(m, "nativeScanCode")), int(intOf(m, "lockStates")));
  } else if (type == "clipboardSync") {
    m_desktop.setClipboard(textOf(m, "text"));
  } else if (type == "skillBridgeSend") {
    m_engine.send({{"type", "skillMessage"}, {"data", textOf(m, "data")}});
  } else if (type == "sendAction") {
    const std::string action = textOf(m, "action");
    if (action == "releaseAllInputAction") {
      m_desktop.releaseAll();
    } else if (action == "enablePrivacyScreen" || action == "disablePrivacyScreen") {
      m_privacy = action == "enablePrivacyScreen";
      m_engine.send({{"type", "privacyScreenStateChanged"}, {"enabled", m_privacy.load()}});
    }
  } else if (type == "setFramerate") {
    // A request for 120 becomes 60, one for 0 becomes 1, and a missing value counts as 30. The
    // video loop picks up the new rate at its next frame.
    s->fps = int(std::clamp<std::int64_t>(intOf(m, "framerate", 30), 1, 60));
  } else if (type == "fileUpload") {
    const std::string id = textOf(m, "transferId");
    const std::string name = safeFileName(textOf(m, "filename"));
    const std::string dir = m_behaviour.receiveDir.empty() ? downloadDir() : m_behaviour.receiveDir;
    Session::Upload up;
    up.total = std::uint64_t(std::max<std::int64_t>(0, intOf(m, "totalBytes")));
    up.dir = dir;
    up.name = name;
    ::mkdir(dir.c_str(), 0700);
    // It arrives under a part name and takes its own once whole: a file cut off (the viewer gone,
    // this engine killed) never stands under the name as if it were the file.
    sweepPartFilesOnce(dir);
    // createPartFile stands last so that a refused request leaves neither an open descriptor nor a
    // part file. A transfer ID in use is refused too, as its entry would be overwritten and its
    // descriptor lost.
    if (id.empty() || name.empty() || s->uploads.count(id) || s->uploads.size() >= 64 ||
        (up.fd = createPartFile(dir, up.path)) < 0) {
      s->link->send({{"type", "uploadResult"},
                     {"transferId", id},
                     {"success", false},
                     {"error", name.empty() ? "Invalid file name" : "Cannot create the file on the host"}});
      return;
    }
    // From here the map entry owns the descriptor. The client hears nothing yet; uploadResult
    // follows at the end or on a failure.
    s->uploads[id] = up;
  } else if (type == "fileChunk" || type == "fileEnd" || type == "fileCancel") {
    const auto it = s->uploads.find(textOf(m, "transferId"));
    // Chunks still under way after an upload has failed end up here and are dropped, so the
    // failure is reported once.
    if (it == s->uploads.end()) return;
    auto& up = it->second;
    if (type == "fileChunk") {
      // With 10 bytes announced and 8 received, a chunk of 3 makes 11 and ends the upload. `got`
      // is not yet raised at this point, so the same test below picks the right error text.
      if (up.got + payload.size() > up.total || !writeAll(up.fd, payload.data(), payload.size())) {
        s->link->send({{"type", "uploadResult"},
                       {"transferId", it->first},
                       {"success", false},
                       {"error", up.got + payload.size() > up.total ? "More bytes than announced" : "Write failed"}});
        ::close(up.fd);
        ::unlink(up.path.c_str());
        s->uploads.erase(it);
        return;
      }
      up.got += payload.size();
      return;
    }
    ::close(up.fd);
    // An empty file is whole without any chunk, as 0 equals 0. A fileCancel is never whole, so its
    // part file is removed, and it gets no answer.
    const bool whole = type == "fileEnd" && up.got == up.total;
    std::string finalPath;
    const bool complete = whole && publishPartFile(up.path, up.dir, up.name, finalPath);
    if (!complete) ::unlink(up.path.c_str());
    if (type == "fileEnd")
      s->link->send({{"type", "uploadResult"},
                     {"transferId", it->first},
                     {"success", complete},
                     {"error", complete ? ""
                               : whole  ? "Cannot create the file on the host"
                                        : "The file arrived incomplete"}});
    // Erased last, since the answer above still reads the ID through `it`.
    s->uploads.erase(it);
  } else if (type == "downloadCancel") {
    std::lock_guard lock(s->cancelMutex);
    if (s->cancelledDownloads.size() < 64) s->cancelledDownloads.insert(textOf(m, "transferId"));
  } else if (type == "downloadRequest") {
    std::string id = textOf(m, "transferId");
    // A thread of its own leaves the reader free to receive a downloadCancel meanwhile. Workers
    // stay in the list until serve joins them, so the limit of 16 counts the downloads of the
    // whole session, finished ones included.
    if (s->workers.size() < 16) s->workers.emplace_back([this, s, id] { sendDownload(s, id); });
  }
}

// Runs on a worker thread. `id` is taken by value because the message it came from is reused by
// the reader; it also outlives `forget`, which refers to it.
void HostSide::sendDownload(const std::shared_ptr<Session>& s, std::string id) {
  // A cancel of this transfer is forgotten once it has ended, however it ended.
  struct ForgetCancel {
    Session& s;
    const std::string& id;
    ~ForgetCancel() {
      std::lock_guard lock(s.cancelMutex);
      s.cancelledDownloads.erase(id);
    }
  } forget{*s, id};
  auto fail = [&](const std::string& why) {
    s->link->send({{"type", "downloadError"}, {"transferId", id}, {"error", why}});
  };
  // Stays null when a file is offered; the test further down uses that to choose between one ready
  // chunk and reading from fd.
  PeerLink::Bytes generated;
  int fd = -1;
  std::uint64_t total = 0;
  std::string name;
  if (m_behaviour.offerFile.empty()) {
    name = "test-desk.txt";
    generated = PeerLink::bytes("Tessaly Test Desk\nThis file comes from the host stand-in.\n");
    total = generated->size();
  } else {
    // Only a regular file is sent.
    bool notRegular = false;
    fd = openRegularFile(m_behaviour.offerFile, total, notRegular);
    if (fd < 0) return fail("The offered file is not a readable regular file");
    const auto slash = m_behaviour.offerFile.find_last_of('/');
    // Only the last part of the path is announced: /tmp/a.txt is offered as a.txt. A configured
    // offerName replaces it as it stands.
    name = slash == std::string::npos ? m_behaviour.offerFile : m_behaviour.offerFile.substr(slash + 1);
  }
  if (!m_behaviour.offerName.empty()) name = m_behaviour.offerName;
  s->link->send({{"type", "downloadStart"}, {"transferId", id}, {"filename", name}, {"totalBytes", total}});
  // With offerStarts at 3, the client gets its normal start, two more for the same transfer named
  // "1-" and "2-" plus the name, and one for a transfer ID it never used.
  if (m_behaviour.offerStarts > 1) {  // a hostile host: starts the client did not ask for
    for (long i = 1; i < m_behaviour.offerStarts; ++i)
      s->link->send({{"type", "downloadStart"},
                     {"transferId", id},
                     {"filename", std::to_string(i) + "-" + name},
                     {"totalBytes", total}});
    s->link->send(
        {{"type", "downloadStart"}, {"transferId", id + "-unasked"}, {"filename", name}, {"totalBytes", total}});
  }
  if (generated) {
    s->link->send({{"type", "downloadChunk"}, {"transferId", id}}, generated);
  } else {
    // The callback lets the end of the session or a cancel stop the sending early, in which case
    // `sent` falls short of `total`.
    const std::uint64_t sent = sendFileChunks(*s->link, fd, total, "downloadChunk", id,
                                              [&] { return s->ended.load() || s->downloadCancelled(id); });
    ::close(fd);
    // Tested before the byte count, because a cancelled transfer is usually short as well and
    // would otherwise be reported as a read error.
    if (s->downloadCancelled(id)) {
      // The client's cancel: the file is closed and no more of it is read; the client's
      // reader ends the transfer on this answer.
      return fail("Cancelled");
    }
    if (sent != total) return fail("The offered file could not be read whole");
  }
  s->link->send({{"type", "downloadEnd"}, {"transferId", id}});
}

void HostSide::videoLoop(const std::shared_ptr<Session>& s) {
  using clock = std::chrono::steady_clock;
  auto next = clock::now();
  std::uint32_t seq = 0;
  while (!s->ended) {
    auto frame = m_desktop.frame();
    // A viewer that falls behind gets fewer frames, not an ever longer queue.
    if (s->link->queuedBytes() < 2 * frame->data.size()) {
      // Points at the frame's pixel data while sharing ownership of the whole frame, so the data
      // is not copied and lives as long as the link still holds it.
      PeerLink::Bytes bytes(frame, &frame->data);
      // `seq` rises only for frames that are sent, so a skipped frame leaves no gap in the
      // numbers.
      s->link->send({{"type", "video"}, {"width", frame->width}, {"height", frame->height}, {"seq", seq++}},
                    std::move(bytes));
    }
    // Added to the planned time rather than to the present one, so small delays do not add up: 30
    // frames per second gives steps of 33333 µs. The max keeps a configured rate of 0 from
    // dividing by zero.
    next += std::chrono::microseconds(1000000 / std::max(1, s->fps.load()));
    const auto now = clock::now();
    // After a long delay the schedule starts afresh from now, instead of sending a burst of frames
    // to catch up.
    if (next < now) next = now;
    // Sleep in short steps so that the end of the session is seen soon.
    while (!s->ended && clock::now() < next)
      std::this_thread::sleep_for(std::min<clock::duration>(next - clock::now(), std::chrono::milliseconds(20)));
  }
}

}  // namespace tessaly::sim
