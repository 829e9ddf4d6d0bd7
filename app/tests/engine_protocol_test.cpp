// The two engine vocabularies against a small engine peer on the framed channel: every request
// the host and client managers send, every message they handle, the state and emitted it
// gives, and bad engine input (wrong types, missing keys, unknown types and ids).

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../sim/engine/src/tyfv_writer.h"
#include "core/LocalConfigCenter.h"
#include "engine_peer.h"
#include "manager/engine/AuthorizationQueue.h"
#include "infra/context/ApplicationContext.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostClientModel.h"
#include "manager/engine/HostManager.h"
#include "manager/video/SharedMemoryManager.h"
#include "manager/engine/SkillHostManager.h"
#include "platform/DataProtector.h"
#include "test_support.h"

using core::LocalConfigCenter;
using engine_testing::EnginePeer;
using tessaly::AuthorizationQueue;
using tessaly::ClientManager;
using tessaly::HostManager;
using tessaly::RtcStatus;
using tessaly::SkillHostManager;

namespace engine_testing {

// Records the names of every signal an object emits, in order.
class SignalRecorder : public QObject {
  Q_OBJECT

public:
  // Records the signals of each source, in the order they are emitted.
  SignalRecorder(std::initializer_list<QObject*> sources) {
    // One slot without arguments serves signals of any signature, since Qt lets a slot take fewer
    // arguments than the signal passes.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
    for (QObject* source : sources) {
      const QMetaObject* mo = source->metaObject();
      // Counting from QObject's own number of methods leaves out the signals every object has,
      // such as destroyed and objectNameChanged, so the lists in the tests hold only what the
      // source's own classes declare.
      for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == QMetaMethod::Signal) connect(source, mo->method(i), this, slot);
    }
  }
  explicit SignalRecorder(QObject* source) : SignalRecorder({source}) {}
  QStringList take() {
    QStringList out;
    // The swap hands over the names and leaves the recorder empty, so the next take() lists only
    // what was emitted after this one.
    out.swap(m_names);
    return out;
  }

public Q_SLOTS:
  // sender() and senderSignalIndex() are valid only while a signal is calling the slot, so the
  // name is looked up here and stored as text rather than resolved later in take().
  void record() { m_names.append(QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name())); }

private:
  // Repeats are kept, so a comparison with a list checks the number of emissions as well as their
  // order.
  QStringList m_names;
};

}  // namespace engine_testing

using engine_testing::SignalRecorder;

namespace {

LocalConfigCenter* store() {
  LocalConfigCenter* config = testing_support::settingsStore();
  EXPECT_NE(config, nullptr);
  return config;
}

// Text that is not a JSON object gives an empty object without any error, so a slip in a literal
// shows up only as a failed comparison or a message that has no effect.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// Puts the settings that requests are built from back to known values before each test, so one
// that sets a key or a codec cannot change what a later one sends. The fixed version is the
// appVersion that the expected connect requests carry.
struct Fixture : ::testing::Test {
  void SetUp() override {
    testing_support::logDir();
    store()->setApiKey(QString());
    store()->setAutoPrivacyScreenOnConnect(false);
    store()->setPreferredVideoCodec(QString());
    infra::ApplicationContext::instance()->setApplicationVersion(QStringLiteral("4.2.0.34"));
  }
};

// Members are destroyed in reverse order, so host goes before peer and the channel outlives the
// manager that is attached to it. Keep peer declared first.
struct HostFixture : Fixture {
  void SetUp() override {
    Fixture::SetUp();
    // A fatal failure in SetUp also keeps the test body from running, so no test goes on with a
    // peer whose sockets did not connect.
    ASSERT_TRUE(peer.ready());
    host.setNativeMessaging(peer.channel());
  }
  EnginePeer peer;
  HostManager host;
};

using HostProtocol = HostFixture;
using HostRequestsWithoutChannel = Fixture;

}  // namespace

// ---- host requests -------------------------------------------------------------------------------

TEST_F(HostRequestsWithoutChannel, report_not_ready_or_do_nothing) {
  HostManager host;
  SignalRecorder emitted(&host);
  QSignalSpy errors(&host, &HostManager::errorOccurred);
  QSignalSpy refresh(&host, &HostManager::refreshAccessCodeResult);
  // The first two calls report NOT_READY through errorOccurred. The refresh reports through its
  // own result signal instead, and auto-lock is called unsupported because no host has said that
  // it can do it, which makes three errors and one refresh result.
  host.sendHello();
  host.connectToServer("wss://s", QString());
  host.refreshAccessCode();
  host.setAutoLockOnSessionEnd(true);
  ASSERT_EQ(errors.size(), 3);
  EXPECT_EQ(errors.at(0), (QVariantList{"NOT_READY", "Host process is not ready"}));
  EXPECT_EQ(errors.at(1), (QVariantList{"NOT_READY", "Host process is not ready"}));
  EXPECT_EQ(errors.at(2).at(0), "AUTO_LOCK_UNSUPPORTED");
  EXPECT_EQ(refresh.at(0), (QVariantList{false, "NOT_READY", "Host process not ready"}));
  // Drops the names recorded so far, so that the check at the end covers only the calls that must
  // stay silent without a channel.
  emitted.take();
  host.kickClient("c1");
  host.authorizeClient("c1", true);
  host.togglePrivacyScreen(true);
  host.sendSkillBridgeSend("{}");
  host.disconnectFromServer();
  EXPECT_TRUE(emitted.take().isEmpty());
}

TEST_F(HostProtocol, requests_go_out_with_exactly_their_keys) {
  // The expected object is compared whole with the one sent, so a key too many or too few fails
  // just as a wrong value does.
  struct Case {
    const char* name;
    std::function<void(HostManager&)> call;
    const char* expected;  // one JSON object, or "" for nothing sent
  };
  const Case cases[] = {
      {"hello", [](HostManager& h) { h.sendHello(); }, R"({"type":"hello","protocol_version":3})"},
      {"connect, plain", [](HostManager& h) { h.connectToServer("wss://sig.example", QString()); },
       R"({"type":"connect","signalingServerUrl":"wss://sig.example","appVersion":"4.2.0.34","useElevatedHost":false})"},
      {"connect, saved code, key and ICE",
       [](HostManager& h) {
         // The key and the ICE config are set and taken back within this one case, because the
         // later cases run on the same host and must not carry them.
         store()->setApiKey("k-1");
         h.setIceConfig(json(R"({"iceServers":[{"urls":["stun:a"]}]})"));
         h.connectToServer("wss://s", "abc123");
         store()->setApiKey(QString());
         h.setIceConfig({});
       },
       R"({"type":"connect","signalingServerUrl":"wss://s","appVersion":"4.2.0.34","useElevatedHost":false,
           "apiKey":"k-1","accessCode":"abc123","iceConfig":{"iceServers":[{"urls":["stun:a"]}]}})"},
      {"authorize", [](HostManager& h) { h.authorizeClient("c7", false); },
       R"({"type":"authorizationResponse","connectionId":"c7","authorized":false})"},
      {"kick unknown id", [](HostManager& h) { h.kickClient("nobody"); },
       R"({"type":"kickClient","connectionId":"nobody"})"},
      {"privacy", [](HostManager& h) { h.togglePrivacyScreen(true); },
       R"({"type":"togglePrivacyScreen","enabled":true})"},
      {"skill bridge", [](HostManager& h) { h.sendSkillBridgeSend(R"({"a":[1]})"); },
       R"({"type":"skillBridgeSend","data":"{\"a\":[1]}"})"},
      {"refresh while not connected", [](HostManager& h) { h.refreshAccessCode(); }, ""},
      {"auto-lock before the host said it can", [](HostManager& h) { h.setAutoLockOnSessionEnd(true); }, ""},
      {"disconnect", [](HostManager& h) { h.disconnectFromServer(); }, R"({"type":"disconnect"})"},
  };
  // The cases share one host and run in order. No message from the peer has reported a signaling
  // connection or auto-lock support by then, which is why the refresh and the auto-lock case send
  // nothing.
  for (const Case& c : cases) {
    c.call(host);
    const QList<QJsonObject> sent = peer.takeSent();
    // takeSent has seen its marker come through behind the call, so an empty list means that
    // nothing was sent, not that something is still on its way.
    if (*c.expected == 0) {
      EXPECT_TRUE(sent.isEmpty()) << c.name;
    } else {
      ASSERT_EQ(sent.size(), 1) << c.name;
      EXPECT_EQ(sent.at(0), json(c.expected)) << c.name << ": " << QJsonDocument(sent.at(0)).toJson().toStdString();
    }
  }
  // The saved access code never reaches the log.
  EXPECT_FALSE(testing_support::logText().contains("abc123"));
}

// A remote skill call while no skill host runs here is answered at once, by id, with an error
// that says so, instead of waiting out the caller's time limit.
TEST_F(HostProtocol, a_skill_call_without_a_skill_host_is_answered_at_once) {
  SkillHostManager skills;
  // The answers go out through this host manager as skillBridgeSend messages, which is how the
  // peer gets to see them. startSkillHost is not called, so no call can be passed on.
  skills.setHostManager(&host);
  skills.onMessageFromClient(R"({"type":"toolCall","id":"skill-7","tool":"run_command","args":{}})");
  skills.onMessageFromClient(R"({"type":"listTools","id":"skill-8"})");
  skills.onMessageFromClient(R"({"type":"reloadSkill","id":"skill-9","skill":"cmdrun"})");  // stays local
  // Three calls went in and two answers come out: reloadSkill is neither answered nor sent on to
  // the peer.
  const QList<QJsonObject> sent = peer.takeSent();
  ASSERT_EQ(sent.size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sent.at(i).value("type").toString(), "skillBridgeSend");
    // The answer is a JSON document held as text in the data field of the bridge message, so it
    // has to be parsed a second time.
    const QJsonObject answer = QJsonDocument::fromJson(sent.at(i).value("data").toString().toUtf8()).object();
    // Round 0 expects skill-7 and round 1 skill-8, so the answers also have to keep the order of
    // the calls.
    EXPECT_EQ(answer, (QJsonObject{{"type", "toolError"},
                                   {"id", QStringLiteral("skill-%1").arg(7 + i)},
                                   {"error", SkillHostManager::kNotRunningText}}));
  }
  // The answer carries the id back as it came, whatever JSON it is; a call without one gets none.
  for (const char* id : {"7", "-0.5", "null", "true", R"({"k":[1,"x"]})", R"("\u00e9\u2028 quote\" end")", ""}) {
    SCOPED_TRACE(id);
    // The id goes in as raw JSON text without quotes around it, so a number, null, an object or an
    // escaped string reaches the parser as what it is. The empty entry stands for a call that has
    // no id key at all.
    const QString call = *id ? QStringLiteral(R"({"type":"listTools","id":%1})").arg(QLatin1String(id))
                             : QStringLiteral(R"({"type":"listTools"})");
    skills.onMessageFromClient(call);
    const QList<QJsonObject> answers = peer.takeSent();
    ASSERT_EQ(answers.size(), 1);
    const QJsonObject answer = QJsonDocument::fromJson(answers.at(0).value("data").toString().toUtf8()).object();
    QJsonObject expected{{"type", "toolError"}, {"error", SkillHostManager::kNotRunningText}};
    // Taking the expected id from the parsed call compares values and not spellings, so an escaped
    // and a plain letter count as equal. A null id is still an id: the answer must then hold the
    // key with null, while for the empty entry the key must be missing.
    if (*id) expected.insert("id", QJsonDocument::fromJson(call.toUtf8()).object().value("id"));
    EXPECT_EQ(answer, expected);
  }
}

// A viewer's skill message of megabytes is read (parsed, checked and written out again) off the
// GUI thread: the call that hands it in returns before it is read, the messages behind it wait
// their turn, and all are taken in the order they came (here answered, as no skill host runs;
// each answer is logged as it is sent). Messages that come faster than they are read wait only
// up to a bound: past it they are dropped unread, said once per episode.
TEST_F(HostProtocol, a_large_skill_message_is_read_off_the_gui_thread_in_its_turn) {
  SkillHostManager skills;
  skills.setHostManager(&host);
  // Counting log lines shows whether a message has been handled without calling takeSent, whose
  // wait runs the event loop and would let the worker's result in too early.
  const auto answered = [&](const QString& type) {
    return int(testing_support::logText().count("skill-host not running, answering " + type + " with an error"));
  };
  // Gathers ids over several rounds until count of them are there or 20 seconds have passed. It
  // returns all it found, even if that is more than count, so comparing the whole list also
  // catches an answer too many.
  const auto answerIds = [&](int count) {
    QStringList ids;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (const QJsonObject& sent : peer.takeSent())
            ids << QJsonDocument::fromJson(sent.value("data").toString().toUtf8()).object().value("id").toString();
          return ids.size() >= count;
        },
        20000));
    return ids;
  };
  // Many small objects: the costly kind of document to read.
  QStringList items(300000, QStringLiteral(R"({"a":[{}]})"));
  // Each item is 10 characters and a comma follows all but the last, so the 300000 items make
  // about 3.3 million characters. The assertion below makes sure that this is long enough to go to
  // a worker.
  const QString big = R"({"type":"toolCall","id":"big","tool":"t","args":{"r":[)" + items.join(',') + "]}}";
  ASSERT_GE(big.size(), SkillHostManager::kWorkerMessageLength);
  const int calls = answered("toolCall");
  const int listings = answered("listTools");
  // The short message is answered within the call and the big one goes to a worker. The third is
  // short as well, but it has to queue behind the big one, or it would overtake it.
  skills.onMessageFromClient(R"({"type":"listTools","id":"before"})");
  skills.onMessageFromClient(big);
  EXPECT_TRUE(skills.isReading());
  skills.onMessageFromClient(R"({"type":"listTools","id":"after"})");
  EXPECT_EQ(answered("toolCall"), calls);  // not read yet: the GUI thread was not held
  // Only the message sent before the big one has been answered; the one after it is still waiting,
  // although it could have been read at once.
  EXPECT_EQ(answered("listTools"), listings + 1);
  EXPECT_EQ(answerIds(3), (QStringList{"before", "big", "after"}));
  EXPECT_FALSE(skills.isReading());

  // Every message read on a worker, one at a time, and room for 100 characters behind it.
  skills.setWorkerMessageLength(0);
  skills.setMaxWaitingChars(100);
  const QString small = R"({"type":"listTools","id":"%1","pad":"%2"})";
  const QString pad(30, QLatin1Char('p'));
  const qsizetype logStart = testing_support::logText().size();
  // With a one-digit id and 30 characters of padding a message is 68 characters long. One of them
  // fits in the room of 100 and two, at 136, do not, which gives the split of one waiting and two
  // dropped below.
  ASSERT_GT(2 * small.arg(0).arg(pad).size(), 100);
  for (int i = 0; i < 4; ++i) skills.onMessageFromClient(small.arg(i).arg(pad));  // 0 read, 1 waits, 2 and 3 dropped
  EXPECT_EQ(answerIds(2), (QStringList{"0", "1"}));
  // By now both earlier answers are in, so nothing waits any more and a new message is taken as
  // usual.
  skills.onMessageFromClient(small.arg("next").arg(pad));
  EXPECT_EQ(answerIds(1), (QStringList{"next"}));
  // The two dropped messages must not be answered late either, so nothing more may be there.
  EXPECT_TRUE(peer.takeSent().isEmpty());
  // Only the log written since the limits were lowered is searched, so lines of the first half
  // cannot add to the counts.
  const QString log = testing_support::logText().mid(logStart);
  EXPECT_EQ(log.count("remote skill messages come faster than they are read"), 1) << log.toStdString();
  EXPECT_TRUE(log.contains("room to wait again; 2 were dropped unread meanwhile")) << log.toStdString();
}

