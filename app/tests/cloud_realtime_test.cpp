// The realtime event stream against the cloud stand-in: bootstrap by snapshot, events applied in
// revision order, reconnect with since_rev, bad frames (out of order, duplicate, string-typed
// and unreadable revisions, snapshots without data), revocation and an expired token.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <functional>

#include "cloud_test_support.h"
#include "http_test_support.h"
#include "manager/cloud/CloudDeviceManager.h"

using cloud_testing::CloudTest;
using cloud_testing::FakeHost;
using cloud_testing::waitFor;
using tessaly::AuthManager;
using tessaly::CloudDeviceManager;

namespace {

class Realtime : public CloudTest {
protected:
  void SetUp() override {
    CloudTest::SetUp();
    cloud->addDevice(QStringLiteral("111"), QStringLiteral("s1"), QStringLiteral("1000"), QStringLiteral("Desk"),
                     userId);
    cloud->addDevice(QStringLiteral("222"), QStringLiteral("s2"), QStringLiteral("2000"), QStringLiteral("Laptop"),
                     userId);
    devices = std::make_unique<CloudDeviceManager>(server.get(), auth.get(), &host);
  }
  void TearDown() override {
    devices.reset();
    CloudTest::TearDown();
  }
  bool bootstrap() {
    if (!auth->isLoggedIn() && !login()) return false;
    QSignalSpy connected(devices.get(), &CloudDeviceManager::syncConnected);
    devices->startSync();
    const bool ok = waitFor([&] { return connected.size() > 0; });
    if (!ok) ADD_FAILURE() << testing_support::logText().right(3000).toStdString();
    return ok;
  }
  QVariantMap entry(const QString& id) const {
    for (const QVariant& v : devices->myDevices())
      if (v.toMap().value("device_id").toString() == id) return v.toMap();
    return {};
  }
  // Sends a raw frame and waits until the stream has read it (a marker frame follows it).
  void sendRaw(const QByteArray& frame) {
    cloud->sendRawRealtime(frame);
    QSignalSpy marker(devices.get(), &CloudDeviceManager::syncConnected);
    cloud->sendRawRealtime(QByteArrayLiteral("{\"type\":\"bootstrap_done\"}"));
    ASSERT_TRUE(waitFor([&] { return marker.size() > 0; }));
  }
  static QByteArray onlineFrame(const QByteArray& rev, bool online) {
    return "{\"type\":\"device.online.changed\",\"server_rev\":" + rev +
           ",\"data\":{\"device_id\":\"111\",\"online\":" + (online ? "true" : "false") + "}}";
  }

