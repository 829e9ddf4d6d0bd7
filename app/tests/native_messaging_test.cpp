// The framed JSON channel: frame bytes, reassembly at every split point, bad and oversized
// frames, both transports against the engine stand-in and a socket pair, and a fuzz run.

#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/NativeMessaging.h"
#include "test_support.h"

using engine_testing::frameOf;
using engine_testing::rawFrame;
using tessaly::NativeMessaging;

namespace {

// Every event of a channel, in order: "msg:<compact json>" or "err:<text>".
struct Recorder {
  explicit Recorder(NativeMessaging& channel) {
    QObject::connect(&channel, &NativeMessaging::messageReceived, [this](const QJsonObject& m) {
      events << QStringLiteral("msg:") + QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact));
    });
    QObject::connect(&channel, &NativeMessaging::errorOccurred,
                     [this](const QString& e) { events << QStringLiteral("err:") + e; });
  }
  QStringList events;
};

QJsonObject typed(const QString& type, int n = 0) { return {{"type", type}, {"n", n}}; }

}  // namespace

TEST(NativeMessaging, encodes_little_endian_length_and_compact_json) {
  const QByteArray frame = NativeMessaging::encodeMessage({{"type", "hello"}, {"protocol_version", 3}});
  const QByteArray json = R"({"protocol_version":3,"type":"hello"})";
  EXPECT_EQ(frame, rawFrame(quint32(json.size()), json));

  QJsonObject big{{"type", "x"}, {"pad", QString(70000, QLatin1Char('a'))}};
  const QByteArray bigFrame = NativeMessaging::encodeMessage(big);
  const quint32 n = quint32(bigFrame.size() - 4);
  EXPECT_EQ(uchar(bigFrame[0]), n & 0xFF);
  EXPECT_EQ(uchar(bigFrame[1]), (n >> 8) & 0xFF);
  EXPECT_EQ(uchar(bigFrame[2]), (n >> 16) & 0xFF);
  EXPECT_EQ(uchar(bigFrame[3]), 0);
}

TEST(NativeMessaging, reassembles_frames_split_at_every_point) {
  const QByteArray stream =
      NativeMessaging::encodeMessage(typed("a", 1)) + NativeMessaging::encodeMessage(typed("b", 2));
  for (int cut = 0; cut <= stream.size(); ++cut) {
    NativeMessaging channel(static_cast<QProcess*>(nullptr));
    Recorder rec(channel);
    channel.receiveBytes(stream.left(cut));
    const int firstLen = NativeMessaging::encodeMessage(typed("a", 1)).size();
    EXPECT_EQ(rec.events.size(), cut >= firstLen ? (cut == stream.size() ? 2 : 1) : 0) << "cut " << cut;
    channel.receiveBytes(stream.mid(cut));
    ASSERT_EQ(rec.events.size(), 2) << "cut " << cut;
    EXPECT_EQ(rec.events[0], R"(msg:{"n":1,"type":"a"})");
    EXPECT_EQ(rec.events[1], R"(msg:{"n":2,"type":"b"})");
  }
}

TEST(NativeMessaging, delivers_many_frames_of_one_read_in_order) {
  QByteArray stream;
  for (int i = 0; i < 2000; ++i) stream += NativeMessaging::encodeMessage(typed("f", i));
  NativeMessaging channel(static_cast<QProcess*>(nullptr));
  QList<int> seen;
  QObject::connect(&channel, &NativeMessaging::messageReceived, [&](const QJsonObject& m) { seen << m["n"].toInt(); });
  channel.receiveBytes(stream);
  ASSERT_EQ(seen.size(), 2000);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(seen[i], i);
}

