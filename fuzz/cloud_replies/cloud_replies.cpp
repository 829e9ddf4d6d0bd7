// The cloud's replies: AuthManager, CloudDeviceManager and PresetManager against a cloud that
// answers with the input. Every request they make goes to a queue instead of the network
// (HttpRequest's responder); each input line is one step:
//   A<s><body>   answer the oldest waiting request: status by <s> (0:200 1:401 2:500 3:404
//                4:no response, with an error text), body the rest of the line
//   F<frame>     one realtime event frame (auth_ok, snapshot, device and favourite events, ...)
//   L D V C K R U S B X M O P   start a call (login, devices, favourites, connection logs,
//                verify and refresh an access code, user info, features, bind, unbind, remark,
//                logout, preset); the rest of the line is its device ID or text
// and any other line is a realtime frame as it stands. At the end every waiting request is
// answered with a failure. What must hold: no crash or leak, every callback runs once, a
// session is logged in only with a token, the revision applied never passes the highest seen.

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <deque>

#include "infra/http/HttpRequest.h"
#include "manager/cloud/AuthManager.h"
#include "manager/cloud/CloudDeviceManager.h"
#include "manager/engine/HostIdentity.h"
#include "manager/cloud/PresetManager.h"
#include "manager/settings/ServerManager.h"
#include "support/app_env.h"
#include "support/fuzz_check.h"

namespace {

struct FakeHost : tessaly::HostIdentity {
  QString deviceId() const override { return QStringLiteral("host-1"); }
  QString deviceSecret() const override { return QStringLiteral("secret"); }
};

std::deque<infra::HttpCallback> waiting;
int answered = 0;
int asked = 0;

void answerOldest(int status, const QByteArray& error, const QByteArray& body) {
  if (waiting.empty()) return;
  infra::HttpCallback callback = std::move(waiting.front());
  waiting.pop_front();
  ++answered;
  callback(status, error, body);
}

void clearStore() {
  auto* config = core::LocalConfigCenter::instance();
  for (auto setter :
       {&core::LocalConfigCenter::setUserToken, &core::LocalConfigCenter::setRefreshToken,
        &core::LocalConfigCenter::setAccessTokenExpiresAt, &core::LocalConfigCenter::setRefreshTokenExpiresAt,
        &core::LocalConfigCenter::setApiKey, &core::LocalConfigCenter::setLastDeviceId})
    (config->*setter)(QString());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::start_app(argc, argv);
  infra::HttpRequest::instance()->setResponder(
      [](const QByteArray&, const QUrl&, const QByteArray&, infra::HttpCallback callback) {
        ++asked;
        waiting.push_back(std::move(callback));
      });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  clearStore();
  waiting.clear();
  answered = asked = 0;
  {
    FakeHost host;
    tessaly::ServerManager server;
    server.setServerUrl(QStringLiteral("ws://cloud.invalid:9/"));
    tessaly::AuthManager auth(&server);
    auth.setHostManager(&host);
    tessaly::CloudDeviceManager devices(&server, &auth, &host);
    tessaly::PresetManager preset(&server);
    preset.setTimings(0, 60000, 600000);
    const auto frame = [&](const QByteArray& text) {
      QMetaObject::invokeMethod(&devices, "onSyncTextMessageReceived", Qt::DirectConnection,
                                Q_ARG(QString, QString::fromUtf8(text)));
    };

    int steps = 0;
    for (const QByteArray& line : fuzz_support::lines(data, size)) {
      if (++steps > 256) break;  // a bound on the work of one input
      const char op = line.isEmpty() ? '\0' : line[0];
      const QByteArray rest = line.mid(1);
      const QString text = QString::fromUtf8(rest);
      switch (op) {
        case 'A': {
          static const int statuses[] = {200, 401, 500, 404, 0};
          const int pick = rest.isEmpty() ? 0 : (unsigned char)rest[0] % 5;
          answerOldest(statuses[pick], pick == 0 ? QByteArray() : QByteArrayLiteral("failed"), rest.mid(1));
          break;
        }
        case 'F': frame(rest); break;
        case 'L': auth.login(QStringLiteral("demo"), text); break;
        case 'D': devices.fetchMyDevices(); break;
        case 'V': devices.fetchFavorites(); break;
        case 'C': devices.fetchConnectionLogs(); break;
        case 'K':
          devices.verifyAccessCode(
              text, QStringLiteral("123456"), [](const QString&) {}, [](int, const QString&, const QString&) {});
          break;
        case 'R':
          devices.refreshDeviceAccessCodeNow(
              text, [](const QString&) {}, [](int, const QString&, const QString&) {});
          break;
        case 'U': auth.fetchUserInfo(); break;
        case 'S': auth.fetchFeatures(); break;
        case 'B': devices.autoBindDevice(text); break;
        case 'X': devices.unbindDevice(text); break;
        case 'M': devices.setDeviceRemark(QStringLiteral("host-1"), text); break;
        case 'O': auth.logout(text); break;
        case 'P':
          preset.stop();
          preset.start();
          QCoreApplication::processEvents();
          break;
        default: frame(line); break;
      }
      QCoreApplication::processEvents();
      FUZZ_CHECK(!auth.isLoggedIn() || !auth.token().isEmpty());
      FUZZ_CHECK(devices.appliedRev() <= devices.highestSeenRev());
      FUZZ_CHECK(int(waiting.size()) == asked - answered);
      for (const QVariant& d : devices.myDevices()) FUZZ_CHECK(d.canConvert<QVariantMap>());
    }
    // The cloud goes away: every call still waiting hears so, once.
    for (int guard = 0; !waiting.empty() && guard < 1024; ++guard)
      answerOldest(0, QByteArrayLiteral("Connection refused"), QByteArray());
    QCoreApplication::processEvents();
    preset.stop();
  }
  waiting.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
