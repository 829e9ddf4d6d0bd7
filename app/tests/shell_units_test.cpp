// The application shell's own parts without engines: the skill host manager against small fake
// skill hosts, the MCP client config merge, the screen-change detector, the connection list,
// the autostart entry and the languages.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <gtest/gtest.h>

#include "cloud_test_support.h"
#include "engine_test_support.h"
#include "controller/McpConfig.h"
#include "controller/ScreenChangeDetector.h"
#include "core/ConfigViewModel.h"
#include "manager/engine/AuthorizationQueue.h"
#include "manager/engine/HostManager.h"
#include "manager/settings/LanguageManage.h"
#include "component/ScreenGeometryProvider.h"
#include "manager/engine/ProcessStatus.h"
#include "manager/engine/RtcStatus.h"
#include "manager/engine/ServerStatus.h"
#include "manager/engine/SkillHostManager.h"
#include "manager/engine/StateText.h"
#include "platform/AutoStart.h"
#include "test_support.h"

using tessaly::SkillHostManager;

namespace {

QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write("#!/bin/sh\n" + body);
  f.close();
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Lines split across reads, CR LF endings, junk lines and non-objects: each message handled
// once, in order; the cache follows capabilities messages (a reload's added/removed applied).
// Requests wait oldest first and are answered by their connection ID, once: an answer for an ID
// that does not wait (a second click, a stale dialog) goes nowhere.
TEST(AuthorizationQueue, AnswersTakeTheirRequestOffOnce) {
  QStringList answers;
  tessaly::AuthorizationQueue queue(
      [&](const QString& id, bool allowed) { answers.append(id + (allowed ? ":yes" : ":no")); });
  QSignalSpy changed(&queue, &tessaly::AuthorizationQueue::requestsChanged);
  EXPECT_TRUE(queue.first().isEmpty());
  queue.add(QStringLiteral("c1"), QStringLiteral("alice"), QStringLiteral("10.0.0.2"));
  queue.add(QStringLiteral("c2"), QString(), QString());
  EXPECT_EQ(queue.count(), 2);
  EXPECT_EQ(queue.first().value("connectionId"), QStringLiteral("c1"));
  EXPECT_EQ(queue.first().value("username"), QStringLiteral("alice"));
  queue.answer(QStringLiteral("c2"), false);
  queue.answer(QStringLiteral("c2"), true);
  queue.answer(QStringLiteral("c9"), true);
  EXPECT_EQ(queue.requests().size(), 1);
  EXPECT_EQ(queue.first().value("connectionId"), QStringLiteral("c1"));
  queue.answer(QStringLiteral("c1"), true);
  EXPECT_EQ(answers, QStringList({"c2:no", "c1:yes"}));
  EXPECT_EQ(queue.count(), 0);
  EXPECT_EQ(changed.size(), 4);
}

// An engine that asks again for a connection that already waits updates that request instead of
// adding a second; one that asks for more than a person can answer has the excess refused at once
// (the engine hears no, the queue and its window hear nothing). The list the window binds is made
// once per change, not on every read.
TEST(AuthorizationQueue, RepeatsReplaceAndTheExcessIsRefused) {
  QStringList answers;
  tessaly::AuthorizationQueue queue(
      [&](const QString& id, bool allowed) { answers.append(id + (allowed ? ":yes" : ":no")); });
  QSignalSpy changed(&queue, &tessaly::AuthorizationQueue::requestsChanged);
  for (int i = 0; i < 1000; ++i) queue.add(QStringLiteral("c1"), QStringLiteral("ann"), QStringLiteral("10.0.0.2"));
  queue.add(QStringLiteral("c1"), QStringLiteral("bob"), QStringLiteral("10.0.0.3"));
  EXPECT_EQ(queue.count(), 1);
  EXPECT_EQ(changed.size(), 2);  // the first request and the one that changed it
  EXPECT_EQ(queue.first().value("username"), QStringLiteral("bob"));
  EXPECT_EQ(queue.requests().value(0).toMap().value("ip"), QStringLiteral("10.0.0.3"));

  const int bound = tessaly::AuthorizationQueue::kMaxWaiting;
  for (int i = 2; i < bound + 51; ++i) queue.add(QStringLiteral("c%1").arg(i), QString(), QString());
  EXPECT_EQ(queue.count(), bound);
  EXPECT_EQ(changed.size(), 1 + bound);
  ASSERT_EQ(answers.size(), 50);
  EXPECT_EQ(answers.first(), QStringLiteral("c%1:no").arg(bound + 1));
  queue.add(QStringLiteral("c1"), QStringLiteral("bob"), QStringLiteral("10.0.0.3"));  // still waits: not refused
  EXPECT_EQ(answers.size(), 50);

  const QVariantList once = queue.requests();
  EXPECT_EQ(once.size(), bound);
  EXPECT_EQ(queue.requests().constData(), once.constData());  // the same list, not a new one
  queue.answer(QStringLiteral("c1"), true);                   // room again: the next one waits
  queue.add(QStringLiteral("late"), QString(), QString());
  EXPECT_EQ(queue.count(), bound);
  EXPECT_EQ(queue.requests().last().toMap().value("connectionId"), QStringLiteral("late"));
  EXPECT_EQ(answers.last(), QStringLiteral("c1:yes"));
}

// The texts the engines send and the local API reports, for every state of the three enumerations;
// other spellings name no state.
TEST(StateText, EveryStateHasItsTextAndOtherSpellingsNone) {
  using tessaly::stateFromText;
  using tessaly::stateText;
  const std::pair<tessaly::RtcStatus::Status, const char*> rtc[] = {{tessaly::RtcStatus::Disconnected, "disconnected"},
                                                                    {tessaly::RtcStatus::Connecting, "connecting"},
                                                                    {tessaly::RtcStatus::Connected, "connected"},
                                                                    {tessaly::RtcStatus::Failed, "failed"}};
  for (const auto& [state, text] : rtc) {
    EXPECT_EQ(stateText(state), QLatin1String(text));
    EXPECT_EQ(stateFromText<tessaly::RtcStatus::Status>(QLatin1String(text)), state) << text;
  }
  EXPECT_EQ(stateFromText<tessaly::ServerStatus::Status>(QStringLiteral("reconnecting")),
            tessaly::ServerStatus::Reconnecting);
  EXPECT_EQ(stateText(tessaly::ServerStatus::Reconnecting), QStringLiteral("reconnecting"));
  EXPECT_EQ(stateText(tessaly::ProcessStatus::NotStarted), QStringLiteral("notStarted"));
  EXPECT_EQ(stateText(tessaly::ProcessStatus::Restarting), QStringLiteral("restarting"));
  EXPECT_EQ(stateText(static_cast<tessaly::ProcessStatus::Status>(9)), QString());
  for (const char* other :
       {"", "Connected", "CONNECTED", "connected ", "RtcStatus::Connected", "reconnecting", "2", "connected|failed"})
    EXPECT_EQ(stateFromText<tessaly::RtcStatus::Status>(QLatin1String(other)), std::nullopt) << other;
}

TEST(SkillHostManager, SplitsChunkedLinesAndKeepsTheToolCache) {
  testing_support::logDir();
  QTemporaryDir dir;
  const QString program = writeScript(
      dir, "fake-skill-host",
      "printf '{\"type\":\"capa'\nsleep 0.2\n"
      "printf 'bilitiesReady\",\"tools\":[{\"name\":\"a\"},{\"name\":\"b\"}]}\\r\\n\\n[1]\\nnot json\\n'\n"
      "printf '{\"type\":\"toolResult\",\"id\":\"1\"}\\n{\"type\":\"capabilitiesChanged\",\"added\":[{\"name\":\"c\"},{\"name\":\"a\",\"v\":2}],\"removed\":[\"b\"]}\\n'\n"
      "cat > /dev/null\n");
  tessaly::HostManager host;
  SkillHostManager manager;
  manager.setHostManager(&host);
  QSignalSpy caps(&manager, &SkillHostManager::capabilitiesChanged);
  QSignalSpy forwarded(&manager, &SkillHostManager::skillHostResponseReady);
  manager.startSkillHost(program, {dir.path(), QString()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return forwarded.size() >= 3; }, 5000));
  ASSERT_EQ(caps.size(), 2);
  EXPECT_EQ(caps.at(0).at(0).toJsonArray().size(), 2);
  QStringList names;
  for (const QJsonValue& t : manager.cachedTools()) names << t.toObject().value("name").toString();
  EXPECT_EQ(names, (QStringList{"c", "a"}));
  EXPECT_EQ(manager.cachedTools().at(1).toObject().value("v").toInt(), 2);
  EXPECT_EQ(forwarded.at(1).at(0).toJsonObject().value("type").toString(), "toolResult");
  const QString log = testing_support::logText();
  EXPECT_TRUE(log.contains("invalid JSON from skill-host: [1]"));
  EXPECT_TRUE(log.contains("invalid JSON from skill-host: not json"));
  manager.stopSkillHost();
  EXPECT_TRUE(manager.cachedTools().isEmpty());
}