  FakeHost host;
  std::unique_ptr<CloudDeviceManager> devices;
};

TEST_F(Realtime, snapshot_then_events_keep_the_lists_current) {
  ASSERT_TRUE(bootstrap());
  ASSERT_EQ(cloud->authFrames().size(), 1);
  EXPECT_FALSE(cloud->authFrames()[0].contains("since_rev"));
  EXPECT_EQ(cloud->authFrames()[0].value("access_token").toString(), auth->token());
  EXPECT_EQ(devices->myDevices().size(), 2);
  EXPECT_EQ(devices->appliedRev(), cloud->revision());
  EXPECT_TRUE(devices->isBootstrapped());

  // Going offline clears logged_in; coming online does not set it again.
  QSignalSpy changed(devices.get(), &CloudDeviceManager::myDevicesChanged);
  cloud->pushEvent(userId, QStringLiteral("device.online.changed"), {{"device_id", "111"}, {"online", false}});
  ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
  EXPECT_FALSE(entry("111").value("online").toBool());
  EXPECT_FALSE(entry("111").value("logged_in").toBool());
  cloud->pushEvent(userId, QStringLiteral("device.online.changed"), {{"device_id", "111"}, {"online", true}});
  ASSERT_TRUE(waitFor([&] { return changed.size() == 2; }));
  EXPECT_TRUE(entry("111").value("online").toBool());
  EXPECT_FALSE(entry("111").value("logged_in").toBool());

  // A remark set through the REST call arrives as its event; a new access code is fetched.
  devices->setDeviceRemark(QStringLiteral("222"), QStringLiteral("Kitchen"));
  ASSERT_TRUE(waitFor([&] { return entry("222").value("remark").toString() == QLatin1String("Kitchen"); }));
  host.secret = QStringLiteral("s2");
  devices->syncAccessCode(QStringLiteral("222"), QStringLiteral("2001"));
  ASSERT_TRUE(waitFor([&] { return devices->getDeviceAccessCode(QStringLiteral("222")) == QLatin1String("2001"); }));

  // Unknown devices are appended; unbinding removes the entry; favourites follow.
  cloud->pushEvent(userId, QStringLiteral("device.online.changed"), {{"device_id", "333"}, {"online", true}});
  ASSERT_TRUE(waitFor([&] { return !entry("333").isEmpty(); }));
  devices->unbindDevice(QStringLiteral("111"));
  ASSERT_TRUE(waitFor([&] { return entry("111").isEmpty(); }));
  QSignalSpy favs(devices.get(), &CloudDeviceManager::myFavoritesChanged);
  devices->addFavorite(QStringLiteral("222"), QString(), QString());
  ASSERT_TRUE(waitFor([&] { return devices->myFavorites().size() == 1; }));
  cloud->pushEvent(userId, QStringLiteral("favorite.removed"), {{"device_id", "222"}});
  ASSERT_TRUE(waitFor([&] { return devices->myFavorites().isEmpty(); }));
  EXPECT_EQ(devices->appliedRev(), cloud->revision());
}

// Devices that go and come back keep the list in order, and events for the others still find
// their entries (over a hundred removals, so that the list is closed up while events arrive).
TEST_F(Realtime, unbound_devices_leave_the_others_in_order_and_can_come_back) {
  ASSERT_TRUE(bootstrap());
  const auto id = [](int i) { return QStringLiteral("5%1").arg(i, 4, 10, QLatin1Char('0')); };
  qint64 rev = 0;
  for (int i = 0; i < 300; ++i)
    rev = cloud->pushEvent(userId, QStringLiteral("device.bound"), {{"device_id", id(i)}, {"remark", "r"}});
  for (int i = 0; i < 300; ++i)
    if (i % 3 != 2) rev = cloud->pushEvent(userId, QStringLiteral("device.unbound"), {{"device_id", id(i)}});
  rev = cloud->pushEvent(userId, QStringLiteral("device.remark.changed"), {{"device_id", id(299)}, {"remark", "last"}});
  rev = cloud->pushEvent(userId, QStringLiteral("device.bound"), {{"device_id", id(0)}, {"remark", "back"}});
  ASSERT_TRUE(waitFor([&] { return devices->appliedRev() >= rev; }));
  QStringList order;
  for (const QVariant& v : devices->myDevices()) order << v.toMap().value("device_id").toString();
  QStringList expected{QStringLiteral("111"), QStringLiteral("222")};
  for (int i = 2; i < 300; i += 3) expected << id(i);
  expected << id(0);
  EXPECT_EQ(order, expected);
  // The rows shown are the list, in its order.
  QStringList shown;
  for (int i = 0; i < devices->deviceRows()->count(); ++i)
    shown << devices->deviceRows()->row(i).value("deviceId").toString();
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(entry(id(299)).value("remark").toString(), QStringLiteral("last"));
  EXPECT_EQ(entry(id(0)).value("remark").toString(), QStringLiteral("back"));
  EXPECT_EQ(devices->getDeviceDisplayName(id(299)), QStringLiteral("last (%1)").arg(id(299)));
}

// The device list's rows follow each event on that row alone (a changed row, an inserted or a
// removed one, never a reset of the list), in the list's order, with the favourite mark, the
// search and this device's own entry applied.
TEST_F(Realtime, the_row_model_changes_only_the_row_an_event_names) {
  ASSERT_TRUE(bootstrap());
  tessaly::CloudDeviceRowModel* rows = devices->deviceRows();
  const auto ids = [&] {
    QStringList out;
    for (int i = 0; i < rows->count(); ++i) out << rows->row(i).value("deviceId").toString();
    return out;
  };
  ASSERT_EQ(ids(), (QStringList{"111", "222"}));
  EXPECT_EQ(rows->row(0).value("name").toString(), QStringLiteral("Desk"));
  QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
  const auto rowsTold = [&] {
    QList<int> out;
    for (const auto& args : std::as_const(changed)) {
      const int top = args.at(0).toModelIndex().row();
      const int bottom = args.at(1).toModelIndex().row();
      for (int r = top; r <= bottom; ++r) out << r;
    }
    changed.clear();
    return out;
  };

  qint64 rev =
      cloud->pushEvent(userId, QStringLiteral("device.online.changed"), {{"device_id", "222"}, {"online", false}});
  ASSERT_TRUE(waitFor([&] { return devices->appliedRev() >= rev; }));
  EXPECT_EQ(rowsTold(), QList<int>{1});
  EXPECT_FALSE(rows->row(1).value("online").toBool());
  rev = cloud->pushEvent(userId, QStringLiteral("device.remark.changed"), {{"device_id", "111"}, {"remark", "Den"}});
  ASSERT_TRUE(waitFor([&] { return devices->appliedRev() >= rev; }));
  EXPECT_EQ(rowsTold(), QList<int>{0});
  EXPECT_EQ(rows->row(0).value("name").toString(), QStringLiteral("Den"));
  // Data the row already shows tells nothing.
  rev = cloud->pushEvent(userId, QStringLiteral("device.remark.changed"), {{"device_id", "111"}, {"remark", "Den"}});
  ASSERT_TRUE(waitFor([&] { return devices->appliedRev() >= rev; }));
  EXPECT_TRUE(rowsTold().isEmpty());

  rev = cloud->pushEvent(userId, QStringLiteral("device.bound"), {{"device_id", "333"}, {"online", true}});
  ASSERT_TRUE(waitFor([&] { return devices->appliedRev() >= rev; }));
  rev = cloud->pushEvent(userId, QStringLiteral("device.unbound"), {{"device_id", "111"}});
  ASSERT_TRUE(waitFor([&] { return devices->appliedRev() >= rev; }));
  EXPECT_EQ(ids(), (QStringList{"222", "333"}));
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0].at(1).toInt(), 2);
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0].at(1).toInt(), 0);
  EXPECT_TRUE(rows->row(1).value("online").toBool());

  devices->addFavorite(QStringLiteral("333"), QString(), QString());
  ASSERT_TRUE(waitFor([&] { return rows->row(1).value("favorite").toBool(); }));
  EXPECT_EQ(rowsTold(), QList<int>{1});
  EXPECT_FALSE(rows->row(0).value("favorite").toBool());
  EXPECT_EQ(reset.size(), 0);

  // The search: an ID or a name holding the text, spaces and case aside; this device's own
  // entry is never shown.
  rows->setFilterText(QStringLiteral(" 3 3"));
  EXPECT_EQ(ids(), QStringList{"333"});
  rows->setFilterText(QStringLiteral("LAP top"));
  EXPECT_EQ(ids(), QStringList{"222"});
  rows->setFilterText(QString());
  rows->setOwnDeviceId(QStringLiteral("222"));
  EXPECT_EQ(ids(), QStringList{"333"});
}

