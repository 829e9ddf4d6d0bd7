/*
 * Turns application messages from the engine into sessions with hosts, and host messages back into
 * application events. Each accepted connectToHost gets a Connection in m_connections and a reader
 * thread in run(), which authenticates, then handles video, clipboard and file messages until the
 * link ends; each upload adds a worker thread. Handlers look sessions up through find(), which
 * yields them only once authenticated. m_mutex guards the map, the own device id and the transfer
 * counter, while each Connection's transfersMutex guards its transfer tables. close() is where a
 * session's threads are stopped and joined.
 */
#include "client_side.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "frame_io.h"
#include "peer_link.h"
#include "rendezvous.h"
#include "sessions_common.h"
#include "video_segment.h"

namespace tessaly::sim {
namespace {

// A 16x16 arrow as 32-bit ARGB, Base64: the cursor the host shows.
std::string arrowCursorBase64() {
  // 1024 zero bytes make all 256 pixels fully transparent; the loop then paints just the arrow.
  std::vector<unsigned char> px(16 * 16 * 4, 0);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c <= r && c < 11; ++c) {
      // The left column, the diagonal and the bottom row are opaque white, the inside opaque
      // black. Row 5, for example, has columns 0 and 5 white and 1 to 4 black.
      const bool edge = c == 0 || c == r || r == 15;
      const std::uint32_t argb = edge ? 0xFFFFFFFFu : 0xFF000000u;
      std::memcpy(&px[std::size_t(r * 16 + c) * 4], &argb, 4);
    }
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes become four characters. 1024 is 341 times 3 plus 1, so the last round has a single
  // byte and ends in "==", giving 1368 characters.
  for (std::size_t i = 0; i < px.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t(px[i]) << 16) | (i + 1 < px.size() ? std::uint32_t(px[i + 1]) << 8 : 0) |
                            (i + 2 < px.size() ? std::uint32_t(px[i + 2]) : 0);
    out += abc[(n >> 18) & 63];
    out += abc[(n >> 12) & 63];
    out += i + 1 < px.size() ? abc[(n >> 6) & 63] : '=';
    out += i + 2 < px.size() ? abc[n & 63] : '=';
  }
  return out;
}

}  // namespace

// Shared by the map, the handlers and the session's own threads, each holding a shared_ptr, so it
// outlives its removal from the map. Its threads must be joined before the last reference goes,
// because destroying a joinable std::thread terminates the process.
struct ClientSide::Connection {
  std::string id;
  std::string deviceId;
  std::unique_ptr<PeerLink> link;
  std::thread reader;
  // Guarded by transfersMutex. Finished threads stay here until close() joins them, so the limit
  // of 64 in startFileUpload counts the uploads started in this session.
  std::vector<std::thread> workers;  // uploads
  std::atomic<bool> closing{false};  // ended by the application: no disconnect report
  std::atomic<bool> connected{false};
  std::atomic<bool> ended{false};  // the session is over and its reader is finishing
  std::mutex transfersMutex;
  std::map<std::string, std::string> uploadNames;  // transfer id -> file name
  // Transfer id to a flag that lives on the stack of upload(). An entry may be used only under
  // transfersMutex, and upload() erases it before the flag goes out of scope.
  std::map<std::string, std::atomic<bool>*> cancels;
  struct Download {
    // Owned by the entry in downloads once it is stored there; run() closes it when the transfer
    // or the session ends.
    int fd = -1;
    std::string dir, partPath, name;
    std::uint64_t total = 0, got = 0;
  };
  std::map<std::string, Download> downloads;    // reader thread only
  long refusedStarts = 0;                       // reader thread only
  // An entry means that the transfer is still wanted: the reader takes a missing id as cancelled
  // or already over.
  std::map<std::string, std::string> saveDirs;  // transfer id -> folder (guarded by transfersMutex)
};

