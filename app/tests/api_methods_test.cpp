// The method table of the local API through a WebSocket client: parameters -> result or error,
// and what reaches the engine.

#include <QJsonArray>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

#include "api_test_support.h"

using namespace api_testing;

namespace {

// The engine messages as short texts: "move 10,20", "press 10,20 b1", "wheel 1,2 d0,-120",
// "key+ 29", "key- 29", "clip <text>", anything else by its type.
QStringList summary(const QList<QJsonObject>& sent) {
  QStringList out;
  for (const QJsonObject& m : sent) {
    const QString type = m.value("type").toString();
    const QString xy = QStringLiteral("%1,%2").arg(m.value("x").toInt()).arg(m.value("y").toInt());
    if (type == "mouseEvent") {
      const QString e = m.value("eventType").toString();
      if (e == "move")
        out << "move " + xy;
      else if (e == "wheel")
        out << QStringLiteral("wheel %1 d%2,%3")
                   .arg(xy)
                   .arg(m.value("wheelDeltaX").toInt())
                   .arg(m.value("wheelDeltaY").toInt());
      else
        out << QStringLiteral("%1 %2 b%3").arg(e, xy).arg(m.value("button").toInt());
    } else if (type == "keyboardEvent") {
      out << QStringLiteral("key%1 %2")
                 .arg(m.value("eventType").toString() == "press" ? "+" : "-")
                 .arg(m.value("nativeScanCode").toInt());
    } else if (type == "clipboardSync") {
      out << "clip " + m.value("text").toString();
    } else {
      out << type;
    }
  }
  return out;
}

QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

// A message as "releaseAllInputAction" for an action, else as summary() writes it.
QString actionOrInput(const QJsonObject& m) {
  return m.value("type") == "sendAction" ? m.value("action").toString() : summary({m}).value(0);
}
// A message as "<type> <action>" ("disconnectFromHost " for one without an action).
QString typeAndAction(const QJsonObject& m) { return m.value("type").toString() + " " + m.value("action").toString(); }

// The methods that press and release within one call, and how many of their messages come
// before the first release.
struct PressAndRelease {
  const char* method;
  const char* params;
  int taken;  // the messages the bound takes
};
const PressAndRelease kPressesAndReleases[] = {
    {"keyboardHotkey", R"({"deviceId":"dev1","keys":["ctrl","shift","a"]})", 3},
    {"keyboardType", R"({"deviceId":"dev1","text":"hi"})", 3},
    {"mouseClick", R"({"deviceId":"dev1","x":3,"y":4,"button":"right"})", 2},
    {"mouseDoubleClick", R"({"deviceId":"dev1","x":5,"y":6})", 4},
    {"mouseDrag", R"({"deviceId":"dev1","startX":1,"startY":2,"endX":30,"endY":40})", 3},
};

class ApiMethods : public ::testing::Test {
protected:
  void SetUp() override {
    fx.connectDevice("dev1");
    client = std::make_unique<Client>(fx.url());
    ASSERT_TRUE(client->connected());
  }
  // The engine stops reading and the channel fills with clipboards; then the bound comes down to
  // what waits, so that the smallest message is refused too.
  void fillTheChannel() {
    fx.peer.stopReading();
    fx.peer.channel()->setMaxPendingBytes(1024 * 1024);
    const QString text(256 * 1024, QLatin1Char('z'));
    int fill = 0;
    while (errorCode(client->call("setClipboard", {{"deviceId", "dev1"}, {"text", text}})) == 0) ASSERT_LT(++fill, 100);
    fx.peer.channel()->setMaxPendingBytes(1);
  }
  // The messages the engine gets from now, clipboards left out, each as `describe` writes it,
  // once `done` holds for them (an expectation fails if it never does).
  QStringList sentUntil(const std::function<QString(const QJsonObject&)>& describe,
                        const std::function<bool(const QStringList&)>& done) {
    QStringList out;
    EXPECT_TRUE(waitFor([&] {
      for (const QJsonObject& m : fx.sent())
        if (m.value("type") != "clipboardSync") out << describe(m);
      return done(out);
    }));
    return out;
  }
  ApiFixture fx;
  std::unique_ptr<Client> client;
};

}  // namespace

// An engine that stops reading: setClipboard and keyboardType answer 503 once the messages
// waiting for it reach the bound, instead of success for text that never reaches it.
TEST_F(ApiMethods, clipboard_text_an_engine_does_not_read_is_not_answered_as_sent) {
  fx.peer.stopReading();
  fx.peer.channel()->setMaxPendingBytes(32 * 1024 * 1024);  // the default's 256 MiB would take long to fill
  const QString text(4 * 1024 * 1024, QLatin1Char('c'));
  int succeeded = 0;
  QJsonObject reply;
  for (int i = 0; i < 20; ++i) {
    reply = client->call("setClipboard", {{"deviceId", "dev1"}, {"text", text}});
    if (errorCode(reply) != 0) break;
    ++succeeded;
  }
  EXPECT_LE(succeeded, int(fx.peer.channel()->maxPendingBytes() / text.size()) + 1);
  EXPECT_EQ(errorCode(reply), 503);
  EXPECT_EQ(errorMessage(reply), QStringLiteral("The client engine did not take the message for: dev1"));
  reply = client->call("keyboardType", {{"deviceId", "dev1"}, {"text", text}});
  EXPECT_EQ(errorCode(reply), 503);
  // Nor is any input answered as done that did not go: a drag or a key press refused halfway
  // would leave a button or a key held on the remote machine with the caller told all went well.
  // (The bound brought down to what waits, so that the smallest message is refused too.)
  fx.peer.channel()->setMaxPendingBytes(1);
  const std::pair<const char*, QJsonObject> inputs[] = {
      {"mouseClick", {{"x", 1}, {"y", 2}}},
      {"mouseDoubleClick", {{"x", 1}, {"y", 2}}},
      {"mouseMove", {{"x", 1}, {"y", 2}}},
      {"mouseScroll", {{"x", 1}, {"y", 2}, {"deltaX", 0}, {"deltaY", 3}}},
      {"mouseDrag", {{"startX", 1}, {"startY", 2}, {"endX", 3}, {"endY", 4}}},
      {"keyPress", {{"key", "a"}}},
      {"keyRelease", {{"key", "a"}}},
      {"keyboardHotkey", {{"keys", QJsonArray{"ctrl", "c"}}}},
  };
  for (const auto& [method, params] : inputs) {
    QJsonObject withDevice = params;
    withDevice.insert("deviceId", "dev1");
    EXPECT_EQ(errorCode(client->call(method, withDevice)), 503) << method;
  }
}