// A remote peer reaches the skill host only with toolCall and listTools.
TEST(SkillHostManager, PassesOnlyCallsAndListingsFromRemotePeers) {
  testing_support::logDir();
  QTemporaryDir dir;
  const QString received = dir.filePath("stdin.txt");
  const QString program = writeScript(dir, "echo-host", QByteArray("cat > '") + received.toUtf8() + "'\n");
  SkillHostManager manager;
  manager.startSkillHost(program, {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isRunning(); }, 5000));
  manager.onMessageFromClient(R"({"type":"reloadSkill","id":"1","skill":"cmdrun"})");
  manager.onMessageFromClient(R"({"type":"toolCall","id":"2","tool":"x","args":{}})");
  manager.onMessageFromClient(QString("{broken") + QString(300, 'x'));
  manager.onMessageFromClient(R"({"type":"listTools","id":"3"})");
  // The last message has reached the skill host, so everything passed on before it has too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(received).contains("\"id\":\"3\""); }, 5000));
  manager.stopSkillHost();
  ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(received).count('\n') >= 2; }, 5000));
  const QList<QByteArray> lines = readAll(received).trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].contains("\"id\":\"2\""));
  EXPECT_TRUE(lines[1].contains("\"id\":\"3\""));
  const QString log = testing_support::logText();
  EXPECT_TRUE(log.contains("message of type reloadSkill from client dropped"));
  EXPECT_FALSE(log.contains(QString(250, 'x')));  // remote text cut in the log
}

