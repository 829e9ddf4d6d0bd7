#include "controller/PendingAccessCodes.h"

#include "manager/engine/ClientManager.h"
#include "manager/settings/RemoteDeviceManager.h"

namespace tessaly {

PendingAccessCodes::PendingAccessCodes(ClientManager* client, RemoteDeviceManager* devices, QObject* parent)
    : QObject(parent), m_devices(devices) {
  connect(client, &ClientManager::connectionStateChanged, this,
          [this](const QString& deviceId, const QString& state) { onConnectionState(deviceId, state); });
  connect(client, &ClientManager::errorOccurred, this, [this](const QString& deviceId) {
    if (!deviceId.isEmpty()) forget(deviceId);
  });
}

void PendingAccessCodes::remember(const QString& deviceId, const QString& accessCode) {
  m_codes.insert(deviceId, accessCode);
}

void PendingAccessCodes::onConnectionState(const QString& deviceId, const QString& state) {
  if (state == QLatin1String("connected")) {
    const auto it = m_codes.constFind(deviceId);
    if (it != m_codes.cend() && m_devices) m_devices->saveDevice(deviceId, *it);
    forget(deviceId);
  } else if (state == QLatin1String("failed") || state == QLatin1String("disconnected")) {
    forget(deviceId);
  }
}

}  // namespace tessaly
