// The host and client stand-ins driven through their framed standard input and output as the
// application drives them: registration, admission by access code, the synthetic desktop seen
// through the client's TYFV frames, clipboard, files, skill-bridge messages, peers that die and
// several sessions at once.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>

#include "desktop_layout.h"
#include "sessions_common.h"
#include "tessaly/common/utf8.h"
#include "stand_in_process.h"

namespace {

using namespace standin_testing;
namespace layout = tessaly::sim::layout;
namespace fs = std::filesystem;

constexpr const char* kHostId = "111222333";
constexpr const char* kCode = "code42";

// Set-1 make codes.
constexpr int kShift = 0x2A, kCtrl = 0x1D, kEnter = 0x1C, kBackspace = 0x0E, kA = 0x1E, kN = 0x31, kE = 0x12, kC = 0x2E,
              kV = 0x2F, kX = 0x2D;

class StandInSessions : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = makeTempDir();
    ASSERT_FALSE(m_dir.empty());
    m_rendezvous = m_dir + "/rendezvous";
  }
  void TearDown() override {
    m_clients.clear();
    m_hosts.clear();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  std::map<std::string, std::string> baseEnv() const {
    return {{"TESSALY_RENDEZVOUS_DIR", m_rendezvous}, {"XDG_RUNTIME_DIR", m_dir}, {"HOME", m_dir}};
  }
  // A host stand-in registered under the ID with the access code kCode.
  StandIn& host(const std::string& id = kHostId, std::map<std::string, std::string> extra = {}, bool connect = true) {
    auto env = baseEnv();
    env["TESSALY_ENGINE_DEVICE_ID"] = id;
    env["TESSALY_ENGINE_ACCESS_CODE"] = kCode;
    env["TESSALY_ENGINE_FRAME_RATE"] = "30";
    env["TESSALY_ENGINE_RECEIVE_DIR"] = m_dir + "/received";
    for (auto& [k, v] : extra) env[k] = v;
    m_hosts.push_back(std::make_unique<StandIn>("tessaly_host", env));
    StandIn& h = *m_hosts.back();
    EXPECT_TRUE(h.started());
    h.send({{"type", "hello"}, {"protocol_version", 3}});
    EXPECT_TRUE(h.waitFor("helloResponse"));
    if (connect) {
      h.send({{"type", "connect"},
              {"signalingServerUrl", "wss://example.invalid"},
              {"appVersion", "t"},
              {"useElevatedHost", false}});
      EXPECT_TRUE(h.waitFor("hostReady"));
    }
    return h;
  }
  StandIn& client(const std::string& ownId = "555666777") {
    m_clients.push_back(std::make_unique<StandIn>("tessaly_client", baseEnv()));
    StandIn& c = *m_clients.back();
    EXPECT_TRUE(c.started());
    c.send({{"type", "hello"}, {"protocol_version", 3}, {"deviceId", ownId}});
    EXPECT_TRUE(c.waitFor("helloResponse"));
    return c;
  }
  static json connectMessage(const std::string& conn, const std::string& device, const std::string& code) {
    return {{"type", "connectToHost"}, {"connectionId", conn},   {"deviceId", device},
            {"accessCode", code},      {"signalToken", "token"}, {"serverUrl", "wss://example.invalid"}};
  }
  static bool connect(StandIn& c, const std::string& conn, const std::string& device = kHostId) {
    c.send(connectMessage(conn, device, kCode));
    return c.waitFor("onHostConnected", [&](const json& m) { return m["connectionId"] == conn; }).has_value();
  }
  static json desk(StandIn& h) {
    h.send({{"type", "standInQuery"}});
    auto r = h.waitFor("standInQueryResponse");
    return r ? (*r)["desktop"] : json();
  }
  // Waits until the host's desktop state satisfies the predicate.
  static bool deskBecomes(StandIn& h, const std::function<bool(const json&)>& pred) {
    for (int i = 0; i < 100; ++i) {
      if (pred(desk(h))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  static std::optional<Luma> nextFrame(StandIn& c, const std::string& conn) { return currentFrame(c, conn); }
  static void mouse(StandIn& c, const std::string& conn, const char* type, int x, int y, int button = 0,
                    int wheelY = 0) {
    c.send({{"type", "mouseEvent"},
            {"connectionId", conn},
            {"eventType", type},
            {"x", x},
            {"y", y},
            {"button", button},
            {"wheelDeltaX", 0},
            {"wheelDeltaY", wheelY}});
  }
  static void click(StandIn& c, const std::string& conn, int x, int y) {
    mouse(c, conn, "move", x, y);
    mouse(c, conn, "press", x, y, 1);
    mouse(c, conn, "release", x, y, 1);
  }
  static void key(StandIn& c, const std::string& conn, const char* type, int code, int locks = 0) {
    c.send({{"type", "keyboardEvent"},
            {"connectionId", conn},
            {"eventType", type},
            {"nativeScanCode", code},
            {"lockStates", locks}});
  }
  static void tap(StandIn& c, const std::string& conn, int code, int locks = 0) {
    key(c, conn, "press", code, locks);
    key(c, conn, "release", code, locks);
  }
  static void chord(StandIn& c, const std::string& conn, int modifier, int code) {
    key(c, conn, "press", modifier);
    tap(c, conn, code);
    key(c, conn, "release", modifier);
  }

  std::string m_dir, m_rendezvous;
  std::vector<std::unique_ptr<StandIn>> m_hosts, m_clients;
};

TEST_F(StandInSessions, the_access_code_decides_admission) {
  StandIn& h = host();
  StandIn& c = client("555666777");
  struct Case {
    const char* conn;
    const char* device;
    const char* code;
    const char* expect;  // the client's verdict message
  };
  const Case cases[] = {
      {"conn_1", kHostId, "wrong1", "onHostConnectionFailed"}, {"conn_2", kHostId, "", "onHostConnectionFailed"},
      {"conn_3", "999000999", kCode, "connectionFailed"},  // nobody registered under that ID
      {"conn_4", "../../etc", kCode, "connectionFailed"},  // not a device ID at all
      {"conn_6", kHostId, kCode, "connectionFailed"},      // no signal token (below)
      {"conn_5", kHostId, kCode, "connectionStateChanged"},
  };
  json admitted;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.conn);
    json request = connectMessage(k.conn, k.device, k.code);
    if (std::string(k.conn) == "conn_6") request["signalToken"] = "";
    c.send(request);
    if (std::string(k.device) != kHostId) {
      // No host answered: the attempt's signalling fails; it never says "connected".
      auto signalling = c.waitFor("signalingStateChanged", [&](const json& m) {
        return m["connectionId"] == k.conn && m["state"] != "connecting";
      });
      ASSERT_TRUE(signalling);
      EXPECT_EQ((*signalling)["state"], "failed");
      EXPECT_FALSE((*signalling)["error"].get<std::string>().empty());
    }
    auto verdict = c.waitFor(k.expect, [&](const json& m) {
      return m["connectionId"] == k.conn && m.value("state", "connected") == "connected";
    });
    ASSERT_TRUE(verdict);
    admitted = *verdict;
    if (std::string(k.expect) == "onHostConnectionFailed") {
      EXPECT_EQ((*verdict)["errorCode"], 1);  // authentication
    }
  }
  // Only the admitted client reached the host's application, with the client's own device ID.
  auto joined = h.waitFor("clientConnected");
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)["deviceId"], "555666777");
  EXPECT_FALSE(h.sees("clientConnected", 300));
  EXPECT_EQ(admitted["hostInfo"]["resolution"], "1920x1080");
  EXPECT_TRUE(c.waitFor("onHostConnected"));
  EXPECT_TRUE(c.waitFor("videoFrameReady"));
}