// A start while the previous skill host is still inside its stop window goes ahead at once (the
// old one has left the manager); the old one's end is still logged, and its late output is not
// taken for the new one's.
TEST(SkillHostManager, StartDuringTheOldOnesStopWindowGoesAheadAtOnce) {
  testing_support::logDir();
  QTemporaryDir dir;
  const QString marks = dir.filePath("marks.txt");
  const QByteArray m = marks.toUtf8();
  const QString program =
      writeScript(dir, "slow-stop",
                  "echo \"start $*\" >> '" + m +
                      "'\n"
                      "trap 'sleep 0.6; echo \"{\\\"type\\\":\\\"capabilitiesReady\\\",\\\"tools\\\":[1]}\"; "
                      "echo \"stop $*\" >> \"" +
                      m +
                      "\"; exit 3' TERM\n"
                      "while :; do sleep 0.05; done\n");
  SkillHostManager manager;
  QSignalSpy caps(&manager, &SkillHostManager::capabilitiesChanged);
  manager.startSkillHost(program, {"first"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(marks).contains("start --skills-dir first"); }, 5000));
  const qsizetype before = testing_support::logText().size();
  manager.stopSkillHost();
  manager.startSkillHost(program, {"second"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(marks).contains("start --skills-dir second"); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(marks).contains("stop --skills-dir first"); }, 5000));
  const QByteArray order = readAll(marks);
  EXPECT_LT(order.indexOf("start --skills-dir second"), order.indexOf("stop --skills-dir first")) << order.constData();
  EXPECT_TRUE(manager.isRunning());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return testing_support::logText().mid(before).contains("skill-host exited with code 3"); }, 5000));
  EXPECT_EQ(caps.size(), 0);  // the stopped one's last line is not read as the new one's
  manager.stopSkillHost();
  ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(marks).contains("stop --skills-dir second"); }, 5000));
}