// Registers the handlers, which capture this. A handler whose connection is unknown or not yet
// authenticated mostly returns without an answer; setFramerate is one that reports it.
ClientSide::ClientSide(Engine& engine) : m_engine(engine) {
  auto& e = m_engine;
  e.setHandler("hello", [this](Engine& en, const nlohmann::json& m) {
    {
      std::lock_guard lock(m_mutex);
      m_ownDeviceId = textOf(m, "deviceId");
    }
    en.send({{"type", "helloResponse"}, {"version", "stand-in-1"}, {"protocol_version", 3}});
  });
  e.setHandler("connectToHost", [this](Engine& en, const nlohmann::json& m) {
    if (textOf(m, "deviceId").empty()) {
      // The scripted stream of the fault tests: no host, just test-pattern frames.
      std::string id = textOf(m, "connectionId");
      en.streamFrames(id.empty() ? "conn_1" : id);
      return;
    }
    onConnect(m);
  });
  e.setHandler("disconnectFromHost", [this](Engine& en, const nlohmann::json& m) {
    const std::string id = textOf(m, "connectionId");
    close(id);
    en.send({{"type", "disconnectFromHostResponse"}, {"connectionId", id}});
  });
  e.setHandler("disconnectAll", [this](Engine& en, const nlohmann::json&) {
    closeAll();
    en.send({{"type", "disconnectAllResponse"}});
  });
  // These go to the host with their type and fields unchanged, and get no reply from here.
  for (const char* type : {"mouseEvent", "keyboardEvent", "clipboardSync", "skillBridgeSend", "sendAction"})
    e.setHandler(type, [this](Engine&, const nlohmann::json& m) { forward(m); });
  e.setHandler("setFramerate", [this](Engine& en, const nlohmann::json& m) {
    // Success means that the connection exists and the request was passed on, not that the host
    // has applied it.
    const bool known = find(textOf(m, "connectionId")) != nullptr;
    if (known) forward(m);
    en.send({{"type", "setFramerateResponse"},
             {"connectionId", textOf(m, "connectionId")},
             {"success", known},
             {"error", known ? "" : "Unknown connection"}});
  });
  // Controls the synthetic desktop cannot follow are refused, never reported as done.
  for (const char* type : {"setResolution", "setFramerateBoost", "setBitrate"})
    e.setHandler(type, [type](Engine& en, const nlohmann::json& m) {
      // The reply type is built from the request, so setBitrate is answered with
      // setBitrateResponse. Capturing the pointer by value is enough, as it points to a string
      // literal.
      en.send({{"type", std::string(type) + "Response"},
               {"connectionId", textOf(m, "connectionId")},
               {"success", false},
               {"error", "Not supported by this host"}});
    });
  // Accepted without effect or reply.
  e.setHandler("setAudioEnabled", [](Engine&, const nlohmann::json&) {});
  e.setHandler("selectDisplay", [](Engine&, const nlohmann::json&) {});  // one display only
  e.setHandler("virtualDisplayCommand", [this](Engine& en, const nlohmann::json& m) {
    if (!find(textOf(m, "connectionId"))) return;
    // The data field is a string holding JSON text, not a nested object, so the receiver has to
    // parse it a second time.
    en.send({{"type", "virtualDisplayState"},
             {"connectionId", textOf(m, "connectionId")},
             {"data", R"({"type":"error","message":"Virtual displays are not supported by this host"})"}});
  });
  e.setHandler("startFileUpload", [this](Engine& en, const nlohmann::json& m) {
    auto c = find(textOf(m, "connectionId"));
    if (!c) return;
    std::string id;
    {
      std::lock_guard lock(m_mutex);
      // Uploads and downloads share one counter for all connections: upload_1 may be followed by
      // download_2, and no number comes twice in a process.
      id = "upload_" + std::to_string(++m_transferCount);
    }
    const std::string path = textOf(m, "filePath");
    std::lock_guard lock(c->transfersMutex);
    if (c->workers.size() >= 64) {
      en.send({{"type", "fileTransferError"},
               {"connectionId", c->id},
               {"transferId", id},
               {"errorMessage", "Too many transfers"}});
      return;
    }
    // The thread is added under transfersMutex, the same lock close() takes to collect the
    // workers. The lambda's copy of c keeps the connection alive while the upload runs.
    c->workers.emplace_back([this, c, id, path] { upload(c, id, path); });
  });
  e.setHandler("cancelFileUpload", [this](Engine&, const nlohmann::json& m) {
    auto c = find(textOf(m, "connectionId"));
    if (!c) return;
    std::lock_guard lock(c->transfersMutex);
    const auto it = c->cancels.find(textOf(m, "transferId"));
    // Only raises the flag; the upload thread sees it while sending, tells the host and reports
    // the transfer cancelled.
    if (it != c->cancels.end()) *it->second = true;
  });
  e.setHandler("startFileDownload", [this](Engine& en, const nlohmann::json& m) {
    auto c = find(textOf(m, "connectionId"));
    if (!c) return;
    std::string id;
    {
      std::lock_guard lock(m_mutex);
      id = "download_" + std::to_string(++m_transferCount);
    }
    const std::string dir = textOf(m, "saveDir");
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is accepted. The transfer id was made
    // before this check so that the error can name it.
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      en.send({{"type", "fileDownloadError"},
               {"connectionId", c->id},
               {"transferId", id},
               {"errorMessage", "The download folder does not exist"}});
      return;
    }
    {
      std::lock_guard lock(c->transfersMutex);
      // Must be stored before the request goes out, since the reader refuses a downloadStart whose
      // id has no folder here.
      c->saveDirs[id] = dir;
    }
    sweepPartFilesOnce(dir);
    c->link->send({{"type", "downloadRequest"}, {"transferId", id}});
  });
  e.setHandler("cancelFileDownload", [this](Engine&, const nlohmann::json& m) {
    auto c = find(textOf(m, "connectionId"));
    if (!c) return;
    const std::string tid = textOf(m, "transferId");
    {
      std::lock_guard lock(c->transfersMutex);
      // Erasing the folder is itself the cancel mark the reader looks for. It also makes a second
      // cancel of the same id do nothing.
      if (!c->saveDirs.erase(tid)) return;  // unknown or already ended
    }
    // The host stops reading and sending the file and answers with an error, on which the
    // reader removes the partial file and reports the transfer cancelled; chunks that were on
    // the way are dropped.
    c->link->send({{"type", "downloadCancel"}, {"transferId", tid}});
  });
  e.setShutdownHook([this] { closeAll(); });
}