TEST_F(StandInSessions, a_host_that_asks_admits_only_whom_the_application_authorizes) {
  StandIn& h = host(kHostId, {{"TESSALY_ENGINE_ASK_AUTHORIZATION", "1"}});
  StandIn& c = client("555666777");
  for (bool authorized : {false, true}) {
    SCOPED_TRACE(authorized);
    const std::string conn = authorized ? "conn_yes" : "conn_no";
    c.send(connectMessage(conn, kHostId, kCode));
    auto ask = h.waitFor("authorizationRequest");
    ASSERT_TRUE(ask);
    EXPECT_EQ((*ask)["clientInfo"]["username"], "555666777");
    h.send({{"type", "authorizationResponse"}, {"connectionId", "client_unknown"}, {"authorized", true}});  // ignored
    h.send({{"type", "authorizationResponse"}, {"connectionId", (*ask)["connectionId"]}, {"authorized", authorized}});
    EXPECT_TRUE(c.waitFor(authorized ? "onHostConnected" : "onHostConnectionFailed",
                          [&](const json& m) { return m["connectionId"] == conn; }));
  }
  EXPECT_TRUE(h.waitFor("clientConnected"));
}

TEST_F(StandInSessions, clicks_typing_and_the_wheel_change_the_desktop_the_client_sees) {
  StandIn& h = host();
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  auto before = nextFrame(c, "conn_1");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->width, 1920);

  // A press inside the button released outside it is no click.
  mouse(c, "conn_1", "press", layout::kButton.centerX(), layout::kButton.centerY(), 1);
  mouse(c, "conn_1", "release", layout::kButton.x - 50, layout::kButton.centerY(), 1);
  click(c, "conn_1", layout::kButton.centerX(), layout::kButton.centerY());
  click(c, "conn_1", layout::kButton.x + 5, layout::kButton.y + 5);
  click(c, "conn_1", layout::kCheckClickArea.x + 200, layout::kCheckClickArea.centerY());  // on the label
  // "Ann", a stray "x" taken back with Backspace, then Enter.
  chord(c, "conn_1", kShift, kA);
  tap(c, "conn_1", kN);
  tap(c, "conn_1", kN);
  tap(c, "conn_1", kX);
  tap(c, "conn_1", kBackspace);
  tap(c, "conn_1", kEnter);
  mouse(c, "conn_1", "move", layout::kList.centerX(), layout::kList.centerY());
  mouse(c, "conn_1", "wheel", layout::kList.centerX(), layout::kList.centerY(), 0, -240);
  mouse(c, "conn_1", "move", 1500, 950);

  ASSERT_TRUE(deskBecomes(h, [](const json& d) { return d["pointer"]["x"] == 1500; }));
  const json d = desk(h);
  EXPECT_EQ(d["buttonLabel"], "Pressed 2");
  EXPECT_EQ(d["name"], "Ann");
  EXPECT_EQ(d["greetings"], json::array({"Hello, Ann"}));
  EXPECT_EQ(d["remember"], true);
  EXPECT_EQ(d["listScroll"], 2);
  EXPECT_EQ(d["layout"]["button"]["x"], layout::kButton.x);

  auto after = nextFrame(c, "conn_1");
  ASSERT_TRUE(after);
  auto changed = [&](const layout::Rect& r) { return after->diff(*before, r.x, r.y, r.w, r.h); };
  EXPECT_GT(changed(layout::kButton), 50) << "the button's label";
  EXPECT_GT(changed(layout::kTextBox), 50) << "the typed name";
  EXPECT_GT(
      after->darkPixels(layout::kGreetings.x, layout::kGreetings.y, layout::kGreetings.w, layout::kGreetingLineHeight),
      100)
      << "the greeting line";
  EXPECT_EQ(
      before->darkPixels(layout::kGreetings.x, layout::kGreetings.y, layout::kGreetings.w, layout::kGreetingLineHeight),
      0);
  EXPECT_GT(changed(layout::kCheckBox), 20) << "the tick";
  EXPECT_GT(changed(layout::kList), 50) << "the scrolled list";
  EXPECT_EQ(after->darkPixels(1500, 950, 24, 34), 0) << "no pointer in the frames: the viewer draws the cursor";
  EXPECT_EQ(changed(layout::kHeadingText), 0) << "what did not change stays";
}

