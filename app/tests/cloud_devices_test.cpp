// Bound devices, favourites, connection records and access codes against the cloud stand-in:
// the guards, the request bodies, the list updates, publish de-duplication, fetch and verify with
// their failures, and device IDs that could change a URL path.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud_test_support.h"
#include "http_test_support.h"
#include "manager/cloud/CloudDeviceManager.h"

using cloud_testing::CloudTest;
using cloud_testing::FakeHost;
using cloud_testing::waitFor;
using tessaly::CloudDeviceManager;

namespace {

// Drives a CloudDeviceManager against a simulated cloud and checks both ends: the requests the
// cloud recorded, and the lists, signals and callbacks that the manager gives back. Replies arrive
// after the call returns, so the tests wait with waitFor or waitRequests before they read any
// state. HeldRequests keeps requests from reaching the cloud, either to show that none was made or
// to answer one by hand with a chosen status, while addFault makes the cloud itself give a
// scripted reply. The last suite reuses the fixture with a cloud that demands an API key.
QJsonObject sentBody(const cloudsim::RecordedRequest& r) { return QJsonDocument::fromJson(r.body).object(); }

// Collects whichever of the two callbacks fires. Success fills value and leaves status at -1;
// failure fills status, code and message and leaves value empty, so a test can tell which one ran.
struct Outcome {
  bool done = false;
  QString value;  // code or signal token
  // The -1 must differ from 0, which the manager does report: it is the status of a fetch refused
  // for want of a login.
  int status = -1;
  QString code;
  QString message;
};

class CloudDevices : public CloudTest {
protected:
  void SetUp() override {
    CloudTest::SetUp();
    // The manager is handed raw pointers to server and auth, which come from the base fixture, so
    // the base SetUp has to run first.
    devices = std::make_unique<CloudDeviceManager>(server.get(), auth.get(), &host);
  }
  void TearDown() override {
    // Destroyed before the base fixture is torn down, because it was given pointers to that
    // fixture's objects.
    devices.reset();
    CloudTest::TearDown();
  }
  // Turns the callback interface into a blocking call: it waits until either callback has set
  // done, and records a test failure if neither does. A callback that fires during the call itself
  // works too, since done is then already set.
  Outcome verify(const QString& id, const QString& code) {
    Outcome o;
    devices->verifyAccessCode(
        id, code, [&](const QString& token) { o.done = true, o.value = token; },
        [&](int s, const QString& c, const QString& m) { o.done = true, o.status = s, o.code = c, o.message = m; });
    EXPECT_TRUE(waitFor([&] { return o.done; }));
    return o;
  }
  // Waits in the same way as verify(), but value then holds the device's access code instead of a
  // signal token.
  Outcome fetchCode(const QString& id) {
    Outcome o;
    devices->refreshDeviceAccessCodeNow(
        id, [&](const QString& code) { o.done = true, o.value = code; },
        [&](int s, const QString& c, const QString& m) { o.done = true, o.status = s, o.code = c, o.message = m; });
    EXPECT_TRUE(waitFor([&] { return o.done; }));
    return o;
  }
  // The spy is attached before the fetch so that the signal cannot be missed. True means the list
  // was announced as changed, not merely that a reply came.
  bool fetchList() {
    QSignalSpy changed(devices.get(), &CloudDeviceManager::myDevicesChanged);
    devices->fetchMyDevices();
    return waitFor([&] { return changed.size() > 0; });
  }

