// The cloud request layer and the account session against the cloud stand-in: logins both ways,
// registration, bad login replies, the shared token refresh, what a failed refresh keeps, the
// proactive refresh, restoring at start-up and logout.

#include <QJsonDocument>
#include <QJsonObject>

#include "cloud_test_support.h"
#include "http_test_support.h"
#include "infra/http/HttpRequest.h"
#include "manager/settings/ServerManager.h"

using cloud_testing::CloudTest;
using cloud_testing::kPassword;
using cloud_testing::kPhone;
using cloud_testing::store;
using cloud_testing::waitFor;
using tessaly::AuthManager;

namespace {

// Holds the three arguments of a request callback. Status -1 means that the callback has not run
// yet; 0 cannot serve for that, since it is what a dropped connection or an unsent request
// reports.
struct Reply {
  int status = -1;
  QByteArray error;
  QByteArray body;
};

// Gives an empty object when the body is not a JSON object. Comparing the whole object also
// catches keys that should not have been sent.
QJsonObject sentBody(const cloudsim::RecordedRequest& r) { return QJsonDocument::fromJson(r.body).object(); }

TEST(CloudRequestRules, base_address_and_error_bodies) {
  const struct {
    const char* signaling;
    const char* base;
  } urls[] = {{"ws://cloud.example:8090", "http://cloud.example:8090/"},
              {"wss://cloud.example/signal/", "https://cloud.example/signal/"},
              {"wss://cloud.example/x", "https://cloud.example/x/"},
              {"http://plain.example", "http://plain.example/"}};
  for (const auto& u : urls)
    EXPECT_EQ(AuthManager::restBaseFromSignalingUrl(u.signaling), QString(u.base)) << u.signaling;

  // Only string values count, so the code 7 is ignored. Of the texts, title wins over message, and
  // an empty detail is passed over for error. The fallback "net error" appears when neither a code
  // nor a text was found: {"code":"X"} leaves the message empty instead.
  const struct {
    const char* body;
    const char* code;
    const char* message;
  } bodies[] = {{R"({"code":"X"})", "X", ""},       {R"({"title":"T","message":"M"})", "", "T"},
                {R"({"code":7})", "", "net error"}, {R"({"code":"C","detail":"","error":"E"})", "C", "E"},
                {"not json", "", "net error"},      {"[1,2]", "", "net error"}};
  for (const auto& b : bodies) {
    const auto [code, message] = AuthManager::parseErrorBody(b.body, "net error");
    EXPECT_EQ(code, QString(b.code)) << b.body;
    EXPECT_EQ(message, QString(b.message)) << b.body;
  }
  // An ID must stay one path segment: an unescaped slash would split it, and ? or # would end the
  // path.
  EXPECT_EQ(AuthManager::segment(QStringLiteral("12/3?x#y %")), QStringLiteral("12%2F3%3Fx%23y%20%25"));
}

// The user-info reply of a session that ended while it was on its way does not log the user in
// again. The replies are held back by a responder, so that the test chooses when they arrive.
TEST(CloudSessionReplies, a_late_user_info_reply_does_not_bring_an_ended_session_back) {
  store();
  // While this object lives, requests wait in it until the test answers them, so the address set
  // below need not exist.
  http_testing::HeldRequests held;
  const auto answer = [&](const QString& path, int status, const QByteArray& body) {
    return held.answer(path, status, body);
  };
  tessaly::ServerManager server;
  server.setServerUrl(QStringLiteral("ws://cloud.invalid:9"));
  AuthManager auth(&server);
  // Carries no access_expires_at, unlike the replies of the next test, where a near expiry sets
  // off a refresh.
  const QByteArray session = R"({"access_token":"a1","refresh_token":"r1","user":{"id":7,"username":"demo"}})";
  const QByteArray me = R"({"id":7,"username":"demo"})";

  auth.login(QStringLiteral("demo"), kPassword);
  ASSERT_TRUE(answer("/v1/auth/sessions", 200, session));
  auth.fetchUserInfo();
  // The session ends between the request and its reply. The reply is a valid 200 with a user in
  // it, so it can be turned down only because its session is gone.
  auth.clearSession();
  ASSERT_TRUE(answer("/v1/me", 200, me));
  EXPECT_FALSE(auth.isLoggedIn());
  EXPECT_TRUE(auth.token().isEmpty());

  // The reply of the current session still counts.
  auth.login(QStringLiteral("demo"), kPassword);
  ASSERT_TRUE(answer("/v1/auth/sessions", 200, session));
  auth.fetchUserInfo();
  // The ID and name differ from those of the login reply, so "renamed" proves that this reply was
  // applied.
  ASSERT_TRUE(answer("/v1/me", 200, R"({"id":8,"username":"renamed"})"));
  EXPECT_TRUE(auth.isLoggedIn());
  EXPECT_EQ(auth.username(), QStringLiteral("renamed"));

  held.closeAll();
  auth.clearSession();
}

// A token refresh on its way when the session ends (a logout, a revocation by the service) must
// not bring the session back with its reply; and refreshes keep 30 s apart however short the
// token's lifetime, also when the clock is far ahead of the service's.
TEST(CloudSessionReplies, a_refresh_reply_after_the_session_ended_changes_nothing_and_refreshes_keep_apart) {
  store();
  http_testing::HeldRequests held;
  const auto answer = [&](const QString& path, int status, const QByteArray& body) {
    return held.answer(path, status, body);
  };
  // Counts refreshes that are still unanswered, not all that were sent; it falls back to 0 once
  // one is answered.
  const auto refreshes = [&] { return held.waiting(QStringLiteral("/v1/auth/tokens:refresh")); };
  tessaly::ServerManager server;
  server.setServerUrl(QStringLiteral("ws://cloud.invalid:9"));
  AuthManager auth(&server);
  // The gap between refreshes is measured on this clock, so the test can pass 30 s without
  // waiting. The lambda reads the variable by reference and sees each change. Token expiry is
  // separate and uses the real time of day.
  qint64 nowMs = 1000000;
  auth.setMonotonicClock([&] { return nowMs; });
  // Expiring within the 300 s margin (as a short lifetime, or a clock 55 minutes fast, gives).
  const auto session = [](const char* access) {
    // session("a1") yields the access token a1, the refresh token r-a1 and an expiry 100 s from
    // now. As 100 s is less than the 300 s margin, each login with it makes a refresh due at once.
    return QByteArray(R"({"access_token":")") + access + R"(","refresh_token":"r-)" + access +
           R"(","access_expires_at":")" + QDateTime::currentDateTimeUtc().addSecs(100).toString(Qt::ISODate).toUtf8() +
           R"(","user":{"id":7,"username":"demo"}})";
  };

  // Both rounds use the same manager, so the second also shows that the first left nothing behind
  // that hinders a new login.
  for (const bool revoked : {false, true}) {
    SCOPED_TRACE(revoked ? "revoked" : "logout");
    // Moves past the gap since the previous round's refresh. Without this step the new refresh
    // would be put off and the wait for it below would time out.
    nowMs += AuthManager::kMinRefreshGapMs;
    auth.login(QStringLiteral("demo"), kPassword);
    ASSERT_TRUE(answer("/v1/auth/sessions", 200, session("a1")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes() == 1; }));  // the proactive refresh is out
    bool answered = false;
    int answeredStatus = -1;
    auth.request(QStringLiteral("GET"), auth.endpoint(QStringLiteral("v1/me")), QString(),
                 [&](int s, const QByteArray&, const QByteArray&) { answered = true, answeredStatus = s; });
    ASSERT_TRUE(answer("/v1/me", 401, "{}"));  // waits for the refresh in flight
    // Still 1: the 401 joined the refresh already on its way instead of starting a second one.
    EXPECT_EQ(refreshes(), 1);
    if (revoked) {
      // A revocation ends the session locally at once, with no request to answer, whereas logout
      // ends it after its two requests have been answered in turn.
      auth.handleServerSessionRevoked();
    } else {
      auth.logout(QStringLiteral("dev-1"));
      ASSERT_TRUE(answer("/v1/me/devices/dev-1/session", 200, "{}"));
      ASSERT_TRUE(answer("/v1/me/sessions/current", 200, "{}"));
    }
    EXPECT_FALSE(auth.isLoggedIn());
    // The call that was waiting for the refresh must be released when the session ends, with its
    // own 401, and before the refresh has been answered. Otherwise its caller would depend on a
    // reply that no longer matters.
    EXPECT_TRUE(answered);
    EXPECT_EQ(answeredStatus, 401);
    // A complete, successful reply with new tokens: accepting it would log the user in again and
    // write "late" to the store.
    ASSERT_TRUE(answer("/v1/auth/tokens:refresh", 200, session("late")));
    EXPECT_FALSE(auth.isLoggedIn());
    EXPECT_TRUE(auth.token().isEmpty());
    EXPECT_TRUE(store()->getUserToken({}).isEmpty());
    EXPECT_TRUE(store()->getRefreshToken({}).isEmpty());
    // A timer left running would start a refresh for a session that no longer exists.
    EXPECT_FALSE(auth.refreshTimer().isActive());
  }

  // A logout's last reply does not end a session begun after the one it was for had ended.
  nowMs += AuthManager::kMinRefreshGapMs;
  auth.login(QStringLiteral("demo"), kPassword);
  ASSERT_TRUE(answer("/v1/auth/sessions", 200, session("c1")));
  auth.logout(QStringLiteral("dev-1"));
  // Ends session c1 while its logout is still at step one. The logout carries on all the same:
  // answering the device request sends the one for sessions/current, which is still open when c2
  // begins.
  auth.handleServerSessionRevoked();
  ASSERT_TRUE(answer("/v1/me/devices/dev-1/session", 200, "{}"));
  auth.login(QStringLiteral("demo"), kPassword);
  ASSERT_TRUE(answer("/v1/auth/sessions", 200, session("c2")));
  // This reply belongs to the logout of c1. Ending whatever session is current at this point would
  // throw out c2.
  ASSERT_TRUE(answer("/v1/me/sessions/current", 200, "{}"));
  EXPECT_TRUE(auth.isLoggedIn());
  EXPECT_EQ(store()->getUserToken({}), QStringLiteral("c2"));
  auth.clearSession();
  // The logins above may have left refreshes unanswered. Each is closed with status 0, as a
  // network failure, until none is waiting; otherwise the count for b1 below would include them.
  while (answer("/v1/auth/tokens:refresh", 0, {})) {
  }

  // Short-lived tokens: the refresh that follows a refresh waits out the gap.
  nowMs += AuthManager::kMinRefreshGapMs;
  auth.login(QStringLiteral("demo"), kPassword);
  ASSERT_TRUE(answer("/v1/auth/sessions", 200, session("b1")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes() == 1; }));
  // The gap runs from the moment the refresh was sent, not from its reply. With 1 s gone by when
  // b2 arrives, 30000 - 1000 = 29000 ms remain, although b2 is within the expiry margin and would
  // be due at once.
  nowMs += 1000;
  ASSERT_TRUE(answer("/v1/auth/tokens:refresh", 200, session("b2")));
  EXPECT_EQ(auth.token(), QStringLiteral("b2"));
  EXPECT_TRUE(auth.refreshTimer().isActive());
  EXPECT_EQ(auth.refreshTimer().interval(), AuthManager::kMinRefreshGapMs - 1000);
  // A 401 meanwhile does not refresh before the gap either; its call waits for that refresh.
  int waited = -1;
  auth.request(QStringLiteral("GET"), auth.endpoint(QStringLiteral("v1/me")), QString(),
               [&](int s, const QByteArray&, const QByteArray&) { waited = s; });
  ASSERT_TRUE(answer("/v1/me", 401, "{}"));
  // No refresh has gone out, and the caller has heard nothing: -1 shows that its 401 was neither
  // passed on nor dropped.
  EXPECT_EQ(refreshes(), 0);
  EXPECT_EQ(waited, -1);
  // Ends the session while the variable the waiting callback writes to still exists.
  auth.clearSession();

  held.closeAll();
}

