#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "manager/engine/EngineJson.h"

namespace core {
class LocalConfigCenter;
}

namespace tessaly {

class HostManager;

// Keeps the host's access code stored (savedAccessCode) and published to the cloud. An engine
// may change its identity thousands of times in one read, and each store is a database write:
// the changes of one event-loop turn are joined into one write and one cloud update, with the
// last code (and the device ID and device secret it came with: the engine may go in the same turn,
// taking its identity along, and its last code must still reach the cloud). flush() does the
// waiting work at once (shutdown); the lines about the changes are rate-limited. GUI thread.
class HostCodeSaver : public QObject {
public:
  using Publish = std::function<void(const QString& deviceId, const QString& accessCode, const QString& deviceSecret)>;

  HostCodeSaver(HostManager* host, core::LocalConfigCenter* config, Publish publish, QObject* parent = nullptr);
  ~HostCodeSaver() override;
  HostCodeSaver(const HostCodeSaver&) = delete;
  HostCodeSaver& operator=(const HostCodeSaver&) = delete;

  // Stores and publishes what is waiting now.
  void flush();
  bool pending() const { return m_save || m_publish; }

private:
  void onCodeChanged();
  void onSecretReady();
  void awaitPublish(const QString& deviceId, const QString& accessCode, const QString& deviceSecret);

  HostManager* m_host;
  core::LocalConfigCenter* m_config;
  Publish m_publisher;
  QTimer m_turn;  // zero interval: fires once the engine's read is done
  bool m_save = false;
  QString m_code;
  bool m_publish = false;
  QString m_publishId;
  QString m_publishCode;
  QString m_publishSecret;  // held only until the publish, never logged
  enginejson::WarningLimit m_changeLines;
  enginejson::WarningLimit m_saveLines;
  enginejson::WarningLimit m_secretLines;
};

}  // namespace tessaly