// The key and mouse events of what the engine received, as summary() writes them.
QStringList inputEvents(const QList<QJsonObject>& sent) {
  QStringList out;
  for (const QString& line : summary(sent))
    if (line.startsWith("key") || line.startsWith("press") || line.startsWith("release")) out << line;
  return out;
}

// The engine takes a method's presses but refuses its releases (the bound leaves room for the
// first messages only, in the one turn that writes them all): the answer is 503, and the refused
// releases go once the engine has read what waited, each once, with no press sent again.
TEST_F(ApiMethods, releases_the_engine_refused_go_once_it_reads_again) {
  for (const PressAndRelease& c : kPressesAndReleases) {
    ASSERT_EQ(errorCode(client->call(c.method, obj(c.params))), 0) << c.method;
    const QList<QJsonObject> all = fx.sent();
    ASSERT_GT(all.size(), c.taken) << c.method;
    qint64 room = tessaly::NativeMessaging::encodeMessage(all[c.taken]).size() / 2;
    for (int i = 0; i < c.taken; ++i) room += tessaly::NativeMessaging::encodeMessage(all[i]).size();
    fx.peer.channel()->setMaxPendingBytes(room);
    EXPECT_EQ(errorCode(client->call(c.method, obj(c.params))), 503) << c.method;
    ASSERT_TRUE(waitFor([&] { return fx.peer.waiting() == 0; })) << c.method;
    fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
    EXPECT_EQ(inputEvents(fx.sent()), inputEvents(all)) << c.method;
    EXPECT_TRUE(fx.cm.input()->heldKeys("dev1").isEmpty()) << c.method;
    EXPECT_EQ(fx.cm.input()->heldButtons("dev1"), 0) << c.method;
  }
}

// A key is pressed; the engine stops reading and the channel fills; the key's release is refused
// (503). The engine reads again: the key is released then, and once only, though the client that
// pressed it leaves too.
TEST_F(ApiMethods, a_key_whose_release_was_refused_is_released_when_the_engine_reads_again) {
  ASSERT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "a"}})), 0);
  EXPECT_EQ(inputEvents(fx.sent()), QStringList{"key+ 30"});
  fillTheChannel();
  EXPECT_EQ(errorCode(client->call("keyRelease", {{"deviceId", "dev1"}, {"key", "a"}})), 503);
  EXPECT_EQ(fx.cm.input()->heldKeys("dev1"), QSet<int>{30});
  fx.peer.resumeReading();
  EXPECT_TRUE(fx.cm.input()->heldKeys("dev1").isEmpty());
  client.reset();
  ASSERT_TRUE(waitFor([&] { return fx.server->connectionCount() == 0; }));
  EXPECT_EQ(inputEvents(fx.sent()), QStringList{"key- 30"});
}

// A press the engine refused (it was not reading) never reached the remote machine: nothing is
// held for it, so no release of it is owed, sent later or sent as its client leaves, and it does
// not count beside later keys. A key that was down before stays down when its press again is
// refused.
TEST_F(ApiMethods, a_press_the_engine_refused_holds_nothing) {
  ASSERT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "b"}})), 0);
  fx.sent();
  fillTheChannel();
  EXPECT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "a"}})), 503);
  EXPECT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "b"}})), 503);
  EXPECT_FALSE(fx.cm.input()->sendMousePress("dev1", 3, 4, 1));
  EXPECT_EQ(fx.cm.input()->heldKeys("dev1"), QSet<int>{48});
  EXPECT_EQ(fx.cm.input()->heldButtons("dev1"), 0);
  EXPECT_EQ(errorCode(client->call("keyRelease", {{"deviceId", "dev1"}, {"key", "a"}})), 503);
  EXPECT_FALSE(fx.cm.input()->sendMouseRelease("dev1", 3, 4, 1));
  fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
  fx.peer.resumeReading();
  client.reset();
  ASSERT_TRUE(waitFor([&] { return fx.server->connectionCount() == 0; }));
  EXPECT_EQ(inputEvents(fx.sent()), QStringList{"key- 48"});
}

// Everything held is let go at once (the emergency stop, focus leaving the application) while
// the engine does not read: its releaseAllInputAction is refused, and sent once it reads again.
TEST_F(ApiMethods, a_release_of_all_input_the_engine_refused_is_sent_when_it_reads_again) {
  ASSERT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "a"}})), 0);
  fx.sent();
  fillTheChannel();
  fx.cm.releaseHeldInput();
  fx.peer.resumeReading();
  ASSERT_TRUE(waitFor([&] {
    for (const QJsonObject& m : fx.sent())
      if (m.value("action") == "releaseAllInputAction") return true;
    return false;
  }));

  // Refused again, then a key is pressed once there is room, before the engine reads: the owed
  // release of all goes first, so that it does not let go of the later key.
  ASSERT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "a"}})), 0);
  fillTheChannel();
  fx.cm.releaseHeldInput();
  fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
  ASSERT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "b"}})), 0);
  fx.peer.resumeReading();
  QStringList events = sentUntil(actionOrInput, [](const QStringList& got) { return got.contains("key+ 48"); });
  EXPECT_EQ(events, (QStringList{"key+ 30", "releaseAllInputAction", "key+ 48"}));
  EXPECT_EQ(fx.cm.input()->heldKeys("dev1"), QSet<int>{48});

  // Refused again, and the session ended here before the engine reads: the release of all and
  // the end of the session are owed, and reach the engine in that order once it reads.
  fillTheChannel();
  fx.cm.releaseHeldInput();
  fx.cm.disconnectFromHost("dev1");
  fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
  fx.peer.resumeReading();
  events = sentUntil(typeAndAction, [](const QStringList& got) { return got.size() >= 2; });
  EXPECT_EQ(events, (QStringList{"sendAction releaseAllInputAction", "disconnectFromHost "}));
}

