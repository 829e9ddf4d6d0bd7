// A whole scripted cloud session (logins, registration, refresh, publish, verify, fetch, the
// realtime stream, favourites, logout) after which no secret appears in any log file; and the
// stand-in as a program: the port it prints, scripted faults, and a state file that keeps
// accounts and sessions across a restart.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>

#include "cloud_test_support.h"
#include "engine_test_support.h"
#include "manager/cloud/CloudDeviceManager.h"

using cloud_testing::FakeHost;
using cloud_testing::kPassword;
using cloud_testing::kPhone;
using cloud_testing::store;
using cloud_testing::waitFor;
using tessaly::AuthManager;
using tessaly::CloudDeviceManager;

namespace {

// Collects the secrets of one session as they come into being, so that the search at the end
// covers tokens the server made up during the run as well as the fixed strings.
class SecretSession : public cloud_testing::CloudTest {
protected:
  // A distinctive SMS code replaces the default, because a hit for a short plain number in a log
  // could be chance.
  cloudsim::Options options() const override {
    cloudsim::Options o;
    o.smsCode = QStringLiteral("smsQ7Z4K9w");
    return o;
  }
  // Has to run after each step that replaces the tokens: the manager and the store hold just the
  // current pair, so a pair not noted before the next login would never be searched for. Empty
  // strings are skipped because contains() finds an empty string in any text.
  void note() {
    for (const QString& s : {auth->token(), store()->getRefreshToken({})})
      if (!s.isEmpty() && !secrets.contains(s)) secrets << s;
  }
  QStringList secrets;
};

TEST_F(SecretSession, no_secret_reaches_a_log_file) {
  FakeHost host;
  host.id = QStringLiteral("555666777");
  host.secret = QStringLiteral("devsecret-Jx83kQpLw0");
  const QString accessCode = QStringLiteral("acZ7Kq3M");
  const QString newCode = QStringLiteral("acN5Pw2R");
  const QString favouritePassword = QStringLiteral("favPw-Qh62Lm");
  const QString registerPassword = QStringLiteral("regPw-Zt81Vb");
  secrets << kPassword << options().smsCode << host.secret << accessCode << newCode << favouritePassword
          << registerPassword;
  auth->setHostManager(&host);
  CloudDeviceManager devices(server.get(), auth.get(), &host);

  // Registration, SMS login, password login.
  QSignalSpy registered(auth.get(), &AuthManager::registerSuccess);
  auth->registerUser(QStringLiteral("second"), registerPassword, QString(), QString());
  ASSERT_TRUE(waitFor([&] { return registered.size() == 1; }));
  note();
  QSignalSpy sent(auth.get(), &AuthManager::smsCodeSent);
  auth->sendSmsCode(kPhone, QStringLiteral("login"));
  ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }));
  QSignalSpy loggedIn(auth.get(), &AuthManager::loginSuccess);
  auth->loginWithSms(kPhone, options().smsCode);
  ASSERT_TRUE(waitFor([&] { return loggedIn.size() == 1; }));
  note();
  // The wrong password has the right one inside it, so a log line quoting the rejected attempt
  // would also be caught by the substring search.
  auth->login(QStringLiteral("demo"), QStringLiteral("wrong-") + kPassword);
  ASSERT_TRUE(login());
  note();

  // Publish, verify, bind, realtime, fetch.
  devices.syncAccessCode(host.id, accessCode);
  // The code has to be published before verifyAccessCode can check it against the service.
  ASSERT_TRUE(waitRequests(QStringLiteral("PUT"), QStringLiteral("*"), 1));
  QString signalToken;
  devices.verifyAccessCode(
      host.id, accessCode, [&](const QString& t) { signalToken = t; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return !signalToken.isEmpty(); }));
  secrets << signalToken;
  // Created before startSync so that the first connection is counted; the same spy must reach 2
  // after the forced reconnect below.
  QSignalSpy connected(&devices, &CloudDeviceManager::syncConnected);
  devices.startSync();
  ASSERT_TRUE(waitFor([&] { return connected.size() == 1; }));
  devices.autoBindDevice(host.id);
  ASSERT_TRUE(waitFor([&] { return devices.getDeviceAccessCode(host.id) == accessCode; }));
  devices.syncAccessCode(host.id, newCode);  // the event makes the stream fetch the new code
  ASSERT_TRUE(waitFor([&] { return devices.getDeviceAccessCode(host.id) == newCode; }));
  devices.addFavorite(host.id, QString(), favouritePassword);
  ASSERT_TRUE(waitFor([&] { return devices.myFavorites().size() == 1; }));

  // Refresh through a 401, a realtime reconnect with the new token, and the proactive path.
  cloud->expireAccessTokens();
  // fetchUserInfo ends in loginSuccess here, so this signal shows that the 401, the refresh and
  // the repeated call are done and the new tokens can be noted. A fresh spy is needed because
  // loggedIn has already counted earlier logins.
  QSignalSpy restored(auth.get(), &AuthManager::loginSuccess);
  auth->fetchUserInfo();
  ASSERT_TRUE(waitFor([&] { return restored.size() == 1; }));
  note();
  cloud->dropRealtime();
  // Allows 4 s, since the stream has to notice the drop and connect again by itself.
  ASSERT_TRUE(waitFor([&] { return connected.size() == 2; }, 4000));
  devices.recordConnection(host.id, 12, QStringLiteral("failed"), QStringLiteral("peer went away"));
  ASSERT_TRUE(waitRequests(QStringLiteral("POST"), QStringLiteral("v1/me/connections"), 1));

  QSignalSpy out(auth.get(), &AuthManager::loggedOut);
  auth->logout();
  ASSERT_TRUE(waitFor([&] { return out.size() == 1; }));
  devices.stopSync();

  // The signal token and the access codes are also never put into a URL.
  for (const auto& r : cloud->requests())
    for (const QString& s : secrets) EXPECT_FALSE(QString::fromUtf8(r.rawPath).contains(s)) << r.rawPath.constData();

  testing_support::logText();  // flushes
  int files = 0;
  QDirIterator it(testing_support::logDir(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    ++files;
    EXPECT_TRUE(text.contains(QStringLiteral("Access code synced for device")));  // the session was logged
    for (const QString& s : secrets)
      EXPECT_FALSE(text.contains(s)) << "secret found in " << file.fileName().toStdString();
  }
  // With no file at all the loop body would not run and its checks would pass without testing
  // anything.
  EXPECT_GE(files, 1);
  // Seven fixed strings, two tokens from each of three logins and the signal token give 7 + 6 + 1
  // = 14. A token that stayed empty or repeated would lower the count; the refresh can add more.
  EXPECT_GE(secrets.size(), 14);
}

