// The server preset against the cloud stand-in (language fallback, change signals, the minimum
// version, the give-up deadline, bad bodies, safe links and announcements) and the saved remote
// devices (scrambled passwords with the key setting, the history limit).

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

#include "cloud_test_support.h"
#include "http_test_support.h"
#include "core/UserDataCenter.h"
#include "manager/cloud/PresetManager.h"
#include "manager/settings/RemoteDeviceManager.h"

using cloud_testing::CloudTest;
using cloud_testing::store;
using cloud_testing::waitFor;
using tessaly::PresetManager;
using tessaly::RemoteDeviceManager;

namespace {

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The manager polls every 50 ms; its requests are held, and each poll's reply is the one the test
// gives, when it gives it. So what the manager shows after an answer is that answer's doing, and
// no later poll can slip in before the test looks.
class Preset : public CloudTest {
protected:
  void SetUp() override {
    CloudTest::SetUp();
    held.emplace();
    preset = std::make_unique<PresetManager>(server.get());
    preset->setLanguageProvider([this] { return language; });
    preset->setTimings(0, 50, 600000);
  }
  void TearDown() override {
    preset.reset();
    held.reset();
    CloudTest::TearDown();
  }
  // Answers the oldest poll waiting (once the timer has sent one) as the network would: a status
  // other than 200 without an error text, as a server's 201 or 503 comes.
  void answerPoll(int status, const QByteArray& body) {
    ASSERT_TRUE(waitFor([&] { return held->waiting(QStringLiteral("v1/preset")) > 0; }));
    for (qsizetype i = 0; i < held->requests().size(); ++i)
      if (held->requests()[i].callback && held->requests()[i].url.path().endsWith(QLatin1String("v1/preset"))) {
        held->answer(i, status, body);
        return;
      }
  }