// Every session is ended while the engine does not read, one already ended before and owed: the
// end of that one, the release of all input owed to a session, then disconnectAll reach the
// engine in that order once it reads, and the call is answered as done (it was owed, as
// disconnectFromHost is). With no engine to tell, nothing was sent nor owed: not done.
TEST_F(ApiMethods, disconnectAll_the_engine_refused_is_owed_and_goes_once_it_reads) {
  fx.connectDevice("dev2");
  ASSERT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "a"}})), 0);
  fx.sent();
  fillTheChannel();
  fx.cm.releaseHeldInput();
  fx.cm.disconnectFromHost("dev2");
  EXPECT_EQ(errorCode(client->call("disconnectAll")), 0);
  EXPECT_EQ(fx.cm.connectionCount(), 0);
  fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
  fx.peer.resumeReading();
  const QStringList events = sentUntil(typeAndAction, [](const QStringList& got) { return got.size() >= 3; });
  EXPECT_EQ(events, (QStringList{"disconnectFromHost ", "sendAction releaseAllInputAction", "disconnectAll "}));

  fx.cm.setNativeMessaging(nullptr);
  const QJsonObject reply = client->call("disconnectAll");
  EXPECT_EQ(errorCode(reply), 503);
  EXPECT_EQ(errorMessage(reply), QStringLiteral("The client engine did not take the message: disconnectAll"));
}

// The engine would take ctrl's release but not the longer one of delete (an extended key's code
// has more digits): within one hotkey, and for a keyRelease after a refused one, ctrl's release
// stays behind delete's instead of going first, and both go once the engine reads.
TEST_F(ApiMethods, a_release_does_not_overtake_a_refused_one_of_its_device) {
  const char* hotkey = R"({"deviceId":"dev1","keys":["ctrl","delete"]})";
  const auto size = [](const QJsonObject& m) { return qint64(tessaly::NativeMessaging::encodeMessage(m).size()); };
  ASSERT_EQ(errorCode(client->call("keyboardHotkey", obj(hotkey))), 0);
  const QList<QJsonObject> all = fx.sent();
  ASSERT_EQ(inputEvents(all), (QStringList{"key+ 29", "key+ 57427", "key- 57427", "key- 29"}));
  ASSERT_LT(size(all[3]), size(all[2]));
  const auto key = [&](const char* method, const char* name) {
    return errorCode(client->call(method, {{"deviceId", "dev1"}, {"key", name}}));
  };
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"within one hotkey",
       [&] {
         fx.peer.channel()->setMaxPendingBytes(fx.peer.waiting() + size(all[0]) + size(all[1]) + size(all[3]));
         EXPECT_EQ(errorCode(client->call("keyboardHotkey", obj(hotkey))), 503);
       }},
      {"a keyRelease after a refused one",
       [&] {
         fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
         ASSERT_EQ(key("keyPress", "ctrl"), 0);
         ASSERT_EQ(key("keyPress", "delete"), 0);
         fx.peer.channel()->setMaxPendingBytes(fx.peer.waiting() + size(all[3]));
         EXPECT_EQ(key("keyRelease", "delete"), 503);
         EXPECT_EQ(key("keyRelease", "ctrl"), 503);
       }},
  };
  for (const auto& [way, refuse] : ways) {
    fx.sent();
    fillTheChannel();
    refuse();
    fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
    fx.peer.resumeReading();
    const QStringList events = sentUntil(actionOrInput, [](const QStringList& got) { return got.contains("key- 29"); });
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"key- 57427", "key- 29"})) << way;
    EXPECT_TRUE(fx.cm.input()->heldKeys("dev1").isEmpty()) << way;
  }
}