// A storm of code changes of one device costs one fetch of its code, and one more for the
// changes that arrived while it was on its way, not one each.
TEST_F(Realtime, access_code_change_storms_are_combined) {
  ASSERT_TRUE(bootstrap());
  cloud->addDevice(QStringLiteral("111"), QStringLiteral("s1"), QStringLiteral("1001"), QStringLiteral("Desk"), userId);
  cloud->addFault({QStringLiteral("GET"), QStringLiteral("v1/me/devices/111"), 0, {}, 200});
  cloud->clearRequests();
  qint64 rev = 0;
  for (int i = 0; i < 2000; ++i)
    rev = cloud->pushEvent(userId, QStringLiteral("device.access_code.changed"), {{"device_id", "111"}});
  ASSERT_TRUE(waitFor([&] { return devices->appliedRev() >= rev; }));
  ASSERT_TRUE(waitFor([&] { return devices->getDeviceAccessCode(QStringLiteral("111")) == QLatin1String("1001"); }));
  ASSERT_TRUE(waitRequests(QStringLiteral("GET"), QStringLiteral("v1/me/devices/111"), 2));
  EXPECT_EQ(cloud->requestCount(QStringLiteral("GET"), QStringLiteral("v1/me/devices/111")), 2);
}

// A message over the realtime cap ends the stream before it is taken (it is retried like a lost
// one); one just under it is applied.
TEST_F(Realtime, a_message_over_the_cap_ends_the_stream_and_one_under_it_is_applied) {
  constexpr qint64 cap = 1 << 20;  // the default (64 MiB) works alike
  devices->setMaxFrameBytes(cap);
  ASSERT_TRUE(bootstrap());
  const qint64 base = devices->appliedRev();
  const auto snapshot = [&](qint64 rev, qsizetype size) {
    QByteArray head = "{\"type\":\"snapshot\",\"server_rev\":" + QByteArray::number(rev) +
                      ",\"data\":{\"devices\":[{\"device_id\":\"big\",\"remark\":\"";
    const QByteArray tail = "\"}]}}";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
  };
  QSignalSpy lost(devices.get(), &CloudDeviceManager::syncDisconnected);
  cloud->sendRawRealtime(snapshot(base + 1, cap + 1));
  ASSERT_TRUE(waitFor([&] { return lost.size() == 1; }));
  EXPECT_TRUE(entry("big").isEmpty());
  EXPECT_EQ(devices->appliedRev(), base);
  EXPECT_EQ(devices->syncError(), "Device sync failed: the device list is larger than 1 MiB. Retrying.");

  QSignalSpy connected(devices.get(), &CloudDeviceManager::syncConnected);
  ASSERT_TRUE(waitFor([&] { return connected.size() == 1; }, 4000));
  EXPECT_EQ(devices->syncError(), "");
  sendRaw(snapshot(devices->appliedRev() + 1, cap - 64));
  EXPECT_FALSE(entry("big").isEmpty());
  EXPECT_EQ(lost.size(), 1);
}