using AccountSession = CloudTest;

TEST_F(AccountSession, password_login_stores_the_session_and_a_wrong_password_stores_nothing) {
  QSignalSpy failed(auth.get(), &AuthManager::loginFailed);
  auth->login(QStringLiteral("demo"), QStringLiteral("wrong"));
  ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
  // The first argument of loginFailed is the code from the error body, the second its text.
  EXPECT_EQ(failed[0][0].toString(), QStringLiteral("INVALID_CREDENTIALS"));
  EXPECT_EQ(failed[0][1].toString(), QStringLiteral("wrong identifier or password"));
  EXPECT_FALSE(auth->isLoggedIn());
  EXPECT_TRUE(store()->getUserToken({}).isEmpty());

  // Created after the failed attempt, so the single count belongs to the successful login.
  QSignalSpy changed(auth.get(), &AuthManager::loginStateChanged);
  ASSERT_TRUE(login());
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(auth->username(), QStringLiteral("demo"));
  EXPECT_EQ(auth->userId(), uint(userId));
  EXPECT_FALSE(auth->token().isEmpty());
  // The store must hold the same token as the manager, as a later start restores the session from
  // the store alone.
  EXPECT_EQ(store()->getUserToken({}), auth->token());
  EXPECT_FALSE(store()->getRefreshToken({}).isEmpty());
  // 900 s tokens: the proactive refresh is due 300 s before expiry.
  EXPECT_TRUE(auth->refreshTimer().isActive());
  // (900 - 300) s = 600000 ms. The 5 s of tolerance cover the time the login takes and an expiry
  // given in whole seconds.
  EXPECT_NEAR(auth->refreshTimer().interval(), 600000, 5000);
  // The last request is the login itself. It must carry no authorization header, as there is no
  // session yet.
  const auto sent = cloud->requests().last();
  EXPECT_EQ(sent.headers.value("content-type"), QStringLiteral("application/json"));
  EXPECT_FALSE(sent.headers.contains("authorization"));
}

