#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace tessaly {

class ClientManager;
class RemoteDeviceManager;

// The access codes the person typed for connections that are still being set up: once the
// connection reports "connected" the device is saved with its code (the saved-devices list);
// a connection that fails, ends or reports an error forgets it. Connections the local API starts
// are not remembered. GUI thread.
class PendingAccessCodes : public QObject {
public:
  PendingAccessCodes(ClientManager* client, RemoteDeviceManager* devices, QObject* parent = nullptr);

  void remember(const QString& deviceId, const QString& accessCode);
  void forget(const QString& deviceId) { m_codes.remove(deviceId); }
  bool has(const QString& deviceId) const { return m_codes.contains(deviceId); }

private:
  void onConnectionState(const QString& deviceId, const QString& state);

  QPointer<RemoteDeviceManager> m_devices;
  QHash<QString, QString> m_codes;
};

}  // namespace tessaly