// The session threads use this object and m_engine, so they are joined before either goes away.
// Running after the shutdown hook is harmless: the map is then empty.
ClientSide::~ClientSide() { closeAll(); }

// Returns null for an unknown id and for a session still authenticating. connected is never
// cleared, so a session whose host left is still found until close() removes it.
std::shared_ptr<ClientSide::Connection> ClientSide::find(const std::string& id) {
  std::lock_guard lock(m_mutex);
  const auto it = m_connections.find(id);
  return it == m_connections.end() || !it->second->connected ? nullptr : it->second;
}

void ClientSide::forward(const nlohmann::json& m) {
  if (auto c = find(textOf(m, "connectionId"))) {
    nlohmann::json copy = m;
    copy.erase("payloadBytes");  // never let an application message claim a payload
    c->link->send(std::move(copy));
  }
}

// Order matters to the application: the response comes first, then the signaling states, then
// either connectionFailed or the reports of the reader thread. A failure before the link exists
// leaves no entry in the map.
void ClientSide::onConnect(const nlohmann::json& m) {
  const std::string id = textOf(m, "connectionId");
  const std::string deviceId = textOf(m, "deviceId");
  if (id.empty()) {
    m_engine.send({{"type", "error"}, {"code", "INVALID_ARGUMENT"}, {"message", "connectToHost without connectionId"}});
    return;
  }
  close(id);  // a connection id given again replaces its earlier session
  // Sessions that ended by themselves still hold a finished thread; each new connect is the moment
  // they are joined and dropped.
  reapEnded();
  m_engine.send({{"type", "connectToHostResponse"}, {"connectionId", id}});
  if (textOf(m, "signalToken").empty()) {
    m_engine.send({{"type", "connectionFailed"},
                   {"connectionId", id},
                   {"errorCode", "MISSING_SIGNAL_TOKEN"},
                   {"message", "A signal token is required"}});
    return;
  }
  m_engine.send({{"type", "signalingStateChanged"},
                 {"connectionId", id},
                 {"state", "connecting"},
                 {"retryCount", 0},
                 {"nextRetryIn", 0}});
  std::string error;
  const int fd = connectToDevice(deviceId, error);
  if (fd < 0) {
    // No host answered: the attempt fails, it never was connected.
    m_engine.send({{"type", "signalingStateChanged"},
                   {"connectionId", id},
                   {"state", "failed"},
                   {"retryCount", 0},
                   {"nextRetryIn", 0},
                   {"error", error}});
    m_engine.send(
        {{"type", "connectionFailed"}, {"connectionId", id}, {"errorCode", "HOST_OFFLINE"}, {"message", error}});
    return;
  }
  auto c = std::make_shared<Connection>();
  c->id = id;
  c->deviceId = deviceId;
  c->link = std::make_unique<PeerLink>(fd);
  {
    std::lock_guard lock(m_mutex);
    // Stored before the reader starts, with connected still false, so that close() can end the
    // session during authentication while find() does not yet return it.
    m_connections[id] = c;
  }
  // The access code and token are copied into the thread, because m belongs to the caller and may
  // be gone when run() reads them.
  c->reader = std::thread([this, c, code = textOf(m, "accessCode"), token = textOf(m, "signalToken")] {
    run(c, code, token);
    // Set as the thread's last step, so reapEnded() joins a thread that has nothing left to wait
    // for.
    c->ended = true;
  });
}