// Texts from the skill host and remote peers in log lines: cut, and escaped so that no line
// break or separator of theirs ends the line.
TEST(SkillHostManager, LogTextsAreCutAndEscaped) {
  struct Case {
    QString in;
    int limit;
    QString out;
  };
  for (const Case& c : {Case{"plain", 200, "plain"}, Case{"a\nb\r", 200, "a\\x0ab\\x0d"},
                        Case{QString("x") + QChar(0x2028) + QChar(0x85) + "y", 200, "x\\u2028\\u0085y"},
                        Case{QString(300, 'z'), 200, QString(200, 'z') + "..."}, Case{"abc", 3, "abc"},
                        Case{"ab\u00e9", 200, "ab\u00e9"}})
    EXPECT_EQ(tessaly::cutForLog(c.in, c.limit), c.out) << c.in.toStdString();
}

// The config-file merge: other entries survive, a file that does not parse stays as it was.
TEST(McpConfig, MergesIntoExistingFilesAndLeavesBrokenOnesAlone) {
  testing_support::logDir();
  struct Case {
    const char* name;
    QByteArray before;  // null: no file
    int result;
    const char* mustContain;
  };
  const Case cases[] = {
      {"missing", QByteArray(), 0, nullptr},
      {"empty", "", 0, nullptr},
      {"others kept", R"({"theme":"dark","mcpServers":{"other":{"command":"x"},"tessaly":{"old":1}}})", 0, "other"},
      {"servers not an object", R"({"mcpServers":[1,2]})", 0, nullptr},
      {"syntax error", R"({"mcpServers":{"other":1},})", 2, nullptr},
      {"comments", "// mine\n{\"a\":1}", 2, nullptr},
      {"array", "[1,2]", 2, nullptr},
  };
  const QJsonObject entry{{"command", "/opt/t/tessaly-mcp"}, {"args", QJsonArray()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/dir/mcp.json");
    if (!c.before.isNull()) {
      QDir().mkpath(dir.filePath("sub/dir"));
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      f.write(c.before);
    }
    const auto result = tessaly::mcpconfig::mergeServerEntry(path, "mcpServers", "tessaly", entry, true);
    EXPECT_EQ(static_cast<int>(result), c.result);
    const QByteArray after = readAll(path);
    if (c.result != 0) {
      EXPECT_EQ(after, c.before);  // untouched
      continue;
    }
    const QJsonObject doc = QJsonDocument::fromJson(after).object();
    EXPECT_EQ(doc.value("mcpServers").toObject().value("tessaly").toObject(), entry);
    if (c.mustContain) {
      EXPECT_TRUE(doc.value("mcpServers").toObject().contains(c.mustContain));
      EXPECT_EQ(doc.value("theme").toString(), "dark");
    }
    EXPECT_EQ(testing_support::modeOf(path), 0600u);
    EXPECT_TRUE(after.contains("\n    \"mcpServers\""));  // four-space indent
  }
  // A folder where the file should be: refused, nothing lost.
  QTemporaryDir dir;
  QDir().mkpath(dir.filePath("mcp.json/inner"));
  EXPECT_EQ(static_cast<int>(
                tessaly::mcpconfig::mergeServerEntry(dir.filePath("mcp.json"), "servers", "tessaly", entry, false)),
            2);
  EXPECT_TRUE(QFileInfo(dir.filePath("mcp.json/inner")).isDir());
}

// Folders the merge creates are owner-only (existing ones keep their mode); a link to a file in
// the client's folder is written through, one that leads out of it is not followed.
TEST(McpConfig, NewFoldersArePrivateAndLinksOutOfTheFolderAreNotFollowed) {
  testing_support::logDir();
  const QJsonObject entry{{"command", "/opt/t/tessaly-mcp"}, {"args", QJsonArray()}};
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.filePath("home")));
  QFile::setPermissions(dir.filePath("home"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
  const QString path = dir.filePath("home/.codeium/windsurf/mcp_config.json");
  ASSERT_EQ(static_cast<int>(tessaly::mcpconfig::mergeServerEntry(path, "mcpServers", "tessaly", entry, false)), 0);
  EXPECT_EQ(testing_support::modeOf(dir.filePath("home/.codeium")), 0700u);
  EXPECT_EQ(testing_support::modeOf(dir.filePath("home/.codeium/windsurf")), 0700u);
  EXPECT_EQ(testing_support::modeOf(dir.filePath("home")), 0755u);

  // Inside the folder: followed, the link stays a link.
  const QString folder = dir.filePath("home/.cursor");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::link(folder + "/real.json", folder + "/mcp.json"));
  ASSERT_EQ(static_cast<int>(
                tessaly::mcpconfig::mergeServerEntry(folder + "/mcp.json", "mcpServers", "tessaly", entry, false)),
            0);
  EXPECT_TRUE(QFileInfo(folder + "/mcp.json").isSymLink());
  EXPECT_TRUE(readAll(folder + "/real.json").contains("tessaly"));

  // Out of the folder, to an existing file or to none: neither written nor created.
  const QString outside = dir.filePath("bashrc");
  {
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
  }
  for (const QString& to : {outside, dir.filePath("created-elsewhere.json"), folder + "/../.cursor-evil.json"}) {
    SCOPED_TRACE(to.toStdString());
    const QString link = folder + "/linked.json";
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(to, link));
    EXPECT_EQ(static_cast<int>(tessaly::mcpconfig::mergeServerEntry(link, "mcpServers", "tessaly", entry, true)), 2);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
  }
  EXPECT_EQ(readAll(outside), QByteArray("{}"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("created-elsewhere.json")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("home/.cursor-evil.json")));
}