TEST(NativeMessaging, bad_frames_are_reported_and_the_next_frame_is_read) {
  struct Case {
    QByteArray frame;
    QString errorPrefix;
  };
  const Case cases[] = {
      {rawFrame(0, {}), QStringLiteral("err:JSON parse error: ")},
      {frameOf("[1,2]"), QStringLiteral("err:Received non-object JSON")},
      {frameOf("\"text\""), QStringLiteral("err:Received non-object JSON")},
      {frameOf("{\"type\":"), QStringLiteral("err:JSON parse error: ")},
      {frameOf("\xff\xfe{}"), QStringLiteral("err:JSON parse error: ")},
  };
  for (const Case& c : cases) {
    NativeMessaging channel(static_cast<QProcess*>(nullptr));
    Recorder rec(channel);
    channel.receiveBytes(c.frame + NativeMessaging::encodeMessage(typed("next")));
    ASSERT_EQ(rec.events.size(), 2) << c.frame.toHex().toStdString();
    EXPECT_TRUE(rec.events[0].startsWith(c.errorPrefix))
        << rec.events[0].toStdString() << " for " << c.frame.toHex().toStdString();
    EXPECT_GT(rec.events[0].size(), c.errorPrefix.size() - 1);
    EXPECT_EQ(rec.events[1], R"(msg:{"n":0,"type":"next"})");
  }
}

TEST(NativeMessaging, an_incomplete_frame_waits_without_consuming) {
  NativeMessaging channel(static_cast<QProcess*>(nullptr));
  Recorder rec(channel);
  const QByteArray body = R"({"type":"late"})";
  channel.receiveBytes(rawFrame(quint32(body.size()), body.left(5)));
  channel.receiveBytes(QByteArray());
  EXPECT_TRUE(rec.events.isEmpty());
  channel.receiveBytes(body.mid(5));
  EXPECT_EQ(rec.events, QStringList{R"(msg:{"type":"late"})"});
}

TEST(NativeMessaging, a_frame_over_64_MiB_is_skipped_as_it_arrives) {
  for (const quint32 length : {NativeMessaging::kMaxFrameLength + 1, 0xFFFFFFFFu}) {
    NativeMessaging channel(static_cast<QProcess*>(nullptr));
    Recorder rec(channel);
    channel.receiveBytes(rawFrame(length, QByteArray(1000, 'x')));
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("err:Frame too large")});
    if (length == 0xFFFFFFFFu) continue;  // would need 4 GiB of input to reach the next frame
    // The rest arrives in 1 MiB reads; the frame after it is read normally.
    const QByteArray chunk(1 << 20, 'y');
    quint64 left = quint64(length) - 1000;
    while (left > quint64(chunk.size())) {
      channel.receiveBytes(chunk);
      left -= quint64(chunk.size());
    }
    channel.receiveBytes(chunk.left(qsizetype(left)) + NativeMessaging::encodeMessage(typed("after")));
    ASSERT_EQ(rec.events.size(), 2);
    EXPECT_EQ(rec.events[1], R"(msg:{"n":0,"type":"after"})");
  }
}

TEST(NativeMessaging, a_handler_may_delete_the_channel_in_the_middle_of_a_read) {
  auto* channel = new NativeMessaging(static_cast<QProcess*>(nullptr));
  int seen = 0;
  QObject::connect(channel, &NativeMessaging::messageReceived, [&](const QJsonObject&) {
    ++seen;
    delete channel;
  });
  channel->receiveBytes(NativeMessaging::encodeMessage(typed("a")) + NativeMessaging::encodeMessage(typed("b")));
  EXPECT_EQ(seen, 1);
}

