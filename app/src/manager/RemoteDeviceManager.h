#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "core/RemoteDeviceRecord.h"

namespace core {
class UserDataCenter;
}

namespace tessaly {

// The remote devices the user connected to, with their access passwords, for the connect form:
// favourites first, then the most recent; at most 50 that are not favourites. Passwords are stored
// scrambled (UTF-8 bytes XORed with a repeating key, then Base64). The key is the setting
// `savedPasswordKey`; when unset the built-in default below applies, the key with which existing
// rows were scrambled.
class RemoteDeviceManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList deviceList READ deviceList NOTIFY deviceListChanged)

public:
  static constexpr const char* kDefaultPasswordKey = "Tessaly#Saved-Pwd19";
  static constexpr int kMaxHistory = 50;

  explicit RemoteDeviceManager(QObject* parent = nullptr);

  bool init();
  QVariantList deviceList() const;

  Q_INVOKABLE bool saveDevice(const QString& deviceId, const QString& password, const QString& deviceName = QString());
  Q_INVOKABLE bool removeDevice(const QString& deviceId);
  Q_INVOKABLE QString getDevicePassword(const QString& deviceId);
  Q_INVOKABLE void updateDeviceConnected(const QString& deviceId);
  Q_INVOKABLE bool updateDevicePassword(const QString& deviceId, const QString& newPassword);

  // The stored form of a password and back, with the current key.
  static QString encodePassword(const QString& password);
  static QString decodePassword(const QString& stored);

Q_SIGNALS:
  void deviceListChanged();
  void deviceAdded(QString deviceId);
  void deviceRemoved(QString deviceId);

private:
  static QByteArray scrambleKey();
  bool reload();
  void cleanOldDevices();

  core::UserDataCenter* m_store;
  core::RemoteDeviceRecordList m_devices;
  QHash<QString, int> m_index;  // device ID -> index in m_devices
};

}  // namespace tessaly