  // Declared before devices, which is given its address: members are destroyed in reverse order,
  // so host outlives the manager.
  FakeHost host;
  std::unique_ptr<CloudDeviceManager> devices;
};

TEST_F(CloudDevices, nothing_is_sent_without_login_or_device_id_but_verify_needs_neither) {
  {
    http_testing::HeldRequests held;  // a request sent would be held here
    devices->fetchMyDevices();
    devices->autoBindDevice(QStringLiteral("1"));
    devices->unbindDevice(QStringLiteral("1"));
    devices->setDeviceRemark(QStringLiteral("1"), QStringLiteral("r"));
    devices->recordConnection(QStringLiteral("1"), 5, QStringLiteral("success"));
    devices->fetchConnectionLogs();
    devices->fetchFavorites();
    devices->addFavorite(QStringLiteral("1"), {}, {});
    devices->removeFavorite(QStringLiteral("1"));
    // Unlike the calls above, which have no callback, a refused fetch must still answer its
    // caller. Status 0 stands for a refusal with no HTTP exchange behind it.
    const Outcome fetched = fetchCode(QStringLiteral("1"));
    EXPECT_EQ(fetched.status, 0);
    EXPECT_EQ(fetched.code, QStringLiteral("NOT_LOGGED_IN"));
    EXPECT_EQ(fetched.message, QStringLiteral("User is not logged in"));
    const Outcome empty = verify(QString(), QStringLiteral("x"));
    EXPECT_EQ(empty.code, QStringLiteral("INVALID_ARGUMENT"));
    EXPECT_EQ(empty.message, QStringLiteral("deviceId / accessCode empty"));
    EXPECT_TRUE(held.requests().isEmpty());
  }
  EXPECT_TRUE(cloud->requests().isEmpty());

  // The hold ended with the block above, so from here on requests reach the simulated cloud. Still
  // logged out, the verification must succeed and carry no authorization header.
  cloud->addDevice(QStringLiteral("111222333"), QStringLiteral("s"), QStringLiteral("4821"));
  const Outcome ok = verify(QStringLiteral("111222333"), QStringLiteral("4821"));
  EXPECT_EQ(ok.value, cloud->lastSignalToken());
  EXPECT_FALSE(ok.value.isEmpty());
  EXPECT_FALSE(cloud->requests().last().headers.contains("authorization"));

  ASSERT_TRUE(login());
  {
    // Login is now in place, so an empty device ID is the one thing left that can stop these two
    // calls.
    http_testing::HeldRequests held;
    devices->autoBindDevice(QString());
    devices->unbindDevice(QString());
    EXPECT_TRUE(held.requests().isEmpty());
  }
  EXPECT_EQ(cloud->requests().size(), 2);  // verify, login; the empty IDs sent nothing
}

TEST_F(CloudDevices, bind_list_rename_and_unbind) {
  ASSERT_TRUE(login());
  devices->autoBindDevice(QStringLiteral("111222333"));
  ASSERT_TRUE(waitRequests(QStringLiteral("POST"), QStringLiteral("v1/me/devices"), 1));
  EXPECT_EQ(sentBody(cloud->requests().last()), QJsonObject({{"device_id", "111222333"}}));
  EXPECT_TRUE(devices->myDevices().isEmpty());  // the new device comes through the realtime stream
  // This device is put straight into the account on the cloud side. The manager learns of it, and
  // of the one bound above, only through the list fetch, hence two entries.
  cloud->addDevice(QStringLiteral("444555666"), QStringLiteral("s"), QStringLiteral("9"), QStringLiteral("Laptop"),
                   userId);
  ASSERT_TRUE(fetchList());
  ASSERT_EQ(devices->myDevices().size(), 2);
  EXPECT_EQ(devices->getDeviceAccessCode(QStringLiteral("444555666")), QStringLiteral("9"));
  EXPECT_EQ(devices->getDeviceDisplayName(QStringLiteral("444555666")), QStringLiteral("Laptop (444555666)"));
  // The cloud was given a secret for each added device; the list handed to the application must
  // not contain that key.
  EXPECT_FALSE(devices->myDevices()[0].toMap().contains("secret"));

  devices->setDeviceRemark(QStringLiteral("444555666"), QStringLiteral("Office"));
  ASSERT_TRUE(waitRequests(QStringLiteral("PATCH"), QStringLiteral("v1/me/devices/444555666"), 1));
  EXPECT_EQ(sentBody(cloud->requests().last()), QJsonObject({{"remark", "Office"}}));
  ASSERT_TRUE(fetchList());
  // A remark takes the place of the device name in the display name: "Laptop (444555666)" becomes
  // "Office (444555666)". An ID found nowhere is shown bare, without brackets.
  EXPECT_EQ(devices->getDeviceDisplayName(QStringLiteral("444555666")), QStringLiteral("Office (444555666)"));
  EXPECT_EQ(devices->getDeviceDisplayName(QStringLiteral("999")), QStringLiteral("999"));

  QSignalSpy changed(devices.get(), &CloudDeviceManager::myDevicesChanged);
  devices->unbindDevice(QStringLiteral("444555666"));
  // The spy was created after the earlier fetches, so this count covers the unbinding alone. It
  // must still be 1 after the failed attempt below.
  ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
  EXPECT_EQ(devices->myDevices().size(), 1);
  EXPECT_EQ(cloud->device(QStringLiteral("444555666")).value("owner").toInt(), 0);

  // A failed unbind changes nothing (a 204 is not the success the cloud gives).
  http_testing::HeldRequests held;
  devices->unbindDevice(QStringLiteral("111222333"));
  ASSERT_EQ(held.requests().size(), 1);
  EXPECT_EQ(held.line(0), QStringLiteral("DELETE /v1/me/devices/111222333"));
  held.answer(0, 204);
  EXPECT_EQ(devices->myDevices().size(), 1);
  EXPECT_EQ(changed.size(), 1);
}

TEST_F(CloudDevices, favourites_and_connection_records) {
  ASSERT_TRUE(login());
  cloud->addDevice(QStringLiteral("111222333"), QStringLiteral("s"), QStringLiteral("1"), QStringLiteral("Desk"),
                   userId);
  ASSERT_TRUE(fetchList());

  QSignalSpy favs(devices.get(), &CloudDeviceManager::myFavoritesChanged);
  // Each change the person asks for is answered: done, or what failed.
  QSignalSpy answers(devices.get(), &CloudDeviceManager::requestFinished);
  // Joins the last answer into "request id ok|failed message". On success the message is empty,
  // which leaves the trailing space seen in "removeFavorite 777 ok ".
  const auto lastAnswer = [&] {
    const QList<QVariant> a = answers.last();
    return QStringLiteral("%1 %2 %3 %4")
        .arg(a.at(0).toString(), a.at(1).toString(), a.at(2).toBool() ? "ok" : "failed", a.at(3).toString());
  };
  devices->addFavorite(QStringLiteral("111222333"), QString(), QStringLiteral("pw"));
  ASSERT_TRUE(waitFor([&] { return favs.size() == 1; }));
  // A successful change is followed by a GET of the favourites, and that reply raises the signal.
  // The GET is therefore the last request and the change itself the one before it. The name was
  // passed empty and is filled in from the device list as "Desk".
  EXPECT_EQ(sentBody(cloud->requests()[cloud->requests().size() - 2]),
            QJsonObject({{"device_id", "111222333"}, {"device_name", "Desk"}, {"access_password", "pw"}}));
  ASSERT_EQ(devices->myFavorites().size(), 1);
  devices->addFavorite(QStringLiteral("777"), QString(), QString());
  ASSERT_TRUE(waitFor([&] { return favs.size() == 2; }));
  // Device 777 is not in the device list, so no name can be filled in, and empty fields are left
  // out of the body altogether.
  EXPECT_EQ(sentBody(cloud->requests()[cloud->requests().size() - 2]), QJsonObject({{"device_id", "777"}}));

  devices->updateFavorite(QStringLiteral("777"), QString(), QString());
  ASSERT_TRUE(waitFor([&] { return favs.size() == 3; }));
  // With nothing to change, the update is still sent, as an empty object, and the list is still
  // fetched again.
  EXPECT_EQ(cloud->requests()[cloud->requests().size() - 2].body, QByteArrayLiteral("{}"));
  devices->updateFavorite(QStringLiteral("777"), QStringLiteral("Spare"), QString());
  ASSERT_TRUE(waitFor([&] { return favs.size() == 4; }));
  // 777 is a favourite but not a bound device, so its display name has to come from the
  // favourites.
  EXPECT_EQ(devices->getDeviceDisplayName(QStringLiteral("777")), QStringLiteral("Spare (777)"));

  devices->removeFavorite(QStringLiteral("777"));
  ASSERT_TRUE(waitFor([&] { return favs.size() == 5; }));
  EXPECT_EQ(devices->myFavorites().size(), 1);
  EXPECT_EQ(lastAnswer(), QStringLiteral("removeFavorite 777 ok "));
  devices->removeFavorite(QStringLiteral("777"));
  // Two additions, two updates and one removal gave five answers; the refused second removal is
  // the sixth. It leaves the favourites signal at five, which the count further down relies on.
  ASSERT_TRUE(waitFor([&] { return answers.size() == 6; }));
  EXPECT_EQ(lastAnswer(), QStringLiteral("removeFavorite 777 failed no such favourite"));
  // A huge detail is cut for the window.
  cloud->addFault({QStringLiteral("PATCH"), QStringLiteral("v1/me/devices/111222333"), 500,
                   "{\"detail\":\"" + QByteArray(100000, 'x') + "\"}"});
  devices->setDeviceRemark(QStringLiteral("111222333"), QStringLiteral("r"));
  ASSERT_TRUE(waitFor([&] { return answers.size() == 7; }));
  // The 100,000-character detail comes back as its first 300 characters followed by three dots.
  EXPECT_EQ(lastAnswer(), QStringLiteral("setDeviceRemark 111222333 failed ") + QString(300, 'x') + "...");
  cloud->clearFaults();

  // A 201 is a failure: no refetch.
  {
    http_testing::HeldRequests held;
    // Drops the earlier fetches from the record, so that the count of zero below speaks of this
    // reply alone.
    cloud->clearRequests();
    devices->addFavorite(QStringLiteral("888"), QString(), QString());
    ASSERT_EQ(held.requests().size(), 1);
    EXPECT_EQ(held.line(0), QStringLiteral("POST /v1/me/favorites"));
    // The reply is handled inside answer(), so the checks that follow can read its outcome without
    // waiting.
    held.answer(0, 201, "{}");
    EXPECT_EQ(held.requests().size(), 1);  // no GET of the list followed
    EXPECT_EQ(cloud->requestCount(QStringLiteral("GET"), QStringLiteral("v1/me/favorites")), 0);
    EXPECT_EQ(favs.size(), 5);
    EXPECT_EQ(lastAnswer(), QStringLiteral("addFavorite 888 failed HTTP 201"));
  }

  // The second record is sent once the first has arrived: two requests sent together travel on
  // connections of their own and may arrive in either order.
  devices->recordConnection(QStringLiteral("111222333"), 42, QStringLiteral("success"));
  ASSERT_TRUE(waitRequests(QStringLiteral("POST"), QStringLiteral("v1/me/connections"), 1));
  devices->recordConnection(QStringLiteral("555"), 0, QStringLiteral("failed"), QStringLiteral("timeout"));
  ASSERT_TRUE(waitRequests(QStringLiteral("POST"), QStringLiteral("v1/me/connections"), 2));
  const auto reqs = cloud->requests();
  // A device in the list is recorded with its display name, here "Desk (111222333)". The unknown
  // 555 gets no device_name key, and error_msg appears only in the record that was given one.
  EXPECT_EQ(
      sentBody(reqs[reqs.size() - 2]),
      QJsonObject(
          {{"device_id", "111222333"}, {"duration", 42}, {"status", "success"}, {"device_name", "Desk (111222333)"}}));
  EXPECT_EQ(sentBody(reqs.last()),
            QJsonObject({{"device_id", "555"}, {"duration", 0}, {"status", "failed"}, {"error_msg", "timeout"}}));
  QSignalSpy logs(devices.get(), &CloudDeviceManager::connectionLogsChanged);
  devices->fetchConnectionLogs();
  ASSERT_TRUE(waitFor([&] { return logs.size() == 1; }));
  ASSERT_EQ(devices->connectionLogs().size(), 2);
  // The newest record comes first: the failed connection was sent second and is found at index 0.
  EXPECT_EQ(devices->connectionLogs()[0].toMap().value("status").toString(), QStringLiteral("failed"));

  // A list reply that is not an object, or has no items, empties the list.
  cloud->addFault({QStringLiteral("GET"), QStringLiteral("v1/me/connections"), 200, "[{\"device_id\":\"1\"}]"});
  devices->fetchConnectionLogs();
  // The malformed reply still raises the signal, as the two entries held before it are dropped.
  ASSERT_TRUE(waitFor([&] { return logs.size() == 2; }));
  EXPECT_TRUE(devices->connectionLogs().isEmpty());
}

TEST_F(CloudDevices, publishing_sends_each_new_pair_once) {
  // A publish is sent at the call or never: a request sent would be held here.
  const auto sendsNothing = [&](const QString& id, const QString& code) {
    // The hold lives for this one call: it is released on return, so the publishes between these
    // checks reach the cloud.
    http_testing::HeldRequests held;
    devices->syncAccessCode(id, code);
    return held.requests().isEmpty();
  };
  // waitRequests only shows that the cloud has received the request. The manager remembers a pair
  // once its reply has been accepted, so checks that depend on this wait until no request is in
  // flight.
  const auto repliesHandled = [] { return waitFor([] { return http_testing::requestsInFlight() == 0; }); };
  const QString id = QStringLiteral("123456789");
  EXPECT_TRUE(sendsNothing(id, QStringLiteral("1111")));  // no device secret yet
  EXPECT_TRUE(cloud->requests().isEmpty());

  host.secret = QStringLiteral("device-secret-xyz");
  // The attempt made without a secret was not remembered, so the same pair goes out now.
  devices->syncAccessCode(id, QStringLiteral("1111"));
  ASSERT_TRUE(waitRequests(QStringLiteral("PUT"), QStringLiteral("v1/devices/123456789/access-code"), 1));
  const auto put = cloud->requests().last();
  // Publishing is authorised by the device's own secret, not by an account token; this test never
  // logs in.
  EXPECT_EQ(put.headers.value("authorization"), QStringLiteral("Bearer device-secret-xyz"));
  EXPECT_EQ(sentBody(put), QJsonObject({{"access_code", "1111"}}));
  ASSERT_TRUE(repliesHandled());
  EXPECT_EQ(cloud->device(id).value("access_code").toString(), QStringLiteral("1111"));

  EXPECT_TRUE(sendsNothing(id, QStringLiteral("1111")));  // unchanged: nothing sent
  EXPECT_EQ(cloud->requestCount(QStringLiteral("PUT"), QStringLiteral("*")), 1);
  devices->syncAccessCode(id, QStringLiteral("2222"));
  ASSERT_TRUE(waitRequests(QStringLiteral("PUT"), QStringLiteral("*"), 2));

  // A refused publish is reported (the code shown is not usable) and not remembered: the same
  // pair goes out again.
  QSignalSpy publishFailed(devices.get(), &CloudDeviceManager::accessCodePublishFailed);
  // The cloud took the earlier secret for this device, so a different one is refused and its
  // stored code stays at 2222.
  host.secret = QStringLiteral("stolen");
  devices->syncAccessCode(id, QStringLiteral("3333"));
  ASSERT_TRUE(waitRequests(QStringLiteral("PUT"), QStringLiteral("*"), 3));
  ASSERT_TRUE(waitFor([&] { return publishFailed.size() == 1; }));
  EXPECT_EQ(publishFailed[0][0].toString(), id);
  EXPECT_FALSE(publishFailed[0][1].toString().isEmpty());
  EXPECT_EQ(cloud->device(id).value("access_code").toString(), QStringLiteral("2222"));
  host.secret = QStringLiteral("device-secret-xyz");
  devices->syncAccessCode(id, QStringLiteral("3333"));
  // The four requests are 1111, 2222, the refused 3333 and its repeat; the skipped calls add
  // nothing to the count.
  ASSERT_TRUE(waitRequests(QStringLiteral("PUT"), QStringLiteral("*"), 4));
  ASSERT_TRUE(repliesHandled());
  EXPECT_EQ(cloud->device(id).value("access_code").toString(), QStringLiteral("3333"));
  EXPECT_TRUE(sendsNothing(id, QStringLiteral("3333")));  // now remembered
  EXPECT_EQ(publishFailed.size(), 1);
}

TEST_F(CloudDevices, verify_failures_carry_the_cloud_code_or_the_application_one) {
  cloud->addDevice(QStringLiteral("111"), QStringLiteral("s"), QStringLiteral("4821"));
  const Outcome wrong = verify(QStringLiteral("111"), QStringLiteral("0000"));
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.code, QStringLiteral("INVALID_CODE"));
  EXPECT_EQ(wrong.message, QStringLiteral("access code does not match"));