// ctrl's release was refused (owed) when a key is pressed: the press waits behind it, so that the
// remote machine never sees ctrl and that key together. With room for both they go in that order;
// with room for the press alone the press is refused, and only ctrl's release goes once the
// engine reads.
TEST_F(ApiMethods, a_press_waits_behind_the_releases_owed_on_its_device) {
  const auto size = [](const QJsonObject& m) { return qint64(tessaly::NativeMessaging::encodeMessage(m).size()); };
  const auto key = [&](const char* method, const char* name) {
    return errorCode(client->call(method, {{"deviceId", "dev1"}, {"key", name}}));
  };
  ASSERT_EQ(key("keyPress", "ctrl"), 0);
  ASSERT_EQ(key("keyRelease", "ctrl"), 0);
  ASSERT_EQ(key("keyPress", "a"), 0);
  ASSERT_EQ(key("keyRelease", "a"), 0);
  const QList<QJsonObject> all = fx.sent();
  ASSERT_EQ(inputEvents(all), (QStringList{"key+ 29", "key- 29", "key+ 30", "key- 30"}));
  ASSERT_LT(size(all[2]), size(all[1]));
  const struct {
    const char* room;
    qint64 bytes;
    const char* pressed;
    int pressAnswer;
    QStringList engine;  // what the engine gets after ctrl's press
    QSet<int> held;
  } cases[] = {
      {"for the release and the press", size(all[1]) + size(all[2]), "a", 0, {"key- 29", "key+ 30"}, {30}},
      {"for the press alone", size(all[2]), "a", 503, {"key- 29"}, {}},
      // ctrl itself pressed again: up, then down, and held.
      {"for ctrl's release and press", size(all[1]) + size(all[0]), "ctrl", 0, {"key- 29", "key+ 29"}, {29}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(key("keyPress", "ctrl"), 0) << c.room;
    fx.sent();
    fillTheChannel();
    EXPECT_EQ(key("keyRelease", "ctrl"), 503) << c.room;
    fx.peer.channel()->setMaxPendingBytes(fx.peer.waiting() + c.bytes);
    EXPECT_EQ(key("keyPress", c.pressed), c.pressAnswer) << c.room;
    fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
    fx.peer.resumeReading();
    EXPECT_EQ(inputEvents(fx.sent()), c.engine) << c.room;
    EXPECT_EQ(fx.cm.input()->heldKeys("dev1"), c.held) << c.room;
    if (c.pressAnswer == 0) {
      EXPECT_EQ(key("keyRelease", c.pressed), 0);
    }
  }
}

// Once a press of a hotkey is refused, the keys after it are not pressed: ctrl+1 whose ctrl the
// engine refuses, with room for the shorter press of 1, must not type a 1.
TEST_F(ApiMethods, a_hotkey_whose_press_is_refused_presses_nothing_after_it) {
  const char* hotkey = R"({"deviceId":"dev1","keys":["ctrl","1"]})";
  const auto size = [](const QJsonObject& m) { return qint64(tessaly::NativeMessaging::encodeMessage(m).size()); };
  ASSERT_EQ(errorCode(client->call("keyboardHotkey", obj(hotkey))), 0);
  const QList<QJsonObject> all = fx.sent();
  ASSERT_EQ(inputEvents(all), (QStringList{"key+ 29", "key+ 2", "key- 2", "key- 29"}));
  ASSERT_LT(size(all[1]), size(all[0]));
  fillTheChannel();
  fx.peer.channel()->setMaxPendingBytes(fx.peer.waiting() + size(all[1]));
  EXPECT_EQ(errorCode(client->call("keyboardHotkey", obj(hotkey))), 503);
  fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
  fx.peer.resumeReading();
  EXPECT_EQ(inputEvents(fx.sent()), QStringList{});
  EXPECT_TRUE(fx.cm.input()->heldKeys("dev1").isEmpty());
}

// A hotkey refused at its first press notes none of its keys as its client's: another client that
// then presses them has them released when it leaves (a key noted as the first client's would be
// held back as another's).
TEST_F(ApiMethods, keys_a_refused_hotkey_did_not_press_are_not_its_clients) {
  fx.sent();
  fillTheChannel();
  EXPECT_EQ(errorCode(client->call("keyboardHotkey", obj(R"({"deviceId":"dev1","keys":["ctrl","shift"]})"))), 503);
  fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
  fx.peer.resumeReading();
  fx.sent();
  {
    Client other(fx.url());
    ASSERT_EQ(errorCode(other.call("keyPress", {{"deviceId", "dev1"}, {"key", "shift"}})), 0);
    ASSERT_EQ(errorCode(other.call("keyPress", {{"deviceId", "dev1"}, {"key", "ctrl"}})), 0);
  }
  ASSERT_TRUE(waitFor([&] { return fx.server->connectionCount() == 1; }));
  EXPECT_EQ(inputEvents(fx.sent()), (QStringList{"key+ 42", "key+ 29", "key- 29", "key- 42"}));
}

// A click, double click or drag refused at its press sends nothing more and notes no button as
// its client's: while the person holds the left button in the session window, neither the
// engine reading again nor the client leaving lets go of it.
TEST_F(ApiMethods, a_button_a_refused_click_did_not_press_is_not_its_clients) {
  const char* calls[][2] = {
      {"mouseClick", R"({"deviceId":"dev1","x":3,"y":4})"},
      {"mouseDoubleClick", R"({"deviceId":"dev1","x":5,"y":6})"},
      {"mouseDrag", R"({"deviceId":"dev1","startX":1,"startY":2,"endX":30,"endY":40})"},
  };
  for (const auto& [method, params] : calls) {
    ASSERT_TRUE(fx.cm.input()->sendMousePress("dev1", 7, 8, 1)) << method;
    fx.sent();
    fillTheChannel();
    EXPECT_EQ(errorCode(client->call(method, obj(params))), 503) << method;
    fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
    fx.peer.resumeReading();
    client.reset();
    ASSERT_TRUE(waitFor([&] { return fx.server->connectionCount() == 0; })) << method;
    EXPECT_EQ(fx.cm.input()->heldButtons("dev1"), 1) << method;
    ASSERT_TRUE(fx.cm.input()->sendMouseRelease("dev1", 7, 8, 1)) << method;
    EXPECT_EQ(inputEvents(fx.sent()), QStringList{"release 7,8 b1"}) << method;
    client = std::make_unique<Client>(fx.url());
    ASSERT_TRUE(client->connected());
  }
}

// A session ends here while the engine does not read, and releases of it are owed: a key's, a
// button's, both, or a key's beside an owed release of all input (a press refused behind that
// one still counts as held). Once the engine reads it gets one release of all input for the
// session and then the session's end, whether disconnectFromHost or disconnectAll ended it:
// nothing stays held on the remote machine, and nothing goes twice.
TEST_F(ApiMethods, the_releases_a_session_owes_go_before_its_end) {
  struct Case {
    const char* name;
    bool key, button, releaseAll, all;
  };
  const Case cases[] = {
      {"a key", true, false, false, false},
      {"a button", false, true, false, false},
      {"a key and a button, disconnectAll", true, true, false, true},
      {"a key beside a release of all", true, false, true, false},
      {"a key beside a release of all, disconnectAll", true, false, true, true},
  };
  for (const Case& c : cases) {
    if (c.key) {
      ASSERT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "a"}})), 0) << c.name;
    }
    if (c.button) {
      ASSERT_TRUE(fx.cm.input()->sendMousePress("dev1", 3, 4, 1)) << c.name;
    }
    fx.sent();
    fillTheChannel();
    if (c.releaseAll) {
      fx.cm.releaseHeldInput();
      EXPECT_EQ(errorCode(client->call("keyPress", {{"deviceId", "dev1"}, {"key", "a"}})), 503) << c.name;
    }
    if (c.key) {
      EXPECT_EQ(errorCode(client->call("keyRelease", {{"deviceId", "dev1"}, {"key", "a"}})), 503) << c.name;
    }
    if (c.button) {
      EXPECT_FALSE(fx.cm.input()->sendMouseRelease("dev1", 3, 4, 1)) << c.name;
    }
    if (c.all)
      EXPECT_EQ(errorCode(client->call("disconnectAll")), 0) << c.name;
    else
      fx.cm.disconnectFromHost("dev1");
    const QString end = c.all ? "disconnectAll" : "disconnectFromHost";
    fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
    fx.peer.resumeReading();
    const QStringList events = sentUntil(actionOrInput, [&](const QStringList& got) { return got.contains(end); });
    EXPECT_EQ(events, (QStringList{"releaseAllInputAction", end})) << c.name;
    fx.connectDevice("dev1");
  }
}