TEST_F(StandInSessions, caps_lock_and_the_clock_show_on_the_desktop) {
  StandIn& h = host();
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  tap(c, "conn_1", kE, /*caps*/ 1);
  chord(c, "conn_1", kShift, kE);  // Shift undoes nothing without Caps Lock: "E"
  tap(c, "conn_1", 0x02, 1);       // a digit ignores Caps Lock
  ASSERT_TRUE(deskBecomes(h, [](const json& d) { return d["name"] == "EE1"; }));
  // The clock ticks on: the frames show it change (its seconds), however slowly they come.
  auto first = nextFrame(c, "conn_1");
  ASSERT_TRUE(first);
  const int cx = first->width - layout::kClockWidth, cy = first->height - layout::kTaskBarHeight;
  int changed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (changed <= 10 && std::chrono::steady_clock::now() < deadline) {
    auto later = nextFrame(c, "conn_1");
    ASSERT_TRUE(later);
    changed = later->diff(*first, cx, cy, layout::kClockWidth, layout::kTaskBarHeight);
  }
  EXPECT_GT(changed, 10);
}

TEST_F(StandInSessions, the_clipboard_round_trips) {
  StandIn& h = host();
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  c.send({{"type", "clipboardSync"}, {"connectionId", "conn_1"}, {"text", "Zed\x01 Z"}});
  ASSERT_TRUE(deskBecomes(h, [](const json& d) { return d["clipboard"] == "Zed\x01 Z"; }));
  chord(c, "conn_1", kCtrl, kV);  // pasted into the Name box, control characters left out
  ASSERT_TRUE(deskBecomes(h, [](const json& d) { return d["name"] == "Zed Z"; }));
  tap(c, "conn_1", kBackspace);
  chord(c, "conn_1", kCtrl, kC);  // copied on the host: the client hears of it
  auto got = c.waitFor("clipboardReceived");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["connectionId"], "conn_1");
  EXPECT_EQ((*got)["text"], "Zed ");
}

TEST_F(StandInSessions, files_travel_both_ways_and_only_regular_files_are_sent) {
  const std::string offered = m_dir + "/offered.bin";
  std::string content(700 * 1024 + 13, '\0');
  std::mt19937 rng(5);
  for (auto& ch : content) ch = char(rng());
  std::ofstream(offered, std::ios::binary) << content;
  host(kHostId, {{"TESSALY_ENGINE_OFFER_FILE", offered}});
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));

  c.send({{"type", "startFileUpload"}, {"connectionId", "conn_1"}, {"filePath", offered}});
  auto done = c.waitFor("fileTransferComplete");
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["filename"], "offered.bin");
  std::ifstream received(m_dir + "/received/offered.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(received), {}), content);

  // A FIFO, a folder and a missing file are refused without stalling the session.
  const std::string fifo = m_dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& bad : {fifo, m_dir, m_dir + "/missing"}) {
    SCOPED_TRACE(bad);
    c.send({{"type", "startFileUpload"}, {"connectionId", "conn_1"}, {"filePath", bad}});
    EXPECT_TRUE(c.waitFor("fileTransferError"));
  }

  const std::string saveDir = m_dir + "/downloads";
  fs::create_directory(saveDir);
  for (const char* expectedName : {"offered.bin", "offered (1).bin"}) {
    c.send({{"type", "startFileDownload"}, {"connectionId", "conn_1"}, {"saveDir", saveDir}});
    auto started = c.waitFor("fileDownloadStarted");
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["totalBytes"], content.size());
    auto complete = c.waitFor("fileDownloadComplete");
    ASSERT_TRUE(complete);
    EXPECT_EQ((*complete)["savePath"], saveDir + "/" + expectedName);
    std::ifstream in((*complete)["savePath"].get<std::string>(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  }
  c.send({{"type", "startFileDownload"}, {"connectionId", "conn_1"}, {"saveDir", m_dir + "/nowhere"}});
  EXPECT_TRUE(c.waitFor("fileDownloadError"));
}