TEST_F(AccountSession, sms_code_and_sms_login) {
  QSignalSpy sent(auth.get(), &AuthManager::smsCodeSent);
  QSignalSpy failed(auth.get(), &AuthManager::loginFailed);
  QSignalSpy ok(auth.get(), &AuthManager::loginSuccess);
  // The same code is accepted further down, so the refusal here is due only to no code having been
  // sent.
  auth->loginWithSms(kPhone, QStringLiteral("123456"));  // no code was sent yet
  ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
  EXPECT_EQ(failed[0][0].toString(), QStringLiteral("INVALID_SMS_CODE"));

  auth->sendSmsCode(kPhone, QStringLiteral("login"));
  ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }));
  EXPECT_EQ(sentBody(cloud->requests().last()), QJsonObject({{"phone", kPhone}, {"scene", "login"}}));
  auth->loginWithSms(kPhone, QStringLiteral("123456"));
  // The spy was created before the first attempt, so a count of 1 also means that the refused one
  // emitted no loginSuccess.
  ASSERT_TRUE(waitFor([&] { return ok.size() == 1; }));
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(auth->username(), QStringLiteral("demo"));

  QSignalSpy smsEnabled(auth.get(), &AuthManager::smsEnabledChanged);
  auth->fetchFeatures();
  ASSERT_TRUE(waitFor([&] { return smsEnabled.size() == 1; }));
  EXPECT_TRUE(auth->smsEnabled());
  // Switched off at the service without fetching the features again, so the manager still takes
  // SMS to be enabled and learns otherwise from the failed call.
  cloud->setSmsEnabled(false);
  QSignalSpy smsFailed(auth.get(), &AuthManager::smsCodeFailed);
  auth->sendSmsCode(kPhone, QStringLiteral("login"));
  ASSERT_TRUE(waitFor([&] { return smsFailed.size() == 1; }));
  EXPECT_EQ(smsFailed[0][0].toString(), QStringLiteral("SMS_DISABLED"));
}