TEST(NativeMessaging, a_large_frame_is_read_off_the_gui_thread_in_its_place_and_cut_there) {
  // A remote clipboard of 3 MiB between two small messages: the read returns before the large
  // one is delivered (the GUI thread is free while it is parsed), the message behind it waits its
  // turn, and what arrives is already cut by the reader's reducer.
  const qsizetype max = tessaly::ClientManager::kMaxClipboardText;
  const QString big(3 * max, QLatin1Char('c'));
  const QByteArray stream = NativeMessaging::encodeMessage(typed("a")) +
                            NativeMessaging::encodeMessage({{"type", "clipboardReceived"}, {"text", big}}) +
                            NativeMessaging::encodeMessage(typed("b"));
  NativeMessaging channel(static_cast<QProcess*>(nullptr));
  channel.setReducer(&tessaly::ClientManager::cutLargeText);
  QList<QJsonObject> seen;
  QObject::connect(&channel, &NativeMessaging::messageReceived, [&](const QJsonObject& m) { seen << m; });
  channel.receiveBytes(stream);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0]["type"].toString(), "a");
  EXPECT_TRUE(channel.isParsing());
  channel.receiveBytes(NativeMessaging::encodeMessage(typed("c")));  // read while it is parsed
  EXPECT_EQ(seen.size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 4; }, 60000));
  EXPECT_EQ(seen[1]["type"].toString(), "clipboardReceived");
  EXPECT_EQ(seen[1]["text"].toString(), QString(max, QLatin1Char('c')));
  EXPECT_EQ(seen[1]["fullLength"].toInteger(), big.size());
  EXPECT_EQ(seen[2]["type"].toString(), "b");
  EXPECT_EQ(seen[3]["type"].toString(), "c");
  EXPECT_FALSE(channel.isParsing());

  // A large frame that is not JSON is reported in its place too; a channel deleted while it
  // parses one is gone safely.
  Recorder rec(channel);
  channel.receiveBytes(frameOf("{\"text\":\"" + QByteArray(2 * max, 'x')) + NativeMessaging::encodeMessage(typed("d")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.events.size() == 2; }, 60000));
  EXPECT_TRUE(rec.events[0].startsWith("err:JSON parse error: "));
  EXPECT_EQ(rec.events[1], R"(msg:{"n":0,"type":"d"})");
  auto* doomed = new NativeMessaging(static_cast<QProcess*>(nullptr));
  doomed->receiveBytes(NativeMessaging::encodeMessage({{"type", "clipboardReceived"}, {"text", big}}));
  EXPECT_TRUE(doomed->isParsing());
  delete doomed;
  QThreadPool::globalInstance()->waitForDone();
}

TEST(NativeMessaging, send_failures_name_the_missing_transport) {
  NativeMessaging none(static_cast<QProcess*>(nullptr));
  Recorder rec(none);
  none.sendMessage(typed("x"));
  EXPECT_EQ(rec.events, QStringList{QStringLiteral("err:No transport configured (process or socket)")});
  EXPECT_FALSE(none.isConnected());

  QLocalSocket unconnected;
  NativeMessaging sockets(&unconnected, &unconnected);
  Recorder srec(sockets);
  sockets.sendMessage(typed("x"));
  EXPECT_EQ(srec.events, QStringList{QStringLiteral("err:Socket is not connected")});
}

// A message whose frame is longer than the engine reads (the same 64 MiB this side reads) is refused
// at once, with an error that names its length, and nothing of it is written: the engine would
// skip it unread, and whoever waits for it would never learn. One of exactly that length goes.
TEST(NativeMessaging, a_message_longer_than_a_frame_is_refused_unwritten) {
  QProcess sleeper;
  sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
  ASSERT_TRUE(sleeper.waitForStarted(5000));
  NativeMessaging channel(&sleeper);
  Recorder rec(channel);
  const qsizetype overhead = NativeMessaging::encodeMessage({{"t", ""}}).size() - 4;
  const QString fits(qsizetype(NativeMessaging::kMaxFrameLength) - overhead, QLatin1Char('x'));
  EXPECT_EQ(channel.trySend({{"t", fits + QLatin1Char('x')}}), NativeMessaging::SendResult::TooLarge);
  EXPECT_EQ(sleeper.bytesToWrite(), 0);
  EXPECT_EQ(rec.events, QStringList{QStringLiteral("err:Message too large for a frame: %1 bytes (at most %2)")
                                        .arg(qint64(NativeMessaging::kMaxFrameLength) + 1)
                                        .arg(NativeMessaging::kMaxFrameLength)});
  EXPECT_TRUE(channel.sendMessage({{"t", fits}}));
  EXPECT_EQ(sleeper.bytesToWrite(), qint64(NativeMessaging::kMaxFrameLength) + 4);
  sleeper.kill();
  sleeper.waitForFinished(5000);
}