// Whether the process holds the file open (one of its descriptors names it).
static bool holdsOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code e2;
    if (fs::read_symlink(fd.path(), e2) == fs::path(path)) return true;
  }
  return false;
}

// A cancelled download stops the sender: once the client reports the transfer cancelled the host
// has closed the file (after reading a small part of it), and the partial file is gone.
TEST_F(StandInSessions, a_cancelled_download_stops_the_sender) {
  const std::string offered = m_dir + "/big.bin";
  std::ofstream(offered, std::ios::binary).close();
  ASSERT_EQ(::truncate(offered.c_str(), off_t(1) << 30), 0);  // 1 GiB, sparse
  StandIn& h = host(kHostId, {{"TESSALY_ENGINE_OFFER_FILE", offered}});
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  const std::string saveDir = m_dir + "/downloads";
  fs::create_directory(saveDir);
  c.send({{"type", "startFileDownload"}, {"connectionId", "conn_1"}, {"saveDir", saveDir}});
  auto started = c.waitFor("fileDownloadStarted");
  ASSERT_TRUE(started);
  const std::string tid = (*started)["transferId"];
  ASSERT_TRUE(c.waitFor("fileDownloadProgress"));
  c.send({{"type", "cancelFileDownload"}, {"connectionId", "conn_1"}, {"transferId", tid}});
  auto ended = c.waitFor(
      "fileDownloadError", [&](const json& m) { return m["transferId"] == tid; }, 20000);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["errorMessage"], "Cancelled");
  EXPECT_FALSE(holdsOpen(h.pid(), offered));
  EXPECT_FALSE(fs::exists(saveDir + "/big.bin"));

  // The session goes on: a second download of the same file can be cancelled the same way.
  c.send({{"type", "startFileDownload"}, {"connectionId", "conn_1"}, {"saveDir", saveDir}});
  started = c.waitFor("fileDownloadStarted");
  ASSERT_TRUE(started);
  c.send({{"type", "cancelFileDownload"}, {"connectionId", "conn_1"}, {"transferId", (*started)["transferId"]}});
  ended = c.waitFor("fileDownloadError", nullptr, 20000);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["errorMessage"], "Cancelled");
}

// The files in a folder, by name.
static std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// Whether the process holds a file of the folder open.
static bool holdsOpenIn(pid_t pid, const std::string& dir) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code e2;
    if (fs::read_symlink(fd.path(), e2).parent_path() == fs::path(dir)) return true;
  }
  return false;
}

// A host that announces one download 2,000 times under other names, then a transfer that was
// never asked for: the client keeps one file, for the transfer it asked for, and holds none open.
TEST_F(StandInSessions, one_download_request_makes_one_file) {
  const std::string offered = m_dir + "/offered.bin";
  std::ofstream(offered, std::ios::binary) << std::string(300 * 1024, 'x');
  host(kHostId, {{"TESSALY_ENGINE_OFFER_FILE", offered}, {"TESSALY_ENGINE_OFFER_STARTS", "2000"}});
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  const std::string saveDir = m_dir + "/downloads";
  fs::create_directory(saveDir);
  c.send({{"type", "startFileDownload"}, {"connectionId", "conn_1"}, {"saveDir", saveDir}});
  ASSERT_TRUE(c.sees("fileDownloadComplete", 20000));
  EXPECT_EQ(c.count("fileDownloadStarted"), 1u);
  EXPECT_EQ(c.count("fileDownloadError"), 0u);
  auto complete = c.waitFor("fileDownloadComplete");
  EXPECT_EQ((*complete)["savePath"], saveDir + "/offered.bin");
  EXPECT_EQ(filesIn(saveDir), std::set<std::string>{"offered.bin"});
  EXPECT_EQ(fs::file_size(saveDir + "/offered.bin"), 300u * 1024);
  EXPECT_FALSE(holdsOpenIn(c.pid(), saveDir));
}