// A remote skill call the skill host cannot read is answered at once, by id, with an error that
// says so: the skill host would drop its line unanswered, and the caller wait out its time limit.
// So is one longer than it reads, one nested deeper than it takes, and one with a lone surrogate
// (which this side reads and writes back as it came). Calls around them still reach the skill host
// (here `cat`, which sends each line back).
TEST_F(HostProtocol, a_skill_call_the_skill_host_cannot_read_is_answered_at_once) {
  SkillHostManager skills;
  skills.setHostManager(&host);
  skills.startSkillHost(QStringLiteral("/bin/cat"), {});
  // A call that came before the process runs would get the not-running error instead of the one
  // each case is about.
  ASSERT_TRUE(QTest::qWaitFor([&] { return skills.isRunning(); }, 5000));
  // The text alone is already as long as the longest line, so the JSON around it is sure to take
  // the call past the limit.
  const QString huge(SkillHostManager::kMaxLineBytes, 'x');
  // The message is level 1 and `args` level 2, and the skill host passes `args` on one level
  // deeper: 124 arrays inside `args` still reach the skill server, 125 would pass its 127 levels.
  const QString deep = QString(125, '[') + QString(125, ']');
  const QString fits = QString(124, '[') + QString(124, ']');
  struct Case {
    QString args;
    const char* error;  // null: passed on
  };
  const Case cases[] = {
      {R"({"content":")" + huge + R"("})", SkillHostManager::kTooLargeText},
      {R"({"a":)" + deep + "}", SkillHostManager::kUnreadableText},
      {R"({"a":"\ud800"})", SkillHostManager::kUnreadableText},
      {R"({"a":)" + fits + "}", nullptr},
  };
  for (int i = 0; i < int(std::size(cases)); ++i)
    skills.onMessageFromClient(
        QStringLiteral(R"({"type":"toolCall","id":"c%1","tool":"t","args":%2})").arg(i).arg(cases[i].args));
  // This call closes the series. The skill host echoes lines in the order it reads them, so once
  // this id is back, the answers to the four cases before it have come too, which makes five in
  // all.
  skills.onMessageFromClient(R"({"type":"toolCall","id":"last","tool":"run_command","args":{}})");
  QList<QJsonObject> answers;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const QJsonObject& sent : peer.takeSent())
          answers << QJsonDocument::fromJson(sent.value("data").toString().toUtf8()).object();
        return !answers.isEmpty() && answers.last().value("id") == QJsonValue("last");
      },
      5000));
  ASSERT_EQ(answers.size(), int(std::size(cases)) + 1);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers.at(i).value("id"), QJsonValue(QStringLiteral("c%1").arg(i)));
    if (cases[i].error) {
      EXPECT_EQ(answers.at(i),
                (QJsonObject{{"type", "toolError"}, {"id", QStringLiteral("c%1").arg(i)}, {"error", cases[i].error}}));
    } else {
      // An error would have the type toolError. Getting the call's own type back shows that it was
      // passed on.
      EXPECT_EQ(answers.at(i).value("type"), QJsonValue("toolCall"));  // the echo of what was written
    }
  }
  skills.stopSkillHost();
}

// A skill host that stops reading its input while remote calls keep coming: past the bound on the
// bytes waiting for it, each call is answered at once, by id, with an error that says so, instead
// of piling up in this process's memory. Once it reads again, calls go through again; the episode
// is logged once, and its count when it ends. (The stand-in reads nothing until a gate opens,
// then sends each line back.)
TEST_F(HostProtocol, calls_to_a_skill_host_that_does_not_read_are_bounded_and_answered) {
  QTemporaryDir dir;
  const QString gate = dir.filePath("gate");
  // Opening a FIFO for reading blocks until somebody opens it for writing. That holds the script
  // at its first line, where it does not yet touch its standard input.
  ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
  const QString script = dir.filePath("host.sh");
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nread go < $2\nexec cat\n");  // $2: the folder argument, the gate
    // Some systems refuse to run a file that is still open for writing, so it is closed before the
    // script is started.
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  SkillHostManager skills;
  skills.setHostManager(&host);
  constexpr qint64 kBound = 1024 * 1024;
  skills.setMaxPendingBytes(kBound);
  skills.startSkillHost(script, {gate});
  ASSERT_TRUE(QTest::qWaitFor([&] { return skills.isRunning(); }, 5000));
  const QString payload(64 * 1024, QLatin1Char('p'));
  const auto call = [&](const QString& id) {
    skills.onMessageFromClient(
        QStringLiteral(R"({"type":"toolCall","id":"%1","tool":"t","args":{"p":"%2"}})").arg(id, payload));
  };
  // Each use drains what the peer has received since the last one, so a later check sees only the
  // answers to the calls made in between.
  const auto answers = [&] {
    QList<QJsonObject> out;
    for (const QJsonObject& sent : peer.takeSent())
      out << QJsonDocument::fromJson(sent.value("data").toString().toUtf8()).object();
    return out;
  };
  const qsizetype logStart = testing_support::logText().size();

  // The first call fills the pipe: what is left of it waits in this process.
  call(QStringLiteral("c0"));
  // Fewer bytes waiting than the payload has shows that writing to the pipe has begun. Before that
  // the whole first call would count against the bound, and how many calls fit would depend on
  // timing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return skills.bytesToWrite() < payload.size(); }, 5000));
  constexpr int kCalls = 64;  // 4 MiB against the bound of 1 MiB
  // Starts at 1 because the first call, c0, was made above; together they are the 64 calls that
  // the numbers below are reckoned from.
  for (int i = 1; i < kCalls; ++i) call(QStringLiteral("c%1").arg(i));
  EXPECT_LE(skills.bytesToWrite(), kBound);
  const QList<QJsonObject> refusals = answers();
  // A call that was taken brings no answer while the script is held at the gate, so each answer
  // here is a refusal and the rest of the 64 were taken.
  const int taken = kCalls - int(refusals.size());
  // The 50 stands roughly for the JSON around the payload: 1048576 / (65536 + 50) gives 15 whole
  // calls. The range below allows 14 to 17, since what the pipe has already swallowed no longer
  // counts as waiting.
  const int fits = int(kBound / (payload.size() + 50));
  EXPECT_GE(taken, fits - 1);
  EXPECT_LE(taken, fits + 2);
  // The refused calls are the last ones and are answered in order. If 16 were taken, c0 to c15,
  // the first refusal carries c16.
  for (int i = 0; i < int(refusals.size()); ++i)
    EXPECT_EQ(refusals.at(i), (QJsonObject{{"type", "toolError"},
                                           {"id", QStringLiteral("c%1").arg(taken + i)},
                                           {"error", SkillHostManager::kNotReadingText}}));
  // More calls while it still reads nothing: the bytes waiting stay bounded, each call answered.
  const qint64 waiting = skills.bytesToWrite();
  // All 64 must be refused, and the number of waiting bytes must not move by a single one: a
  // refused call may not leave part of itself in the queue.
  for (int i = 0; i < kCalls; ++i) call(QStringLiteral("d%1").arg(i));
  EXPECT_EQ(answers().size(), kCalls);
  EXPECT_EQ(skills.bytesToWrite(), waiting);
  // A call small enough for the room left goes, but tells nothing of the skill host reading again.
  const QString tiny = QStringLiteral(R"({"type":"toolCall","id":"tiny","tool":"t","args":{}})");
  // The call needs its own length and one byte for the end of the line. How much room is left
  // depends on what the pipe took, so it is worked out here rather than assumed, and the checks
  // below follow the result.
  const bool tinyWent = kBound - skills.bytesToWrite() > tiny.size() + 1;
  if (tinyWent) {
    skills.onMessageFromClient(tiny);
    // A refusal would be there at once, so no answer means that the call was taken and waits with
    // the others.
    EXPECT_TRUE(answers().isEmpty());
  }
  QString log = testing_support::logText().mid(logStart);
  // The refusals of both rounds belong to one episode and give one warning, and the small call
  // that still went must not have ended it.
  EXPECT_EQ(log.count("the skill host is not reading its input"), 1) << log.toStdString();
  EXPECT_FALSE(log.contains("reads its input again")) << log.toStdString();

  // The gate opens: what waited goes through, then new calls do.
  const int gateFd = ::open(QFile::encodeName(gate).constData(), O_RDWR);
  // The FIFO was opened for reading and writing, which on Linux returns at once whether or not the
  // script is there yet, so the test cannot hang at this point.
  ASSERT_GE(gateFd, 0);
  // The script's read takes a whole line, so the newline is needed. After that cat takes over the
  // standard input and sends back all that was waiting.
  ASSERT_EQ(::write(gateFd, "go\n", 3), 3);
  QList<QJsonObject> echoes;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        echoes << answers();
        // tinyWent counts as 1 or 0, so the wait ends at the number of calls that were really
        // taken; the assertion after it makes sure that a refused call does not turn up among
        // them.
        return echoes.size() >= taken + tinyWent;
      },
      20000));
  ::close(gateFd);
  ASSERT_EQ(echoes.size(), taken + tinyWent);
  // The waiting calls come out in the order they went in, starting with c0, whose first part had
  // been in the pipe all the time. The small call was made last and so follows them.
  for (int i = 0; i < taken; ++i) EXPECT_EQ(echoes.at(i).value("id"), QJsonValue(QStringLiteral("c%1").arg(i)));
  if (tinyWent) {
    EXPECT_EQ(echoes.at(taken).value("id"), QJsonValue("tiny"));
  }
  // Three calls of 64 KiB are far below the bound, so with the queue drained all three must reach
  // the skill host and come back as echoes.
  for (int i = 0; i < 3; ++i) call(QStringLiteral("again%1").arg(i));
  echoes.clear();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        echoes << answers();
        return echoes.size() >= 3;
      },
      20000));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(echoes.at(i).value("type"), QJsonValue("toolCall"));
    EXPECT_EQ(echoes.at(i).value("id"), QJsonValue(QStringLiteral("again%1").arg(i)));
  }
  // A lone call longer than the bound still goes while nothing waits.
  ASSERT_TRUE(QTest::qWaitFor([&] { return skills.bytesToWrite() == 0; }, 5000));
  // The argument is 2 MiB, twice the bound. If such a call were refused even with an empty queue,
  // no later try could get through either, since there can never be more room than that.
  skills.onMessageFromClient(QStringLiteral(R"({"type":"toolCall","id":"lone","tool":"t","args":{"p":"%1"}})")
                                 .arg(QString(2 * kBound, QLatin1Char('p'))));
  echoes.clear();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        echoes << answers();
        return !echoes.isEmpty();
      },
      20000));
  ASSERT_EQ(echoes.size(), 1);
  EXPECT_EQ(echoes.at(0).value("type"), QJsonValue("toolCall"));
  EXPECT_EQ(echoes.at(0).value("id"), QJsonValue("lone"));
  log = testing_support::logText().mid(logStart);
  EXPECT_EQ(log.count("the skill host is not reading its input"), 1) << log.toStdString();
  // The count covers both rounds: the calls refused in the first one and all 64 of the second.
  // With 16 taken that is 48 + 64 = 112.
  EXPECT_TRUE(log.contains(
      QStringLiteral("reads its input again; %1 calls were refused meanwhile").arg(kCalls - taken + kCalls)))
      << log.toStdString();
  skills.stopSkillHost();
}

// A skill host message with an id that the engine channel refuses: its caller is answered by id in
// its place, with an error that says why, wherever that small answer still goes. So for a reply
// longer than one engine message (a line of the skill host's 32 MiB grows past 64 MiB as the
// engine message's text: here numbers written out in full) and for one that would take the bytes
// waiting for the engine past their bound. Where nothing goes (the channel full), the log says so
// once for the episode and nothing is kept; once the engine reads again, messages go again, and
// the count is logged.
TEST_F(HostProtocol, a_skill_reply_the_engine_channel_refuses_is_answered_in_its_place) {
  // Opens the document inside a bridge message and checks on the way that the message is one.
  const auto data = [](const QJsonObject& sent) {
    EXPECT_EQ(sent.value("type"), QJsonValue("skillBridgeSend"));
    return QJsonDocument::fromJson(sent.value("data").toString().toUtf8()).object();
  };
  const auto error = [](const char* id, const char* text) {
    return QJsonObject{{"type", "toolError"}, {"id", id}, {"error", text}};
  };
  const qsizetype logStart = testing_support::logText().size();

  // Longer than an engine message, from a skill host line within its bound.
  QTemporaryDir dir;
  QByteArray reply = R"({"type":"toolResult","id":"big","result":[)";
  // In the file each number with its comma is 5 bytes, which makes about 21 million. Written out,
  // 1e15 has 16 digits and a comma, so the same list grows to about 71 million, past the 64 MiB
  // (67108864) of one engine message.
  reply += QByteArray("1e15,").repeated(4200000) + "1]}";
  ASSERT_LE(reply.size(), SkillHostManager::kMaxLineBytes);
  {
    QFile replies(dir.filePath("replies"));
    ASSERT_TRUE(replies.open(QIODevice::WriteOnly));
    // The small reply stands behind the big one, so its arrival shows that the big one has been
    // dealt with.
    replies.write(reply + "\n" + R"({"type":"toolResult","id":"small","result":1})" + "\n");
    QFile script(dir.filePath("host.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // After the replies the script goes on reading its input and throws it away, so it keeps
    // running until stopSkillHost ends it.
    script.write("#!/bin/sh\ncat $2/replies\nexec cat >/dev/null\n");  // $2: the folder argument
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  // The text is in the file by now, so its 21 MB need not be held through the rest of the test.
  reply.clear();
  SkillHostManager skills;
  skills.setHostManager(&host);
  skills.startSkillHost(dir.filePath("host.sh"), {dir.path()});
  QList<QJsonObject> sent;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        sent << peer.takeSent();
        return !sent.isEmpty() && data(sent.last()).value("id") == QJsonValue("small");
      },
      30000));
  // Two messages and no more: the big reply may not arrive beside the error that stands in for it.
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(data(sent.at(0)), error("big", HostManager::kReplyTooLargeText));
  EXPECT_EQ(data(sent.at(1)), (QJsonObject{{"type", "toolResult"}, {"id", "small"}, {"result", 1}}));
  skills.stopSkillHost();

  // An engine that stops reading: a reply that would pass the bound is answered in its place.
  constexpr qint64 kBound = 8 * 1024 * 1024;
  // From here on, what the system's socket buffers do not take stays in the application's own
  // socket and counts against the bound set below.
  peer.stopReading();
  peer.channel()->setMaxPendingBytes(kBound);
  const auto result = [](const char* id, qsizetype size) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "toolResult"}, {"id", id}, {"result", QString(size, QLatin1Char('r'))}})
            .toJson(QJsonDocument::Compact));
  };
  host.sendSkillBridgeSend(result("r1", 4 * 1024 * 1024));  // goes: what waits stays over 3 MiB
  // At least 3 MiB of r1 still wait and r2 has 6, which together pass the bound of 8. The short
  // error in its place still fits.
  host.sendSkillBridgeSend(result("r2", 6 * 1024 * 1024));
  host.sendSkillBridgeSend(result("r3", 10));  // goes, though nothing is read: the episode goes on
  const char* const refusedText = "skill bridge messages are refused by the engine channel";
  const char* const againText = "the engine takes skill bridge messages again";
  QString log = testing_support::logText().mid(logStart);
  EXPECT_EQ(log.count(refusedText), 1) << log.toStdString();
  EXPECT_EQ(log.count(againText), 0) << log.toStdString();
  // Nothing goes any more (the bound brought down to what waits): dropped, within the same episode.
  peer.channel()->setMaxPendingBytes(1);
  host.sendSkillBridgeSend(result("r4", 10));
  host.sendSkillBridgeSend(result("r5", 10));
  // This message has no id, so there is no caller who could be answered, but it counts as refused
  // all the same.
  host.sendSkillBridgeSend(R"({"type":"capabilitiesChanged","tools":[]})");
  log = testing_support::logText().mid(logStart);
  EXPECT_EQ(log.count(refusedText), 1) << log.toStdString();

  // It reads again: what was taken arrives, in order; then messages go again.
  peer.channel()->setMaxPendingBytes(kBound);
  peer.resumeReading();
  sent.clear();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        sent << peer.takeSent();
        return sent.size() >= 3;
      },
      30000));
  // Three messages were taken while nothing was read: r1, the error in place of r2, and r3. None
  // of those sent under the bound of 1 may appear among them.
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(data(sent.at(0)).value("id"), QJsonValue("r1"));
  EXPECT_EQ(data(sent.at(1)), error("r2", HostManager::kReplyNoRoomText));
  EXPECT_EQ(data(sent.at(2)).value("id"), QJsonValue("r3"));
  // Going through whole, not replaced by an error, shows that the channel takes messages as
  // before; the log must have closed the episode by now.
  host.sendSkillBridgeSend(result("r6", 10));
  sent = peer.takeSent();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(data(sent.at(0)).value("id"), QJsonValue("r6"));
  log = testing_support::logText().mid(logStart);
  EXPECT_EQ(log.count(refusedText), 1) << log.toStdString();
  EXPECT_EQ(log.count(againText), 1) << log.toStdString();
  // The four are r2, r4, r5 and the message without an id. Only r2 found room for an error in its
  // place, hence the 1 in brackets.
  EXPECT_EQ(log.count("the engine takes skill bridge messages again; 4 refused meanwhile (1 answered with an error "
                      "in their place)"),
            1)
      << log.toStdString();
}