// A connectToHost the engine does not take, as it does not read: the device's session ended
// here before, its end still owed, or a device with no session and nothing owed. The connect
// fails as a connect to an engine that is not there does: an empty result, the device's error
// naming the engine, and no record (no "connecting" for ever, no input answered as sent on a
// connection the engine does not know). Once the engine reads it gets what was owed, and no
// connect.
TEST_F(ApiMethods, a_connect_the_engine_does_not_take_fails_and_leaves_no_record) {
  const std::pair<const char*, QString> ways[] = {
      {"behind the owed end of its session", "dev1"},
      {"nothing owed", "dev2"},
  };
  for (const auto& [way, device] : ways) {
    fillTheChannel();
    const bool reconnect = fx.cm.findConnection(device).has_value();
    if (reconnect) fx.cm.disconnectFromHost(device);
    QSignalSpy errors(&fx.cm, &tessaly::ClientManager::errorOccurred);
    QSignalSpy added(&fx.cm, &tessaly::ClientManager::connectionAdded);
    EXPECT_EQ(fx.cm.connectToHost(device, "code", "signal-token", QString()), QString()) << way;
    ASSERT_EQ(errors.size(), 1) << way;
    EXPECT_EQ(errors.at(0).at(0).toString(), device) << way;
    EXPECT_EQ(errors.at(0).at(2).toString(), "The client engine did not take the message for: " + device) << way;
    EXPECT_TRUE(added.isEmpty()) << way;
    EXPECT_FALSE(fx.cm.findConnection(device).has_value()) << way;
    EXPECT_NE(errorCode(client->call("keyPress", {{"deviceId", device}, {"key", "a"}})), 0) << way;
    fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
    fx.peer.resumeReading();
    const QStringList types = sentUntil([](const QJsonObject& m) { return m.value("type").toString(); },
                                        [&](const QStringList& got) { return !reconnect || !got.isEmpty(); });
    EXPECT_EQ(types, reconnect ? QStringList{"disconnectFromHost"} : QStringList{}) << way;
    if (reconnect) fx.connectDevice(device);
  }

  // The engine has room again but has not read yet: the connect goes, behind the owed end of the
  // old session, and the device's new record is the one the engine is told of.
  fillTheChannel();
  const QString old = fx.cm.connectionInfo("dev1").connectionId;
  fx.cm.disconnectFromHost("dev1");
  fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
  EXPECT_EQ(fx.cm.connectToHost("dev1", "code", "signal-token", QString()), "dev1");
  fx.peer.resumeReading();
  const QStringList messages = sentUntil(
      [](const QJsonObject& m) { return m.value("type").toString() + " " + m.value("connectionId").toString(); },
      [](const QStringList& got) { return got.size() >= 2; });
  const QString now = fx.cm.connectionInfo("dev1").connectionId;
  EXPECT_NE(now, old);
  EXPECT_EQ(messages, (QStringList{"disconnectFromHost " + old, "connectToHost " + now}));
}

// A method's presses are taken and its releases refused while the engine does not read; the
// bound then leaves room again, but nothing is read yet: the client's leaving releases what it
// pressed, in the reverse order of the presses, and once the engine reads it has each release
// once and no press twice.
TEST_F(ApiMethods, what_a_client_left_held_after_refused_releases_is_released_when_it_leaves) {
  client.reset();
  for (const PressAndRelease& c : kPressesAndReleases) {
    Client leaving(fx.url());
    ASSERT_EQ(errorCode(leaving.call(c.method, obj(c.params))), 0) << c.method;
    const QList<QJsonObject> all = fx.sent();
    ASSERT_GT(all.size(), c.taken) << c.method;
    fx.peer.stopReading();
    fx.peer.channel()->setMaxPendingBytes(1024 * 1024);
    const QString text(256 * 1024, QLatin1Char('z'));
    for (int fill = 0; errorCode(leaving.call("setClipboard", {{"deviceId", "dev1"}, {"text", text}})) == 0;)
      ASSERT_LT(++fill, 100) << c.method;
    qint64 room = fx.peer.waiting() + tessaly::NativeMessaging::encodeMessage(all[c.taken]).size() / 2;
    for (int i = 0; i < c.taken; ++i) room += tessaly::NativeMessaging::encodeMessage(all[i]).size();
    fx.peer.channel()->setMaxPendingBytes(room);
    EXPECT_EQ(errorCode(leaving.call(c.method, obj(c.params))), 503) << c.method;
    fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
    leaving.ws.close();
    ASSERT_TRUE(waitFor([&] { return fx.server->connectionCount() == 0; })) << c.method;
    EXPECT_TRUE(fx.cm.input()->heldKeys("dev1").isEmpty()) << c.method;
    EXPECT_EQ(fx.cm.input()->heldButtons("dev1"), 0) << c.method;
    fx.peer.resumeReading();
    // The leaving client's keys go up each once, the last pressed first (a before the shift and
    // the ctrl that modify it), as the call itself releases them.
    EXPECT_EQ(inputEvents(fx.sent()), inputEvents(all)) << c.method;
  }
}