// A file arrives under a part name in the download folder and takes its own name only once it is
// whole; a host that vanishes half way leaves no file and a failed transfer. Part files of
// engines that were killed are removed at the next download into the folder.
TEST_F(StandInSessions, an_interrupted_download_leaves_no_file_and_is_reported) {
  const std::string offered = m_dir + "/slow.bin";
  std::ofstream(offered, std::ios::binary).close();
  ASSERT_EQ(::truncate(offered.c_str(), off_t(1) << 30), 0);  // 1 GiB, sparse
  const std::string saveDir = m_dir + "/downloads";
  fs::create_directory(saveDir);
  // A part file of a process that has ended, and one of a process that runs (this test).
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string stale = ".tessaly-download-" + std::to_string(gone) + "-1.part";
  const std::string live = ".tessaly-download-" + std::to_string(::getpid()) + "-1.part";
  std::ofstream(saveDir + "/" + stale) << "left by a killed engine";
  std::ofstream(saveDir + "/" + live) << "still arriving";

  StandIn& h = host(kHostId, {{"TESSALY_ENGINE_OFFER_FILE", offered}});
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  c.send({{"type", "startFileDownload"}, {"connectionId", "conn_1"}, {"saveDir", saveDir}});
  auto started = c.waitFor("fileDownloadStarted");
  ASSERT_TRUE(started);
  ASSERT_TRUE(c.waitFor("fileDownloadProgress"));
  const auto during = filesIn(saveDir);
  EXPECT_FALSE(during.count("slow.bin"));
  EXPECT_FALSE(during.count(stale));
  EXPECT_TRUE(during.count(live));
  EXPECT_EQ(during.size(), 2u);  // the live one and this download's part file

  h.kill();
  auto failed = c.waitFor(
      "fileDownloadError", [&](const json& m) { return m["transferId"] == (*started)["transferId"]; }, 20000);
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["errorMessage"], "The session ended before the file arrived");
  EXPECT_EQ(filesIn(saveDir), std::set<std::string>{live});
}

// An upload arrives on the host under a part name and takes its own only once whole: a host
// killed half way leaves no file under the name, and its part file is removed at the next upload
// into the folder.
TEST_F(StandInSessions, an_interrupted_upload_leaves_no_file_under_its_name) {
  const std::string offered = m_dir + "/slow.bin";
  std::ofstream(offered, std::ios::binary).close();
  ASSERT_EQ(::truncate(offered.c_str(), off_t(1) << 30), 0);  // 1 GiB, sparse
  const std::string received = m_dir + "/received";
  StandIn& h = host(kHostId);
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  c.send({{"type", "startFileUpload"}, {"connectionId", "conn_1"}, {"filePath", offered}});
  ASSERT_TRUE(c.waitFor("fileTransferProgress"));
  // The host creates the file as the upload starts, before its first chunk.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (filesIn(received).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(filesIn(received).empty());
  EXPECT_FALSE(filesIn(received).count("slow.bin"));
  h.kill();
  ASSERT_TRUE(c.waitFor("fileTransferError", nullptr, 20000));
  while (!h.exited() && std::chrono::steady_clock::now() < deadline)  // reaped: no longer running
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(h.exited());
  const auto left = filesIn(received);
  EXPECT_FALSE(left.count("slow.bin"));
  EXPECT_EQ(left.size(), 1u);  // the killed host's part file

  const std::string small = m_dir + "/small.bin";
  std::ofstream(small, std::ios::binary) << "whole";
  host(kHostId);
  StandIn& c2 = client();
  ASSERT_TRUE(connect(c2, "conn_2"));
  c2.send({{"type", "startFileUpload"}, {"connectionId", "conn_2"}, {"filePath", small}});
  ASSERT_TRUE(c2.waitFor("fileTransferComplete"));
  EXPECT_EQ(filesIn(received), std::set<std::string>{"small.bin"});
}