TEST_F(AccountSession, registration_sends_only_given_keys_and_logs_in) {
  QSignalSpy order(auth.get(), &AuthManager::registerSuccess);
  // One list for three signals records their order across signals, which separate spies would not
  // show. Listeners of registerSuccess run before the login state changes.
  QStringList emitted;
  QObject::connect(auth.get(), &AuthManager::registerSuccess, [&] { emitted << "register"; });
  QObject::connect(auth.get(), &AuthManager::loginStateChanged, [&] { emitted << "state"; });
  QObject::connect(auth.get(), &AuthManager::loginSuccess, [&] { emitted << "login"; });
  auth->registerUser(QStringLiteral("newbie"), QStringLiteral("s3cret"), QString(), QString());
  ASSERT_TRUE(waitFor([&] { return order.size() == 1; }));
  EXPECT_EQ(emitted, QStringList({"register", "state", "login"}));
  // The two arguments given as empty strings must be left out of the body, not sent as empty
  // values.
  EXPECT_EQ(sentBody(cloud->requests().last()), QJsonObject({{"username", "newbie"}, {"password", "s3cret"}}));
  EXPECT_EQ(auth->username(), QStringLiteral("newbie"));

  QSignalSpy failed(auth.get(), &AuthManager::registerFailed);
  // The name was taken by the registration above. The failure is reported through registerFailed,
  // with the service's code.
  auth->registerUser(QStringLiteral("newbie"), QStringLiteral("x"), QString(), QString());
  ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
  EXPECT_EQ(failed[0][0].toString(), QStringLiteral("USERNAME_TAKEN"));
}