// Both releases of ctrl+delete are refused; then the engine would take ctrl's release but not
// the longer one of delete (an extended key's code has more digits). Whether the owed releases
// are sent again as the engine takes messages or as the client that pressed the keys leaves,
// ctrl stays behind delete: once one is refused, those after it are not tried.
TEST_F(ApiMethods, a_release_refused_again_keeps_the_releases_after_it_behind_it) {
  const char* hotkey = R"({"deviceId":"dev1","keys":["ctrl","delete"]})";
  const auto size = [](const QJsonObject& m) { return qint64(tessaly::NativeMessaging::encodeMessage(m).size()); };
  const std::pair<const char*, std::function<void(Client&)>> ways[] = {
      {"the engine takes messages again", [&](Client&) { fx.cm.input()->sendOwedReleases(); }},
      {"the client leaves",
       [&](Client& leaving) {
         leaving.ws.close();
         ASSERT_TRUE(waitFor([&] { return fx.server->connectionCount() == 1; }));
       }},
  };
  for (const auto& [way, sendAgain] : ways) {
    Client leaving(fx.url());
    ASSERT_EQ(errorCode(leaving.call("keyboardHotkey", obj(hotkey))), 0) << way;
    const QList<QJsonObject> all = fx.sent();
    ASSERT_EQ(inputEvents(all), (QStringList{"key+ 29", "key+ 57427", "key- 57427", "key- 29"})) << way;
    fillTheChannel();
    fx.peer.channel()->setMaxPendingBytes(fx.peer.waiting() + size(all[0]) + size(all[1]) + size(all[2]) / 2);
    EXPECT_EQ(errorCode(leaving.call("keyboardHotkey", obj(hotkey))), 503) << way;
    fx.peer.channel()->setMaxPendingBytes(fx.peer.waiting() + size(all[3]));
    sendAgain(leaving);
    fx.peer.channel()->setMaxPendingBytes(tessaly::NativeMessaging::kMaxPendingBytes);
    fx.peer.resumeReading();
    QStringList events;
    ASSERT_TRUE(waitFor([&] {
      events << inputEvents(fx.sent());
      return events.size() >= 4;
    })) << way;
    EXPECT_EQ(events, inputEvents(all)) << way;
    EXPECT_TRUE(fx.cm.input()->heldKeys("dev1").isEmpty()) << way;
  }
}