TEST(NativeMessaging, talks_to_the_engine_stand_in_and_reports_a_send_after_exit) {
  testing_support::logDir();
  QProcess process;
  process.start(engine_testing::standIn("tessaly_client"), {});
  ASSERT_TRUE(process.waitForStarted(5000));
  NativeMessaging channel(&process);
  QSignalSpy messages(&channel, &NativeMessaging::messageReceived);
  EXPECT_TRUE(channel.isConnected());
  channel.sendMessage({{"type", "hello"}, {"protocol_version", 3}});
  ASSERT_TRUE(messages.wait(5000));
  const auto reply = messages.at(0).at(0).toJsonObject();
  EXPECT_EQ(reply["type"].toString(), QStringLiteral("helloResponse"));
  EXPECT_EQ(reply["protocol_version"].toInt(), 3);

  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(5000));
  QSignalSpy errors(&channel, &NativeMessaging::errorOccurred);
  channel.sendMessage(typed("late"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Process is not running"));
}

TEST(NativeMessaging, socket_pair_sends_once_the_write_socket_is_connected) {
  QTemporaryDir dir;
  QLocalServer inServer, outServer;
  ASSERT_TRUE(inServer.listen(dir.filePath("p_in")));
  ASSERT_TRUE(outServer.listen(dir.filePath("p_out")));
  QLocalSocket readSocket, writeSocket;
  NativeMessaging channel(&readSocket, &writeSocket);
  Recorder rec(channel);
  writeSocket.connectToServer(inServer.fullServerName(), QIODevice::WriteOnly);
  ASSERT_TRUE(writeSocket.waitForConnected(2000));
  ASSERT_TRUE(inServer.waitForNewConnection(2000));
  QLocalSocket* serviceIn = inServer.nextPendingConnection();
  EXPECT_FALSE(channel.isConnected());
  channel.sendMessage(typed("early"));
  EXPECT_TRUE(rec.events.isEmpty());
  writeSocket.flush();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return serviceIn->bytesAvailable() >= NativeMessaging::encodeMessage(typed("early")).size(); }, 2000));
  EXPECT_EQ(serviceIn->readAll(), NativeMessaging::encodeMessage(typed("early")));

  readSocket.connectToServer(outServer.fullServerName(), QIODevice::ReadOnly);
  ASSERT_TRUE(readSocket.waitForConnected(2000));
  ASSERT_TRUE(outServer.waitForNewConnection(2000));
  EXPECT_TRUE(channel.isConnected());
  QLocalSocket* serviceOut = outServer.nextPendingConnection();
  serviceOut->write(NativeMessaging::encodeMessage(typed("reply")));
  serviceOut->flush();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.events.size() == 1; }, 2000));
  EXPECT_EQ(rec.events[0], R"(msg:{"n":0,"type":"reply"})");
}