// An account whose snapshot is over the cap: every stream ends after auth_ok. The back-off goes
// on growing (only a completed bootstrap ends it) and the sync's error says why.
TEST_F(Realtime, a_snapshot_over_the_cap_keeps_the_back_off_growing_and_is_told) {
  devices->setMaxFrameBytes(256);  // the two devices' snapshot is larger
  ASSERT_TRUE(login());
  QSignalSpy lost(devices.get(), &CloudDeviceManager::syncDisconnected);
  QSignalSpy error(devices.get(), &CloudDeviceManager::syncErrorChanged);
  devices->startSync();
  ASSERT_TRUE(waitFor([&] { return lost.size() == 1; }));
  EXPECT_EQ(devices->reconnectAttempt(), 1);
  ASSERT_TRUE(waitFor([&] { return lost.size() == 2; }, 4000));
  EXPECT_EQ(cloud->authFrames().size(), 2);
  EXPECT_EQ(devices->reconnectAttempt(), 2);  // the next wait is about 4 s, not 1 s again
  EXPECT_GE(CloudDeviceManager::reconnectDelayMs(devices->reconnectAttempt()), 4000);
  EXPECT_EQ(devices->syncError(), "Device sync failed: the device list is larger than 256 bytes. Retrying.");
  EXPECT_EQ(error.size(), 1);
  EXPECT_FALSE(devices->isBootstrapped());
  devices->stopSync();
  EXPECT_EQ(devices->syncError(), "");
}

TEST_F(Realtime, a_dropped_stream_reconnects_and_resumes_from_its_revision) {
  ASSERT_TRUE(bootstrap());
  const qint64 applied = devices->appliedRev();
  ASSERT_GT(applied, 0);
  QSignalSpy lost(devices.get(), &CloudDeviceManager::syncDisconnected);
  QSignalSpy connected(devices.get(), &CloudDeviceManager::syncConnected);
  cloud->dropRealtime();
  ASSERT_TRUE(waitFor([&] { return lost.size() == 1; }));
  // Changes while the stream is down are replayed after it is back.
  cloud->pushEvent(userId, QStringLiteral("device.remark.changed"), {{"device_id", "111"}, {"remark", "While away"}});
  ASSERT_TRUE(waitFor([&] { return connected.size() == 1; }, 4000));
  ASSERT_EQ(cloud->authFrames().size(), 2);
  EXPECT_EQ(cloud->authFrames()[1].value("since_rev").toInteger(), applied);
  ASSERT_TRUE(waitFor([&] { return entry("111").value("remark").toString() == QLatin1String("While away"); }));
  EXPECT_EQ(devices->appliedRev(), cloud->revision());
  EXPECT_EQ(lost.size(), 1);

  // stopSync forgets the revisions; a later stream starts from a snapshot.
  devices->stopSync();
  EXPECT_EQ(devices->appliedRev(), 0);
  ASSERT_TRUE(bootstrap());
  EXPECT_FALSE(cloud->authFrames().last().contains("since_rev"));
}