// A login reply that carries no session is a failed login, and nothing of it is stored.
TEST_F(AccountSession, login_replies_without_a_token_fail_and_store_nothing) {
  // The first four rows are 200 replies without a usable access token and get a code made by the
  // client. The 201 row carries good tokens and still fails, since only 200 counts as a login; as
  // its body has no code, the reported one is empty, as it is for the HTML page.
  const struct {
    int status;
    const char* body;
    const char* code;
  } cases[] = {{200, "{}", "INVALID_RESPONSE"},
               {200, R"({"access_token":"","refresh_token":"rt"})", "INVALID_RESPONSE"},
               {200, "[1,2,3]", "INVALID_RESPONSE"},
               {200, "{not json", "INVALID_RESPONSE"},
               {201, R"({"access_token":"at","refresh_token":"rt"})", ""},
               {502, "<html>bad gateway</html>", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each fault answers one request, so each case adds its own.
    cloud->addFault({QStringLiteral("POST"), QStringLiteral("v1/auth/sessions"), c.status, c.body});
    QSignalSpy failed(auth.get(), &AuthManager::loginFailed);
    QSignalSpy ok(auth.get(), &AuthManager::loginSuccess);
    auth->login(QStringLiteral("demo"), kPassword);
    ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
    EXPECT_EQ(failed[0][0].toString(), QString(c.code));
    EXPECT_EQ(ok.size(), 0);
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_TRUE(store()->getUserToken({}).isEmpty());
    // Matters most for the second row, which does bring a refresh token: without an access token
    // that must not be kept either.
    EXPECT_TRUE(store()->getRefreshToken({}).isEmpty());
  }
}

// Twenty calls caught by one expiry: one refresh, and each call sent once more at most, also the
// ones whose 401 arrives only after the refresh has finished.
TEST_F(AccountSession, twenty_calls_meeting_401_share_one_refresh) {
  ASSERT_TRUE(login());
  // Kept to show below that the refresh really replaced the token.
  const QString oldToken = auth->token();
  cloud->expireAccessTokens();
  // Drops the login from the record so that the counts below cover the twenty calls only.
  cloud->clearRequests();
  // Ten of the calls get their 401 late, 400 ms after the request, when the others have already
  // caused the refresh. Those ten must notice that the token has changed since they were sent and
  // simply repeat the call, instead of refreshing again.
  cloud->addFault({QStringLiteral("GET"), QStringLiteral("v1/me"), 401, R"({"code":"TOKEN_EXPIRED"})", 400, false, 10});
  QList<Reply> replies;
  for (int i = 0; i < 20; ++i)
    auth->request(QStringLiteral("GET"), auth->endpoint(QStringLiteral("v1/me")), QString(),
                  [&](int s, const QByteArray& e, const QByteArray& b) {
                    replies.append({s, e, b});
                  });
  ASSERT_TRUE(waitFor([&] { return replies.size() == 20; }));
  for (const Reply& r : replies) EXPECT_EQ(r.status, 200) << r.error.constData();
  EXPECT_EQ(cloud->requestCount(QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh")), 1);
  // 20 first sends and 20 repeats. More would mean that a call was repeated twice, fewer that one
  // was answered without its repeat.
  EXPECT_EQ(cloud->requestCount(QStringLiteral("GET"), QStringLiteral("v1/me")), 40);
  EXPECT_NE(auth->token(), oldToken);
  EXPECT_EQ(store()->getUserToken({}), auth->token());
  // The repeat of a GET carries the content type; the first send did not.
  int withType = 0;
  // The comparison adds 1 for each request with the header, so 20 out of 40 means the repeats
  // alone.
  for (const auto& r : cloud->requests())
    if (r.path == QLatin1String("v1/me")) withType += r.headers.contains("content-type");
  EXPECT_EQ(withType, 20);
}

// Only a refresh that the server refuses ends the session; a network failure or a 5xx keeps it.
TEST_F(AccountSession, a_refresh_that_fails_for_network_reasons_keeps_the_session) {
  // Each row is a refresh that gives no new token without being refused: a server error, a dropped
  // connection, and a 200 without tokens. The faults have no limit, because each case needs two
  // refreshes to fail, one for the plain call and one for the user info.
  const struct {
    const char* what;
    cloudsim::Fault fault;
    int status;
  } cases[] = {
      {"503", {QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh"), 503, "{}", 0, false, -1}, 503},
      {"dropped", {QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh"), 0, {}, 0, true, -1}, 0},
      {"no token", {QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh"), 200, "{}", 0, false, -1}, 200}};
  ASSERT_TRUE(login());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in each round so that the call meets a 401 and has to ask for a refresh.
    cloud->expireAccessTokens();
    cloud->addFault(c.fault);
    QSignalSpy loggedOut(auth.get(), &AuthManager::loggedOut);
    Reply reply;
    bool done = false;
    auth->request(QStringLiteral("GET"), auth->endpoint(QStringLiteral("v1/me")), QString(),
                  [&](int s, const QByteArray& e, const QByteArray& b) {
                    reply = {s, e, b}, done = true;
                  });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // The caller gets the status of the failed refresh, not the 401 of its own call: 503, 0 for
    // the dropped connection, or even 200 for the reply without a token. The error text is what
    // marks it as a failure.
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.error, QByteArrayLiteral("token refresh unavailable"));
    // User info must not end the session either: its refresh fails the same way.
    const auto failures = [] { return testing_support::logText().count(QStringLiteral("Fetch /v1/me failed")); };
    // No signal is at hand for this failure, so the test waits for its log line. The log keeps the
    // lines of earlier rounds, so the count is taken before the call and must grow.
    const qsizetype before = failures();
    auth->fetchUserInfo();
    ASSERT_TRUE(waitFor([&] { return failures() > before; }));
    // Without this the old fault would still answer in the next case, and the last one would spoil
    // the check after the loop.
    cloud->clearFaults();
    EXPECT_EQ(loggedOut.size(), 0);
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_FALSE(store()->getRefreshToken({}).isEmpty());
  }
  // Once the service is back, the kept refresh token works.
  QSignalSpy ok(auth.get(), &AuthManager::loginSuccess);
  // The access token is still an expired one, so loginSuccess can come only after the stored
  // refresh token has brought a new one.
  auth->fetchUserInfo();
  ASSERT_TRUE(waitFor([&] { return ok.size() == 1; }));
}

TEST_F(AccountSession, a_refused_refresh_or_a_second_401_ends_the_session) {
  ASSERT_TRUE(login());
  // Second 401 after a successful refresh.
  cloud->addFault({QStringLiteral("GET"), QStringLiteral("v1/me"), 401, "{}", 0, false, 2});
  // Counts over both halves of the test: 1 after the second 401, 2 after the refused refresh.
  QSignalSpy loggedOut(auth.get(), &AuthManager::loggedOut);
  Reply reply;
  auth->request(QStringLiteral("GET"), auth->endpoint(QStringLiteral("v1/me")), QString(),
                [&](int s, const QByteArray& e, const QByteArray& b) {
                  reply = {s, e, b};
                });
  ASSERT_TRUE(waitFor([&] { return loggedOut.size() == 1; }));
  // Read right after loggedOut, so the caller must have had its answer by the time that signal has
  // been handled.
  EXPECT_EQ(reply.status, 401);
  // The fault covers the first send and the repeat. The second 401 must not lead to another
  // refresh, or a service that keeps refusing would cause an endless loop.
  EXPECT_EQ(cloud->requestCount(QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh")), 1);
  EXPECT_TRUE(store()->getUserToken({}).isEmpty());

  // Refused refresh: the caller gets (401, "session expired", empty body).
  ASSERT_TRUE(login());
  cloud->expireAccessTokens();
  cloud->addFault(
      {QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh"), 401, R"({"code":"REFRESH_INVALID"})"});
  Reply refused;
  auth->request(QStringLiteral("GET"), auth->endpoint(QStringLiteral("v1/me")), QString(),
                [&](int s, const QByteArray& e, const QByteArray& b) {
                  refused = {s, e, b};
                });
  ASSERT_TRUE(waitFor([&] { return loggedOut.size() == 2; }));
  // Waited for separately, so the test does not depend on whether the signal or the callback comes
  // first.
  ASSERT_TRUE(waitFor([&] { return refused.status != -1; }));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.error, QByteArrayLiteral("session expired"));
  EXPECT_TRUE(refused.body.isEmpty());
  EXPECT_FALSE(auth->isLoggedIn());

  // Logged out: a 401 passes unchanged and starts no refresh; an unknown verb sends nothing.
  cloud->clearRequests();
  Reply passed, unknown;
  auth->request(QStringLiteral("GET"), auth->endpoint(QStringLiteral("v1/me")), QString(),
                [&](int s, const QByteArray& e, const QByteArray& b) {
                  passed = {s, e, b};
                });
  // Verbs are matched by case, so "get" is unknown. The callback still runs, with status 0 and an
  // error text, so a caller is not left waiting.
  auth->rawRequest(QStringLiteral("get"), auth->endpoint(QStringLiteral("v1/me")), {}, QString(),
                   [&](int s, const QByteArray& e, const QByteArray& b) {
                     unknown = {s, e, b};
                   });
  ASSERT_TRUE(waitFor([&] { return passed.status != -1; }));
  EXPECT_EQ(passed.status, 401);
  // The code inside is the service's own, which shows that the body was handed on and not replaced
  // as in the refused refresh above.
  EXPECT_TRUE(passed.body.contains("TOKEN_INVALID"));
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.error, QByteArrayLiteral("unknown HTTP method"));
  // The one request is the GET that met the 401: no refresh, no repeat and nothing for the unknown
  // verb.
  EXPECT_EQ(cloud->requests().size(), 1);
}

TEST_F(AccountSession, restore_follows_the_stored_tokens) {
  ASSERT_TRUE(login());
  const QString refresh = store()->getRefreshToken({});

  // Valid tokens: user info at once.
  {
    // A new manager on the same store stands for the next start of the program; what it knows of
    // the session comes from the stored tokens.
    AuthManager restored(server.get());
    QSignalSpy ok(&restored, &AuthManager::loginSuccess);
    cloud->clearRequests();
    restored.restoreSession();
    ASSERT_TRUE(waitFor([&] { return ok.size() == 1; }));
    EXPECT_EQ(restored.username(), QStringLiteral("demo"));
    // The stored expiry is about 900 s away, well outside the margin, so the access token is used
    // as it is.
    EXPECT_EQ(cloud->requestCount(QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh")), 0);
    EXPECT_EQ(cloud->requestCount(QStringLiteral("GET"), QStringLiteral("v1/features")), 1);
  }
  // Near expiry: refresh first, then user info.
  store()->setAccessTokenExpiresAt(QDateTime::currentDateTimeUtc().addSecs(30).toString(Qt::ISODate));
  {
    // Only the stored date was changed to 30 s from now; the service would still accept the token.
    // The refresh therefore follows from the date and not from a 401.
    AuthManager restored(server.get());
    QSignalSpy ok(&restored, &AuthManager::loginSuccess);
    cloud->clearRequests();
    restored.restoreSession();
    ASSERT_TRUE(waitFor([&] { return ok.size() == 1; }));
    const auto reqs = cloud->requests();
    QStringList paths;
    for (const auto& r : reqs) paths << r.path;
    EXPECT_LT(paths.indexOf("v1/auth/tokens:refresh"), paths.indexOf("v1/me"));
    // A changed refresh token shows that the refresh took place and that its reply was stored.
    EXPECT_NE(store()->getRefreshToken({}), refresh);
  }
  // Nothing stored: only the features call.
  auth->clearSession();
  {
    AuthManager restored(server.get());
    cloud->clearRequests();
    restored.restoreSession();
    // The features are fetched without a session too, so this request marks that the restore has
    // begun its work.
    ASSERT_TRUE(waitRequests(QStringLiteral("GET"), QStringLiteral("v1/features"), 1));
    // Its reply handled: anything it or the restore would send is sent by now.
    ASSERT_TRUE(waitFor([] { return http_testing::requestsInFlight() == 0; }));
    EXPECT_EQ(cloud->requests().size(), 1);
    EXPECT_FALSE(restored.isLoggedIn());
  }
}

TEST_F(AccountSession, proactive_refresh_is_immediate_for_short_tokens_and_retries_after_failures) {
  // Replaces the fixture's service by one with short-lived tokens. The new one has its own address
  // and knows no users, so the account is added again and the address set anew before the login.
  cloud.reset();
  cloudsim::Options shortLived;
  shortLived.accessTtlSeconds = 120;  // under the 300 s margin
  cloud = std::make_unique<cloudsim::CloudServer>(shortLived);
  ASSERT_NE(cloud->start(), 0);
  cloud->addUser(QStringLiteral("demo"), kPassword);
  server->setServerUrl(cloud->signalingUrl());
  // Each refresh fails with a 500, which must lead to a later retry and not to a logout.
  cloud->addFault({QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh"), 500, "{}", 0, false, -1});
  ASSERT_TRUE(login());
  ASSERT_TRUE(waitRequests(QStringLiteral("POST"), QStringLiteral("v1/auth/tokens:refresh"), 1));
  // The request is recorded before its reply has been handled, so the retry interval of 60 s has
  // to be waited for.
  ASSERT_TRUE(waitFor([&] { return auth->refreshTimer().interval() == 60000; }));
  EXPECT_TRUE(auth->refreshTimer().isActive());
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_TRUE(testing_support::logText().contains("Proactive refresh unavailable; retrying in 60s"));
}

TEST_F(AccountSession, logout_clears_the_device_session_then_the_current_one) {
  cloud_testing::FakeHost host;
  // A space and a slash in the ID test that it is escaped when it becomes part of a URL.
  host.id = QStringLiteral("123 456/789");
  // The device belongs to the demo user, so the service can clear its login when that user logs
  // out.
  cloud->addDevice(host.id, QStringLiteral("secret"), QStringLiteral("code"), {}, userId);
  auth->setHostManager(&host);
  QSignalSpy loggedOut(auth.get(), &AuthManager::loggedOut);
  {
    http_testing::HeldRequests held;
    auth->logout();  // nothing stored: nothing sent, nothing emitted
    QCoreApplication::processEvents();
    EXPECT_TRUE(held.requests().isEmpty());
  }
  EXPECT_EQ(loggedOut.size(), 0);

  ASSERT_TRUE(login());
  const QString token = auth->token();
  cloud->clearRequests();
  auth->logout();
  ASSERT_TRUE(waitFor([&] { return loggedOut.size() == 1; }));
  const auto reqs = cloud->requests();
  // The order matters: the device's session is cleared while the token is still valid, as the
  // second request revokes it.
  ASSERT_EQ(reqs.size(), 2);
  EXPECT_EQ(reqs[0].method, QStringLiteral("DELETE"));
  EXPECT_EQ(reqs[0].path, QStringLiteral("v1/me/devices/123 456/789/session").replace("123 456/789", host.id));
  // The raw path keeps the slash of the ID as %2F. The decoded path above cannot show this, since
  // there the ID's slash looks like a separator.
  EXPECT_EQ(reqs[0].rawPath, QByteArrayLiteral("/v1/me/devices/123%20456%2F789/session"));
  EXPECT_EQ(reqs[1].path, QStringLiteral("v1/me/sessions/current"));
  EXPECT_FALSE(cloud->device(host.id).value("logged_in").toBool());
  EXPECT_TRUE(store()->getUserToken({}).isEmpty());

  // The revoked token no longer works; without any device ID only step 2 goes out.
  host.id.clear();
  // The manager asks the host through its pointer at logout, so clearing the ID in place is enough
  // to leave it without a device.
  ASSERT_TRUE(login());
  EXPECT_NE(auth->token(), token);
  cloud->clearRequests();
  auth->logout();
  ASSERT_TRUE(waitFor([&] { return loggedOut.size() == 2; }));
  ASSERT_EQ(cloud->requests().size(), 1);
  EXPECT_EQ(cloud->requests()[0].path, QStringLiteral("v1/me/sessions/current"));
}

}  // namespace