TEST(McpConfig, ClientFilesLieAtTheirLinuxLocations) {
  engine_testing::ScopedEnv home("HOME", "/home/u");
  engine_testing::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
  using tessaly::mcpconfig::configPath;
  EXPECT_EQ(configPath("claude"), "/cfg/Claude/claude_desktop_config.json");
  EXPECT_EQ(configPath("vscode"), "/cfg/Code/User/mcp.json");
  EXPECT_EQ(configPath("cursor"), "/home/u/.cursor/mcp.json");
  EXPECT_EQ(configPath("windsurf"), "/home/u/.codeium/windsurf/mcp_config.json");
  EXPECT_EQ(configPath("Claude"), "");
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(configPath("vscode"), "/home/u/.config/Code/User/mcp.json");
}

namespace {

// A 64x64 I420 frame filled with one luma value.
QVideoFrame solidFrame(int luma) {
  QVideoFrame frame(QVideoFrameFormat(QSize(64, 64), QVideoFrameFormat::Format_YUV420P));
  frame.map(QVideoFrame::WriteOnly);
  memset(frame.bits(0), luma, size_t(frame.bytesPerLine(0)) * 64);
  memset(frame.bits(1), 128, size_t(frame.bytesPerLine(1)) * 32);
  memset(frame.bits(2), 128, size_t(frame.bytesPerLine(2)) * 32);
  frame.unmap();
  return frame;
}

}  // namespace