// Frames the service should not send: each is ignored and nothing that should stay changes.
TEST_F(Realtime, out_of_order_duplicate_string_typed_and_missing_revisions) {
  ASSERT_TRUE(bootstrap());
  const qint64 base = devices->appliedRev();
  const QByteArray r1 = QByteArray::number(base + 1), r2 = QByteArray::number(base + 2),
                   r3 = QByteArray::number(base + 3);

  sendRaw(onlineFrame(r2, false));  // applied
  EXPECT_EQ(devices->appliedRev(), base + 2);
  EXPECT_FALSE(entry("111").value("online").toBool());
  sendRaw(onlineFrame(r1, true));  // older: ignored
  sendRaw(onlineFrame(r2, true));  // duplicate: ignored
  EXPECT_FALSE(entry("111").value("online").toBool());
  sendRaw(onlineFrame("\"" + r3 + "\"", true));  // a text holding the number is read
  EXPECT_TRUE(entry("111").value("online").toBool());
  EXPECT_EQ(devices->appliedRev(), base + 3);

  for (const QByteArray& rev : {QByteArray("null"), QByteArray("0"), QByteArray("-5"), QByteArray("\"abc\""),
                                QByteArray("\"99999999999999999999\""), QByteArray("1e300"), QByteArray("4.5")}) {
    SCOPED_TRACE(rev.constData());
    sendRaw(onlineFrame(rev, false));
    EXPECT_TRUE(entry("111").value("online").toBool());
    EXPECT_EQ(devices->appliedRev(), base + 3);
  }
  sendRaw(R"({"type":"device.online.changed","data":{"device_id":"111","online":false}})");  // no server_rev
  for (const QByteArray& junk : {QByteArray("[1,2]"), QByteArray("not json"), QByteArray("\"text\""), QByteArray("{}")})
    sendRaw(junk);
  EXPECT_TRUE(entry("111").value("online").toBool());

  // Snapshots without their data, or with lists that are not lists, change nothing.
  QSignalSpy changed(devices.get(), &CloudDeviceManager::myDevicesChanged);
  const QByteArray r9 = QByteArray::number(base + 9);
  sendRaw("{\"type\":\"snapshot\",\"server_rev\":" + r9 + "}");
  sendRaw("{\"type\":\"snapshot\",\"server_rev\":" + r9 + ",\"data\":[]}");
  sendRaw("{\"type\":\"snapshot\",\"server_rev\":" + r9 + ",\"data\":{\"devices\":{\"a\":1}}}");
  EXPECT_EQ(changed.size(), 0);
  EXPECT_EQ(devices->myDevices().size(), 2);
  EXPECT_EQ(devices->appliedRev(), base + 3);
  // A proper one replaces the list; a stale one afterwards does not.
  sendRaw("{\"type\":\"snapshot\",\"server_rev\":" + r9 + ",\"data\":{\"devices\":[{\"device_id\":\"9\"}]}}");
  EXPECT_EQ(devices->myDevices().size(), 1);
  sendRaw("{\"type\":\"snapshot\",\"server_rev\":" + r9 + ",\"data\":{\"devices\":[]}}");
  EXPECT_EQ(devices->myDevices().size(), 1);
  EXPECT_EQ(devices->highestSeenRev(), base + 9);
}