// Collects the ids first and closes them after releasing m_mutex, because close() takes that mutex
// itself.
void ClientSide::reapEnded() {
  std::vector<std::string> ended;
  {
    std::lock_guard lock(m_mutex);
    for (auto& [id, c] : m_connections)
      if (c->ended) ended.push_back(id);
  }
  for (auto& id : ended) close(id);
}

// Body of the reader thread: authenticates, announces the session, then handles host messages one
// at a time until receive() fails. The tables marked as belonging to the reader need no lock
// because nothing else touches them. It must not call close() on its own id, as that would join
// the thread from within itself.
void ClientSide::run(const std::shared_ptr<Connection>& c, const std::string& accessCode,
                     const std::string& signalToken) {
  std::string own;
  {
    std::lock_guard lock(m_mutex);
    // Copied under the lock, since a hello message may change it while this session starts.
    own = m_ownDeviceId;
  }
  const std::string& id = c->id;
  m_engine.send({{"type", "signalingStateChanged"},
                 {"connectionId", id},
                 {"state", "connected"},
                 {"retryCount", 0},
                 {"nextRetryIn", 0}});
  m_engine.send({{"type", "connectionStateChanged"},
                 {"connectionId", id},
                 {"state", "connecting"},
                 {"hostInfo", nlohmann::json::object()}});
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  c->link->send({{"type", "auth"},
                 {"accessCode", accessCode},
                 {"signalToken", signalToken},
                 {"clientDeviceId", own},
                 {"username", own},
                 {"deviceName", std::string(host)}});
  nlohmann::json m;
  std::vector<unsigned char> payload;
  c->link->setReceiveTimeout(10000);  // a host that never answers fails the connection
  const bool answered = c->link->receive(m, payload);
  c->link->setReceiveTimeout(0);
  // No answer, an answer of another type and a refusal all end here. The host's own errorCode is
  // passed on only from an authResult; in the other cases, or when it has none, the code is 2.
  if (!answered || textOf(m, "type") != "authResult" || !flagOf(m, "success")) {
    if (!c->closing) {
      m_engine.send({{"type", "connectionStateChanged"},
                     {"connectionId", id},
                     {"state", "failed"},
                     {"hostInfo", {{"error", textOf(m, "error")}}}});
      m_engine.send({{"type", "onHostConnectionFailed"},
                     {"connectionId", id},
                     {"errorCode", textOf(m, "type") == "authResult" ? intOf(m, "errorCode", 2) : 2}});
    }
    c->link->close();
    return;
  }
  const int width = int(intOf(m, "width")), height = int(intOf(m, "height"));
  // Set before the application hears of the connection, so a message it sends in reply to that
  // news is already found by find().
  c->connected = true;
  const std::string resolution = std::to_string(width) + "x" + std::to_string(height);
  m_engine.send({{"type", "connectionStateChanged"},
                 {"connectionId", id},
                 {"state", "connected"},
                 {"hostInfo", {{"resolution", resolution}, {"deviceName", textOf(m, "deviceName")}}}});
  m_engine.send({{"type", "onHostConnected"}, {"connectionId", id}});
  m_engine.send({{"type", "hostCapabilities"},
                 {"connectionId", id},
                 {"supportsSendAttentionSequence", false},
                 {"supportsLockWorkstation", false},
                 {"supportsFileTransfer", true},
                 {"supportsPrivacyScreen", true},
                 {"supportsVirtualDisplay", false}});
  m_engine.send(
      {{"type", "displayListChanged"},
       {"connectionId", id},
       {"displays",
        {{{"width", width}, {"height", height}, {"positionX", 0}, {"positionY", 0}, {"displayName", "Test Desk"}}}},
       {"activeDisplayIndex", 0}});
  m_engine.send({{"type", "routeChanged"},
                 {"connectionId", id},
                 {"routeType", "host"},
                 {"transportProtocol", "unix"},
                 {"localCandidateType", "host"},
                 {"remoteCandidateType", "host"},
                 {"localAddress", "local"},
                 {"remoteAddress", "local"}});
  m_engine.send({{"type", "cursorShapeChanged"},
                 {"connectionId", id},
                 {"width", 16},
                 {"height", 16},
                 {"hotspotX", 0},
                 {"hotspotY", 0},
                 {"data", arrowCursorBase64()}});

  VideoSegment segment(id);
  // frameIndex moves only when a frame was written and announced, so dropped frames leave no gap
  // in the numbers.
  long frameIndex = 0, framesThisSecond = 0, bytesThisSecond = 0;
  auto secondStart = std::chrono::steady_clock::now();
  while (c->link->receive(m, payload)) {
    const std::string type = textOf(m, "type");
    if (type == "video") {
      const auto w = std::uint32_t(intOf(m, "width")), h = std::uint32_t(intOf(m, "height"));
      const auto header = TyfvHeader::tight(w, h);
      // Sides must be 1 to 8192 and the payload exactly as long as the header says for them;
      // otherwise the frame is dropped without a report. A 1280x720 I420 frame has 1382400 bytes.
      if (w == 0 || h == 0 || w > 8192 || h > 8192 || payload.size() != header.dataSize) continue;
      auto hd = header;
      // Cut to 32 bits for the segment header, while the JSON message carries the full index.
      hd.frameSequence = std::uint32_t(frameIndex);
      const std::string name = segment.write(hd, payload.data(), payload.size());
      if (name.empty()) continue;  // skipped: the reader held the lock too long
      m_engine.send({{"type", "videoFrameReady"},
                     {"connectionId", id},
                     {"frameIndex", frameIndex++},
                     {"width", w},
                     {"height", h},
                     {"sharedMemoryName", name}});
      ++framesThisSecond;
      bytesThisSecond += long(payload.size());
      const auto now = std::chrono::steady_clock::now();
      const double secs = std::chrono::duration<double>(now - secondStart).count();
      // Checked only when a frame arrives, so a still host sends no statistics. Dividing by the
      // real span keeps the rates right: 30 frames in 1.2 seconds give 25 per second. At 1382400
      // bytes a frame that is 276480 kilobits per second.
      if (secs >= 1.0) {
        m_engine.send({{"type", "performanceStatsUpdate"},
                       {"connectionId", id},
                       {"frameRate", framesThisSecond / secs},
                       {"bandwidthKbps", bytesThisSecond * 8.0 / 1000.0 / secs},
                       {"codec", "I420"},
                       {"encodedRectWidth", w},
                       {"encodedRectHeight", h},
                       {"frameQuality", 100}});
        framesThisSecond = bytesThisSecond = 0;
        secondStart = now;
      }
    } else if (type == "clipboard") {
      m_engine.send({{"type", "clipboardReceived"}, {"connectionId", id}, {"text", textOf(m, "text")}});
    } else if (type == "skillBridgeResponse") {
      m_engine.send({{"type", "skillBridgeResponse"}, {"connectionId", id}, {"data", textOf(m, "data")}});
    } else if (type == "uploadResult") {
      const std::string tid = textOf(m, "transferId");
      std::string name;
      {
        std::lock_guard lock(c->transfersMutex);
        // For an unknown id the lookup creates an empty name, and the erase below takes that entry
        // out again.
        name = c->uploadNames[tid];
        c->uploadNames.erase(tid);
      }
      if (flagOf(m, "success"))
        m_engine.send(
            {{"type", "fileTransferComplete"}, {"connectionId", id}, {"transferId", tid}, {"filename", name}});
      else
        m_engine.send({{"type", "fileTransferError"},
                       {"connectionId", id},
                       {"transferId", tid},
                       {"errorMessage", textOf(m, "error")}});
    } else if (type == "downloadStart") {
      const std::string tid = textOf(m, "transferId");
      std::string dir;
      {
        std::lock_guard lock(c->transfersMutex);
        const auto it = c->saveDirs.find(tid);
        if (it != c->saveDirs.end()) dir = it->second;
      }
      // One file per transfer the application asked for: a start of another transfer, or a
      // second start of one under way, is refused (and logged once per session).
      if (dir.empty() || c->downloads.count(tid)) {
        if (c->refusedStarts++ == 0)
          std::fprintf(stderr, "stand-in: refused a download start that was not asked for or came again (%s)\n",
                       tid.substr(0, 64).c_str());
        continue;
      }
      Connection::Download d;
      d.dir = dir;
      d.name = safeFileName(textOf(m, "filename"));
      // A negative size counts as 0, so the first chunk with any bytes in it then exceeds the
      // total and fails the transfer.
      d.total = std::uint64_t(std::max<std::int64_t>(0, intOf(m, "totalBytes")));
      // The name is tested first: with an empty one no partial file is created, so there is
      // nothing to remove.
      if (d.name.empty() || (d.fd = createPartFile(dir, d.partPath)) < 0) {
        m_engine.send({{"type", "fileDownloadError"},
                       {"connectionId", id},
                       {"transferId", tid},
                       {"errorMessage", d.name.empty() ? "Invalid file name" : "Cannot create the file"}});
        std::lock_guard lock(c->transfersMutex);
        // With the folder entry gone, later messages for this id are ignored, and a downloadError
        // from the host does not report the failure a second time.
        c->saveDirs.erase(tid);
        continue;
      }
      c->downloads[tid] = d;
      m_engine.send({{"type", "fileDownloadStarted"},
                     {"connectionId", id},
                     {"transferId", tid},
                     {"filename", d.name},
                     {"totalBytes", d.total}});
    } else if (type == "downloadChunk" || type == "downloadEnd" || type == "downloadError") {
      const std::string tid = textOf(m, "transferId");
      // Null-like end() means that no file is open for this id: the start was refused, failed or
      // never came, or the transfer is over.
      const auto it = c->downloads.find(tid);
      bool cancelled;
      {
        std::lock_guard lock(c->transfersMutex);
        cancelled = !c->saveDirs.count(tid);
      }
      // Only a host error for a transfer still wanted is passed on, such as one sent instead of a
      // start. Late chunks and ends are dropped.
      if (it == c->downloads.end()) {
        if (type == "downloadError" && !cancelled)
          m_engine.send({{"type", "fileDownloadError"},
                         {"connectionId", id},
                         {"transferId", tid},
                         {"errorMessage", textOf(m, "error")}});
        continue;
      }
      auto& d = it->second;
      if (cancelled && type == "downloadChunk") continue;  // the host's answer to the cancel follows
      // At most one reason is chosen, and cancellation wins over the rest. The size is tested
      // before writing, so the file cannot grow past its total: with 65536 of 100000 bytes
      // present, a chunk of 40000 is refused unwritten. An end message must find got equal to
      // total.
      std::string error;
      if (cancelled)
        error = "Cancelled";
      else if (type == "downloadError")
        error = textOf(m, "error");
      else if (type == "downloadChunk" &&
               (d.got + payload.size() > d.total || !writeAll(d.fd, payload.data(), payload.size())))
        error = "Cannot write the file";
      else if (type == "downloadEnd" && d.got != d.total)
        error = "The file arrived incomplete";
      if (type == "downloadChunk" && error.empty()) {
        // Counted only after the whole chunk was written, so bytesReceived never runs ahead of the
        // file.
        d.got += payload.size();
        m_engine.send({{"type", "fileDownloadProgress"},
                       {"connectionId", id},
                       {"transferId", tid},
                       {"filename", d.name},
                       {"bytesReceived", d.got},
                       {"totalBytes", d.total}});
        continue;
      }
      ::close(d.fd);
      std::string savePath;
      // Runs only for a complete file and after its descriptor is closed. If it fails, the error
      // set here leads to the branch that removes the partial file.
      if (error.empty() && !publishPartFile(d.partPath, d.dir, d.name, savePath)) error = "Cannot create the file";
      if (error.empty()) {
        m_engine.send({{"type", "fileDownloadComplete"},
                       {"connectionId", id},
                       {"transferId", tid},
                       {"filename", d.name},
                       {"savePath", savePath}});
      } else {
        ::unlink(d.partPath.c_str());
        if (!cancelled || error == "Cancelled")
          m_engine.send(
              {{"type", "fileDownloadError"}, {"connectionId", id}, {"transferId", tid}, {"errorMessage", error}});
      }
      // Ends the life of d, so nothing below may use it. Dropping the folder entry afterwards
      // turns a late cancel into a no-op.
      c->downloads.erase(it);
      std::lock_guard lock(c->transfersMutex);
      c->saveDirs.erase(tid);
    }
  }
  // The session ended with files still arriving: each is removed and reported failed.
  for (auto& [tid, d] : c->downloads) {
    ::close(d.fd);
    ::unlink(d.partPath.c_str());
    m_engine.send({{"type", "fileDownloadError"},
                   {"connectionId", id},
                   {"transferId", tid},
                   {"errorMessage", "The session ended before the file arrived"}});
  }
  c->downloads.clear();
  // The first refusal was logged when it happened; this adds the count only if more followed.
  if (c->refusedStarts > 1)
    std::fprintf(stderr, "stand-in: refused %ld download starts in this session\n", c->refusedStarts);
  c->link->close();
  // close() sets closing before it closes the link, so this report is sent only when the session
  // ended from the other side.
  if (!c->closing) m_engine.send({{"type", "onHostDisconnected"}, {"connectionId", id}});
}