// A peer that stops reading (a socket nobody reads, a child that never reads its input): messages
// queue up to the bound, then each is refused with one error for the episode and what waits stays
// bounded; once the peer has read, messages go again (said once) and a new flood is a new episode.
TEST(NativeMessaging, a_peer_that_stops_reading_gets_refusals_past_the_bound) {
  testing_support::logDir();
  QTemporaryDir dir;
  QLocalServer server;
  ASSERT_TRUE(server.listen(dir.filePath("noread")));
  QLocalSocket socket;
  socket.connectToServer(server.fullServerName(), QIODevice::WriteOnly);
  ASSERT_TRUE(socket.waitForConnected(2000));
  ASSERT_TRUE(server.waitForNewConnection(2000));
  QLocalSocket* peer = server.nextPendingConnection();
  QProcess sleeper;
  sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
  ASSERT_TRUE(sleeper.waitForStarted(5000));

  const QJsonObject big{{"type", "clipboardSync"}, {"text", QString(1024 * 1024, QLatin1Char('x'))}};
  const qint64 frame = NativeMessaging::encodeMessage(big).size();
  struct Case {
    const char* what;
    NativeMessaging* channel;
    QIODevice* device;
    Recorder* rec;
  };
  NativeMessaging overSocket(&socket, &socket), overProcess(&sleeper);
  constexpr qint64 kBound = 32 * 1024 * 1024;  // the default's 256 MiB would take as long to fill
  overSocket.setMaxPendingBytes(kBound);
  overProcess.setMaxPendingBytes(kBound);
  Recorder socketEvents(overSocket), processEvents(overProcess);
  int takesAgain = 0;  // the socket's episodes ended
  QObject::connect(&overSocket, &NativeMessaging::takesMessagesAgain, [&] { ++takesAgain; });
  for (const Case& c :
       {Case{"socket", &overSocket, &socket, &socketEvents}, Case{"process", &overProcess, &sleeper, &processEvents}}) {
    int sent = 0, refused = 0;
    for (int i = 0; i < 60; ++i) {
      if (c.channel->sendMessage(big)) {
        EXPECT_EQ(refused, 0) << c.what << ": a message went after a refusal while nothing was read";
        ++sent;
      } else {
        ++refused;
      }
    }
    EXPECT_GE(sent, int(kBound / frame) - 1) << c.what;
    EXPECT_GT(refused, 0) << c.what;
    EXPECT_LE(c.device->bytesToWrite(), kBound) << c.what;
    // A small message that still fits goes, but says nothing of the engine reading again: it
    // still reads nothing, and the next large one is refused within the same episode.
    const QJsonObject small{{"type", "ping"}};
    if (kBound - c.device->bytesToWrite() >= NativeMessaging::encodeMessage(small).size()) {
      const qsizetype logBefore = testing_support::logText().size();
      EXPECT_TRUE(c.channel->sendMessage(small)) << c.what;
      EXPECT_FALSE(c.channel->sendMessage(big)) << c.what;
      EXPECT_FALSE(testing_support::logText().mid(logBefore).contains("reads its messages again")) << c.what;
    }
    ASSERT_EQ(c.rec->events.size(), 1) << c.what;
    EXPECT_TRUE(c.rec->events[0].contains(QStringLiteral("not reading"))) << c.what;
  }

  // The socket's peer reads all that waits: the next message goes, a new flood warns again.
  qint64 received = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        received += peer->readAll().size();
        return socket.bytesToWrite() == 0;
      },
      20000));
  EXPECT_EQ(takesAgain, 1) << "the end of the episode is told once the peer has read, before anything is sent";
  EXPECT_TRUE(overSocket.sendMessage(big));
  for (int i = 0; i < 60; ++i) overSocket.sendMessage(big);
  EXPECT_EQ(socketEvents.events.size(), 2);
  sleeper.kill();
  sleeper.waitForFinished(5000);
}

// Random streams of good, bad and empty frames, cut at random points: the events are those of
// the frames, in order, whatever the cuts. Pure random bytes must not crash or over-read.
TEST(NativeMessaging, fuzz_random_frames_and_random_cuts) {
  QRandomGenerator rng(20240601);
  for (int round = 0; round < 200; ++round) {
    QByteArray stream;
    QStringList expected;
    const int frames = int(rng.bounded(1, 30));
    for (int i = 0; i < frames; ++i) {
      switch (rng.bounded(4)) {
        case 0: {
          stream += NativeMessaging::encodeMessage(typed("ok", i));
          expected << QStringLiteral(R"(msg:{"n":%1,"type":"ok"})").arg(i);
          break;
        }
        case 1: {
          stream += frameOf(QByteArray("[") + QByteArray::number(i) + "]");
          expected << QStringLiteral("err:Received non-object JSON");
          break;
        }
        case 2: {
          stream += rawFrame(0, {});
          expected << QStringLiteral("err:JSON parse error");
          break;
        }
        default: {
          QByteArray junk(int(rng.bounded(1, 64)), '\0');
          for (char& c : junk) c = char(rng.bounded(256));
          junk[0] = '}';  // never valid JSON
          stream += frameOf(junk);
          expected << QStringLiteral("err:JSON parse error");
        }
      }
    }
    NativeMessaging channel(static_cast<QProcess*>(nullptr));
    Recorder rec(channel);
    int at = 0;
    while (at < stream.size()) {
      const int n = int(rng.bounded(0, 40));
      channel.receiveBytes(stream.mid(at, n));
      at += n;
    }
    ASSERT_EQ(rec.events.size(), expected.size()) << "round " << round;
    for (int i = 0; i < expected.size(); ++i)
      ASSERT_TRUE(rec.events[i].startsWith(expected[i])) << rec.events[i].toStdString();
  }
  for (int round = 0; round < 200; ++round) {
    QByteArray junk(int(rng.bounded(0, 4096)), '\0');
    for (char& c : junk) c = char(rng.bounded(256));
    NativeMessaging channel(static_cast<QProcess*>(nullptr));
    channel.receiveBytes(junk);
  }
}