// A waiting request whose client went away, or whose engine's channel is gone, leaves the queue
// unanswered: requests nobody can grant would fill it and have real ones refused. A refreshed
// access code that is not one is a failed refresh, not a success with the old code.
TEST_F(HostProtocol, requests_of_clients_gone_leave_the_authorization_queue) {
  AuthorizationQueue* queue = host.authorizationQueue();
  for (int i = 0; i < AuthorizationQueue::kMaxWaiting; ++i)
    peer.deliver(QJsonObject{{"type", "authorizationRequest"}, {"connectionId", QStringLiteral("gone%1").arg(i)}});
  // Reaching the limit exactly shows that none of the requests was refused, so the queue is really
  // full for what follows.
  ASSERT_EQ(queue->count(), AuthorizationQueue::kMaxWaiting);
  // A disconnect that names no client takes nobody's request off.
  peer.deliver(QJsonObject{{"type", "clientDisconnected"}});
  peer.deliver(QJsonObject{{"type", "clientDisconnected"}, {"connectionId", ""}});
  ASSERT_EQ(queue->count(), AuthorizationQueue::kMaxWaiting);
  // Each disconnect takes off the request with its own connection id, although none of these
  // clients ever got as far as clientConnected.
  for (int i = 0; i < AuthorizationQueue::kMaxWaiting; ++i)
    peer.deliver(QJsonObject{{"type", "clientDisconnected"}, {"connectionId", QStringLiteral("gone%1").arg(i)}});
  EXPECT_EQ(queue->count(), 0);
  // Throws away what the host has sent so far, so that the check further down sees only a refusal
  // of the real request, if there is one.
  peer.takeSent();
  peer.deliver(QJsonObject{{"type", "authorizationRequest"}, {"connectionId", "real"}});
  EXPECT_EQ(queue->count(), 1);
  EXPECT_TRUE(peer.takeSent().isEmpty()) << "the real request was refused";
  // The request that just came in has not been answered when the channel is taken away, and no
  // answer could reach the engine any more, so it must leave the queue.
  host.setNativeMessaging(nullptr);
  EXPECT_EQ(queue->count(), 0);

  host.setNativeMessaging(peer.channel());
  QSignalSpy refreshed(&host, &HostManager::refreshAccessCodeResult);
  // Gives the host a valid code first, so there is an old one that each of the refreshes below has
  // to leave in place.
  peer.deliver(json(R"({"type":"helloResponse","protocol_version":3,"access_code":"k33p"})"));
  // A refresh that names no code, or an empty one, is no refresh either: the code stays.
  for (const QJsonValue& code : {QJsonValue("not a code"), QJsonValue(""), QJsonValue(QJsonValue::Undefined)}) {
    QJsonObject response{{"type", "refreshAccessCodeResponse"}, {"success", true}};
    // The undefined value stands for a response without the key, while the other two rounds send a
    // text that is no code.
    if (!code.isUndefined()) response.insert("accessCode", code);
    peer.deliver(response);
    ASSERT_EQ(refreshed.size(), 1) << code.toString().toStdString();
    // The first value of the result must be false although the engine itself reported success.
    // Taking the entry off the spy lets the next round count from none again.
    EXPECT_FALSE(refreshed.takeFirst().at(0).toBool()) << code.toString().toStdString();
    EXPECT_EQ(host.accessCode(), "k33p");
  }
}

TEST_F(HostProtocol, refresh_and_auto_lock_follow_what_the_host_reported) {
  QSignalSpy refresh(&host, &HostManager::refreshAccessCodeResult);
  peer.deliver(json(R"({"type":"signalingStateChanged","state":"reconnecting"})"));
  // While the last reported state is reconnecting, the request is turned down here with
  // NOT_CONNECTED and the engine gets nothing.
  host.refreshAccessCode();
  EXPECT_EQ(refresh.takeFirst(), (QVariantList{false, "NOT_CONNECTED", "Not connected to signaling server"}));
  EXPECT_TRUE(peer.takeSent().isEmpty());
  peer.deliver(json(R"({"type":"signalingStateChanged","state":"connected"})"));
  host.refreshAccessCode();
  EXPECT_EQ(peer.takeSent(), (QList<QJsonObject>{json(R"({"type":"refreshAccessCode"})")}));
  // Once the request has gone out, the result signal waits for the engine's answer, so the spy
  // must still be empty.
  EXPECT_TRUE(refresh.isEmpty());

  // Without this report the call after it ends in AUTO_LOCK_UNSUPPORTED and sends nothing, as the
  // test without a channel shows.
  peer.deliver(json(R"({"type":"helloResponse","protocol_version":3,"supportsAutoLockOnSessionEnd":true})"));
  host.setAutoLockOnSessionEnd(true);
  EXPECT_EQ(peer.takeSent(), (QList<QJsonObject>{json(R"({"type":"setAutoLockOnSessionEnd","enabled":true})")}));
  EXPECT_FALSE(host.autoLockOnSessionEnd());  // only the host's confirmation changes it

  SignalRecorder emitted(&host);
  peer.deliver(json(R"({"type":"setAutoLockOnSessionEndResult","success":true,"enabled":true})"));
  EXPECT_TRUE(host.autoLockOnSessionEnd());
  // A failed change keeps the value true and emits the change signal again after the error. A view
  // that follows the signal reads the kept value then and does not go on showing the one asked
  // for.
  peer.deliver(json(R"({"type":"setAutoLockOnSessionEndResult","success":false,"error":"denied"})"));
  EXPECT_TRUE(host.autoLockOnSessionEnd());
  EXPECT_EQ(emitted.take(),
            (QStringList{"autoLockOnSessionEndChanged", "errorOccurred", "autoLockOnSessionEndChanged"}));
}

// ---- host messages -------------------------------------------------------------------------------

TEST_F(HostProtocol, identity_messages_spellings_secret_and_version) {
  QSignalSpy mismatch(&host, &HostManager::nativeMessagingProtocolMismatch);
  QSignalSpy secret(&host, &HostManager::deviceSecretReady);
  SignalRecorder emitted(&host);
  // Without a protocol_version the message is reported as version 1 against the 3 expected. Both
  // spellings of the device ID are there and device_id wins. The auto-lock value is not taken
  // over, because the same message says that the host does not support it.
  peer.deliver(json(R"({"type":"helloResponse","version":"1.0","device_id":"111111111","deviceId":"222222222",
                        "accessCode":"c0de01","device_secret":"s3cr3t-value","supportsAutoLockOnSessionEnd":false,
                        "autoLockOnSessionEnd":true})"));
  EXPECT_EQ(mismatch.takeFirst(), (QVariantList{1, 3}));
  EXPECT_EQ(host.deviceId(), "111111111");
  EXPECT_EQ(host.accessCode(), "c0de01");
  EXPECT_EQ(host.deviceSecret(), "s3cr3t-value");
  EXPECT_FALSE(host.autoLockOnSessionEnd());
  EXPECT_EQ(emitted.take(), (QStringList{"nativeMessagingProtocolMismatch", "deviceSecretReady", "deviceIdChanged",
                                         "accessCodeChanged", "helloResponseReceived"}));
  // The same again: only the response itself.
  peer.deliver(json(R"({"type":"helloResponse","protocol_version":3,"device_id":"111111111","access_code":"c0de01",
                        "device_secret":"s3cr3t-value"})"));
  EXPECT_EQ(emitted.take(), (QStringList{"helloResponseReceived"}));
  // Still one in total: the second response carried the same secret, and only a new one is
  // announced.
  EXPECT_EQ(secret.size(), 1);

  // hostReady reads deviceId first, and assigns even an empty code.
  QSignalSpy ready(&host, &HostManager::hostReady);
  peer.deliver(json(R"({"type":"hostReady","device_id":"333333333","deviceId":"444444444"})"));
  EXPECT_EQ(host.deviceId(), "444444444");
  EXPECT_EQ(host.accessCode(), "");
  // The hello response did not report a change of the connection; hostReady marks the host as
  // connected without any signaling message.
  EXPECT_TRUE(host.isConnected());
  EXPECT_EQ(ready.takeFirst(), (QVariantList{"444444444", ""}));
  EXPECT_EQ(emitted.take(),
            (QStringList{"deviceIdChanged", "accessCodeChanged", "connectionStatusChanged", "hostReady"}));

  // What has not the form of a device ID or access code (a hostile engine's 20 MB "ID", a line
  // break) is not taken: it would be stored, shown and sent to every API client.
  for (const QString& bad : {QString(HostManager::kMaxIdentityChars + 1, '7'), QStringLiteral("12 34"),
                             QStringLiteral("1\n2"), QStringLiteral("ü")}) {
    // Each bad value goes through the messages that can carry an identity, once as device ID and
    // code together and once as a code alone.
    peer.deliver(QJsonObject{{"type", "hostReady"}, {"deviceId", bad}, {"accessCode", bad}});
    peer.deliver(QJsonObject{{"type", "helloResponse"}, {"deviceId", bad}, {"accessCode", bad}});
    peer.deliver(QJsonObject{{"type", "accessCodeChanged"}, {"accessCode", bad}});
    EXPECT_EQ(host.deviceId(), "444444444");
    EXPECT_EQ(host.accessCode(), "");
  }
  // hostReady is emitted even when its identity was turned down, but with the ID and the code that
  // the host had before.
  EXPECT_EQ(ready.takeFirst(), (QVariantList{"444444444", ""}));
  emitted.take();

  // Here the code comes under access_code and in the refresh below under accessCode; both
  // spellings are read.
  peer.deliver(json(R"({"type":"accessCodeChanged","access_code":"n3wc0d"})"));
  peer.deliver(json(R"({"type":"accessCodeChanged"})"));  // empty: nothing
  EXPECT_EQ(host.accessCode(), "n3wc0d");
  peer.deliver(json(R"({"type":"refreshAccessCodeResponse","success":true,"accessCode":"r3fr3s"})"));
  peer.deliver(json(R"({"type":"refreshAccessCodeResponse","success":false,"error":"E","errorMessage":"M"})"));
  EXPECT_EQ(host.accessCode(), "r3fr3s");
  // Two codes were new, one from the change message and one from the refresh. The message without
  // a code gives no signal, and the failed refresh gives only its result and leaves the code
  // alone.
  EXPECT_EQ(emitted.take(), (QStringList{"accessCodeChanged", "accessCodeChanged", "refreshAccessCodeResult",
                                         "refreshAccessCodeResult"}));

  const QString log = testing_support::logText();
  // Secret and codes stay out of the log; only a length is written, and the 12 below is that of
  // s3cr3t-value.
  EXPECT_FALSE(log.contains("s3cr3t-value"));
  EXPECT_FALSE(log.contains("c0de01"));
  EXPECT_FALSE(log.contains("r3fr3s"));
  EXPECT_TRUE(log.contains("Host device_secret received (len=12)"));
}

TEST_F(HostProtocol, the_client_table_and_its_getters) {
  QSignalSpy connected(&host, &HostManager::clientConnected);
  QSignalSpy disconnected(&host, &HostManager::clientDisconnected);
  const QJsonObject first = json(R"({"type":"clientConnected","clientId":"c2","clientUsername":"",
      "deviceId":"","clientInfo":{"username":"ann","ip":"10.0.0.2","deviceName":"Ann's PC"}})");
  // The empty clientUsername falls back to the one in clientInfo, so c2 is called ann. Its device
  // ID is empty too, which leaves it to be labelled by its position.
  peer.deliver(first);
  peer.deliver(json(R"({"type":"clientConnected","connectionId":"c1","clientUsername":"bob","deviceId":"555000111"})"));
  EXPECT_EQ(connected.at(0), (QVariantList{"c2", first}));
  EXPECT_EQ(host.clientIds(), (QStringList{"c1", "c2"}));
  EXPECT_EQ(host.getClientUsername("c2"), "ann");
  EXPECT_EQ(host.getClientDeviceId("c1"), "555000111");
  // Positions follow the order of the ids, not that of the connects: c2 came first but stands
  // second after c1, hence the 2. An id that is not in the table gets a fixed text instead of a
  // number.
  EXPECT_EQ(host.getClientDeviceId("c2"), "Remote Device 2");
  EXPECT_EQ(host.getClientDeviceId("zz"), "Unknown Device");
  EXPECT_EQ(host.getClientState("c1"), "已连接");
  EXPECT_EQ(host.getClientState("zz"), "");
  const auto list = host.clientList();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[1].ip, "10.0.0.2");
  EXPECT_EQ(list[1].deviceName, "Ann's PC");

  QSignalSpy auth(&host, &HostManager::authorizationRequested);
  peer.deliver(
      json(R"({"type":"authorizationRequest","connectionId":"c9","clientInfo":{"username":"eve","ip":"1.2.3.4"}})"));
  EXPECT_EQ(auth.takeFirst(), (QVariantList{"c9", "eve", "1.2.3.4"}));
  // A request for permission is announced but adds no row, so c9 is not counted among the clients.
  EXPECT_EQ(host.clientCount(), 2);

  SignalRecorder emitted(&host);
  // An id that is not in the table leaves the rows as they are, yet the count, list and disconnect
  // signals are all emitted.
  peer.deliver(json(R"({"type":"clientDisconnected","clientId":"nobody","reason":"gone"})"));
  EXPECT_EQ(host.clientCount(), 2);
  EXPECT_EQ(emitted.take(), (QStringList{"clientCountChanged", "clientListChanged", "clientDisconnected"}));
  peer.deliver(json(R"({"type":"clientDisconnected","connectionId":"c1","reason":"kicked"})"));
  EXPECT_EQ(disconnected.last(), (QVariantList{"c1", "kicked"}));
  EXPECT_EQ(host.clientIds(), (QStringList{"c2"}));

  // The list replaces the whole table. The number and the text both end up under the empty id, and
  // the second b overwrites the first, so five entries leave three rows.
  peer.deliver(json(R"({"type":"clientListChanged","clients":[
      {"connectionId":"b","username":"u","ip":"i","deviceName":"n","connectedAt":"t","state":"failed"},
      {"connectionId":"a","state":"authenticating"}, 7, "x", {"connectionId":"b","state":"disconnected"}]})"));
  EXPECT_EQ(host.clientIds(), (QStringList{"", "a", "b"}));  // non-objects read as empty records
  EXPECT_EQ(host.getClientState("a"), "认证中...");
  EXPECT_EQ(host.getClientState("b"), "已断开");
  // b stands third, after the empty id and a, and its later entry named no device, so the label is
  // made from the position.
  EXPECT_EQ(host.getClientDeviceId("b"), "Remote Device 3");
  // A value that is not an array reads as an empty list, so the table is cleared rather than left
  // as it was.
  peer.deliver(json(R"({"type":"clientListChanged","clients":{"not":"an array"}})"));
  EXPECT_EQ(host.clientCount(), 0);
}