// At most one event per 200 ms per device; a static screen gives one event in all; a frame is
// read only when a push is possible; removal starts the device afresh.
TEST(ScreenChangeDetector, PushesChangesAtMostEvery200msAndReadsOnlyWhenUseful) {
  qint64 now = 1'000'000;
  std::atomic<int> reads{0};
  std::atomic<int> luma{16};
  bool attached = true;
  tessaly::ScreenChangeDetector detector([&](const QString&) { return attached; },
                                         [&](const QString&) {
                                           ++reads;
                                           return solidFrame(luma);
                                         });
  detector.setClock([&] { return now; });
  QSignalSpy events(&detector, &tessaly::ScreenChangeDetector::screenChanged);
  auto frameAt = [&](qint64 t) {
    now = t;
    detector.onFrameReady("A");
    detector.waitForIdle();
    QCoreApplication::processEvents();
  };
  frameAt(1'000'000);
  EXPECT_EQ(events.size(), 1);
  // Static screen, 50 ms apart for 2 s: no further event; nothing read within 200 ms of the push.
  for (qint64 t = 1'000'050; t <= 1'002'000; t += 50) frameAt(t);
  EXPECT_EQ(events.size(), 1);
  EXPECT_EQ(reads.load(), 1 + 37);
  // A change is pushed with the first frame that shows it, however recently the last frame was
  // read: the spacing counts from the last push.
  luma = 99;
  frameAt(1'002'010);
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events.last().at(2).toLongLong(), 1'002'010);
  // Changing screen, 50 ms apart: one event per 200 ms at most.
  const int before = events.size();
  for (qint64 t = 1'002'050; t <= 1'003'000; t += 50) {
    luma = int(16 + (t / 50) % 200);
    frameAt(t);
  }
  EXPECT_GE(events.size() - before, 4);
  EXPECT_LE(events.size() - before, 5);
  // Removal: the next frame of a new session is pushed again, even with the old content.
  detector.removeDevice("A");
  frameAt(1'003'010);
  EXPECT_EQ(events.last().at(0).toString(), "A");
  const int afterRemoval = events.size();
  // Not attached: nothing read.
  attached = false;
  const int readsBefore = reads;
  frameAt(1'010'000);
  EXPECT_EQ(reads.load(), readsBefore);
  EXPECT_EQ(events.size(), afterRemoval);
  EXPECT_EQ(events.first().at(1).toString().size(), 32);
}

// One hash per device at a time: a frame that arrives while it runs is read once it has ended,
// so the last frame of a burst is pushed even when no other frame follows.
TEST(ScreenChangeDetector, ReadsAgainAfterAHashInFlight) {
  qint64 now = 5'000'000;
  std::atomic<int> luma{16};
  std::atomic<int> reads{0};
  QSemaphore entered, release;
  tessaly::ScreenChangeDetector detector([](const QString&) { return true; },
                                         [&](const QString&) {
                                           const int shown = luma;
                                           if (reads++ == 0) {
                                             entered.release();
                                             release.acquire();
                                           }
                                           return solidFrame(shown);
                                         });
  detector.setClock([&] { return now; });
  QSignalSpy events(&detector, &tessaly::ScreenChangeDetector::screenChanged);
  detector.onFrameReady("A");  // its read blocks until released
  entered.acquire();
  now += 300;
  luma = 200;
  detector.onFrameReady("A");
  EXPECT_EQ(detector.taskCount(), 1);
  release.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 2; }, 5000));
  detector.waitForIdle();
  EXPECT_EQ(reads.load(), 2);
  EXPECT_NE(events.at(0).at(1), events.at(1).at(1));
  EXPECT_EQ(events.at(1).at(2).toLongLong(), 5'000'300);
}

TEST(AutoStart, WritesAndRemovesTheXdgAutostartEntry) {
  QTemporaryDir dir;
  engine_testing::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().toUtf8());
  QCoreApplication::setApplicationName("Palvane");
  const QString path = platform::startupShortcutPath();
  EXPECT_EQ(path, dir.filePath("autostart/Palvane.desktop"));
  EXPECT_FALSE(platform::isAutoStartEnabled());
  EXPECT_TRUE(platform::createStartupShortcut(QString()));
  EXPECT_TRUE(platform::isAutoStartEnabled());
  const QByteArray text = readAll(path);
  EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
  EXPECT_TRUE(platform::removeStartupShortcut());
  EXPECT_TRUE(platform::removeStartupShortcut());  // already gone: success
  EXPECT_FALSE(platform::isAutoStartEnabled());
  // Exec quoting: characters with a meaning to the Desktop Entry reader are escaped.
  EXPECT_EQ(platform::desktopExecLine("/a b/$x\"q\\%", QString()), "\"/a b/\\\\$x\\\\\"q\\\\\\\\%%\"");
}