  // In these rows the failure callback gets the HTTP status unchanged. Success needs a 200 with a
  // non-empty signal_token: a 200 without one is reported as INVALID_RESPONSE, while a 201 fails
  // even with a token and passes on the body's own code, "C". A body that is no object, such as
  // "[]" with a 500, gives an empty code. The last column marks rows whose body has no detail,
  // where the message must still not be empty.
  const struct {
    int status;
    const char* body;
    int wantStatus;
    const char* code;
    bool messageFromTransport;
  } cases[] = {{200, R"({"signal_token":""})", 200, "INVALID_RESPONSE", false},
               {200, "garbage", 200, "INVALID_RESPONSE", false},
               {201, R"({"signal_token":"t","code":"C","detail":"D"})", 201, "C", false},
               {409, R"({"code":"BUSY"})", 409, "BUSY", true},
               {500, "[]", 500, "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    cloud->addFault({QStringLiteral("POST"), QStringLiteral("v1/devices/111/access-code:verify"), c.status, c.body});
    // The access code is the right one, so the failure can come only from the scripted reply.
    const Outcome o = verify(QStringLiteral("111"), QStringLiteral("4821"));
    EXPECT_TRUE(o.value.isEmpty());
    EXPECT_EQ(o.status, c.wantStatus);
    EXPECT_EQ(o.code, QString(c.code));
    if (c.messageFromTransport) {
      EXPECT_FALSE(o.message.isEmpty());
    }
  }
}

TEST_F(CloudDevices, fetching_a_code_updates_or_inserts_the_entry) {
  ASSERT_TRUE(login());
  cloud->addDevice(QStringLiteral("111"), QStringLiteral("s"), QStringLiteral("1000"), QStringLiteral("A"), userId);
  ASSERT_TRUE(fetchList());
  QSignalSpy changed(devices.get(), &CloudDeviceManager::myDevicesChanged);
  EXPECT_EQ(fetchCode(QStringLiteral("111")).value, QStringLiteral("1000"));
  // A fetched code equal to the one held raises no signal, so views are not told of a change that
  // did not happen.
  EXPECT_EQ(changed.size(), 0);  // already current

  host.secret = QStringLiteral("s");
  // Adding the same ID again replaces the code on the cloud side only. The manager still holds
  // 1000 until the fetch brings 2000, and that difference raises the one signal.
  cloud->addDevice(QStringLiteral("111"), QStringLiteral("s"), QStringLiteral("2000"), QStringLiteral("A"), userId);
  EXPECT_EQ(fetchCode(QStringLiteral("111")).value, QStringLiteral("2000"));
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(devices->getDeviceAccessCode(QStringLiteral("111")), QStringLiteral("2000"));

  cloud->addDevice(QStringLiteral("222"), QStringLiteral("s"), QStringLiteral("3000"), QStringLiteral("B"), userId);
  // 222 has been added since the last list fetch, so the manager has no entry for it. Fetching its
  // code appends a whole entry, name included, instead of failing.
  EXPECT_EQ(fetchCode(QStringLiteral("222")).value, QStringLiteral("3000"));
  EXPECT_EQ(devices->myDevices().size(), 2);
  EXPECT_EQ(devices->myDevices().last().toMap().value("device_name").toString(), QStringLiteral("B"));

  const Outcome missing = fetchCode(QStringLiteral("333"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.code, QStringLiteral("DEVICE_NOT_FOUND"));
  // The scripted 200 lacks access_code. It has to count as a failure and leave the stored 3000 in
  // place, not overwrite it with an empty code.
  cloud->addFault({QStringLiteral("GET"), QStringLiteral("v1/me/devices/222"), 200, R"({"device_id":"222"})"});
  const Outcome empty = fetchCode(QStringLiteral("222"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.code, QStringLiteral("INVALID_RESPONSE"));
  EXPECT_EQ(empty.message, QStringLiteral("server returned empty access_code"));
  EXPECT_EQ(devices->getDeviceAccessCode(QStringLiteral("222")), QStringLiteral("3000"));
}

// A device ID is one path segment, whatever it holds.
TEST_F(CloudDevices, device_ids_cannot_change_the_request_path) {
  ASSERT_TRUE(login());
  // Holds a slash, dots, a question mark and a hash, each of which has a meaning of its own in a
  // URL. Placed raw behind v1/me/devices/, the two ".." steps would lead to
  // v1/me/sessions/current.
  const QString id = QStringLiteral("../../me/sessions/current?x=1#f");
  cloud->addDevice(id, QStringLiteral("s"), QStringLiteral("55"), QStringLiteral("Odd"), userId);
  EXPECT_EQ(fetchCode(id).value, QStringLiteral("55"));
  const auto get = cloud->requests().last();
  // The segments are v1, me, devices and the whole ID at index 3. An unescaped slash would raise
  // the count, and an unescaped "?" would cut the ID short.
  EXPECT_EQ(get.segments.size(), 4);
  EXPECT_EQ(get.segments.value(3), id);
  const Outcome verified = verify(id, QStringLiteral("55"));
  EXPECT_EQ(verified.value, cloud->lastSignalToken());
  // The telling case, because this is a DELETE: with a path that could be changed it would end the
  // login session and leave the device bound.
  devices->unbindDevice(id);
  ASSERT_TRUE(waitFor([&] { return cloud->device(id).value("owner").toInt() == 0; }));
  EXPECT_TRUE(auth->isLoggedIn());  // the current session was not what got deleted
}

}  // namespace

namespace {

// The key header goes with every call when the setting holds a key, and with none when it is
// empty; the key itself is never logged.
class ApiKey : public CloudDevices {
protected:
  // Configures the cloud side only. The application's own setting stays empty until the test fills
  // it, which is why the first login is refused. The test also reads the expected key from here,
  // so both sides agree.
  cloudsim::Options options() const override {
    cloudsim::Options o;
    o.apiKey = QStringLiteral("apikey-Vq83Lm2Z");
    return o;
  }
};

TEST_F(ApiKey, every_call_carries_the_configured_key_and_none_without_one) {
  QSignalSpy failed(auth.get(), &tessaly::AuthManager::loginFailed);
  // Calls login directly, since this attempt must fail and its error code is what matters.
  auth->login(QStringLiteral("demo"), cloud_testing::kPassword);
  ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
  EXPECT_EQ(failed[0][0].toString(), QStringLiteral("API_KEY_INVALID"));
  EXPECT_FALSE(cloud->requests().last().headers.contains("x-api-key"));

  cloud_testing::store()->setApiKey(options().apiKey);
  // Removes the keyless attempt from the record; the loop below would otherwise trip over it.
  cloud->clearRequests();
  ASSERT_TRUE(login());
  auth->fetchFeatures();
  auth->fetchUserInfo();
  // The calls differ in how they are authorised: by the account's login, by this device secret
  // when publishing, or by nothing more than the access code when verifying. The key header has to
  // go with each of them.
  host.secret = QStringLiteral("sec");
  devices->syncAccessCode(QStringLiteral("999"), QStringLiteral("acW4"));
  ASSERT_TRUE(waitRequests(QStringLiteral("PUT"), QStringLiteral("*"), 1));
  EXPECT_FALSE(verify(QStringLiteral("999"), QStringLiteral("acW4")).value.isEmpty());
  devices->fetchFavorites();
  ASSERT_TRUE(waitRequests(QStringLiteral("GET"), QStringLiteral("v1/me/favorites"), 1));
  ASSERT_TRUE(waitRequests(QStringLiteral("GET"), QStringLiteral("v1/me"), 1));
  // Login, features, user info, publish, verify and favourites make six. The lower bound keeps the
  // loop from passing on a shorter record that leaves one of them out.
  ASSERT_GE(cloud->requests().size(), 6);
  for (const auto& r : cloud->requests())
    EXPECT_EQ(r.headers.value("x-api-key"), options().apiKey) << r.method.toStdString() << ' ' << r.path.toStdString();
  EXPECT_FALSE(testing_support::logText().contains(options().apiKey));
  // Empties the setting again so that the key does not carry over into tests that run later.
  cloud_testing::store()->setApiKey(QString());
}

}  // namespace