// Names from the remote side: controls, bidi and other format characters go, invalid bytes
// become "_", a long name is cut at a character boundary and a leading dot cannot hide the file.
TEST(SafeFileName, names_that_mislead_are_made_plain) {
  const std::string e = "\xC3\xA9";  // é
  std::string longName;
  for (int i = 0; i < 300; ++i) longName += e;
  longName += "x";  // 601 bytes: the last 200 begin inside a character
  std::string kept;
  for (int i = 0; i < 99; ++i) kept += e;
  kept += "x";
  const struct {
    std::string in, out;
  } cases[] = {
      {"invoice\u202Etxt.exe", "invoicetxt.exe"},
      {"a\u200Bb\u2066c\u2069\uFEFFd\u00ADe\xC2\x85"
       "f.txt",
       "abcdef.txt"},
      {"a\x01"
       "b\x7F\tc",
       "abc"},
      {"\xFF\xFEname\xE2\x82", "__name__"},
      {"../../.bashrc", "_.bashrc"},
      {"C:\\Users\\x\\.hidden.txt", "_.hidden.txt"},
      {"\u202E", ""},
      {"..", ""},
      {longName, kept},
      {"\u6587\u4EF6.txt", "\u6587\u4EF6.txt"},
  };
  for (const auto& c : cases) {
    const std::string got = tessaly::sim::safeFileName(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_TRUE(tessaly::common::is_valid_utf8(got)) << c.in;
    EXPECT_LE(got.size(), 201u) << c.in;
  }
}

TEST_F(StandInSessions, skill_bridge_messages_cross_in_both_directions) {
  StandIn& h = host();
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  const std::string call = R"({"type":"toolCall","id":"skill-1","tool":"sysprobe.info"})";
  c.send({{"type", "skillBridgeSend"}, {"connectionId", "conn_1"}, {"data", call}});
  auto atHost = h.waitFor("skillMessage");
  ASSERT_TRUE(atHost);
  EXPECT_EQ((*atHost)["data"], call);
  const std::string answer = R"({"type":"toolResult","id":"skill-1"})";
  h.send({{"type", "skillBridgeSend"}, {"data", answer}});
  auto atClient = c.waitFor("skillBridgeResponse");
  ASSERT_TRUE(atClient);
  EXPECT_EQ((*atClient)["connectionId"], "conn_1");
  EXPECT_EQ((*atClient)["data"], answer);
}

TEST_F(StandInSessions, a_peer_that_goes_away_is_reported_on_the_other_side) {
  {
    StandIn& h = host();
    StandIn& c = client();
    ASSERT_TRUE(connect(c, "conn_1"));
    ASSERT_TRUE(h.waitFor("clientConnected"));
    h.kill();
    auto gone = c.waitFor("onHostDisconnected");
    ASSERT_TRUE(gone);
    EXPECT_EQ((*gone)["connectionId"], "conn_1");
    // The killed host's stale registration does not keep a new host from the same ID.
  }
  StandIn& h2 = host();
  StandIn& c2 = client();
  ASSERT_TRUE(connect(c2, "conn_2"));
  ASSERT_TRUE(h2.waitFor("clientConnected"));
  c2.kill();
  auto left = h2.waitFor("clientDisconnected");
  ASSERT_TRUE(left);
  EXPECT_EQ((*left)["reason"], "peer closed");

  // Kicked by the host, and a disconnect asked by the application (not reported back as a loss).
  StandIn& c3 = client();
  ASSERT_TRUE(connect(c3, "conn_3"));
  auto joined = h2.waitFor("clientConnected");
  ASSERT_TRUE(joined);
  h2.send({{"type", "kickClient"}, {"connectionId", (*joined)["connectionId"]}});
  EXPECT_TRUE(c3.waitFor("onHostDisconnected"));
  auto kicked = h2.waitFor("clientDisconnected");
  ASSERT_TRUE(kicked);
  EXPECT_EQ((*kicked)["reason"], "kicked");
  ASSERT_TRUE(connect(c3, "conn_4"));
  c3.send({{"type", "disconnectFromHost"}, {"connectionId", "conn_4"}});
  EXPECT_TRUE(c3.waitFor("disconnectFromHostResponse"));
  EXPECT_TRUE(h2.waitFor("clientDisconnected", [](const json&) { return true; }));
  EXPECT_FALSE(c3.sees("onHostDisconnected", 300));
}

TEST_F(StandInSessions, several_sessions_at_once) {
  StandIn& a = host("100000001");
  host("100000002");
  StandIn& c1 = client("1");
  StandIn& c2 = client("2");
  ASSERT_TRUE(connect(c1, "conn_1", "100000001"));
  ASSERT_TRUE(connect(c1, "conn_2", "100000002"));
  ASSERT_TRUE(connect(c2, "conn_1", "100000001"));
  a.send({{"type", "standInQuery"}});
  auto q = a.waitFor("standInQueryResponse");
  ASSERT_TRUE(q);
  EXPECT_EQ((*q)["sessions"].size(), 2u);
  auto f1 = c1.waitFor("videoFrameReady", [](const json& m) { return m["connectionId"] == "conn_1"; });
  auto f2 = c1.waitFor("videoFrameReady", [](const json& m) { return m["connectionId"] == "conn_2"; });
  ASSERT_TRUE(f1 && f2);
  EXPECT_NE((*f1)["sharedMemoryName"], (*f2)["sharedMemoryName"]);
  // Input from one viewer shows to the other: one desktop.
  click(c2, "conn_1", layout::kButton.centerX(), layout::kButton.centerY());
  ASSERT_TRUE(deskBecomes(a, [](const json& d) { return d["pressCount"] == 1; }));
  c1.send({{"type", "disconnectAll"}});
  EXPECT_TRUE(c1.waitFor("disconnectAllResponse"));
  EXPECT_TRUE(c2.waitFor("videoFrameReady", nullptr, 2000));  // the other session goes on
}

TEST_F(StandInSessions, the_rendezvous_folder_is_private_and_one_id_has_one_host) {
  StandIn& first = host();
  struct stat st {};
  ASSERT_EQ(::stat(m_rendezvous.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string sock = m_rendezvous + "/" + kHostId + ".sock";
  EXPECT_TRUE(fs::exists(sock));

  StandIn& twin = host(kHostId, {}, false);
  twin.send({{"type", "connect"}, {"signalingServerUrl", "x"}});
  auto refused = twin.waitFor("signalingStateChanged", [](const json& m) { return m["state"] == "failed"; });
  ASSERT_TRUE(refused);
  EXPECT_NE((*refused)["error"].get<std::string>().find("in use"), std::string::npos);

  first.send({{"type", "disconnect"}});
  EXPECT_TRUE(first.waitFor("disconnectResponse"));
  EXPECT_FALSE(fs::exists(sock));
  first.send({{"type", "refreshAccessCode"}});
  auto refresh = first.waitFor("refreshAccessCodeResponse");
  ASSERT_TRUE(refresh);
  EXPECT_EQ((*refresh)["success"], false);
}

TEST_F(StandInSessions, the_host_drops_peers_that_do_not_present_credentials) {
  StandIn& h = host();
  const std::string sock = m_rendezvous + "/" + kHostId + ".sock";
  for (const std::string& first :
       {std::string(R"({"type":"mouseEvent","eventType":"press"})"),
        std::string(R"({"type":"auth","accessCode":"code42","payloadBytes":99999999999})"), std::string("not json")}) {
    SCOPED_TRACE(first);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_TRUE(tessaly::sim::writeFrame(fd, first));
    char buf[256];
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  }
  EXPECT_FALSE(h.sees("clientConnected", 200));
  EXPECT_EQ(desk(h)["counters"]["clicks"], 0);
  StandIn& c = client();
  EXPECT_TRUE(connect(c, "conn_1"));
}

TEST_F(StandInSessions, a_viewer_that_stops_reading_stalls_neither_the_host_nor_other_viewers) {
  StandIn& h = host();
  const std::string sock = m_rendezvous + "/" + kHostId + ".sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_TRUE(tessaly::sim::writeFrame(fd, R"({"type":"auth","accessCode":"code42"})"));
  auto joined = h.waitFor("clientConnected");  // admitted, and it never reads a frame
  ASSERT_TRUE(joined);
  // It ticks the check box meanwhile, so that the frames offered are new 3 MB pictures.
  for (int i = 0; i < 150; ++i) {
    const std::string at = R"(,"x":)" + std::to_string(layout::kCheckClickArea.centerX()) + R"(,"y":)" +
                           std::to_string(layout::kCheckClickArea.centerY()) + R"(,"button":1})";
    ASSERT_TRUE(tessaly::sim::writeFrame(fd, R"({"type":"mouseEvent","eventType":"press")" + at));
    ASSERT_TRUE(tessaly::sim::writeFrame(fd, R"({"type":"mouseEvent","eventType":"release")" + at));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  h.send({{"type", "standInQuery"}});
  auto q = h.waitFor("standInQueryResponse");
  ASSERT_TRUE(q);
  const std::size_t frameBytes = 1920 * 1080 * 3 / 2;
  EXPECT_LE((*q)["queuedBytes"][(*joined)["connectionId"].get<std::string>()].get<std::size_t>(), 3 * frameBytes)
      << "frames for the stalled viewer do not pile up";
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  c.clear();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(c.waitFor("videoFrameReady", nullptr, 1000)) << i;
  ::close(fd);
  EXPECT_TRUE(h.waitFor("clientDisconnected"));
}

TEST_F(StandInSessions, a_reader_that_holds_the_frame_lock_costs_frames_not_the_stand_in) {
  host();
  StandIn& c = client();
  ASSERT_TRUE(connect(c, "conn_1"));
  auto f = c.waitFor("videoFrameReady");
  ASSERT_TRUE(f);
  const std::string name = (*f)["sharedMemoryName"];
  sem_t* lock = ::sem_open(("/" + name + ".lock").c_str(), 0);
  ASSERT_NE(lock, SEM_FAILED);
  ASSERT_EQ(::sem_wait(lock), 0);  // as an application that died while copying a frame
  c.clear();
  auto moved = c.waitFor(
      "videoFrameReady", [&](const json& m) { return m["sharedMemoryName"] != name; }, 5000);
  ASSERT_TRUE(moved) << "the frames move to a new segment";
  EXPECT_TRUE(readLuma((*moved)["sharedMemoryName"]));
  c.send({{"type", "hello"}, {"protocol_version", 3}});
  EXPECT_TRUE(c.waitFor("helloResponse"));
  ::sem_post(lock);
  ::sem_close(lock);
}

TEST_F(StandInSessions, a_connect_that_names_no_device_keeps_the_scripted_stream) {
  auto env = baseEnv();
  env["TESSALY_ENGINE_FRAME_SIZE"] = "64x48";
  env["TESSALY_ENGINE_FRAME_COUNT"] = "2";
  StandIn c("tessaly_client", env);
  c.send({{"type", "connectToHost"}, {"connectionId", "conn_9"}});
  auto first = c.waitFor("videoFrameReady");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["width"], 64);
  EXPECT_TRUE(c.waitFor("videoFrameReady", [](const json& m) { return m["frameIndex"] == 1; }));
}

// The device ID and, with it, the device secret are kept in the config folder: the cloud knows
// the device by both, so a restart must not change the secret of a kept ID.
TEST_F(StandInSessions, the_device_id_and_its_secret_are_kept_in_the_config_folder) {
  const std::string config = m_dir + "/config";
  std::string ids[2], secrets[2];
  for (int i = 0; i < 2; ++i) {
    StandIn h("tessaly_host", baseEnv(), {"--config-dir=" + config});
    h.send({{"type", "hello"}, {"protocol_version", 3}});
    auto r = h.waitFor("helloResponse");
    ASSERT_TRUE(r);
    ids[i] = (*r)["device_id"];
    secrets[i] = (*r)["device_secret"];
  }
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[0].size(), 9u);
  EXPECT_NE(ids[0], "123456789");
  EXPECT_EQ(secrets[0], secrets[1]);
  EXPECT_EQ(secrets[0].size(), 32u);
  struct stat st {};
  ASSERT_EQ(::stat((config + "/standin_device_secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Two instances as two applications on this machine run them: own HOME, XDG and config folders,
// the machine's default rendezvous folder, device IDs of their own; each reaches the other by ID
// and the code the other's host reported.
TEST_F(StandInSessions, two_instances_with_their_own_folders_reach_each_other_by_id_and_code) {
  struct Instance {
    std::unique_ptr<StandIn> host, client;
    std::string id, code;
  };
  Instance inst[2];
  for (int i = 0; i < 2; ++i) {
    const std::string home = m_dir + "/instance" + std::to_string(i);
    fs::create_directories(home + "/run");
    const std::map<std::string, std::string> env{{"HOME", home},
                                                 {"XDG_RUNTIME_DIR", home + "/run"},
                                                 {"XDG_CONFIG_HOME", home + "/config"},
                                                 {"TESSALY_RENDEZVOUS_DIR", ""},  // the machine's default
                                                 {"TESSALY_ENGINE_DEVICE_ID", ""}};
    inst[i].host =
        std::make_unique<StandIn>("tessaly_host", env, std::vector<std::string>{"--config-dir=" + home + "/engine"});
    inst[i].host->send({{"type", "hello"}, {"protocol_version", 3}});
    inst[i].host->send({{"type", "connect"}, {"signalingServerUrl", "x"}});
    auto ready = inst[i].host->waitFor("hostReady");
    ASSERT_TRUE(ready);
    inst[i].id = (*ready)["deviceId"];
    inst[i].code = (*ready)["accessCode"];
    inst[i].client = std::make_unique<StandIn>("tessaly_client", env);
    inst[i].client->send({{"type", "hello"}, {"protocol_version", 3}, {"deviceId", inst[i].id}});
  }
  ASSERT_NE(inst[0].id, inst[1].id);
  for (int i = 0; i < 2; ++i) {
    const Instance& other = inst[1 - i];
    inst[i].client->send(connectMessage("conn_1", other.id, other.code));
    ASSERT_TRUE(inst[i].client->waitFor("onHostConnected")) << i;
    auto joined = other.host->waitFor("clientConnected");
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["deviceId"], inst[i].id);
    EXPECT_TRUE(inst[i].client->waitFor("videoFrameReady"));
  }
}

// A standalone host (the demo device of scripts/run): it drives itself, so a viewer reaches it
// by ID and code with no application behind it; a second one with the same ID fails at once,
// bad options are refused, and SIGTERM ends it with its registration gone.
struct Standalone {
  pid_t pid = -1;
  int out = -1;
  Standalone(const std::map<std::string, std::string>& env, const std::vector<std::string>& args) {
    int pipeOut[2];
    if (::pipe2(pipeOut, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeOut[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    std::vector<std::string> ordered;
    for (const auto& [k, v] : env) ordered.push_back(k + "=" + v);
    for (auto& kv : envText)
      if (!env.count(kv.substr(0, kv.find('=')))) ordered.push_back(kv);
    std::vector<char*> envp;
    for (auto& kv : ordered) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string path = runtimeDir() + "/tessaly_host";
    std::vector<std::string> argText{path, "--standalone"};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipeOut[1]);
    out = pipeOut[0];
  }
  ~Standalone() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  // The first line of its output ("" at the end of output).
  std::string line() {
    std::string text;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  // Its exit status after the signal (or by itself when sig is 0); -1 when it did not end in 5 s.
  int finish(int sig) {
    if (sig) ::kill(pid, sig);
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
};

TEST_F(StandInSessions, a_standalone_host_is_a_device_of_its_own_until_it_is_stopped) {
  const std::string codeFile = m_dir + "/demo-code";
  std::ofstream(codeFile) << "demo42\n";
  Standalone demo(baseEnv(), {"--device-id=900100200", "--access-code-file=" + codeFile});
  ASSERT_GT(demo.pid, 0);
  EXPECT_EQ(demo.line(), "ready 900100200 demo42");
  EXPECT_TRUE(fs::exists(m_rendezvous + "/900100200.sock"));

  StandIn& c = client();
  c.send(connectMessage("conn_w", "900100200", "wrong1"));
  EXPECT_TRUE(c.waitFor("onHostConnectionFailed"));
  c.send(connectMessage("conn_1", "900100200", "demo42"));
  ASSERT_TRUE(c.waitFor("onHostConnected", [](const json& m) { return m["connectionId"] == "conn_1"; }));
  EXPECT_TRUE(c.waitFor("videoFrameReady"));

  Standalone twin(baseEnv(), {"--device-id=900100200"});
  EXPECT_EQ(twin.line(), "");
  EXPECT_EQ(twin.finish(0), 1);

  // The code comes from its file only: one given on the command line is refused, as are a file
  // that is missing or holds no valid code.
  const std::string badCode = m_dir + "/bad-code";
  std::ofstream(badCode) << "a/b;c\n";
  for (const auto& bad : std::vector<std::vector<std::string>>{{"--device-id=12"},
                                                               {"--device-id=abcdefghi"},
                                                               {"--access-code-file=" + badCode},
                                                               {"--access-code-file=" + m_dir + "/missing"},
                                                               {"--access-code=demo42"}}) {
    Standalone refused(baseEnv(), bad);
    EXPECT_EQ(refused.finish(0), 2) << bad[0];
  }

  EXPECT_EQ(demo.finish(SIGTERM), 0);
  EXPECT_TRUE(c.waitFor("onHostDisconnected"));
  EXPECT_FALSE(fs::exists(m_rendezvous + "/900100200.sock"));
}

}  // namespace