// Both catalogues are built in; switching languages installs the other one, each loaded once.
TEST(LanguageManage, SwitchesCataloguesAtRunTime) {
  cloud_testing::store();
  LanguageManage languages;
  languages.setCurrentLanguage("zh_CN");
  EXPECT_EQ(QCoreApplication::translate("tessaly::MainController", "Never"), QString::fromUtf8("\u4ece\u4e0d"));
  languages.setCurrentLanguage("en_US");
  EXPECT_EQ(QCoreApplication::translate("tessaly::MainController", "Never"), "Never");
  EXPECT_EQ(QCoreApplication::translate("FileDialog", "Filter"), "Filter");
  EXPECT_EQ(QLocale().language(), QLocale::English);
  languages.setCurrentLanguage("zh_CN");
  EXPECT_EQ(QCoreApplication::translate("tessaly::MainController", "Never"), QString::fromUtf8("\u4ece\u4e0d"));
  // Qt's own file dialog: its filter label from our catalogue, its dates in the language.
  EXPECT_EQ(QCoreApplication::translate("FileDialog", "Filter"), QString::fromUtf8("\u7b5b\u9009"));
  EXPECT_EQ(QLocale().language(), QLocale::Chinese);
  EXPECT_EQ(languages.loadCount(), 2);
  EXPECT_EQ(languages.getCurrentRealLanguage(), "zh_CN");
  languages.setCurrentLanguage("zh_cn");
  EXPECT_EQ(languages.getCurrentRealLanguage(), "zh_cn");
  EXPECT_EQ(languages.getLanguageName("zh_cn"), "Auto");
  languages.setCurrentLanguage("Auto");
}

// The window icon and the tray image are in the resources where start-up and the tray load them.
TEST(Resources, WindowAndTrayIconsLoad) {
  for (const char* path : {":/Tessaly.ico", ":/image/tray/logo.png"}) {
    SCOPED_TRACE(path);
    QImageReader reader(QString::fromLatin1(path));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_GE(image.width(), 16);
  }
  EXPECT_EQ(QImageReader(QStringLiteral(":/Tessaly.ico")).imageCount(), 4);  // 16, 32, 48 and 64 px
  for (const char* path : {":/i18n/zh_CN.qm", ":/i18n/en_US.qm"}) EXPECT_TRUE(QFile::exists(path)) << path;
}

TEST(ScreenGeometryProvider, FallsBackToThePrimaryScreenAndRefusesNonWindows) {
  auto* provider = tessaly::ScreenGeometryProvider::instance();
  EXPECT_EQ(provider, tessaly::ScreenGeometryProvider::instance());
  QObject notAWindow;
  for (QObject* arg : {static_cast<QObject*>(nullptr), &notAWindow}) {
    const QVariantMap geometry = provider->availableGeometryForWindow(arg);
    EXPECT_TRUE(geometry.value("valid").toBool());
    EXPECT_GT(geometry.value("width").toInt(), 0);
    const QVariantMap margins = provider->frameMarginsForWindow(arg);
    EXPECT_FALSE(margins.value("valid").toBool());
    EXPECT_EQ(margins.value("totalWidth").toInt(), 0);
    EXPECT_FALSE(margins.contains("geometry"));
  }
}

TEST(ConfigViewModel, InstancesShareTheStoreAndAutoStartFollowsTheEntry) {
  auto* store = cloud_testing::store();
  store->setDarkTheme(1);
  ConfigViewModel first;
  ConfigViewModel second;
  QSignalSpy a(&first, &ConfigViewModel::darkThemeChanged);
  QSignalSpy b(&second, &ConfigViewModel::darkThemeChanged);
  first.setDarkTheme(0);
  first.setDarkTheme(0);
  ASSERT_EQ(b.size(), 1);
  EXPECT_EQ(b.at(0).at(0).toInt(), 0);
  EXPECT_EQ(a.size(), 1);
  EXPECT_EQ(second.darkTheme(), 0);
  store->setDarkTheme(1);
  // autoStart: an entry that cannot be written still notifies, and the next read tells the truth.
  QTemporaryDir dir;
  const QString blocked = testing_support::uncreatableFolder(dir, "cfg");
  engine_testing::ScopedEnv xdg("XDG_CONFIG_HOME", blocked.toUtf8());
  QSignalSpy autoStart(&first, &ConfigViewModel::autoStartChanged);
  first.setAutoStart(true);
  ASSERT_EQ(autoStart.size(), 1);
  EXPECT_TRUE(autoStart.at(0).at(0).toBool());
  EXPECT_FALSE(first.autoStart());
  first.setAutoStart(false);  // equals what is read: nothing happens
  EXPECT_EQ(autoStart.size(), 1);
}