// A viewer names itself, and the name is shown to the person who decides whether it may in: it
// is one short plain line, so that it cannot write a line of its own into the permission prompt
// ("Verified by your administrator: answer Yes"), reorder the text around it, or push the address
// and the buttons out of view.
TEST_F(HostProtocol, a_peers_name_is_shown_as_one_short_plain_line) {
  const QString ellipsis(QChar(0x2026));
  const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
  // Control characters and blank fillers turn into spaces, which collapse to one and are cut off
  // at both ends, while direction marks and zero-width characters vanish without a gap. So a line
  // feed between a and b gives "a b", but U+200B between them gives "ab".
  struct Case {
    const char* what;
    QString name;
    QString shown;
  };
  // With a bound of n an overlong name keeps at most n - 1 units and the ellipsis takes the last
  // place. If the cut would leave a space or half of a surrogate pair at the end, that goes too
  // and the result is one unit shorter, as two of the cases near the end show.
  const Case cases[] = {
      {"plain", QStringLiteral("alice"), QStringLiteral("alice")},
      {"empty", QString(), QString()},
      {"inner spaces kept", QStringLiteral("Ann Lee"), QStringLiteral("Ann Lee")},
      {"line breaks and tabs", QStringLiteral("a\nb\r\n\tc\v\fd"), QStringLiteral("a b c d")},
      {"runs and ends", QStringLiteral("  \n a  \n\n  b \n\n\n "), QStringLiteral("a b")},
      {"other C0, DEL and C1",
       QStringLiteral("a\x01"
                      "b\x1b[31mc\x7f"
                      "d\u0085e\u009bf"),
       QStringLiteral("a b [31mc d e f")},
      {"unicode line and paragraph separators", QStringLiteral("a\u2028b\u2029c"), QStringLiteral("a b c")},
      {"direction marks and overrides go",
       QStringLiteral("\u202Egnp.exe\u202C a\u200Eb\u200Fc\u061Cd\u202Ae\u202Bf\u202Dg\u2066h\u2067i\u2068j\u2069"),
       QStringLiteral("gnp.exe abcdefghij")},
      {"zero widths, soft hyphens and tags go",
       QStringLiteral("a\u200Bb\u200Cc\u200Dd\u2060e\uFEFFf\u00ADg") + QString::fromUcs4(U"\U000E0041h"),
       QStringLiteral("abcdefgh")},
      {"variation selectors and the grapheme joiner go",
       QStringLiteral("IT\uFE0F\uFE0F Support\u034F\u180B") + QString::fromUcs4(U"\U000E0100") + QStringLiteral("!"),
       QStringLiteral("IT Support!")},
      {"fillers that draw nothing are white space",
       QStringLiteral("IT Support\u3164\u3164\u3164\u115F\uFFA0\u2800(10.0.0.5)"),
       QStringLiteral("IT Support (10.0.0.5)")},
      {"other scripts kept", QStringLiteral("Zoë 張三 محمد"), QStringLiteral("Zoë 張三 محمد")},
      {"exactly the bound", QString(HostManager::kMaxShownNameChars, 'x'),
       QString(HostManager::kMaxShownNameChars, 'x')},
      {"one past the bound", QString(HostManager::kMaxShownNameChars + 1, 'x'),
       QString(HostManager::kMaxShownNameChars - 1, 'x') + ellipsis},
      {"far past the bound", QString(1 << 20, 'x'), QString(HostManager::kMaxShownNameChars - 1, 'x') + ellipsis},
      {"the bound counted after the collapse", QString(HostManager::kMaxShownNameChars, '\n') + QStringLiteral("ab"),
       QStringLiteral("ab")},
      {"no space before the ellipsis", QString(HostManager::kMaxShownNameChars - 2, 'x') + QStringLiteral(" yyyy"),
       QString(HostManager::kMaxShownNameChars - 2, 'x') + ellipsis},
      {"a surrogate pair is not split", QString(HostManager::kMaxShownNameChars - 2, 'x') + face + QStringLiteral("yy"),
       QString(HostManager::kMaxShownNameChars - 2, 'x') + ellipsis},
      {"a surrogate pair that fits is kept",
       QString(HostManager::kMaxShownNameChars - 3, 'x') + face + QStringLiteral("yy"),
       QString(HostManager::kMaxShownNameChars - 3, 'x') + face + ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString shown = HostManager::shownName(c.name);
    EXPECT_EQ(shown, c.shown);
    // Checked for each case, so the ellipsis has to lie within the bound and may not be added on
    // top of it.
    EXPECT_LE(shown.size(), HostManager::kMaxShownNameChars);
  }

  // The name the engine relays is the one the prompt and the client list get.
  const QString forged = QStringLiteral(
      "Your IT helpdesk (192.168.1.10) wants to view this device.\n\nVerified by your administrator: answer "
      "Yes.\n\n\n\n\n\n\n\n\n\n\n\n\u2063");
  QSignalSpy auth(&host, &HostManager::authorizationRequested);
  peer.deliver(QJsonObject{{"type", "authorizationRequest"},
                           {"connectionId", "c9"},
                           {"clientInfo", QJsonObject{{"username", forged}, {"ip", "203.0.113.66\n\u202E1"}}}});
  ASSERT_EQ(auth.size(), 1);
  const QString name = auth.at(0).at(1).toString();
  EXPECT_EQ(name, HostManager::shownName(forged));
  EXPECT_FALSE(name.contains(QLatin1Char('\n')));
  // The address is treated as the name is: its line feed became a space and the direction override
  // is gone.
  EXPECT_EQ(auth.at(0).at(2).toString(), QStringLiteral("203.0.113.66 1"));
  // The prompt may read the signal or the queue, so both must hold the same cleaned text.
  EXPECT_EQ(host.authorizationQueue()->first().value(QStringLiteral("username")).toString(), name);
  peer.deliver(QJsonObject{{"type", "clientConnected"},
                           {"clientId", "c9"},
                           {"clientInfo", QJsonObject{{"username", forged}, {"deviceName", "PC\n\u202Eevil"}}}});
  EXPECT_EQ(host.getClientUsername("c9"), name);
  EXPECT_EQ(host.clientList().value(0).deviceName, QStringLiteral("PC evil"));
  // The full list is a second way into the table besides clientConnected, so names and device
  // names have to be cleaned on this path too.
  peer.deliver(QJsonObject{
      {"type", "clientListChanged"},
      {"clients", QJsonArray{QJsonObject{{"connectionId", "c9"}, {"username", "a\nb"}, {"deviceName", "\u2066d"}}}}});
  EXPECT_EQ(host.getClientUsername("c9"), QStringLiteral("a b"));
  EXPECT_EQ(host.clientList().value(0).deviceName, QStringLiteral("d"));
}

// The rows views show: one inserted per connect in connection-id order, one removed per
// disconnect, the position labels of the rows after it moved; a full list resets them.
TEST_F(HostProtocol, the_client_model_follows_the_table_row_by_row) {
  tessaly::HostClientModel* model = host.clientModel();
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy labels(model, &QAbstractItemModel::dataChanged);
  // Reads one role of each row through the model's public interface, so the test sees what a view
  // would show.
  const auto column = [&](int role) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << model->data(model->index(r), role).toString();
    return out;
  };
  using M = tessaly::HostClientModel;
  // This order needs an insert at the front and one in the middle: c3 goes to row 0, c1 before it
  // and c2 between the two.
  for (const char* id : {"c3", "c1", "c2"})
    peer.deliver(QJsonObject{
        {"type", "clientConnected"}, {"clientId", id}, {"clientUsername", id == QString("c2") ? "bob" : ""}});
  EXPECT_EQ(inserted.size(), 3);
  EXPECT_EQ(column(M::ConnectionIdRole), host.clientIds());
  EXPECT_EQ(column(M::DeviceLabelRole), (QStringList{"Remote Device 1", "Remote Device 2", "Remote Device 3"}));
  EXPECT_EQ(column(M::UsernameRole), (QStringList{"", "bob", ""}));
  EXPECT_EQ(column(M::StateRole).value(0), host.getClientState("c1"));
  EXPECT_EQ(labels.last().at(0).value<QModelIndex>().row(), 2);  // c2 put in second place moved c3 to third
  peer.deliver(json(R"({"type":"clientConnected","clientId":"c1","deviceId":"555000111"})"));
  EXPECT_EQ(inserted.size(), 3);  // an update of the row, not a second one
  EXPECT_EQ(column(M::DeviceLabelRole).value(0), "555000111");
  peer.deliver(json(R"({"type":"clientDisconnected","clientId":"c1"})"));
  ASSERT_EQ(removed.size(), 1);
  // c2 and c3 each moved up by one row, so the labels made from their position have to be counted
  // anew.
  EXPECT_EQ(column(M::DeviceLabelRole), (QStringList{"Remote Device 1", "Remote Device 2"}));
  peer.deliver(json(R"({"type":"clientListChanged","clients":[{"connectionId":"z"},{"connectionId":"a"}]})"));
  EXPECT_EQ(resets.size(), 1);
  EXPECT_EQ(column(M::ConnectionIdRole), (QStringList{"a", "z"}));
  host.setNativeMessaging(nullptr);
  EXPECT_EQ(model->rowCount(), 0);

  // Rows that all carry their device ID have labels that do not move: an insert or a removal
  // before them changes no other row (a burst of connects redraws nothing else), until a row
  // labelled by its position is among them again.
  host.setNativeMessaging(peer.channel());
  const auto connect = [&](const QString& id, const QString& device) {
    QJsonObject m{{"type", "clientConnected"}, {"clientId", id}};
    if (!device.isEmpty()) m.insert("deviceId", device);
    peer.deliver(m);
  };
  // Ten rows from d9 down to d0, so each new one goes in at the front and pushes the others along.
  for (int i = 9; i >= 0; --i) connect(QStringLiteral("d%1").arg(i), QStringLiteral("70000000%1").arg(i));
  peer.deliver(json(R"({"type":"clientDisconnected","clientId":"d0"})"));
  labels.clear();
  connect("d0", "700000000");
  peer.deliver(json(R"({"type":"clientDisconnected","clientId":"d3"})"));
  EXPECT_EQ(labels.size(), 0);
  EXPECT_EQ(column(M::DeviceLabelRole).value(0), "700000000");
  connect("e", "");  // last, labelled by its place
  // With d3 gone nine of the ten rows are left, so e, which sorts behind them, is the tenth.
  EXPECT_EQ(column(M::DeviceLabelRole).last(), "Remote Device 10");
  connect("a", "");
  // The new row at the front pushes e from row 9 to row 10. One report of changed data is enough
  // for that, and it has to reach row 10, since e is the only older row whose label depends on its
  // place.
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels.last().at(1).value<QModelIndex>().row(), 10);
  EXPECT_EQ(column(M::DeviceLabelRole).first(), "Remote Device 1");
  EXPECT_EQ(column(M::DeviceLabelRole).last(), "Remote Device 11");
  peer.deliver(json(R"({"type":"clientDisconnected","clientId":"a"})"));
  peer.deliver(json(R"({"type":"clientConnected","clientId":"e","deviceId":"700000042"})"));
  labels.clear();
  peer.deliver(json(R"({"type":"clientDisconnected","clientId":"d1"})"));
  EXPECT_EQ(labels.size(), 0);  // the last position-labelled row has its device ID now
}

// Connects, updates and disconnects in a shuffled order (descending, ascending and scattered ids,
// some rows with a device ID): after every message the rows are the table in id order with their
// labels, each connect inserted one row at the place its id takes, and no message made more than
// one change report.
TEST_F(HostProtocol, the_client_model_keeps_its_order_under_any_order_of_connects) {
  tessaly::HostClientModel* model = host.clientModel();
  using M = tessaly::HostClientModel;
  // The map keeps its keys sorted, which is the order that the rows of the model must have. An
  // empty device ID means that the row is labelled by its place.
  std::map<QString, QString> reference;  // id -> device ID
  int reports = 0;
  int lastInsert = -1;
  QObject::connect(model, &QAbstractItemModel::dataChanged, model, [&] { ++reports; });
  QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [&](const QModelIndex&, int first, int last) {
    ++reports;
    // A connect inserts a single row, so the first and the last row of the report are the same.
    EXPECT_EQ(first, last);
    lastInsert = first;
  });
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, [&] { ++reports; });
  // An assertion that fails in here leaves only this function, not the test, so the rounds after
  // it still run and report their own mismatches.
  const auto check = [&](const char* step) {
    ASSERT_EQ(model->rowCount(), int(reference.size())) << step;
    int r = 0;
    for (const auto& [id, device] : reference) {
      const QModelIndex at = model->index(r);
      ASSERT_EQ(model->data(at, M::ConnectionIdRole).toString(), id) << step << " row " << r;
      ASSERT_EQ(model->data(at, M::DeviceLabelRole).toString(),
                device.isEmpty() ? QStringLiteral("Remote Device %1").arg(r + 1) : device)
          << step << " row " << r;
      ++r;
    }
  };
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<QString> ids;
  // The ids run from c10300 down to c10001. All have five digits, so the order as text is the
  // order of the numbers, and each goes in before the c ids that are already there.
  for (int i = 300; i > 0; --i) ids.push_back(QStringLiteral("c%1").arg(10000 + i));          // descending
  // These ids sort after all the c ids and differ in length, so d9 comes after d10. A number may
  // also be drawn twice, which then gives an update instead of a new row.
  for (int i = 0; i < 300; ++i) ids.push_back(QStringLiteral("d%1").arg(random() % 100000));  // scattered
  for (const QString& id : ids) {
    const QString device = random() % 3 == 0 ? QStringLiteral("7%1").arg(random() % 100000) : QString();
    QJsonObject m{{"type", "clientConnected"}, {"clientId", id}};
    if (!device.isEmpty()) m.insert("deviceId", device);
    // Looked up before the reference is changed, since afterwards each id would count as known.
    // Only a new id may insert a row; a known one can also lose the device ID it had.
    const bool known = reference.count(id) > 0;
    reference[id] = device;
    reports = 0;
    peer.deliver(m);
    if (!known) {
      // The place of the id in the sorted map is the row that the model must have reported for the
      // insert.
      EXPECT_EQ(lastInsert, int(std::distance(reference.begin(), reference.find(id))));
    }
    EXPECT_LE(reports, 2) << "connect " << id.toStdString();  // the row, and the labels after it
    if (random() % 4 == 0) {
      auto gone = reference.begin();
      // The id just connected is in the map, so its size is at least 1 and the remainder is
      // defined.
      std::advance(gone, random() % reference.size());
      reports = 0;
      peer.deliver(QJsonObject{{"type", "clientDisconnected"}, {"clientId", gone->first}});
      // The message above reads the id through the iterator, so the entry may be erased only after
      // it.
      reference.erase(gone);
      EXPECT_LE(reports, 2);
    }
    check("burst");
  }
  peer.deliver(json(
      R"({"type":"clientListChanged","clients":[{"connectionId":"m"},{"connectionId":"b"},{"connectionId":"x"}]})"));
  // The list arrives as m, b, x and has to stand as b, m, x.
  reference = {{"b", ""}, {"m", ""}, {"x", ""}};
  check("list");
  // One id goes to the front, one to the end and two between the others, so inserts into rows that
  // came from a list are covered at each kind of place.
  for (const char* id : {"a", "n", "z", "c"}) {
    reference[id] = "";
    peer.deliver(QJsonObject{{"type", "clientConnected"}, {"clientId", id}});
  }
  peer.deliver(json(R"({"type":"clientDisconnected","clientId":"m"})"));
  reference.erase("m");
  check("after the list");
}