  QString language = QStringLiteral("zh_CN");
  std::optional<http_testing::HeldRequests> held;
  std::unique_ptr<PresetManager> preset;
};

TEST_F(Preset, language_fallback_and_signals_only_on_change) {
  const QByteArray first = json(
      {{"announcement", QJsonObject{{"en_US", "Hello <b>all</b><img src=\"http://x/t.png\">!"}}},
       {"links", QJsonObject{{"en_US", QJsonArray{QJsonObject{{"icon", "E774"}, {"text", "Help"}, {"url", "https://h"}},
                                                  QJsonObject{{"text", "Bad"}, {"url", 5}}}}}},
       {"webclient_url", "https://web.example/"}});
  QSignalSpy announcement(preset.get(), &PresetManager::announcementChanged);
  QSignalSpy links(preset.get(), &PresetManager::linksChanged);
  QSignalSpy loaded(preset.get(), &PresetManager::presetLoadedChanged);
  preset->start();
  preset->start();  // a second start does nothing
  for (int i = 0; i < 3; ++i) answerPoll(200, first);
  EXPECT_EQ(preset->announcement(), QStringLiteral("Hello <b>all</b>!"));  // zh_CN falls back to English
  ASSERT_EQ(preset->links().size(), 2);
  EXPECT_EQ(preset->links()[1].toMap(), QVariantMap({{"icon", ""}, {"text", "Bad"}, {"url", ""}}));
  EXPECT_EQ(preset->webclientUrl(), QStringLiteral("https://web.example/"));
  EXPECT_EQ(announcement.size(), 1);
  EXPECT_EQ(links.size(), 1);
  EXPECT_EQ(loaded.size(), 1);

  // English shown with en_US, and no English text means an empty banner, not another language.
  const QByteArray second =
      json({{"announcement", QJsonObject{{"zh_CN", "你好"}}}, {"webclient_url", "javascript:alert(1)"}});
  language = QStringLiteral("fr_FR");
  answerPoll(200, second);
  EXPECT_TRUE(preset->announcement().isEmpty());
  EXPECT_TRUE(preset->links().isEmpty());
  EXPECT_TRUE(preset->webclientUrl().isEmpty());
  language = QStringLiteral("zh_CN");
  answerPoll(200, second);
  EXPECT_EQ(preset->announcement(), QStringLiteral("你好"));
  EXPECT_EQ(loaded.size(), 1);
  preset->stop();
}

// The window shows a short column of links and a one-bar banner: no more of a preset is taken,
// however large the server's reply (200,000 links took the window's memory to gigabytes, a
// megabyte of styled text its thread for a minute). A link's address is dropped whole, not cut.
TEST_F(Preset, a_preset_larger_than_the_window_shows_is_cut_to_what_it_shows) {
  QJsonArray many;
  for (int i = 0; i < 200000; ++i) many.append(QJsonObject{{"text", QString::number(i)}, {"url", "https://h/"}});
  many[1] = QJsonObject{{"text", QString(1000, QChar(u'\u00e9'))}, {"url", "https://h/" + QString(5000, 'p')}};
  QString announcement;
  for (int i = 0; i < 100000; ++i) announcement += QStringLiteral("<b>x</b>");
  preset->start();
  answerPoll(200,
             json({{"announcement", QJsonObject{{"en_US", announcement}}}, {"links", QJsonObject{{"en_US", many}}}}));
  preset->stop();
  ASSERT_EQ(preset->links().size(), PresetManager::kMaxLinks);
  EXPECT_EQ(preset->links()[0].toMap().value("text").toString(), QStringLiteral("0"));
  EXPECT_EQ(preset->links()[1].toMap().value("text").toString().size(), PresetManager::kMaxLinkTextChars);
  EXPECT_EQ(preset->links()[1].toMap().value("url").toString(), QString());
  EXPECT_LE(preset->announcement().size(), PresetManager::kMaxAnnouncementChars);
  EXPECT_TRUE(preset->announcement().startsWith(QStringLiteral("<b>x</b><b>x</b>")));

  // A tag that the cut would split goes whole, rather than showing as text.
  preset->start();
  const QString link = QStringLiteral("<a href=\"https://example.org/page\">more</a>");
  answerPoll(
      200,
      json({{"announcement", QJsonObject{{"en_US", QString(PresetManager::kMaxAnnouncementChars - 10, 'y') + link}}}}));
  preset->stop();
  EXPECT_EQ(preset->announcement(), QString(PresetManager::kMaxAnnouncementChars - 10, 'y'));
}

TEST_F(Preset, a_language_switch_shows_the_last_preset_in_the_new_language_at_once) {
  preset->start();
  answerPoll(200, json({{"announcement", QJsonObject{{"en_US", "Maintenance tonight"}, {"zh_CN", "今晚维护"}}}}));
  preset->stop();
  EXPECT_EQ(preset->announcement(), QStringLiteral("今晚维护"));
  QSignalSpy announcement(preset.get(), &PresetManager::announcementChanged);
  language = QStringLiteral("en_US");
  preset->applyLanguage();
  EXPECT_EQ(preset->announcement(), QStringLiteral("Maintenance tonight"));
  EXPECT_EQ(announcement.size(), 1);
}

TEST_F(Preset, minimum_version_and_bad_bodies) {
  const struct {
    const char* min;
    bool lower;
  } versions[] = {{"4.2.0.35", true}, {"4.2.0.34", false}, {"4.2", false}, {"4.2.0", false}, {"4.1.9.99", false},
                  {"4.10", true},     {"4.2.x.1", false},  {"5", true},    {"", false}};
  for (const auto& v : versions) EXPECT_EQ(PresetManager::compareVersions("4.2.0.34", v.min), v.lower) << v.min;

  QSignalSpy upgrade(preset.get(), &PresetManager::forceUpgradeRequired);
  QSignalSpy loaded(preset.get(), &PresetManager::presetLoadedChanged);
  preset->start();
  const struct {
    int status;
    QByteArray body;
  } bad[] = {{200, "not json"}, {200, "[1]"}, {200, "\"{}\""}, {200, ""}, {201, "{}"}, {503, "{}"}};
  for (const auto& b : bad) {
    answerPoll(b.status, b.body);
    EXPECT_FALSE(preset->presetLoaded()) << b.status << " " << b.body.constData();
  }
  EXPECT_EQ(loaded.size(), 0);
  EXPECT_EQ(upgrade.size(), 0);
  const QByteArray lower = json({{"min_version", "4.2.0.35"}});
  answerPoll(200, lower);
  EXPECT_TRUE(preset->presetLoaded());
  EXPECT_EQ(loaded.size(), 1);
  ASSERT_EQ(upgrade.size(), 1);
  EXPECT_EQ(upgrade[0][0].toString(), QStringLiteral("4.2.0.35"));
  answerPoll(200, lower);
  EXPECT_EQ(upgrade.size(), 2);  // on every successful poll
  answerPoll(200, "not json");   // a bad body later takes nothing back
  EXPECT_TRUE(preset->presetLoaded());
  EXPECT_EQ(upgrade.size(), 2);
}

TEST_F(Preset, an_unreachable_server_fails_once_after_the_deadline) {
  held.reset();  // the stand-in's failures, over the network
  preset->setTimings(0, 40, 150);
  cloud->addFault({QStringLiteral("GET"), QStringLiteral("v1/preset"), 503, "{}", 0, false, -1});
  QSignalSpy failed(preset.get(), &PresetManager::presetLoadFailed);
  preset->start();
  ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
  EXPECT_EQ(failed[0][0].toString(), QStringLiteral("Unable to connect to server for 10 minutes"));
  // Polling stopped: no request is due, and the replies still on their way (polls do not wait
  // for each other) neither start it again nor say the failure twice.
  EXPECT_FALSE(preset->isPolling());
  ASSERT_TRUE(waitFor([] { return http_testing::requestsInFlight() == 0; }));
  EXPECT_FALSE(preset->isPolling());
  EXPECT_EQ(failed.size(), 1);
}

// Polls do not wait for each other's replies, so several can be in flight when the deadline
// passes: the give-up is still said once, however many of them fail after it.
TEST_F(Preset, replies_in_flight_at_the_deadline_fail_it_once) {
  preset->setTimings(0, 5, 0);
  QSignalSpy failed(preset.get(), &PresetManager::presetLoadFailed);
  preset->start();
  ASSERT_TRUE(waitFor([&] { return held->waiting(QStringLiteral("v1/preset")) >= 3; }));
  while (held->answer(QStringLiteral("v1/preset"), 503)) {
  }
  EXPECT_EQ(failed.size(), 1);
}

TEST(PresetSafety, only_http_links_open_and_images_never_show) {
  for (const char* ok : {"http://a.example/x", "https://a.example", "HTTPS://A.example/p?q=1"})
    EXPECT_TRUE(PresetManager::isOpenableLink(ok)) << ok;
  for (const char* bad :
       {"javascript:alert(1)", "file:///etc/passwd", "smb://host/share", "tessaly://x", "", "http://", "ftp://a"})
    EXPECT_FALSE(PresetManager::isOpenableLink(bad)) << bad;
  PresetManager m(nullptr);
  EXPECT_FALSE(m.openLink(QStringLiteral("file:///bin/sh")));
}

// The announcement keeps a short list of tags, written again by us; anything else is dropped or
// shown as text, so no form (nested ones included) comes back as a picture, and a second pass
// changes nothing.
TEST(PresetSafety, announcements_keep_only_a_short_list_of_tags) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<IMG SRC='x'>b< img/>c<img src=x", "abc&lt;img src=x"},
      {"<im<im<im<img>g>g>g src=\"http://h/p.png\">", "&lt;im&lt;im&lt;img&gt;g&gt;g src=\"http://h/p.png\"&gt;"},
      {"<<img>img src=http://h/p.png>", "&lt;img src=http://h/p.png&gt;"},
      {"<b>bold</B> <font color=red>r</font><br/><p style=\"background:url(http://h/p)\">x</p>",
       "<b>bold</b> r<br><p>x</p>"},
      {"<a href=\"https://x/?a=1&b=2\" onclick=\"y\">link</a> <a href='https://y'>y</a>",
       "<a href=\"https://x/?a=1&b=2\">link</a> <a href=\"https://y\">y</a>"},
      {"<a href=\"javascript:alert(1)\">x</a><a>y</a>", "x</a>y</a>"},
      {"1 < 2 and 3 > 2, &lt;img src=x&gt;", "1 &lt; 2 and 3 &gt; 2, &lt;img src=x&gt;"},
  };
  for (const auto& c : cases) {
    const QString once = PresetManager::sanitizeAnnouncement(QString::fromUtf8(c.in));
    EXPECT_EQ(once, QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(PresetManager::sanitizeAnnouncement(once), once) << c.in;
  }
}

