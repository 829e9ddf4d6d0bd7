#pragma once

// One application's engine side for tests and benchmarks that run real sessions through the
// engine stand-ins: the supervision and both managers, wired as the main controller wires them,
// and what the host stand-in tells of its synthetic desktop.

#include <QJsonObject>
#include <QObject>
#include <QRect>
#include <QTest>

#include "engine_test_support.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/NativeMessaging.h"
#include "manager/engine/ProcessManager.h"

namespace engine_testing {

struct EngineCore {
  EngineCore() {
    processes.setHostPath(standIn("tessaly_host"));
    processes.setClientPath(standIn("tessaly_client"));
    QObject::connect(&processes, &tessaly::ProcessManager::hostProcessStarted,
                     [this] { host.setNativeMessaging(processes.hostMessaging()); });
    QObject::connect(&processes, &tessaly::ProcessManager::clientProcessStarted,
                     [this] { client.setNativeMessaging(processes.clientMessaging()); });
  }
  ~EngineCore() {
    client.disconnectAll();
    client.setNativeMessaging(nullptr);
    host.setNativeMessaging(nullptr);
    processes.stopAll();
  }
  tessaly::ProcessManager processes{nullptr};
  tessaly::HostManager host;
  tessaly::ClientManager client;
};

// The host desktop's state, asked of the host stand-in over the host channel; empty when the
// stand-in does not answer (one without sessions).
inline QJsonObject desktopState(EngineCore& core, int waitMs = 8000) {
  QJsonObject answer;
  auto* channel = core.processes.hostMessaging();
  const auto c = QObject::connect(channel, &tessaly::NativeMessaging::messageReceived, [&](const QJsonObject& m) {
    if (m.value("type") == "standInQueryResponse") answer = m.value("desktop").toObject();
  });
  channel->sendMessage({{"type", "standInQuery"}});
  (void)QTest::qWaitFor([&] { return !answer.isEmpty(); }, waitMs);  // empty when no answer came
  QObject::disconnect(c);
  return answer;
}

// A rectangle of the desktop's layout by name ("button", "textBox", ...).
inline QRect rectOf(const QJsonObject& desktop, const char* name) {
  const QJsonObject r = desktop.value("layout").toObject().value(QLatin1String(name)).toObject();
  return QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt());
}

}  // namespace engine_testing