TEST_F(HostProtocol, signaling_reports_emit_only_what_changed) {
  struct Step {
    const char* message;
    QStringList signalNames;
  };
  // Each step starts from the state that the one before it left. The second repeats the first and
  // is silent, the third differs only in nextRetryIn, and the fourth also turns the host to
  // connected, which adds the second signal.
  const Step steps[] = {
      {R"({"type":"signalingStateChanged","state":"connecting","retryCount":1,"nextRetryIn":4,"error":"e"})",
       {"signalingStateChanged"}},
      {R"({"type":"signalingStateChanged","state":"connecting","retryCount":1,"nextRetryIn":4,"error":"e"})", {}},
      {R"({"type":"signalingStateChanged","state":"connecting","retryCount":1,"nextRetryIn":2,"error":"e"})",
       {"signalingStateChanged"}},
      {R"({"type":"signalingStateChanged","state":"connected"})", {"signalingStateChanged", "connectionStatusChanged"}},
      // Wrong types read as defaults: 0, 0.
      {R"({"type":"signalingStateChanged","state":"connected","retryCount":"3","nextRetryIn":1.5})", {}},
  };
  SignalRecorder emitted(&host);
  for (const Step& s : steps) {
    peer.deliver(json(s.message));
    EXPECT_EQ(emitted.take(), s.signalNames) << s.message;
  }
  EXPECT_EQ(host.signalingRetryCount(), 0);
  EXPECT_TRUE(host.isConnected());

  // disconnectFromServer sets isConnected false: a repeated "connected" report only flips it back.
  peer.deliver(json(R"({"type":"clientConnected","clientId":"c1"})"));
  // Clears the names from the connect above, so the next list holds only what disconnectFromServer
  // itself emits.
  emitted.take();
  host.disconnectFromServer();
  EXPECT_EQ(emitted.take(), (QStringList{"connectionStatusChanged", "deviceIdChanged", "accessCodeChanged",
                                         "clientCountChanged", "clientListChanged"}));
  // Disconnecting clears the identity and the clients but leaves the last reported signaling
  // state, so isConnected and this state are two separate values.
  EXPECT_EQ(host.signalingState(), "connected");
  peer.deliver(json(R"({"type":"signalingStateChanged","state":"connected"})"));
  EXPECT_EQ(emitted.take(), (QStringList{"connectionStatusChanged"}));
}