// Body of a worker thread. It announces the file, sends it in chunks and finishes with fileEnd or
// fileCancel. Success is not reported here but by the reader when uploadResult arrives.
void ClientSide::upload(const std::shared_ptr<Connection>& c, std::string tid, std::string path) {
  std::atomic<bool> cancelled{false};
  const auto slash = path.find_last_of('/');
  // The host is told only the last part of the path: "/tmp/a/report.pdf" is sent as "report.pdf".
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto fail = [&](const std::string& why) {
    {
      std::lock_guard lock(c->transfersMutex);
      c->cancels.erase(tid);
    }
    m_engine.send({{"type", "fileTransferError"}, {"connectionId", c->id}, {"transferId", tid}, {"errorMessage", why}});
  };
  // Only a regular file is sent.
  std::uint64_t total = 0;
  bool notRegular = false;
  const int fd = openRegularFile(path, total, notRegular);
  if (fd < 0) return fail(notRegular ? "Not a regular file" : "Cannot open the file");
  {
    // Registered before the host hears of the transfer, because the reader looks the name up when
    // the result comes and a cancel needs the flag.
    std::lock_guard lock(c->transfersMutex);
    c->uploadNames[tid] = name;
    c->cancels[tid] = &cancelled;
  }
  c->link->send({{"type", "fileUpload"}, {"transferId", tid}, {"filename", name}, {"totalBytes", total}});
  // One second in the past, so the first progress report passes the 100 ms limit below.
  auto lastReport = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const std::uint64_t sent = sendFileChunks(
      *c->link, fd, total, "fileChunk", tid, [&] { return cancelled.load(); },
      [&](std::uint64_t sentSoFar) {
        const auto now = std::chrono::steady_clock::now();
        // At most one report in 100 ms, except that the final one, with every byte sent, is let
        // through. Chunks at 0, 40 and 120 ms give reports at 0 and 120.
        if (now - lastReport < std::chrono::milliseconds(100) && sentSoFar != total) return;
        lastReport = now;
        m_engine.send({{"type", "fileTransferProgress"},
                       {"connectionId", c->id},
                       {"transferId", tid},
                       {"filename", name},
                       {"bytesSent", sentSoFar},
                       {"totalBytes", total}});
      });
  ::close(fd);
  {
    std::lock_guard lock(c->transfersMutex);
    // From here no other thread can reach the stack flag, so a cancel arriving later has no
    // effect.
    c->cancels.erase(tid);
  }
  // A short count means that reading or sending stopped early; the host is then told to drop the
  // transfer rather than given a fileEnd.
  if (cancelled || sent != total) {
    c->link->send({{"type", "fileCancel"}, {"transferId", tid}});
    {
      std::lock_guard lock(c->transfersMutex);
      c->uploadNames.erase(tid);
    }
    m_engine.send({{"type", "fileTransferError"},
                   {"connectionId", c->id},
                   {"transferId", tid},
                   {"errorMessage", cancelled ? "Cancelled" : "The file could not be read whole"}});
    return;
  }
  c->link->send({{"type", "fileEnd"}, {"transferId", tid}});  // the host's uploadResult completes it
}

// Ends a session and waits for its threads; an unknown id is ignored. The entry leaves the map
// first, so no handler finds it any more. The locks are released before each join, because the
// reader and the workers take them too and would otherwise wait forever.
void ClientSide::close(const std::string& id) {
  std::shared_ptr<Connection> c;
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    c = it->second;
    m_connections.erase(it);
  }
  // Must come before the link is closed, or the reader could report a disconnect the application
  // asked for itself.
  c->closing = true;
  {
    std::lock_guard lock(c->transfersMutex);
    for (auto& [tid, flag] : c->cancels) *flag = true;
  }
  c->link->close();
  if (c->reader.joinable()) c->reader.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(c->transfersMutex);
    // Moved out under the lock and joined without it, since a finishing upload() needs
    // transfersMutex to erase its entries.
    workers.swap(c->workers);
  }
  for (auto& t : workers) t.join();
}

// Works on a copy of the ids, as close() locks m_mutex and erases from the map.
void ClientSide::closeAll() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(m_mutex);
    for (auto& [id, c] : m_connections) ids.push_back(id);
  }
  for (auto& id : ids) close(id);
}

}  // namespace tessaly::sim