TEST_F(Realtime, a_device_list_reply_older_than_an_applied_event_is_dropped) {
  ASSERT_TRUE(bootstrap());
  cloud->addFault({QStringLiteral("GET"), QStringLiteral("v1/me/devices"), 0, {}, 300});
  devices->fetchMyDevices();
  ASSERT_TRUE(waitRequests(QStringLiteral("GET"), QStringLiteral("v1/me/devices"), 1));
  cloud->pushEvent(userId, QStringLiteral("device.remark.changed"), {{"device_id", "111"}, {"remark", "Newer"}});
  ASSERT_TRUE(waitFor([&] { return testing_support::logText().contains("Ignoring stale fetchMyDevices response"); }));
  EXPECT_EQ(entry("111").value("remark").toString(), QStringLiteral("Newer"));
}

TEST_F(Realtime, revocation_of_another_family_is_ignored_and_of_ours_ends_the_session) {
  ASSERT_TRUE(bootstrap());
  QSignalSpy loggedOut(auth.get(), &AuthManager::loggedOut);
  cloud->pushEvent(userId, QStringLiteral("session.revoked"), {{"family_id", "someone-else"}});
  ASSERT_TRUE(waitFor([&] { return devices->appliedRev() == cloud->revision(); }));
  EXPECT_EQ(loggedOut.size(), 0);
  EXPECT_TRUE(auth->isLoggedIn());
  sendRaw(R"({"type":"session.revoked","data":{}})");  // without a revision: never applied
  EXPECT_TRUE(auth->isLoggedIn());
  cloud->revokeSessions(userId);
  ASSERT_TRUE(waitFor([&] { return loggedOut.size() == 1; }));
  EXPECT_FALSE(auth->isLoggedIn());
}