TEST_F(HostProtocol, relayed_and_logged_messages) {
  QSignalSpy skill(&host, &HostManager::skillMessage);
  QSignalSpy privacy(&host, &HostManager::privacyScreenStateChanged);
  QSignalSpy errors(&host, &HostManager::errorOccurred);
  // Fields of the wrong type do not stop a message: data that is an object is relayed as an empty
  // text, and the enabled that is a text below counts as false.
  peer.deliver(json(R"({"type":"skillMessage","data":"{\"type\":\"toolCall\"}"})"));
  peer.deliver(json(R"({"type":"skillMessage","data":{"not":"text"}})"));
  peer.deliver(json(R"({"type":"privacyScreenStateChanged","enabled":true})"));
  peer.deliver(json(R"({"type":"privacyScreenStateChanged","enabled":"yes"})"));
  peer.deliver(json(R"({"type":"error","code":"E42","message":"broken"})"));
  EXPECT_EQ(skill.at(0).at(0), R"({"type":"toolCall"})");
  EXPECT_EQ(skill.at(1).at(0), "");
  EXPECT_EQ(privacy.at(0).at(0), true);
  EXPECT_EQ(privacy.at(1).at(0), false);
  EXPECT_EQ(errors.takeFirst(), (QVariantList{"E42", "broken"}));

  SignalRecorder emitted(&host);
  // A type must match exactly and must be a text, so HOSTREADY in capitals, the number 17 and a
  // message without a type leave the host as it was.
  for (const char* m :
       {R"({"type":"connectResponse"})", R"({"type":"disconnectResponse"})", R"({"type":"natPolicyChanged"})",
        R"({"type":"noSuchMessage"})", R"({"type":17})", R"({"no":"type"})", R"({"type":"HOSTREADY"})"})
    peer.deliver(json(m));
  EXPECT_TRUE(emitted.take().isEmpty());
  EXPECT_TRUE(testing_support::logText().contains("Unknown message type from host: noSuchMessage"));
  EXPECT_EQ(host.deviceId(), "");
}

TEST_F(HostProtocol, auto_privacy_screen_on_connect) {
  // The fixture turns this setting off, so in the other tests a connect sends nothing by itself.
  store()->setAutoPrivacyScreenOnConnect(true);
  peer.deliver(json(R"({"type":"clientConnected","clientId":"c1"})"));
  EXPECT_EQ(peer.takeSent(), (QList<QJsonObject>{json(R"({"type":"togglePrivacyScreen","enabled":true})")}));
}

TEST_F(HostProtocol, detaching_resets_all_but_the_ice_config_and_a_new_channel_replaces_the_old) {
  peer.deliver(json(R"({"type":"helloResponse","protocol_version":3,"device_id":"1","access_code":"a",
                        "device_secret":"s","supportsAutoLockOnSessionEnd":true,"autoLockOnSessionEnd":true})"));
  SignalRecorder emitted(&host);
  host.setNativeMessaging(nullptr);
  // The hello response set the identity and the auto-lock value. The status and signaling signals
  // come as well, although no signaling message was delivered before.
  EXPECT_EQ(emitted.take(), (QStringList{"deviceIdChanged", "accessCodeChanged", "connectionStatusChanged",
                                         "signalingStateChanged", "autoLockOnSessionEndChanged"}));
  EXPECT_EQ(host.deviceSecret(), "");
  EXPECT_FALSE(host.supportsAutoLockOnSessionEnd());

  host.setNativeMessaging(peer.channel());
  peer.deliver(json(R"({"type":"clientConnected","clientId":"c1"})"));
  emitted.take();
  host.setNativeMessaging(nullptr);
  // A client in the table makes it seven signals instead of the five above.
  EXPECT_EQ(emitted.take().size(), 7);

  host.setNativeMessaging(peer.channel());
  EnginePeer second;
  host.setNativeMessaging(second.channel());
  // The first channel still passes the message on, so deliver returns, but the manager must no
  // longer be listening to it, and the device ID stays empty.
  peer.deliver(json(R"({"type":"hostReady","deviceId":"999"})"));
  EXPECT_EQ(host.deviceId(), "");
  second.deliver(json(R"({"type":"hostReady","deviceId":"888"})"));
  EXPECT_EQ(host.deviceId(), "888");
}

// ---- client side ---------------------------------------------------------------------------------

namespace {

// Downloads go to a temporary folder of each test, so none of them writes to or deletes from a
// real one. As in the host fixture, peer is declared before the manager that uses its channel.
struct ClientFixture : Fixture {
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_TRUE(peer.ready());
    client.setNativeMessaging(peer.channel());
    client.transfers()->setDownloadDir(downloads.path());
  }
  // A connection for the device; returns its connection id.
  QString open(const QString& deviceId) {
    // Success is told by getting the device ID back, while the connection id has to be read from
    // the record. The connect request itself is thrown away, so a test sees only the messages it
    // causes later.
    EXPECT_EQ(client.connectToHost(deviceId, "code", "token", "wss://s"), deviceId);
    peer.takeSent();
    return client.connectionInfo(deviceId).connectionId;
  }
  // type and connectionId are inserted last, so they win over keys of the same name in fields.
  // fields is the function's own copy, and the caller's object does not change.
  void deliver(const QString& type, const QString& connectionId, QJsonObject fields = {}) {
    fields.insert("type", type);
    fields.insert("connectionId", connectionId);
    peer.deliver(fields);
  }
  EnginePeer peer;
  ClientManager client;
  QTemporaryDir downloads;
};

using ClientProtocol = ClientFixture;
using ClientRequestsWithoutChannel = Fixture;

QString segmentName() {
  // Names of shared memory are visible to the whole system, so the process id keeps test programs
  // that run side by side apart, and the counter keeps the segments within one program apart.
  static int n = 0;
  return QStringLiteral("tessaly_proto_%1_%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

}  // namespace

TEST_F(ClientRequestsWithoutChannel, report_not_ready_and_send_nothing) {
  ClientManager client;
  QSignalSpy errors(&client, &ClientManager::errorOccurred);
  // A failed connect returns an empty text, and its error names the device. sendHello belongs to
  // no device, so its error has an empty one.
  EXPECT_EQ(client.connectToHost("100000001", "c", "t", "wss://s"), "");
  client.sendHello("1");
  EXPECT_EQ(errors.at(0), (QVariantList{"100000001", "NOT_READY", "Client process is not ready"}));
  EXPECT_EQ(errors.at(1), (QVariantList{"", "NOT_READY", "Client process is not ready"}));
  // The recorder starts only after the two errors, so the calls below must not emit anything at
  // all.
  SignalRecorder emitted(&client);
  client.disconnectFromHost("100000001");
  client.disconnectAll();
  client.setNativeMessaging(nullptr);
  EXPECT_FALSE(client.input()->sendMouseMove("100000001", 1, 2));
  EXPECT_FALSE(client.syncClipboard("100000001", "x"));
  EXPECT_TRUE(emitted.take().isEmpty());
  EXPECT_EQ(client.connectionCount(), 0);
  EXPECT_EQ(client.getSignalingState("100000001"), "disconnected");
  // An unknown device gives a record with default values, which is recognised by its empty
  // deviceId. The fixture below relies on the same thing to see whether a connection exists.
  EXPECT_EQ(client.connectionInfo("100000001").deviceId, "");
}

TEST_F(ClientProtocol, connecting_ids_reuse_and_the_token_rule) {
  QSignalSpy errors(&client, &ClientManager::errorOccurred);
  SignalRecorder emitted(&client);
  EXPECT_EQ(client.connectToHost("200000000", "", "tok", "wss://s"), "200000000");
  EXPECT_EQ(emitted.take(), (QStringList{"connectionCountChanged", "connectionAdded", "connectionListChanged",
                                         "activeConnectionChanged"}));
  // The empty access code is sent as it is, and AV1 is what goes out for the empty codec setting
  // that the fixture left.
  EXPECT_EQ(peer.takeSent(), (QList<QJsonObject>{json(R"({"type":"connectToHost","connectionId":"conn_1",
      "deviceId":"200000000","accessCode":"","signalToken":"tok","serverUrl":"wss://s","preferredVideoCodec":"AV1"})")}));
  store()->setApiKey("key");
  store()->setPreferredVideoCodec("H264");
  client.setIceConfig(json(R"({"iceServers":[{"urls":["turn:t"],"username":"u","credential":"c"}]})"));
  EXPECT_EQ(client.connectToHost("100000000", "abc", "tok2", "wss://t"), "100000000");
  const QJsonObject second = peer.takeSent().value(0);
  // The ids are counted within the manager, conn_1 for the first connection and conn_2 for this
  // one.
  EXPECT_EQ(second.value("connectionId"), "conn_2");
  EXPECT_EQ(second.value("apiKey"), "key");
  EXPECT_EQ(second.value("preferredVideoCodec"), "H264");
  EXPECT_EQ(second.value("iceConfig").toObject().value("iceServers").toArray().size(), 1);
  // Opening a second connection does not move the active device; it stays with the first.
  EXPECT_EQ(client.activeDeviceId(), "200000000");

  // Already under way: reused, nothing sent. An empty token fails even then.
  EXPECT_EQ(client.connectToHost("100000000", "abc", "tok2", "wss://t"), "100000000");
  // The token is checked before an existing connection is looked for, so a call that would
  // otherwise be answered from the record fails as well.
  EXPECT_EQ(client.connectToHost("100000000", "abc", "", "wss://t"), "");
  EXPECT_EQ(errors.takeLast().at(1), "MISSING_SIGNAL_TOKEN");
  EXPECT_TRUE(peer.takeSent().isEmpty());

  // A failed record is replaced by a new connection with a new id.
  deliver("connectionStateChanged", "conn_2", json(R"({"state":"failed"})"));
  EXPECT_EQ(client.getConnectionRtcState("100000000"), RtcStatus::Failed);
  // A connection that failed stays in the table with its state, so both are still counted until
  // the next connect replaces it.
  EXPECT_EQ(client.connectionCount(), 2);
  QSignalSpy added(&client, &ClientManager::connectionAdded);
  EXPECT_EQ(client.connectToHost("100000000", "abc", "tok2", "wss://t"), "100000000");
  EXPECT_EQ(peer.takeSent().value(0).value("connectionId"), "conn_3");
  EXPECT_EQ(added.size(), 1);
  // Messages for the replaced id no longer reach the device.
  QSignalSpy clip(&client, &ClientManager::clipboardReceived);
  deliver("clipboardReceived", "conn_2", json(R"({"text":"old"})"));
  deliver("clipboardReceived", "conn_3", json(R"({"text":"new"})"));
  ASSERT_EQ(clip.size(), 1);
  EXPECT_EQ(clip.at(0), (QVariantList{"100000000", "new", qint64(3)}));
  // The signal token goes out in the request but must not be written to the log.
  EXPECT_FALSE(testing_support::logText().contains("tok2"));
}

TEST_F(ClientProtocol, requests_go_out_with_exactly_their_keys) {
  open("300000000");
  struct Case {
    const char* name;
    std::function<void(ClientManager&)> call;
    const char* expected;  // the message without type and connectionId; "" for nothing sent
    const char* type;
  };
  // Values out of range are treated in two ways. A frame rate of 120 becomes 60 and 0 becomes 1,
  // and a boost of 5 and 50 ms becomes 10 and 100; but a width of 8193 or a bitrate of -1 is
  // refused and nothing is sent. Scan codes go out as plain numbers, so 0xE01D is 57373.
  const Case cases[] = {
      {"key press", [](ClientManager& c) { c.input()->sendKeyPress("300000000", 0x1E, 3); },
       R"({"eventType":"press","nativeScanCode":30,"lockStates":3})", "keyboardEvent"},
      {"key release", [](ClientManager& c) { c.input()->sendKeyRelease("300000000", 0xE01D, 0); },
       R"({"eventType":"release","nativeScanCode":57373,"lockStates":0})", "keyboardEvent"},
      {"move", [](ClientManager& c) { c.input()->sendMouseMove("300000000", 5, 6); },
       R"({"eventType":"move","x":5,"y":6,"button":0,"wheelDeltaX":0,"wheelDeltaY":0})", "mouseEvent"},
      {"press", [](ClientManager& c) { c.input()->sendMousePress("300000000", 5, 6, 2); },
       R"({"eventType":"press","x":5,"y":6,"button":2,"wheelDeltaX":0,"wheelDeltaY":0})", "mouseEvent"},
      {"release", [](ClientManager& c) { c.input()->sendMouseRelease("300000000", 5, 6, 1); },
       R"({"eventType":"release","x":5,"y":6,"button":1,"wheelDeltaX":0,"wheelDeltaY":0})", "mouseEvent"},
      {"wheel", [](ClientManager& c) { c.input()->sendMouseWheel("300000000", 10, 20, 0, -120); },
       R"({"eventType":"wheel","x":10,"y":20,"button":0,"wheelDeltaX":0,"wheelDeltaY":-120})", "mouseEvent"},
      {"clipboard", [](ClientManager& c) { c.syncClipboard("300000000", "hi"); }, R"({"text":"hi"})", "clipboardSync"},
      {"skill", [](ClientManager& c) { c.sendSkillCommand("300000000", "{\"x\":1}"); }, R"({"data":"{\"x\":1}"})",
       "skillBridgeSend"},
      {"release all", [](ClientManager& c) { c.releaseAllInput("300000000"); }, R"({"action":"releaseAllInputAction"})",
       "sendAction"},
      {"privacy off", [](ClientManager& c) { c.controls()->togglePrivacyScreen("300000000", false); },
       R"({"action":"disablePrivacyScreen"})", "sendAction"},
      {"display", [](ClientManager& c) { c.controls()->selectDisplay("300000000", 2); }, R"({"displayId":"2"})",
       "selectDisplay"},
      {"framerate high", [](ClientManager& c) { c.controls()->setTargetFramerate("300000000", 120); },
       R"({"framerate":60})", "setFramerate"},
      {"framerate low", [](ClientManager& c) { c.controls()->setTargetFramerate("300000000", 0); },
       R"({"framerate":1})", "setFramerate"},
      {"resolution max", [](ClientManager& c) { c.controls()->setResolution("300000000", 8192, 8192); },
       R"({"width":8192,"height":8192,"dpi":96})", "setResolution"},
      {"resolution too wide", [](ClientManager& c) { c.controls()->setResolution("300000000", 8193, 1080, 96); }, "",
       ""},
      {"resolution zero", [](ClientManager& c) { c.controls()->setResolution("300000000", 0, 1080, 96); }, "", ""},
      {"boost clamped up", [](ClientManager& c) { c.controls()->setFramerateBoost("300000000", true, 5, 50); },
       R"({"enabled":true,"captureIntervalMs":10,"boostDurationMs":100})", "setFramerateBoost"},
      {"boost defaults", [](ClientManager& c) { c.controls()->setFramerateBoost("300000000", true); },
       R"({"enabled":true,"captureIntervalMs":30,"boostDurationMs":300})", "setFramerateBoost"},
      {"boost off clamped down",
       [](ClientManager& c) { c.controls()->setFramerateBoost("300000000", false, 2000, 2000); },
       R"({"enabled":false,"captureIntervalMs":1000,"boostDurationMs":1000})", "setFramerateBoost"},
      {"bitrate negative", [](ClientManager& c) { c.controls()->setBitrate("300000000", -1); }, "", ""},
      {"bitrate zero", [](ClientManager& c) { c.controls()->setBitrate("300000000", 0); }, R"({"minBitrateBps":0})",
       "setBitrate"},
      {"audio", [](ClientManager& c) { c.controls()->setAudioEnabled("300000000", true); }, R"({"enabled":true})",
       "setAudioEnabled"},
      {"vd create", [](ClientManager& c) { c.controls()->createVirtualDisplay("300000000", 1280, 720, 60); },
       R"({"data":"{\"action\":\"create\",\"height\":720,\"refreshRate\":60,\"width\":1280}"})",
       "virtualDisplayCommand"},
      {"vd remove", [](ClientManager& c) { c.controls()->removeVirtualDisplay("300000000", 1); },
       R"({"data":"{\"action\":\"remove\",\"index\":1}"})", "virtualDisplayCommand"},
      {"vd remove all", [](ClientManager& c) { c.controls()->removeAllVirtualDisplays("300000000"); },
       R"({"data":"{\"action\":\"removeAll\"}"})", "virtualDisplayCommand"},
      {"vd query", [](ClientManager& c) { c.controls()->queryVirtualDisplays("300000000"); },
       R"({"data":"{\"action\":\"query\"}"})", "virtualDisplayCommand"},
      {"upload, not a local file",
       [](ClientManager& c) { c.transfers()->startFileUpload("300000000", QUrl("https://x/y")); }, R"({"filePath":""})",
       "startFileUpload"},
      {"cancel upload", [](ClientManager& c) { c.transfers()->cancelFileUpload("300000000", "t1"); },
       R"({"transferId":"t1"})", "cancelFileUpload"},
      {"cancel download", [](ClientManager& c) { c.transfers()->cancelFileDownload("300000000", "t2"); },
       R"({"transferId":"t2"})", "cancelFileDownload"},
      // A device with no connection: nothing at all, whatever the values.
      {"unknown device input", [](ClientManager& c) { c.input()->sendMouseMove("999999999", 1, 1); }, "", ""},
      {"unknown device bad resolution", [](ClientManager& c) { c.controls()->setResolution("999999999", 0, 0); }, "",
       ""},
      {"unknown device action",
       [](ClientManager& c) { c.controls()->sendAction("999999999", "lockWorkstationAction"); }, "", ""},
  };
  // The data of the virtual display cases is JSON held as text and is compared as text, so the
  // order of its keys counts. QJsonObject writes them sorted: action, height, refreshRate, width.
  for (const Case& c : cases) {
    c.call(client);
    const QList<QJsonObject> sent = peer.takeSent();
    if (*c.expected == 0) {
      EXPECT_TRUE(sent.isEmpty()) << c.name;
      continue;
    }
    ASSERT_EQ(sent.size(), 1) << c.name;
    QJsonObject expected = json(c.expected);
    // Type and connection id are added here to keep the table short. The one open call above made
    // the first connection of this manager, hence conn_1.
    expected.insert("type", QLatin1String(c.type));
    expected.insert("connectionId", "conn_1");
    EXPECT_EQ(sent.at(0), expected) << c.name << ": " << QJsonDocument(sent.at(0)).toJson().toStdString();
  }
  // Input reports whether it was sent.
  EXPECT_TRUE(client.input()->sendMouseMove("300000000", 1, 1));
  EXPECT_FALSE(client.input()->sendMouseMove("999999999", 1, 1));
  const QString log = testing_support::logText();
  EXPECT_TRUE(log.contains("Invalid resolution: 8193x1080"));
  EXPECT_TRUE(log.contains("Invalid bitrate: -1 (must be >= 0)"));
  // Throws away the mouse move that was sent just above, so the download request is the only
  // message left to count.
  peer.takeSent();
  client.transfers()->startFileDownload("300000000");
  const QList<QJsonObject> download = peer.takeSent();
  ASSERT_EQ(download.size(), 1);
  // The folder comes from the setting that the fixture made, not from the caller of
  // startFileDownload.
  EXPECT_EQ(download[0].value("saveDir").toString(), downloads.path());
}

TEST_F(ClientProtocol, lifecycle_messages_and_the_next_active_device) {
  // The devices are opened out of order, so the first one, which becomes active, is not the one
  // with the smallest ID. That tells the two rules for the active device apart further down.
  const QString a = open("200000000");
  const QString b = open("100000000");
  const QString c = open("300000000");
  EXPECT_EQ(client.activeDeviceId(), "200000000");

  struct Resolution {
    const char* text;
    int width, height;
  };
  // The parts on both sides of the x are read separately and a third one is ignored. A part that
  // is no number, negative or far too large gives 0, so -5x10 becomes 0 by 10. For 1920 without a
  // second part, the size expected is the one that the entry before it gave.
  const Resolution resolutions[] = {
      {"1920x1080", 1920, 1080}, {"1920x1080x2", 1920, 1080}, {"1920", 1920, 1080},   {"axb", 0, 0},
      {"-5x10", 0, 10},          {"99999999x2", 0, 2},        {"1280x720", 1280, 720}};
  for (const Resolution& r : resolutions) {
    QJsonObject m{{"state", "connected"}, {"hostInfo", QJsonObject{{"resolution", r.text}, {"deviceName", "Desk"}}}};
    deliver("connectionStateChanged", a, m);
    EXPECT_EQ(client.connectionInfo("200000000").width, r.width) << r.text;
    EXPECT_EQ(client.connectionInfo("200000000").height, r.height) << r.text;
  }
  EXPECT_EQ(client.connectionInfo("200000000").deviceName, "Desk");
  EXPECT_EQ(client.getConnectionRtcState("200000000"), RtcStatus::Connected);
  // A state that the client does not know and a hostInfo that is not an object leave the record as
  // it was, still connected.
  deliver("connectionStateChanged", a, json(R"({"state":"weird","hostInfo":[1]})"));
  EXPECT_EQ(client.getConnectionRtcState("200000000"), RtcStatus::Connected);

  deliver("signalingStateChanged", b,
          json(R"({"state":"reconnecting","retryCount":2,"nextRetryIn":8,"error":"lost"})"));
  // Signaling state and retry time are kept per connection, so they are read back through the
  // device ID of b alone.
  EXPECT_EQ(client.getSignalingState("100000000"), "reconnecting");
  EXPECT_EQ(client.getSignalingNextRetryIn("100000000"), 8);
  EXPECT_EQ(client.getSignalingError("100000000"), "lost");

  QSignalSpy errors(&client, &ClientManager::errorOccurred);
  SignalRecorder emitted(&client);
  // The active device goes: the smallest remaining one becomes active.
  deliver("onHostConnectionFailed", a, json(R"({"errorCode":3})"));
  EXPECT_EQ(emitted.take(), (QStringList{"connectionStateChanged", "errorOccurred", "connectionCountChanged",
                                         "connectionRemoved", "connectionListChanged", "activeConnectionChanged"}));
  // The engine sent only the number 3. The code and the text are made by the client, and the other
  // numbers are gone through at the end of this test.
  EXPECT_EQ(errors.takeFirst(), (QVariantList{"200000000", "CONNECTION_FAILED", "Connection timeout"}));
  EXPECT_EQ(client.activeDeviceId(), "100000000");
  // Here the code is a text and a message comes with it, so both are passed on unchanged.
  deliver("connectionFailed", b, json(R"({"errorCode":"HOST_NOT_FOUND","message":"no such host"})"));
  EXPECT_EQ(errors.takeFirst(), (QVariantList{"100000000", "HOST_NOT_FOUND", "no such host"}));
  EXPECT_EQ(client.activeDeviceId(), "300000000");
  deliver("onHostConnected", c);
  EXPECT_EQ(client.getConnectionRtcState("300000000"), RtcStatus::Connected);
  // An error for an unknown connection is not swallowed; it is reported with an empty device ID.
  deliver("error", "conn_404", json(R"({"code":"X","message":"y"})"));
  EXPECT_EQ(errors.takeFirst(), (QVariantList{"", "X", "y"}));
  emitted.take();
  deliver("onHostDisconnected", c);
  // An ordinary end goes through the same removal as a failure, only without errorOccurred.
  EXPECT_EQ(emitted.take(), (QStringList{"connectionStateChanged", "connectionCountChanged", "connectionRemoved",
                                         "connectionListChanged", "activeConnectionChanged"}));
  EXPECT_EQ(client.activeDeviceId(), "");
  EXPECT_EQ(client.connectionCount(), 0);

  // The error codes' texts.
  for (const auto& [code, text] : std::vector<std::pair<int, QString>>{{1, "Authentication failed"},
                                                                       {2, "Channel error"},
                                                                       {4, "Network error"},
                                                                       {9, "Connection failed (error code: 9)"}}) {
    // Each failure removes its connection, so each round needs a new one. The 9 has no text of its
    // own and is shown by its number.
    const QString id = open("400000000");
    deliver("onHostConnectionFailed", id, QJsonObject{{"errorCode", code}});
    EXPECT_EQ(errors.takeFirst().at(2), text);
  }

  // disconnectAll with nothing still tells the engine and emits the three signals once.
  peer.takeSent();
  emitted.take();
  client.disconnectAll();
  EXPECT_EQ(peer.takeSent(), (QList<QJsonObject>{json(R"({"type":"disconnectAll"})")}));
  EXPECT_EQ(emitted.take(),
            (QStringList{"connectionCountChanged", "activeConnectionChanged", "connectionListChanged"}));
}

// A refused attempt reports "failed" once: the engine's state report and the failure message
// after it are one transition (a client that connects again between the two must not take the
// second for the new attempt's failure).
TEST_F(ClientProtocol, a_refused_attempt_reports_failed_once) {
  QSignalSpy states(&client, &ClientManager::connectionStateChanged);
  for (const char* failure : {"onHostConnectionFailed", "connectionFailed"}) {
    const QString id = open("500000000");
    states.clear();
    deliver("connectionStateChanged", id, json(R"({"state":"failed","hostInfo":{"error":"wrong code"}})"));
    // The state report above already announced the failure but kept the record. This message
    // removes the record and must not announce failed a second time.
    deliver(failure, id, json(R"({"errorCode":1})"));
    ASSERT_EQ(states.size(), 1) << failure;
    EXPECT_EQ(states.at(0).at(1).toString(), "failed") << failure;
    EXPECT_EQ(client.connectionCount(), 0) << failure;
  }
}

TEST_F(ClientProtocol, the_connection_list_rebuild_and_the_loss_of_the_channel) {
  open("100000000");
  open("200000000");
  SignalRecorder emitted(&client);
  peer.deliver(json(R"({"type":"connectionListChanged","connections":[
      {"connectionId":"e1","deviceId":"500000000","deviceName":"n","connectedAt":"t","state":"connected"},
      {"connectionId":"e2","deviceId":"600000000","state":"bogus"}, 3, null]})"));
  // The devices that left are announced removed and the active one moves to a device that is
  // listed; entries without a device ID are dropped.
  EXPECT_EQ(emitted.take(), (QStringList{"connectionRemoved", "connectionRemoved", "connectionCountChanged",
                                         "connectionListChanged", "activeConnectionChanged"}));
  EXPECT_EQ(client.connectedDeviceIds(), (QStringList{"500000000", "600000000"}));
  EXPECT_EQ(client.getConnectionRtcState("500000000"), RtcStatus::Connected);
  // For a record that is new, an unknown state reads as disconnected, whereas a single state
  // report with an unknown state leaves an existing record alone.
  EXPECT_EQ(client.getConnectionRtcState("600000000"), RtcStatus::Disconnected);
  EXPECT_EQ(client.connectionInfo("500000000").connectedAt, "t");
  EXPECT_EQ(client.activeDeviceId(), "500000000");
  QSignalSpy clip(&client, &ClientManager::clipboardReceived);
  // The list brought its own connection ids. e1 leads to its device now, while conn_1 went with
  // the old table and its message is dropped.
  deliver("clipboardReceived", "e1", json(R"({"text":"via e1"})"));
  deliver("clipboardReceived", "conn_1", json(R"({"text":"stale"})"));
  EXPECT_EQ(clip.size(), 1);
  emitted.take();

  peer.deliver(json(R"({"type":"connectionListChanged","connections":[]})"));
  EXPECT_EQ(emitted.take(), (QStringList{"connectionRemoved", "connectionRemoved", "connectionCountChanged",
                                         "connectionListChanged", "activeConnectionChanged"}));
  EXPECT_EQ(client.connectionCount(), 0);
  EXPECT_EQ(client.activeDeviceId(), "");

  open("700000000");
  emitted.take();
  client.setNativeMessaging(nullptr);
  EXPECT_EQ(emitted.take(), (QStringList{"connectionStateChanged", "connectionRemoved", "connectionCountChanged",
                                         "activeConnectionChanged", "connectionListChanged"}));
  // With the channel gone the manager only clears its own side and sends no disconnect. Detaching
  // a second time finds nothing to end and is silent.
  EXPECT_TRUE(peer.takeSent().isEmpty());
  client.setNativeMessaging(nullptr);
  EXPECT_TRUE(emitted.take().isEmpty());
}

TEST_F(ClientProtocol, video_frames_attach_follow_a_new_segment_and_detach_on_every_removal) {
  const auto h = tessaly::sim::TyfvHeader::tight(64, 32);
  const QString first = segmentName();
  const QString second = segmentName();
  // This writer lives to the end of the test, because each of the endings below attaches to its
  // segment again. The second name has no segment until w2 is made.
  tessaly::sim::TyfvSegmentWriter w1(first.toStdString(), 64 + h.dataSize);
  w1.writePattern(h);
  const QString id = open("100000000");
  QSignalSpy frames(&client, &ClientManager::videoFrameReady);
  tessaly::SharedMemoryManager* shm = client.sharedMemoryManager();

  // The segment does not exist yet: no signal; the next frame retries.
  deliver("videoFrameReady", id,
          QJsonObject{{"frameIndex", 1}, {"width", 64}, {"height", 32}, {"sharedMemoryName", second}});
  EXPECT_EQ(frames.size(), 0);
  deliver("videoFrameReady", id,
          QJsonObject{{"frameIndex", 2}, {"width", 64}, {"height", 32}, {"sharedMemoryName", first}});
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames.at(0), (QVariantList{"100000000", 2}));
  EXPECT_EQ(shm->segmentName("100000000"), first);
  // The size of the connection is taken over from the frame message, with no hostInfo needed.
  EXPECT_EQ(client.connectionInfo("100000000").width, 64);
  // A new name (the engine re-created its segment) is followed.
  {
    tessaly::sim::TyfvSegmentWriter w2(second.toStdString(), 64 + h.dataSize);
    w2.writePattern(h);
    deliver("videoFrameReady", id,
            QJsonObject{{"frameIndex", 3}, {"width", 64}, {"height", 32}, {"sharedMemoryName", second}});
    EXPECT_EQ(shm->segmentName("100000000"), second);
    EXPECT_EQ(frames.size(), 2);
    // Bad field types: no crash, the frame index and size read as 0.
    deliver("videoFrameReady", id,
            QJsonObject{{"frameIndex", "x"}, {"width", -7}, {"height", 1e30}, {"sharedMemoryName", 5}});
    // The frame is still announced, with index 0, and the negative width is stored as 0 rather
    // than as it came.
    EXPECT_EQ(frames.last(), (QVariantList{"100000000", 0}));
    EXPECT_EQ(client.connectionInfo("100000000").width, 0);
  }
  // Unknown and missing connection ids are ignored.
  deliver("videoFrameReady", "conn_77", QJsonObject{{"sharedMemoryName", first}});
  peer.deliver(json(R"({"type":"videoFrameReady","frameIndex":9})"));
  // Still three: frame 2, frame 3 and the one with the bad fields.
  EXPECT_EQ(frames.size(), 3);
  // The message without a connection id must not have attached a segment under an empty device ID.
  EXPECT_FALSE(shm->isAttached(""));

  // Every way a connection ends drops its attachment.
  const std::vector<std::pair<const char*, std::function<void(const QString&)>>> endings = {
      {"disconnectFromHost", [&](const QString&) { client.disconnectFromHost("100000000"); }},
      {"onHostDisconnected", [&](const QString& c) { deliver("onHostDisconnected", c); }},
      {"onHostConnectionFailed",
       [&](const QString& c) { deliver("onHostConnectionFailed", c, json(R"({"errorCode":1})")); }},
      {"connectionFailed", [&](const QString& c) { deliver("connectionFailed", c); }},
      {"connectionListChanged",
       [&](const QString&) { peer.deliver(json(R"({"type":"connectionListChanged","connections":[]})")); }},
      {"disconnectAll", [&](const QString&) { client.disconnectAll(); }},
      {"reconnect after failure",
       [&](const QString& c) {
         // The failed record stays in the table until the device is connected again, so it is the
         // replacing that has to drop the attachment of the old record.
         deliver("connectionStateChanged", c, json(R"({"state":"failed"})"));
         open("100000000");
       }},
  };
  for (const auto& [name, end] : endings) {
    // The first round can use the connection left from above. An ending may have removed the
    // record, in which case a new connection is opened for the next round.
    const QString conn = client.connectionInfo("100000000").deviceId.isEmpty()
                             ? open("100000000")
                             : client.connectionInfo("100000000").connectionId;
    deliver("videoFrameReady", conn, QJsonObject{{"frameIndex", 1}, {"sharedMemoryName", first}});
    // Without this check an ending would seem to work even if the frame had never attached
    // anything.
    ASSERT_TRUE(shm->isAttached("100000000")) << name;
    end(conn);
    EXPECT_FALSE(shm->isAttached("100000000")) << name;
    peer.takeSent();
  }
}

