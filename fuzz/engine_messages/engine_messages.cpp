// The engines' messages: each input line is one message body from the host engine and, in turn,
// from the client engine, framed and read through the application's channel into HostManager and
// ClientManager and their tables of message type -> handler. Fresh managers for every input, one
// session opened first so that messages naming it reach their handlers. After every message the
// managers' lists must agree with themselves, and closing every session must leave none behind.

#include <QCoreApplication>
#include <QDir>

#include <cstddef>
#include <cstdint>

#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "support/app_env.h"
#include "support/engine_link.h"
#include "support/fuzz_check.h"

namespace {

fuzz_support::EngineLink* hostLink = nullptr;
fuzz_support::EngineLink* clientLink = nullptr;

void checkClient(const tessaly::ClientManager& cm) {
  const auto list = cm.connectionList();
  FUZZ_CHECK(cm.connectionCount() == list.size());
  FUZZ_CHECK(cm.connectedDeviceIds().size() <= list.size());
  for (const auto& c : list) {
    FUZZ_CHECK(!c.deviceId.isEmpty());
    FUZZ_CHECK(cm.connectionInfo(c.deviceId).connectionId == c.connectionId);
  }
  const QString active = cm.activeDeviceId();
  FUZZ_CHECK(active.isEmpty() || !cm.connectionInfo(active).deviceId.isEmpty());
}

void checkHost(const tessaly::HostManager& hm) {
  const QStringList ids = hm.clientIds();
  FUZZ_CHECK(hm.clientCount() == ids.size());
  FUZZ_CHECK(hm.clientList().size() == ids.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::start_app(argc, argv);
  hostLink = new fuzz_support::EngineLink;
  clientLink = new fuzz_support::EngineLink;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    tessaly::HostManager hm;
    tessaly::ClientManager cm;
    // Nothing may open a browser or write outside a scratch folder.
    cm.transfers()->setUrlOpener([](const QUrl&) { return true; });
    cm.transfers()->setDownloadDir(fuzz_support::scratch_dir());
    hm.setNativeMessaging(hostLink->channel.get());
    cm.setNativeMessaging(clientLink->channel.get());
    FUZZ_CHECK(!cm.connectToHost(QStringLiteral("dev"), QStringLiteral("123456"), QStringLiteral("token"),
                                 QStringLiteral("ws://127.0.0.1:1"))
                    .isEmpty());

    for (const QByteArray& line : fuzz_support::lines(data, size)) {
      hostLink->deliver(line);
      checkHost(hm);
      clientLink->deliver(line);
      checkClient(cm);
    }
    cm.disconnectAll();
    FUZZ_CHECK(cm.connectionCount() == 0 && cm.activeDeviceId().isEmpty());
    hm.setNativeMessaging(nullptr);
    FUZZ_CHECK(hm.clientCount() == 0);
    cm.setNativeMessaging(nullptr);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  hostLink->drain();
  clientLink->drain();
  return 0;
}