TEST_F(ApiMethods, InputAndClipboardTable) {
  struct Case {
    const char* method;
    const char* params;
    int code;  // 0: success
    const char* message;
    QStringList engine;
  };
  const Case cases[] = {
      {"mouseClick",
       R"({"deviceId":"dev1","x":10,"y":20})",
       0,
       "",
       {"move 10,20", "press 10,20 b1", "release 10,20 b1"}},
      {"mouseClick",
       R"({"deviceId":"dev1","x":1,"y":2,"button":"middle"})",
       0,
       "",
       {"move 1,2", "press 1,2 b4", "release 1,2 b4"}},
      {"mouseClick", R"({"deviceId":"dev1","button":"Right"})", 0, "", {"move 0,0", "press 0,0 b1", "release 0,0 b1"}},
      // A fraction is rounded half away from zero, a text reads as 0.
      {"mouseClick",
       R"({"deviceId":"dev1","x":12.5,"y":-3.5,"button":"right"})",
       0,
       "",
       {"move 13,-4", "press 13,-4 b2", "release 13,-4 b2"}},
      {"mouseMove", R"({"deviceId":"dev1","x":"15","y":20.4})", 0, "", {"move 0,20"}},
      {"mouseDoubleClick",
       R"({"deviceId":"dev1","x":5,"y":6})",
       0,
       "",
       {"move 5,6", "press 5,6 b1", "release 5,6 b1", "press 5,6 b1", "release 5,6 b1"}},
      {"mouseScroll", R"({"deviceId":"dev1","x":3,"y":4,"deltaY":-120,"deltaX":0.5})", 0, "", {"wheel 3,4 d1,-120"}},
      {"mouseDrag",
       R"({"deviceId":"dev1","startX":1,"startY":2,"endX":30,"endY":40,"button":"right"})",
       0,
       "",
       {"move 1,2", "press 1,2 b2", "move 30,40", "release 30,40 b2"}},
      {"keyboardType",
       R"({"deviceId":"dev1","text":"   "})",
       0,
       "",
       {"clip    ", "key+ 29", "key+ 47", "key- 47", "key- 29"}},
      {"keyboardType", R"({"deviceId":"dev1","text":""})", 400, "Missing 'text'", {}},
      {"keyboardHotkey",
       R"({"deviceId":"dev1","keys":["ctrl","shift","esc"]})",
       0,
       "",
       {"key+ 29", "key+ 42", "key+ 1", "key- 1", "key- 42", "key- 29"}},
      {"keyboardHotkey", R"({"deviceId":"dev1","keys":["ctrl","hyper"]})", 400, "Unknown key: 'hyper'", {}},
      {"keyboardHotkey", R"({"deviceId":"dev1","keys":"ctrl"})", 400, "Missing 'keys' array", {}},
      {"keyboardHotkey", R"({"deviceId":"dev1","keys":[]})", 400, "Missing 'keys' array", {}},
      {"keyPress", R"({"deviceId":"dev1","key":"  Enter "})", 0, "", {"key+ 28"}},
      {"keyPress", R"({"deviceId":"dev1","key":"F13"})", 400, "Unknown key: 'F13'", {}},
      {"keyPress", R"({"deviceId":"dev1"})", 400, "Missing 'key'", {}},
      {"keyRelease", R"({"deviceId":"dev1","key":"rctrl"})", 0, "", {"key- 57373"}},
      {"setClipboard", R"({"deviceId":"dev1"})", 0, "", {"clip "}},
      {"setClipboard", R"({"deviceId":"dev1","text":"hello"})", 0, "", {"clip hello"}},
      // deviceId first, as a number it counts as missing.
      {"mouseMove", R"({"deviceId":7,"x":1})", 400, "Missing 'deviceId'", {}},
      {"keyPress", R"({"key":"F13"})", 400, "Missing 'deviceId'", {}},
      // No connection record: 404, nothing sent.
      {"mouseClick", R"({"deviceId":"nope","x":1,"y":1})", 404, "Device not found: nope", {}},
      {"keyboardType", R"({"deviceId":"nope","text":"x"})", 404, "Device not found: nope", {}},
      {"keyboardHotkey", R"({"deviceId":"nope","keys":["ctrl"]})", 404, "Device not found: nope", {}},
      {"keyPress", R"({"deviceId":"nope","key":"a"})", 404, "Device not found: nope", {}},
      {"setClipboard", R"({"deviceId":"nope","text":"x"})", 404, "Device not found: nope", {}},
      {"getClipboard", R"({"deviceId":"nope"})", 404, "Device not found: nope", {}},
      {"getScreenSize", R"({"deviceId":"nope"})", 404, "Device not found: nope", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    const QJsonObject reply = client->call(c.method, obj(c.params));
    if (c.code == 0) {
      EXPECT_EQ(result(reply), QJsonObject({{"success", true}}));
    } else {
      EXPECT_EQ(errorCode(reply), c.code);
      EXPECT_EQ(errorMessage(reply), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(summary(fx.sent()), c.engine);
  }
}

// A hotkey presses at most 32 keys: a longer list is refused before anything is sent (a list of
// a million held the GUI thread for seconds).
TEST_F(ApiMethods, a_hotkey_of_more_than_32_keys_is_refused) {
  for (const int count : {32, 33, 100000}) {
    QJsonArray keys;
    for (int i = 0; i < count; ++i) keys.append(i % 2 ? "a" : "b");
    const QJsonObject reply = client->call("keyboardHotkey", {{"deviceId", "dev1"}, {"keys", keys}});
    const QStringList sent = summary(fx.sent());
    if (count == 32) {
      EXPECT_EQ(errorCode(reply), 0);
      EXPECT_EQ(sent.size(), 64);
    } else {
      EXPECT_EQ(errorCode(reply), 400) << count;
      EXPECT_EQ(errorMessage(reply), QStringLiteral("Too many keys: a hotkey holds at most 32")) << count;
      EXPECT_EQ(sent, QStringList{}) << count;
    }
  }
}

TEST_F(ApiMethods, KeyTableHoldsItsHundredNames) {
  using tessaly::ApiHandler;
  int names = 0;
  const char* all[] = {"ctrl",        "lctrl",     "rctrl",      "shift",  "lshift",   "rshift",   "alt",    "lalt",
                       "ralt",        "win",       "lwin",       "meta",   "rwin",     "enter",    "return", "tab",
                       "space",       "backspace", "back",       "escape", "esc",      "delete",   "del",    "insert",
                       "ins",         "home",      "end",        "pageup", "pgup",     "pagedown", "pgdn",   "up",
                       "down",        "left",      "right",      "f11",    "f12",      "-",        "=",      "[",
                       "]",           ";",         "'",          ",",      ".",        "/",        "\\",     "`",
                       "printscreen", "prtsc",     "scrolllock", "pause",  "capslock", "numlock"};
  for (const char* n : all) names += ApiHandler::keyCodeForName(n) > 0;
  for (int i = 1; i <= 10; ++i) names += ApiHandler::keyCodeForName(QStringLiteral("F%1").arg(i)) == 0x3B + i - 1;
  for (char c = 'a'; c <= 'z'; ++c) names += ApiHandler::keyCodeForName(QString(QChar(c))) > 0;
  for (char c = '0'; c <= '9'; ++c) names += ApiHandler::keyCodeForName(QString(QChar(c))) > 0;
  EXPECT_EQ(names, 100);
  EXPECT_EQ(ApiHandler::keyCodeForName("pause"), 0xE11D);
  EXPECT_EQ(ApiHandler::keyCodeForName("0"), 0x0B);
  EXPECT_EQ(ApiHandler::keyCodeForName("9"), 0x0A);
  EXPECT_EQ(ApiHandler::keyCodeForName("z"), 0x2C);
  EXPECT_EQ(ApiHandler::keyCodeForName("kp5"), -1);
}

TEST_F(ApiMethods, ClipboardCacheFollowsTheRemoteAndTheConnection) {
  QJsonObject r = result(client->call("getClipboard", {{"deviceId", "dev1"}}));
  EXPECT_EQ(r.value("text").toString(), "");
  EXPECT_TRUE(r.value("note").toString().startsWith("No clipboard content received yet"));
  fx.peer.deliver(
      {{"type", "clipboardReceived"}, {"connectionId", fx.connectionIds.value("dev1")}, {"text", "copied"}});
  EXPECT_EQ(result(client->call("getClipboard", {{"deviceId", "dev1"}})), QJsonObject({{"text", "copied"}}));
  // setClipboard does not change the cache.
  client->call("setClipboard", {{"deviceId", "dev1"}, {"text", "other"}});
  EXPECT_EQ(result(client->call("getClipboard", {{"deviceId", "dev1"}})), QJsonObject({{"text", "copied"}}));
  // A text over the bound is cut where it comes in, never inside a character, and the answer says so.
  const qsizetype max = tessaly::ClientManager::kMaxClipboardText;
  QString big(max - 1, QLatin1Char('a'));
  big += QString::fromUcs4(U"\U0001F600");  // its pair would straddle the bound
  big += QString(100, QLatin1Char('b'));
  fx.peer.deliver({{"type", "clipboardReceived"}, {"connectionId", fx.connectionIds.value("dev1")}, {"text", big}});
  r = result(client->call("getClipboard", {{"deviceId", "dev1"}}));
  EXPECT_EQ(r.value("text").toString(), QString(max - 1, QLatin1Char('a')));
  EXPECT_TRUE(r.value("truncated").toBool());
  EXPECT_EQ(r.value("fullLength").toInteger(), big.size());
  // Removed with the connection; a new connection starts without it.
  fx.cm.disconnectFromHost("dev1");
  fx.connectDevice("dev1");
  EXPECT_TRUE(result(client->call("getClipboard", {{"deviceId", "dev1"}})).contains("note"));
}

TEST_F(ApiMethods, HostAndConnectionMethods) {
  fx.backend->url = "";
  fx.backend->hostStatus = tessaly::ProcessStatus::Failed;
  QJsonObject status = result(client->call("getStatus"));
  EXPECT_EQ(status.value("host").toObject().value("processStatus").toString(), "failed");
  EXPECT_EQ(status.value("client").toObject().value("connectionCount").toInt(), 1);
  EXPECT_EQ(status.value("server").toObject(), QJsonObject({{"url", ""}, {"configured", false}}));
  fx.backend->url = "wss://signal.example";
  EXPECT_EQ(result(client->call("getSignalingStatus")).value("url").toString(), "wss://signal.example");

  const QJsonObject info = result(client->call("getHostInfo"));
  for (const char* k : {"deviceId", "accessCode", "signalingState", "signalingRetryCount", "signalingNextRetryIn",
                        "signalingError", "clientCount", "nextAccessCodeRefreshTime"})
    EXPECT_TRUE(info.contains(k)) << k;
  EXPECT_EQ(result(client->call("getHostClients")), QJsonObject({{"clients", QJsonArray()}}));

  const QJsonObject list = result(client->call("listConnections"));
  ASSERT_EQ(list.value("connections").toArray().size(), 1);
  const QJsonObject conn = list.value("connections").toArray().at(0).toObject();
  EXPECT_EQ(conn.value("deviceId").toString(), "dev1");
  EXPECT_EQ(conn.value("rtcState").toString(), "connecting");
  EXPECT_FALSE(conn.contains("connectionId"));
  EXPECT_EQ(result(client->call("getConnectionInfo", {{"deviceId", "dev1"}})), conn);
  EXPECT_EQ(result(client->call("getScreenSize", {{"deviceId", "dev1"}})), QJsonObject({{"width", 0}, {"height", 0}}));

  struct Case {
    const char* method;
    const char* params;
    int code;
    const char* message;
  };
  const Case errors[] = {
      {"getConnectionInfo", R"({"deviceId":"ghost"})", 404, "Device not found: ghost"},
      {"getConnectionInfo", "{}", 400, "Missing 'deviceId'"},
      {"connectToHost", R"({"deviceId":"d2","accessCode":""})", 400, "Missing 'deviceId' or 'accessCode'"},
      {"connectToHost", R"({"accessCode":"abc"})", 400, "Missing 'deviceId' or 'accessCode'"},
      {"kickClient", "{}", 400, "Missing 'connectionId'"},
      {"disconnectFromHost", "{}", 400, "Missing 'deviceId'"},
      {"resolveConfirmation", R"({"approved":true})", 400, "Missing 'confirmation_id'"},
      {"", "{}", -32600, "Missing 'method' field"},
      {"GetHostInfo", "{}", -32601, "Unknown method: GetHostInfo"},
      {"auth", R"({"token":"x"})", -32601, "Unknown method: auth"},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    const QJsonObject reply = client->call(c.method, obj(c.params));
    EXPECT_EQ(errorCode(reply), c.code);
    EXPECT_EQ(errorMessage(reply), QString::fromUtf8(c.message));
  }
  EXPECT_TRUE(fx.backend->calls.isEmpty()) << fx.backend->calls.join(' ').toStdString();

  // connectToHost: showWindow true by default and for a text; false asks for no window.
  EXPECT_EQ(result(client->call("connectToHost", obj(R"({"deviceId":"d2","accessCode":"abc","showWindow":"no"})"))),
            QJsonObject({{"deviceId", "d2"}}));
  client->call("connectToHost", obj(R"({"deviceId":"d3","accessCode":"abc","serverUrl":"ws://s","showWindow":false})"));
  EXPECT_EQ(fx.backend->calls, QStringList({"connect:d2:abc:", "show:d2", "connect:d3:abc:ws://s"}));
  fx.backend->calls.clear();

  EXPECT_EQ(result(client->call("kickClient", {{"connectionId", "nobody"}})), QJsonObject({{"success", true}}));
  EXPECT_EQ(result(client->call("refreshAccessCode")), QJsonObject({{"success", true}}));
  EXPECT_EQ(result(client->call("disconnectFromHost", {{"deviceId", "ghost"}})), QJsonObject({{"success", true}}));
  EXPECT_EQ(result(client->call("disconnectFromHost", {{"deviceId", "dev1"}})), QJsonObject({{"success", true}}));
  EXPECT_EQ(fx.backend->calls, QStringList({"refresh", "disconnect:ghost", "disconnect:dev1"}));
  EXPECT_TRUE(fx.cm.connectionList().isEmpty());
  EXPECT_EQ(result(client->call("listConnections")),
            QJsonObject({{"connections", QJsonArray()}, {"activeDeviceId", ""}}));
}

TEST_F(ApiMethods, ScreenReadingRowsWithoutTheModule) {
  struct Case {
    const char* method;
    const char* params;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"screenshot", R"({"deviceId":"dev1"})", 404, "No video frame available for: dev1"},
      {"screenshot", "{}", 400, "Missing 'deviceId'"},
      {"getScreenText", R"({"deviceId":"dev1"})", 503,
       "OCR engine not ready. Check that model files are present in the models/ directory."},
      {"findElement", R"({"deviceId":"dev1","text":"   "})", 400, "Missing 'text' to find"},
      {"findElement", R"({"deviceId":"dev1","text":"Save"})", 503, "OCR engine not ready"},
      {"clickText", R"({"deviceId":"dev1","text":"Save"})", 503, "OCR engine not ready"},
      {"assertTextPresent", R"({"deviceId":"dev1"})", 400, "Missing 'text'"},
      {"waitForText", R"({"deviceId":"dev1","text":"x","timeoutMs":10})", 500, "OCR engine not ready"},
      {"getUiState", R"({"deviceId":"dev1"})", 404, "OCR engine not ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    const QJsonObject reply = client->call(c.method, obj(c.params));
    EXPECT_EQ(errorCode(reply), c.code);
    EXPECT_EQ(errorMessage(reply), QString::fromUtf8(c.message));
  }
}

TEST_F(ApiMethods, TableHasFortyRowsWithTheirThreads) {
  const auto& rows = fx.server->handler()->methods();
  ASSERT_EQ(rows.size(), 40);
  EXPECT_EQ(rows.first().name, "getHostInfo");
  EXPECT_EQ(rows.last().name, "resolveConfirmation");
  QStringList worker;
  for (const auto& r : rows)
    if (r.thread == tessaly::ApiThread::Worker) worker << r.name;
  worker.sort();
  QStringList expected{"getUiState",         "getScreenText",     "findElement",       "clickText",
                       "assertTextPresent",  "assertScreenState", "screenDiffSummary", "waitForText",
                       "verifyActionResult", "skillExec",         "skillListTools",    "requestConfirmation",
                       "screenshot"};
  expected.sort();
  EXPECT_EQ(worker, expected);
}