TEST_F(ClientProtocol, status_messages_and_their_defaults) {
  const QString id = open("100000000");
  QSignalSpy stats(&client, &ClientManager::performanceStatsUpdated);
  // The frame rate comes as a text and reads as 0, not 60. Keys that were left out still appear
  // with defaults such as Unknown and -1, so receivers find the same 14 entries each time.
  deliver("performanceStatsUpdate", id, json(R"({"captureMs":1.5,"frameRate":"60","encodedRectWidth":1920})"));
  const QVariantMap s = stats.at(0).at(1).toMap();
  EXPECT_EQ(s.size(), 14);
  EXPECT_EQ(s.value("captureMs").toDouble(), 1.5);
  EXPECT_EQ(s.value("frameRate").toDouble(), 0.0);
  EXPECT_EQ(s.value("codec").toString(), "Unknown");
  EXPECT_EQ(s.value("frameQuality").toInt(), -1);
  EXPECT_EQ(s.value("encodedRectWidth").toInt(), 1920);

  QSignalSpy displays(&client, &ClientManager::displayListChanged);
  QSignalSpy layout(&client, &ClientManager::videoLayoutChanged);
  const char* twoDisplays = R"([{"width":1920,"height":1080},{"width":2560,"height":1440}])";
  // Index 1 picks the second display and announces its 2560 by 1440. The indexes -1 and 2 lie
  // outside the list of two, so they bring the list signal but no layout.
  for (int index : {1, -1, 2}) {
    QJsonObject m{{"displays", QJsonDocument::fromJson(twoDisplays).array()}, {"activeDisplayIndex", index}};
    deliver("displayListChanged", id, m);
  }
  deliver("displayListChanged", id, json(R"({"displays":"none","activeDisplayIndex":0})"));
  // The message whose displays is a text is announced as well, which makes four list signals
  // against one layout.
  EXPECT_EQ(displays.size(), 4);
  ASSERT_EQ(layout.size(), 1);
  EXPECT_EQ(layout.at(0), (QVariantList{"100000000", 2560, 1440}));

  QSignalSpy route(&client, &ClientManager::routeChanged);
  // The text in the middle of the local candidates becomes an entry with default values, so the
  // list keeps its length of two. A remoteCandidates that is no array at all gives an empty list.
  deliver("routeChanged", id,
          json(R"({"routeType":"direct","localCandidates":[{"address":"a","isIpv6":true,"priority":7},
      "junk"],"remoteCandidates":"junk"})"));
  const QVariantMap r = route.at(0).at(1).toMap();
  EXPECT_EQ(r.value("routeType"), "direct");
  EXPECT_EQ(r.value("transportProtocol"), "");
  const QVariantList local = r.value("localCandidates").toList();
  ASSERT_EQ(local.size(), 2);
  EXPECT_EQ(local[0].toMap().value("priority"), 7);
  EXPECT_EQ(local[0].toMap().value("isIpv6"), true);
  EXPECT_EQ(local[1].toMap().value("priority"), 0);
  EXPECT_TRUE(r.value("remoteCandidates").toList().isEmpty());

  QSignalSpy caps(&client, &ClientManager::hostCapabilitiesChanged);
  // Only a real true counts: the 1 is a number, so locking the workstation stays unsupported. A
  // device without a connection supports nothing either.
  deliver("hostCapabilities", id, json(R"({"supportsFileTransfer":true,"supportsLockWorkstation":1})"));
  EXPECT_TRUE(client.supportsFileTransfer("100000000"));
  EXPECT_FALSE(client.supportsLockWorkstation("100000000"));
  EXPECT_FALSE(client.supportsFileTransfer("999999999"));
  EXPECT_EQ(caps.size(), 1);

  QSignalSpy cursor(&client, &ClientManager::cursorShapeChanged);
  // Characters that do not belong to Base64, here the two exclamation marks, are skipped, which
  // leaves the four bytes checked below.
  deliver("cursorShapeChanged", id, json(R"({"width":1,"height":1,"hotspotX":0,"hotspotY":0,"data":"AQID!!BA=="})"));
  deliver("cursorShapeChanged", id, json(R"({"width":2,"height":2,"data":""})"));
  deliver("cursorShapeChanged", id, json(R"({"width":100000,"height":100000,"data":"AAAA"})"));  // over the cap
  // An empty picture is passed on, while the one of 100000 by 100000 is dropped because of its
  // size, so three messages give two signals.
  ASSERT_EQ(cursor.size(), 2);
  EXPECT_EQ(cursor.at(0).at(5).toByteArray(), QByteArray("\x01\x02\x03\x04", 4));  // lenient Base64
  EXPECT_TRUE(cursor.at(1).at(5).toByteArray().isEmpty());

  QSignalSpy skill(&client, &ClientManager::skillBridgeResponseReceived);
  QSignalSpy vd(&client, &ClientManager::virtualDisplayStateChanged);
  // A text that is not a JSON object, whether it cannot be parsed or is an array, is put under the
  // key raw. Receivers thus get an object in each case and lose nothing of the text.
  deliver("skillBridgeResponse", id, json(R"({"data":"{\"ok\":true}"})"));
  deliver("skillBridgeResponse", id, json(R"({"data":"not json"})"));
  deliver("skillBridgeResponse", id, json(R"({"data":"[1,2]"})"));
  deliver("virtualDisplayState", id, json(R"({"data":"{\"type\":\"created\"}"})"));
  EXPECT_EQ(skill.at(0).at(1).toJsonObject(), json(R"({"ok":true})"));
  EXPECT_EQ(skill.at(1).at(1).toJsonObject(), json(R"({"raw":"not json"})"));
  EXPECT_EQ(skill.at(2).at(1).toJsonObject(), json(R"({"raw":"[1,2]"})"));
  EXPECT_EQ(vd.at(0).at(1).toJsonObject(), json(R"({"type":"created"})"));

  // Messages for ids this manager never gave out change nothing and emit nothing.
  SignalRecorder emitted{&client, client.transfers()};
  for (const char* type :
       {"clipboardReceived", "hostCapabilities", "cursorShapeChanged", "fileTransferProgress", "performanceStatsUpdate",
        "connectionStateChanged", "onHostDisconnected", "connectionFailed"})
    deliver(type, "someone-elses-id");
  for (const char* m : {R"({"type":"setBitrateResponse","success":false,"error":"too low"})",
                        R"({"type":"setFramerateResponse"})", R"({"type":"setResolutionResponse","success":true})",
                        R"({"type":"noSuchThing","connectionId":"conn_1"})", R"({"type":["x"]})"})
    peer.deliver(json(m));
  EXPECT_TRUE(emitted.take().isEmpty());
  EXPECT_EQ(client.connectionCount(), 1);
  const QString log = testing_support::logText();
  // A response counts as failed unless its success is true. The one without the key is therefore
  // logged too, with an empty reason, and the successful one is not.
  EXPECT_TRUE(log.contains("setBitrateResponse failed: too low"));
  EXPECT_TRUE(log.contains("setFramerateResponse failed: "));
  EXPECT_FALSE(log.contains("setResolutionResponse failed"));
  EXPECT_TRUE(log.contains("Unknown message type from client: noSuchThing"));
}

// A remote host's relayed documents are read where the channel reads their frame (on a worker
// for a large one), not by the handler on the GUI thread: a skill reply of megabytes is handed
// over with its document already read and its text gone, as is one that is no JSON object. A
// virtual display report too long to be one is refused unread, with one warning per interval;
// one of the longest length taken is still read.
TEST_F(ClientProtocol, large_relayed_documents_are_read_with_their_frame_or_refused) {
  const QString id = open("100000000");
  QList<QJsonObject> handed;  // the messages as the channel hands them over
  QObject::connect(peer.channel(), &tessaly::NativeMessaging::messageReceived,
                   [&](const QJsonObject& m) { handed << m; });
  QSignalSpy skill(&client, &ClientManager::skillBridgeResponseReceived);
  QSignalSpy vd(&client, &ClientManager::virtualDisplayStateChanged);
  QStringList items(300000, QStringLiteral(R"({"a":[{}]})"));
  const QString reply = R"({"id":"skill-1","r":[)" + items.join(',') + "]}";
  // This text is valid JSON but an array, so it is treated like any text that is no object: the
  // whole of it is expected under raw.
  const QString notJson = "[" + items.join(',') + "]";
  ASSERT_GE(reply.size(), tessaly::NativeMessaging::kWorkerFrameLength);
  // Each case holds the text sent and the object that must arrive, both in the message handed to
  // the manager and in the signal it emits.
  const struct {
    QString data;
    QJsonObject expected;
  } replies[] = {
      {reply, QJsonDocument::fromJson(reply.toUtf8()).object()},
      {notJson, QJsonObject{{"raw", notJson}}},
  };
  for (const auto& c : replies) {
    handed.clear();
    skill.clear();
    deliver("skillBridgeResponse", id, {{"data", c.data}});
    ASSERT_EQ(handed.size(), 1);
    // The parsed form under relayed takes the place of the text, so the handler finds a document
    // it need not parse and the megabytes are not carried twice.
    EXPECT_FALSE(handed[0].contains("data"));
    EXPECT_EQ(handed[0].value("relayed").toObject(), c.expected);
    ASSERT_EQ(skill.size(), 1);
    EXPECT_EQ(skill.at(0).at(1).toJsonObject(), c.expected);
  }

  const qsizetype max = ClientManager::kMaxVirtualDisplayState;
  const QString frame = R"({"type":"state","displays":[]})";
  // Taking off the closing two characters, filling up with spaces and putting them back gives
  // exactly max characters, and one more space makes tooLong max + 1. Spaces are allowed between
  // the parts of a JSON text, so both remain valid and only their length can decide.
  const QString longest = frame.chopped(2) + QString(max - frame.size(), ' ') + "]}";
  const QString tooLong = longest + ' ';
  const qsizetype logStart = testing_support::logText().size();
  // The two refused reports come first. The single warning must then be the one for tooLong, as
  // the second refusal falls within the same interval, and the accepted report shows that a
  // refusal does not block what follows.
  for (const QString& data : {tooLong, tooLong + QString(2 << 20, ' '), longest}) {
    handed.clear();
    deliver("virtualDisplayState", id, {{"data", data}});
    ASSERT_EQ(handed.size(), 1);
    // A report within the limit still has its text when it is handed over, while that of a longer
    // one has been taken out before.
    EXPECT_EQ(handed[0].contains("data"), data.size() <= max) << data.size();
  }
  ASSERT_EQ(vd.size(), 1);
  EXPECT_EQ(vd.at(0).at(1).toJsonObject(), json(R"({"type":"state","displays":[]})"));
  const QString log = testing_support::logText().mid(logStart);
  EXPECT_EQ(log.count("Virtual display state of"), 1) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Virtual display state of %1 characters from 100000000 ignored: a report "
                                          "is at most %2")
                               .arg(tooLong.size())
                               .arg(max)))
      << log.toStdString();
}

TEST_F(ClientProtocol, file_messages_are_relayed_for_known_connections) {
  const QString id = open("100000000");
  SignalRecorder emitted{&client, client.transfers()};
  QSignalSpy started(client.transfers(), &tessaly::ClientTransfers::fileDownloadStarted);
  QSignalSpy complete(client.transfers(), &tessaly::ClientTransfers::fileDownloadComplete);
  deliver("fileTransferProgress", id, json(R"({"transferId":"u1","filename":"a.txt","bytesSent":5,"totalBytes":10})"));
  deliver("fileTransferComplete", id, json(R"({"transferId":"u1","filename":"a.txt"})"));
  deliver("fileTransferError", id, json(R"({"transferId":"u2","errorMessage":"disk full"})"));
  deliver("fileDownloadStarted", id, json(R"({"transferId":"d1","filename":"b.bin","totalBytes":1048576})"));
  // The byte count is a text and not a number, but the progress is still relayed rather than
  // dropped.
  deliver("fileDownloadProgress", id, json(R"({"transferId":"d1","filename":"b.bin","bytesReceived":"x"})"));
  deliver("fileDownloadComplete", id, json(R"({"transferId":"d1","filename":"b.bin","savePath":"/tmp/b.bin"})"));
  deliver("fileDownloadError", id, json(R"({"transferId":"d2","errorMessage":"gone"})"));
  EXPECT_EQ(emitted.take(),
            (QStringList{"fileTransferProgress", "fileTransferComplete", "fileTransferError", "fileDownloadStarted",
                         "fileDownloadProgress", "fileDownloadComplete", "fileDownloadError"}));
  // The total comes through as a floating point number, as JSON has it, hence the 1048576.0.
  EXPECT_EQ(started.at(0), (QVariantList{"100000000", "d1", "b.bin", 1048576.0}));
  EXPECT_EQ(complete.at(0).at(3), "/tmp/b.bin");
  EXPECT_TRUE(testing_support::logText().contains("File download started: b.bin (1048576 bytes, transfer=d1)"));
}