// The stand-in as a program.
class CloudProgram : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::logDir();
    ASSERT_TRUE(dir.isValid());
    // The store is shared by the tests of this process, so tokens and expiry times left by an
    // earlier test are blanked before a session is begun here.
    for (auto setter :
         {&core::LocalConfigCenter::setUserToken, &core::LocalConfigCenter::setRefreshToken,
          &core::LocalConfigCenter::setAccessTokenExpiresAt, &core::LocalConfigCenter::setRefreshTokenExpiresAt})
      (store()->*setter)(QString());
  }
  // Also runs when an assertion ends the test early, so the child process is not left behind.
  void TearDown() override { stop(); }

  // Returns the port the program listens on, or 0 if it did not start or printed no usable line.
  // Port 0 on the command line lets the system pick a free one, which is why the number must be
  // read from the output. Each start uses the same state file, so a second start finds what the
  // first one saved.
  quint16 startProgram() {
    process = std::make_unique<QProcess>();
    process->setProgram(engine_testing::standIn("tessaly_cloud"));
    process->setArguments(
        {"--port", "0", "--state", dir.path() + "/state.json", "--user", "alice:alice-pw:13900000000", "--control"});
    process->start();
    if (!process->waitForStarted(5000)) return 0;
    QByteArray out;
    // Output may arrive in pieces, so it is gathered until a line is complete; matching earlier
    // could cut the port number short.
    waitFor([&] {
      out += process->readAllStandardOutput();
      return out.contains('\n');
    });
    const auto m =
        QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(out));
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
  }
  // Does nothing without a process, so a test may call it before TearDown does. It waits up to 3 s
  // for the exit, which lets the program finish with the state file before another one is started
  // on it.
  void stop() {
    if (!process) return;
    process->terminate();
    process->waitForFinished(3000);
    process.reset();
  }
  // Returns once the program has answered, so a fault set here is in place before the next request
  // of the test.
  void control(quint16 port, const QString& what, const QJsonObject& body) {
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/_control/%2").arg(port).arg(what)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam.post(req, QJsonDocument(body).toJson());
    ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();
  }

  // Lives as long as the fixture, across both program runs; the state file goes with it at the
  // end.
  QTemporaryDir dir;
  std::unique_ptr<QProcess> process;
};

TEST_F(CloudProgram, prints_its_port_takes_scripted_faults_and_keeps_its_state) {
  const quint16 port = startProgram();
  ASSERT_NE(port, 0);
  tessaly::ServerManager server;
  server.setServerUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port));
  {
    // This manager ends with the block, so the one created after the restart can know the session
    // only through the store.
    AuthManager auth(&server);
    QSignalSpy failed(&auth, &AuthManager::loginFailed);
    // The fault answers one login only: the second attempt succeeds without it being removed. The
    // code in its body becomes the first argument of loginFailed.
    control(
        port, QStringLiteral("fault"),
        {{"method", "POST"}, {"path", "v1/auth/sessions"}, {"status", 503}, {"body", "{\"code\":\"MAINTENANCE\"}"}});
    auth.login(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("MAINTENANCE"));
    QSignalSpy ok(&auth, &AuthManager::loginSuccess);
    auth.login(QStringLiteral("13900000000"), QStringLiteral("alice-pw"));  // the phone identifies too
    ASSERT_TRUE(waitFor([&] { return ok.size() == 1; }));
  }
  EXPECT_EQ(QFile(dir.path() + "/state.json").permissions() & (QFile::ReadGroup | QFile::ReadOther),
            QFile::Permissions());

  // Restarted on another port with the same file: the stored session is still valid.
  stop();
  const quint16 again = startProgram();
  ASSERT_NE(again, 0);
  // The system may have picked another port, so the address is set again before the session is
  // restored.
  server.setServerUrl(QStringLiteral("ws://127.0.0.1:%1").arg(again));
  AuthManager restored(&server);
  QSignalSpy ok(&restored, &AuthManager::loginSuccess);
  restored.restoreSession();
  ASSERT_TRUE(waitFor([&] { return ok.size() == 1; }));
  // The name comes from the service, as the last login was made with the phone number.
  EXPECT_EQ(restored.username(), QStringLiteral("alice"));
}

}  // namespace