class SavedDevices : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::logDir();
    store()->setSavedPasswordKey(QString());
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(core::UserDataCenter::instance()->init(dir.path()));
    RemoteDeviceManager cleaner;
    ASSERT_TRUE(cleaner.init());
    for (const QVariant& v : cleaner.deviceList()) cleaner.removeDevice(v.toMap().value("deviceId").toString());
  }
  QTemporaryDir dir;
};

// Saved passwords are stored encrypted; rows scrambled by an older version (with the built-in
// key, or the one in the key setting) still read, and are rewritten encrypted.
TEST_F(SavedDevices, passwords_are_stored_encrypted_and_old_scrambled_rows_are_rewritten) {
  RemoteDeviceManager m;
  ASSERT_TRUE(m.init());
  QSignalSpy added(&m, &RemoteDeviceManager::deviceAdded);
  const QString password = QStringLiteral("Pä$$wörd-测试-0123456789-long enough to wrap the key");
  ASSERT_TRUE(m.saveDevice(QStringLiteral("111"), password));
  EXPECT_EQ(added.size(), 1);
  EXPECT_EQ(m.deviceList()[0].toMap().value("deviceName").toString(), QStringLiteral("111"));
  EXPECT_EQ(m.getDevicePassword(QStringLiteral("111")), password);
  core::RemoteDeviceRecord row;
  ASSERT_TRUE(core::UserDataCenter::instance()->getRemoteDevice(QStringLiteral("111"), row));
  EXPECT_TRUE(row.accessPassword.startsWith(QLatin1String("enc1:"))) << row.accessPassword.toStdString();
  EXPECT_FALSE(row.accessPassword.contains(password));
  // The key setting concerns only the old form: it does not change what the new one reads.
  store()->setSavedPasswordKey(QStringLiteral("another-key-of-19ch"));
  EXPECT_EQ(m.getDevicePassword(QStringLiteral("111")), password);
  ASSERT_TRUE(m.updateDevicePassword(QStringLiteral("111"), QStringLiteral("new")));
  EXPECT_EQ(m.getDevicePassword(QStringLiteral("111")), QStringLiteral("new"));

  // Old rows, scrambled with the built-in key or with the key setting, as older versions wrote them.
  const auto scrambled = [](const QByteArray& plain, const QByteArray& key) {
    QByteArray bytes = plain;
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    return QString::fromLatin1(bytes.toBase64());
  };
  const struct {
    const char* id;
    QByteArray key;  // empty: the built-in one
    const char* password;
  } old[] = {{"201", {}, "abc"},
             {"202", "another-key-of-19ch",
              "d\xc3\xa9"
              "f-long-enough-to-wrap-the-key"}};
  for (const auto& o : old) {
    SCOPED_TRACE(o.id);
    store()->setSavedPasswordKey(QString::fromLatin1(o.key));
    core::RemoteDeviceRecord r;
    r.deviceId = QLatin1String(o.id);
    r.deviceName = r.deviceId;
    r.accessPassword =
        scrambled(o.password, o.key.isEmpty() ? QByteArray(RemoteDeviceManager::kDefaultPasswordKey) : o.key);
    ASSERT_TRUE(core::UserDataCenter::instance()->addOrUpdateRemoteDevice(r));
    RemoteDeviceManager later;
    ASSERT_TRUE(later.init());  // loading the list rewrites it
    ASSERT_TRUE(core::UserDataCenter::instance()->getRemoteDevice(r.deviceId, row));
    EXPECT_TRUE(row.accessPassword.startsWith(QLatin1String("enc1:")));
    store()->setSavedPasswordKey(QString());
    EXPECT_EQ(later.getDevicePassword(r.deviceId), QString::fromUtf8(o.password));
  }
  // The first read of an old row rewrites it too.
  core::RemoteDeviceRecord r;
  r.deviceId = QStringLiteral("203");
  r.accessPassword = scrambled("xyz", RemoteDeviceManager::kDefaultPasswordKey);
  ASSERT_TRUE(core::UserDataCenter::instance()->addOrUpdateRemoteDevice(r));
  EXPECT_EQ(m.getDevicePassword(r.deviceId), QStringLiteral("xyz"));
  ASSERT_TRUE(core::UserDataCenter::instance()->getRemoteDevice(r.deviceId, row));
  EXPECT_TRUE(row.accessPassword.startsWith(QLatin1String("enc1:")));

  EXPECT_FALSE(m.saveDevice(QStringLiteral("222"), QString()));
  EXPECT_FALSE(m.updateDevicePassword(QStringLiteral("unknown"), QStringLiteral("x")));
  EXPECT_TRUE(m.getDevicePassword(QStringLiteral("unknown")).isEmpty());
  EXPECT_TRUE(m.getDevicePassword(QString()).isEmpty());
}