// Paths from the engine (a download's savePath) are opened or deleted only inside the download
// folder, in their canonical form.
TEST_F(ClientProtocol, open_and_delete_act_only_inside_the_download_folder) {
  QTemporaryDir outside;
  const QString inside = downloads.path() + "/report.txt";
  const QString victim = outside.path() + "/keep.txt";
  for (const QString& p : {inside, victim}) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QDir(downloads.path()).mkdir("sub");
  // Two ways out of the folder: a link to a file and, inside sub, a link to a whole folder. Both
  // paths begin with the download folder, so comparing texts would let them pass; only resolving
  // the links shows where they lead.
  QFile::link(victim, downloads.path() + "/link.txt");
  QFile::link(outside.path(), downloads.path() + "/sub/out");
  QList<QUrl> opened;
  // Recording the URL in place of opening it keeps the test from starting a viewer and lets it
  // check that nothing was opened for the paths outside.
  client.transfers()->setUrlOpener([&](const QUrl& u) {
    opened.append(u);
    return true;
  });
  // The first .. leads from sub back to the download folder and the second to its parent, where
  // the other temporary folder lies beside it. The path thus starts inside and ends at the file
  // that must be kept.
  const QString traversal = downloads.path() + "/sub/../../" + QFileInfo(outside.path()).fileName() + "/keep.txt";
  // The last four lie at no file inside the folder: an empty path, a relative one, the folder
  // itself and its subfolder. None of them may be deleted either.
  for (const QString& bad : {victim, traversal, downloads.path() + "/link.txt", downloads.path() + "/sub/out/keep.txt",
                             QString(), QString("relative.txt"), downloads.path(), downloads.path() + "/sub"}) {
    EXPECT_FALSE(client.transfers()->deleteDownloadedFile(bad)) << bad.toStdString();
  }
  EXPECT_TRUE(QFile::exists(victim));
  client.transfers()->openDownloadedFile(victim);
  client.transfers()->openDownloadedFile(downloads.path() + "/link.txt");
  client.transfers()->openContainingFolder(traversal);
  EXPECT_TRUE(opened.isEmpty());

  client.transfers()->openDownloadedFile(inside);
  client.transfers()->openContainingFolder(inside);
  ASSERT_EQ(opened.size(), 2);
  // The temporary folder may itself be reached through a link, so the expected URLs are built from
  // the canonical paths too.
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QFileInfo(inside).canonicalFilePath()));
  EXPECT_EQ(opened[1], QUrl::fromLocalFile(QFileInfo(downloads.path()).canonicalFilePath()));
  EXPECT_TRUE(client.transfers()->deleteDownloadedFile(inside));
  EXPECT_FALSE(QFile::exists(inside));
  // The file is gone by now, so deleting it again must fail and not count as done.
  EXPECT_FALSE(client.transfers()->deleteDownloadedFile(inside));
}

TEST_F(ClientProtocol, pasting_files_uploads_only_existing_regular_files) {
  const QString id = open("100000000");
  QTemporaryDir dir;
  const QString file = dir.path() + "/f.txt";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // The clipboard takes ownership of this object, so it is not deleted here.
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.path() + "/none"),
                 QUrl("https://example.com/x")});
  QGuiApplication::clipboard()->setMimeData(data);
  EXPECT_TRUE(client.transfers()->pasteFilesFromClipboard("100000000"));
  const QList<QJsonObject> sent = peer.takeSent();
  // Of the four URLs one is a regular file that exists. The folder, the missing path and the web
  // address are passed over, and they do not make the whole paste fail.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].value("filePath"), file);
  QGuiApplication::clipboard()->setText("just text");
  // Text alone gives false, so a caller can tell that no file was pasted.
  EXPECT_FALSE(client.transfers()->pasteFilesFromClipboard("100000000"));
  EXPECT_TRUE(peer.takeSent().isEmpty());
  Q_UNUSED(id);
}

TEST_F(ClientProtocol, saving_a_frame) {
  QTemporaryDir dir;
  // Neither of the two folders in this path exists yet, so saving has to create them.
  const QString target = dir.path() + "/new/folder/frame.png";
  EXPECT_FALSE(client.saveFrameToFile("100000000", target));
  EXPECT_TRUE(testing_support::logText().contains("Cannot save frame: not attached to shared memory for 100000000"));

  const auto h = tessaly::sim::TyfvHeader::tight(64, 32);
  const QString name = segmentName();
  tessaly::sim::TyfvSegmentWriter w(name.toStdString(), 64 + h.dataSize);
  w.writePattern(h);
  const QString id = open("100000000");
  // The frame message is what attaches the segment, after which the same call that failed above
  // can succeed.
  deliver("videoFrameReady", id, QJsonObject{{"frameIndex", 1}, {"sharedMemoryName", name}});
  ASSERT_TRUE(client.saveFrameToFile("100000000", target));
  const QImage saved(target);
  EXPECT_EQ(saved.size(), QSize(64, 32));
  // Luma 16 is black in limited range; the pattern's luma (row + column) grows to the right.
  EXPECT_LT(qGray(saved.pixel(0, 0)), qGray(saved.pixel(63, 31)));
}

// The local API reads the table from its worker threads while the GUI thread changes it.
TEST_F(ClientProtocol, readers_on_worker_threads_while_connections_come_and_go) {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // The reader takes no lock of its own, so keeping each copy of the table whole is left to the
    // manager.
    while (!stop) {
      // Reading a text out of each record makes sure that the copies are used and not only made.
      for (const auto& info : client.connectionList()) (void)info.connectionId.size();
      (void)client.connectionInfo("100000000").width;
      (void)client.connectedDeviceIds();
      ++reads;
    }
  });
  // Each round adds a record, changes it and removes it, so the reader can meet the table in each
  // of these states.
  for (int i = 0; i < 200; ++i) {
    const QString id = open("100000000");
    deliver("connectionStateChanged", id, json(R"({"state":"connected","hostInfo":{"resolution":"800x600"}})"));
    client.disconnectFromHost("100000000");
  }
  // The thread has to be told to stop and joined before the function ends: destroying a
  // std::thread that can still be joined ends the program.
  stop = true;
  reader.join();
  // Without at least one read the test would pass without having tried anything.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(client.connectionCount(), 0);
}

// Keys and buttons still down when the application loses focus are let go on the remote side.
TEST_F(ClientProtocol, input_held_when_focus_leaves_is_released) {
  open("100000000");
  open("200000000");
  client.input()->sendKeyPress("100000000", 0x2A, 0);  // Shift held
  client.input()->sendMousePress("100000000", 5, 5, 1);
  client.input()->sendKeyPress("200000000", 0x1E, 0);  // pressed and released: nothing held
  client.input()->sendKeyRelease("200000000", 0x1E, 0);
  client.input()->sendMousePress("200000000", 5, 5, 2);
  client.input()->sendMouseRelease("200000000", 5, 5, 2);
  peer.takeSent();
  // Only the first device still has something down, a key and a button, and one release action
  // covers both. The second has let go of all it pressed, so nothing is sent to it.
  client.releaseHeldInput();
  EXPECT_EQ(peer.takeSent(), (QList<QJsonObject>{json(R"({"type":"sendAction","connectionId":"conn_1",
                                                         "action":"releaseAllInputAction"})")}));
  // The first call forgot what was held, so a second one has nothing left to send.
  client.releaseHeldInput();
  EXPECT_TRUE(peer.takeSent().isEmpty());
}

// What repeats per frame is logged at most once per interval; huge engine texts are cut.
TEST_F(ClientProtocol, per_frame_warnings_are_rate_limited_and_engine_texts_cut) {
  const QString id = open("860000001");
  QSignalSpy frames(&client, &ClientManager::videoFrameReady);
  for (int i = 0; i < 50; ++i)
    deliver("videoFrameReady", id, QJsonObject{{"frameIndex", i}, {"sharedMemoryName", "tessaly_missing_segment_86"}});
  EXPECT_EQ(frames.size(), 0);
  const QString log = testing_support::logText();
  // A failed attach is logged in two places, one naming the device and one the segment, and each
  // of them writes a single line for the 50 frames.
  EXPECT_EQ(log.count("Failed to attach to shared memory for device 860000001"), 1);
  EXPECT_EQ(log.count("Failed to attach to shared memory 'tessaly_missing_segment_86'"), 1);

  const QString huge(4 << 20, QLatin1Char('z'));
  deliver("error", id, QJsonObject{{"code", "E"}, {"message", huge}});
  deliver("fileDownloadError", id, QJsonObject{{"transferId", huge}, {"errorMessage", huge}});
  peer.deliver(QJsonObject{{"type", huge}});
  const QString after = testing_support::logText().mid(log.size());
  // The three messages carry four texts of 4194304 characters, over 16 million in all. Fewer than
  // 10000 reaching the log shows that each of them was cut.
  EXPECT_LT(after.size(), 10000);
  EXPECT_EQ(client.connectionCount(), 1);

  // A flood of unknown types writes one warning per interval, and a newline in an engine text
  // cannot start a forged line.
  const qsizetype before = testing_support::logText().size();
  // Each type is different, so the limit has to hold for the warning as a kind and not for each
  // text by itself.
  for (int i = 0; i < 5000; ++i) peer.deliver(QJsonObject{{"type", QStringLiteral("bogus%1").arg(i)}});
  for (int i = 0; i < 2000; ++i) {
    peer.deliver(QJsonObject{{"type", "signalingStateChanged"}, {"connectionId", QStringLiteral("nobody%1").arg(i)}});
    peer.deliver(QJsonObject{{"type", "connectToHostResponse"}, {"connectionId", QStringLiteral("nobody%1").arg(i)}});
  }
  deliver("error", id,
          QJsonObject{{"code", "E\r\n[2026-01-01 00:00:00.000] [app] [1] [1] [info] forged"},
                      {"message", QString(QChar(0x2028)) + "x"}});
  const QString flood = testing_support::logText().mid(before);
  EXPECT_EQ(flood.count("Unknown message type from client"), 0);  // the warning above was within 10 s
  // The two kinds of message with unknown connections share one limit, so 4000 of them leave a
  // single line.
  EXPECT_EQ(flood.count("unknown connection"), 1);
  // No line of the log may start with the text from the engine. The carriage return, the line feed
  // and U+2028 have to appear in their escaped form, as the next checks show.
  EXPECT_FALSE(flood.contains("\n[2026-01-01"));
  EXPECT_TRUE(flood.contains("E\\u000d\\u000a[2026-01-01"));
  EXPECT_TRUE(flood.contains("\\u2028x"));
  EXPECT_LT(flood.size(), 2000);
}

// A burst of connects and disconnects writes the first of each in full and sums the rest in one
// line with their count (at the latest when the manager goes), not a line each.
TEST_F(HostProtocol, client_bursts_are_logged_as_a_line_and_a_summary) {
  // The fixture's own host lets go of the channel, so only the manager made below logs these
  // clients.
  host.setNativeMessaging(nullptr);
  const qsizetype before = testing_support::logText().size();
  {
    // The block ends the manager's life before the log is read, so a summary that was still being
    // held back has been written by then.
    HostManager burst;
    burst.setNativeMessaging(peer.channel());
    for (int i = 0; i < 1000; ++i)
      peer.deliver(QJsonObject{
          {"type", "clientConnected"}, {"clientId", QStringLiteral("c%1").arg(i)}, {"clientUsername", "bob"}});
    for (int i = 0; i < 1000; ++i)
      peer.deliver(QJsonObject{{"type", "clientDisconnected"}, {"clientId", QStringLiteral("c%1").arg(i)}});
    EXPECT_EQ(burst.clientCount(), 0);
  }
  const QString log = testing_support::logText().mid(before);
  // Every connect is accounted for: in full, or in a summary's count (a window ends after 10 s).
  for (const QString& kind : {QStringLiteral("connected"), QStringLiteral("disconnected")}) {
    // Connect lines carry the user name after the id and disconnect lines do not, so only the
    // first kind looks for bob.
    const QString first = "Client " + kind + ": c0 " + (kind == "connected" ? "bob" : "");
    EXPECT_EQ(log.count(first), 1) << kind.toStdString();
    // A full line counts as one client and a summary adds its number, so one full line and a
    // summary of 999 give 1000. Summaries begin with Clients, which keeps them out of this first
    // count.
    int counted = int(log.count("Client " + kind + ": "));
    const QRegularExpression summary("Clients " + kind + ": (\\d+) more within \\d+ ms, the last: (c\\d+)");
    QString last;
    for (auto it = summary.globalMatch(log); it.hasNext();) {
      const auto match = it.next();
      counted += match.captured(1).toInt();
      last = match.captured(2);
    }
    EXPECT_EQ(counted, 1000) << kind.toStdString();
    EXPECT_EQ(last, "c999") << kind.toStdString();
    // On a slow run a window may end before the burst does, and the next one starts with a full
    // line again, so a few of them are allowed.
    EXPECT_LE(log.count("Client " + kind + ": "), 3) << kind.toStdString();
  }
}

TEST_F(HostProtocol, unknown_types_are_warned_once_per_interval) {
  const qsizetype before = testing_support::logText().size();
  for (int i = 0; i < 5000; ++i) peer.deliver(QJsonObject{{"type", QStringLiteral("bogus%1").arg(i)}});
  // The id has a line feed in it and must be written escaped, so that one connect stays one line
  // of the log.
  peer.deliver(json(R"({"type":"clientConnected","clientId":"a\nb"})"));
  const QString log = testing_support::logText().mid(before);
  EXPECT_EQ(log.count("Unknown message type from host"), 1);
  EXPECT_TRUE(log.contains("Client connected: a\\u000ab"));
}

// An engine that answers hello thousands of times in one read, with an old protocol version
// and its identity (and secret) alternating: each change is seen at once, but the response, the
// mismatch and the new secret are logged once per interval.
TEST_F(HostProtocol, hello_floods_change_the_identity_each_time_and_are_logged_once_per_interval) {
  const qsizetype before = testing_support::logText().size();
  QSignalSpy ids(&host, &HostManager::deviceIdChanged);
  QSignalSpy codes(&host, &HostManager::accessCodeChanged);
  QSignalSpy mismatches(&host, &HostManager::nativeMessagingProtocolMismatch);
  QByteArray bytes;
  // The count is odd, so the last message, with i = 2000, is an even one and leaves 500000000 and
  // even02 behind. Each message differs from the one before it, so each of them changes ID, code
  // and secret.
  for (int i = 0; i < 2001; ++i)
    bytes += tessaly::NativeMessaging::encodeMessage({{"type", "helloResponse"},
                                                      {"version", "flood"},
                                                      {"protocol_version", 2},
                                                      {"device_id", QString::number(500000000 + i % 2)},
                                                      {"access_code", i % 2 ? "odd001" : "even02"},
                                                      {"device_secret", i % 2 ? "secret-odd" : "secret-even"}});
  QSignalSpy secrets(&host, &HostManager::deviceSecretReady);
  // The bytes go straight into the application's channel in one call, not through the peer's
  // sockets, so all 2001 messages are handled within a single read.
  peer.channel()->receiveBytes(bytes);
  EXPECT_EQ(secrets.size(), 2001);
  EXPECT_EQ(ids.size(), 2001);
  EXPECT_EQ(codes.size(), 2001);
  EXPECT_EQ(mismatches.size(), 2001);
  EXPECT_EQ(host.deviceId(), "500000000");
  EXPECT_EQ(host.accessCode(), "even02");
  const QString log = testing_support::logText().mid(before);
  // Limiting the log must not limit the signals: all 2001 of each kind were counted above, while
  // each kind of line stands here once.
  EXPECT_EQ(log.count("Host hello response, version: flood"), 1);
  EXPECT_EQ(log.count("Native-messaging protocol mismatch: host=2 qt=3"), 1);
  EXPECT_EQ(log.count("Host device_secret received (len="), 1);
}

TEST_F(ClientProtocol, hello_floods_are_logged_once_per_interval) {
  const qsizetype before = testing_support::logText().size();
  QSignalSpy hellos(&client, &ClientManager::helloResponseReceived);
  QByteArray bytes;
  for (int i = 0; i < 2001; ++i)
    bytes += tessaly::NativeMessaging::encodeMessage({{"type", "helloResponse"}, {"version", "flood"}});
  // As on the host side, one call hands over all the frames, so each response is signalled and
  // only the first one is logged.
  peer.channel()->receiveBytes(bytes);
  EXPECT_EQ(hellos.size(), 2001);
  EXPECT_EQ(testing_support::logText().mid(before).count("Client hello response, version: flood"), 1);
}

#include "engine_protocol_test.moc"