TEST_F(Realtime, an_expired_token_on_reconnect_is_refreshed_through_the_request_layer) {
  ASSERT_TRUE(bootstrap());
  const QString oldToken = auth->token();
  QSignalSpy connected(devices.get(), &CloudDeviceManager::syncConnected);
  cloud->expireAccessTokens();
  cloud->dropRealtime();
  // Reconnect -> error TOKEN_INVALID -> GET v1/me meets 401 -> refresh -> next reconnect succeeds.
  ASSERT_TRUE(waitFor([&] { return connected.size() == 1; }, 8000));
  EXPECT_NE(auth->token(), oldToken);
  EXPECT_EQ(cloud->authFrames().last().value("access_token").toString(), auth->token());
  EXPECT_EQ(cloud->requestCount(QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh")), 1);
}

// Many small events: a burst of favourite changes costs a bounded number of list requests, and
// the list ends up as the service holds it.
TEST_F(Realtime, a_burst_of_favourite_events_is_fetched_once_more_not_once_each) {
  ASSERT_TRUE(bootstrap());
  cloud->clearRequests();
  QStringList failed;
  QObject::connect(devices.get(), &CloudDeviceManager::requestFinished, devices.get(),
                   [&](const QString& what, const QString& id, bool ok, const QString& error) {
                     if (!ok) failed << what + " " + id + ": " + error;
                   });
  for (int i = 0; i < 200; ++i) devices->addFavorite(QString::number(5000 + i), QString(), QString());
  // (bounds for 200 requests and their events in the sanitizer build on a loaded machine)
  ASSERT_TRUE(waitFor([&] { return devices->myFavorites().size() == 200; }, 180000))
      << devices->myFavorites().size() << " favourites; failed: " << failed.join("; ").toStdString()
      << "; in flight: " << http_testing::requestsInFlight();
  // Settled: every event applied and every fetch it set off answered, so no fetch still follows.
  ASSERT_TRUE(waitFor(
      [&] { return devices->appliedRev() == cloud->revision() && http_testing::requestsInFlight() == 0; }, 60000));
  EXPECT_EQ(devices->myFavorites().size(), 200);
  EXPECT_LT(cloud->requestCount(QStringLiteral("GET"), QStringLiteral("v1/me/favorites")), 40);
}

// A service that accepts the connection and then never answers does not stall the stream.
TEST_F(Realtime, a_service_that_never_answers_the_handshake_is_retried) {
  ASSERT_TRUE(login());
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  server->setServerUrl(QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort()));
  devices->setAuthTimeoutMs(200);
  QSignalSpy lost(devices.get(), &CloudDeviceManager::syncDisconnected);
  devices->startSync();
  ASSERT_TRUE(waitFor([&] { return lost.size() == 1; }, 3000));
  ASSERT_TRUE(waitFor([&] { return lost.size() == 2; }, 4000));  // the retry meets the same silence
  devices->stopSync();
}

// A signaling URL with a path (the built-in default has one) keeps it for REST and realtime.
class RealtimeBelowPath : public Realtime {
protected:
  cloudsim::Options options() const override {
    cloudsim::Options o;
    o.basePath = QStringLiteral("signal");
    return o;
  }
};

TEST_F(RealtimeBelowPath, rest_and_stream_live_below_the_signaling_path) {
  EXPECT_TRUE(server->serverUrl().endsWith(QLatin1String("/signal")));
  ASSERT_TRUE(bootstrap());
  EXPECT_EQ(devices->myDevices().size(), 2);
  EXPECT_EQ(cloud->requests().first().rawPath, QByteArrayLiteral("/signal/v1/auth/sessions"));
}

// A large account's snapshot in pages (two devices a page here): gathered and applied whole.
class RealtimePaged : public Realtime {
protected:
  cloudsim::Options options() const override {
    cloudsim::Options o;
    o.snapshotPageSize = 2;
    return o;
  }
  void SetUp() override {
    Realtime::SetUp();
    for (const char* id : {"333", "444", "555"})
      cloud->addDevice(QString::fromLatin1(id), QStringLiteral("s"), QStringLiteral("3000"), QString(), userId);
  }
  static QByteArray page(qint64 rev, int n, bool more, const QByteArray& id) {
    return "{\"type\":\"snapshot\",\"server_rev\":" + QByteArray::number(rev) +
           ",\"data\":{\"page\":" + QByteArray::number(n) + ",\"more\":" + (more ? "true" : "false") +
           ",\"devices\":[{\"device_id\":\"" + id + "\"}],\"favorites\":[]}}";
  }
};

TEST_F(RealtimePaged, a_snapshot_in_pages_is_applied_whole_once_its_last_page_has_come) {
  QSignalSpy changed(devices.get(), &CloudDeviceManager::myDevicesChanged);
  ASSERT_TRUE(bootstrap());
  QStringList ids;
  for (const QVariant& v : devices->myDevices()) ids << v.toMap().value("device_id").toString();
  ids.sort();
  EXPECT_EQ(ids, QStringList({"111", "222", "333", "444", "555"}));
  EXPECT_EQ(changed.size(), 1);  // one list, not one per page
  EXPECT_EQ(devices->appliedRev(), cloud->revision());
  EXPECT_TRUE(testing_support::logText().contains("Realtime snapshot gathered from 3 pages"));

  // A stream that ends between pages leaves the list as it was, and the next starts afresh.
  const qint64 rev = devices->appliedRev() + 1;
  QSignalSpy lost(devices.get(), &CloudDeviceManager::syncDisconnected);
  QSignalSpy connected(devices.get(), &CloudDeviceManager::syncConnected);
  cloud->sendRawRealtime(page(rev, 0, true, "half"));
  cloud->dropRealtime();
  ASSERT_TRUE(waitFor([&] { return lost.size() == 1; }));
  ASSERT_TRUE(waitFor([&] { return connected.size() == 1; }, 5000));
  EXPECT_TRUE(entry("half").isEmpty());
  EXPECT_EQ(devices->myDevices().size(), 5);
  sendRaw(page(rev + 1, 0, false, "whole"));  // a single last page is a snapshot too
  EXPECT_EQ(devices->myDevices().size(), 1);
  EXPECT_FALSE(entry("whole").isEmpty());
}

// Pages a hostile or broken service may send: each drops the pages, ends the stream (which is
// retried and bootstraps again) and says why; the list and the revision stay as they were.
TEST_F(RealtimePaged, pages_out_of_order_repeated_unfinished_or_over_the_limits_are_refused) {
  ASSERT_TRUE(bootstrap());
  const QString disorder = "Device sync failed: the device list arrived incomplete or out of order. Retrying.";
  struct Case {
    const char* name;
    std::function<QList<QByteArray>(qint64)> frames;
    QString error;
    qsizetype maxDevices = CloudDeviceManager::kMaxSnapshotDevices;
  };
  const QByteArray event = "{\"type\":\"device.online.changed\",\"server_rev\":";
  const Case cases[] = {
      {"repeated page",
       [](qint64 r) {
         return QList<QByteArray>{page(r, 0, true, "a"), page(r, 0, true, "b")};
       },
       disorder},
      {"page skipped",
       [](qint64 r) {
         return QList<QByteArray>{page(r, 0, true, "a"), page(r, 2, false, "b")};
       },
       disorder},
      {"page before the first", [](qint64 r) { return QList<QByteArray>{page(r, 1, false, "b")}; }, disorder},
      {"pages of two revisions",
       [](qint64 r) {
         return QList<QByteArray>{page(r, 0, true, "a"), page(r + 1, 1, false, "b")};
       },
       disorder},
      {"an event between pages",
       [&](qint64 r) {
         return QList<QByteArray>{page(r, 0, true, "a"),
                                  event + QByteArray::number(r + 1) + ",\"data\":{\"device_id\":\"a\"}}"};
       },
       disorder},
      {"bootstrap before the last page",
       [](qint64 r) {
         return QList<QByteArray>{page(r, 0, true, "a"),
                                  "{\"type\":\"bootstrap_done\",\"server_rev\":" + QByteArray::number(r) + "}"};
       },
       disorder},
      {"a page that is not one",
       [](qint64 r) {
         return QList<QByteArray>{page(r, 0, true, "a"),
                                  "{\"type\":\"snapshot\",\"server_rev\":" + QByteArray::number(r) + ",\"data\":[]}"};
       },
       disorder},
      {"pages that never end",
       [](qint64 r) {
         QList<QByteArray> out;
         for (int n = 0; n <= CloudDeviceManager::kMaxSnapshotPages; ++n) out << page(r, n, true, "p");
         return out;
       },
       "Device sync failed: the device list came in more than 10,000 pages. Retrying."},
      {"more devices than taken",
       [](qint64 r) {
         return QList<QByteArray>{page(r, 0, true, "a"), page(r, 1, true, "b"), page(r, 2, false, "c")};
       },
       "Device sync failed: the device list is larger than 2 devices. Retrying.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices->setMaxSnapshotDevices(c.maxDevices);
    const QVariantList before = devices->myDevices();
    const qint64 applied = devices->appliedRev();
    QSignalSpy lost(devices.get(), &CloudDeviceManager::syncDisconnected);
    QSignalSpy connected(devices.get(), &CloudDeviceManager::syncConnected);
    for (const QByteArray& f : c.frames(applied + 1)) cloud->sendRawRealtime(f);
    ASSERT_TRUE(waitFor([&] { return lost.size() == 1; }, 120000));  // 10,001 pages, a turn each
    EXPECT_EQ(devices->syncError(), c.error);
    EXPECT_EQ(devices->myDevices(), before);
    EXPECT_EQ(devices->appliedRev(), applied);
    EXPECT_EQ(connected.size(), 0);
    devices->setMaxSnapshotDevices(CloudDeviceManager::kMaxSnapshotDevices);
    ASSERT_TRUE(waitFor([&] { return connected.size() == 1; }, 5000));  // the retry bootstraps
    EXPECT_EQ(devices->syncError(), "");
    EXPECT_EQ(devices->myDevices().size(), 5);
  }
}

TEST(RealtimeBackoff, delays_grow_to_thirty_seconds_with_jitter) {
  for (int i = 0; i < 50; ++i) {
    const int first = CloudDeviceManager::reconnectDelayMs(0);
    EXPECT_GE(first, 1000);
    EXPECT_LE(first, 1499);
    const int fifth = CloudDeviceManager::reconnectDelayMs(4);
    EXPECT_GE(fifth, 16000);
    EXPECT_LE(fifth, 16499);
    for (int attempt : {5, 6, 40}) {
      const int late = CloudDeviceManager::reconnectDelayMs(attempt);
      EXPECT_GE(late, 30000);
      EXPECT_LE(late, 30499);
    }
  }
}

}  // namespace