TEST_F(SavedDevices, history_keeps_fifty_devices_that_are_not_favourites) {
  RemoteDeviceManager m;
  qint64 now = QDateTime::currentMSecsSinceEpoch();
  m.setClock([&] { return now; });
  ASSERT_TRUE(m.init());
  for (int i = 0; i < 51; ++i) {
    ASSERT_TRUE(m.saveDevice(QString::number(1000 + i), QStringLiteral("pw"), QStringLiteral("Device %1").arg(i)));
    ++now;  // distinct connection times
  }
  const QVariantList list = m.deviceList();
  ASSERT_EQ(list.size(), 50);
  EXPECT_EQ(list[0].toMap().value("deviceId").toString(), QStringLiteral("1050"));  // most recent first
  for (const QVariant& v : list) EXPECT_NE(v.toMap().value("deviceId").toString(), QStringLiteral("1000"));
  // The list is made once per change, not on each read: QML reads it again for every element.
  EXPECT_TRUE(m.deviceList().isSharedWith(list));
  ASSERT_TRUE(m.saveDevice(QStringLiteral("1001"), QStringLiteral("pw")));
  EXPECT_FALSE(m.deviceList().isSharedWith(list));
  EXPECT_EQ(m.deviceList()[0].toMap().value("deviceId").toString(), QStringLiteral("1001"));
  EXPECT_EQ(m.deviceList()[0].toMap().value("connectionCount").toInt(), 2);
}

}  // namespace
