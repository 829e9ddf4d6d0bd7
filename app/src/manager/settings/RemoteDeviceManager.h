#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

#include "core/RemoteDeviceRecord.h"

namespace core {
class UserDataCenter;
}

namespace tessaly {

// The remote devices the user connected to, with their access passwords, for the connect form:
// favourites first, then the most recent; at most 50 that are not favourites. Passwords are stored
// encrypted like the protected settings (the enc1: form, with the settings' key). Rows of older
// versions hold them scrambled (UTF-8 bytes XORed with a repeating key, then Base64; the key is
// the setting `savedPasswordKey`, when unset the built-in default below): those are still read,
// and rewritten encrypted when the list is loaded or the password is first read.
class RemoteDeviceManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList deviceList READ deviceList NOTIFY deviceListChanged)

public:
  static constexpr const char* kDefaultPasswordKey = "Tessaly#Saved-Pwd19";
  // What an encrypted password is bound to.
  static constexpr const char* kPasswordContext = "remoteDevicePassword";
  static constexpr int kMaxHistory = 50;

  // Milliseconds since the epoch, the time a saved device is stamped with; injectable so that
  // tests can give devices distinct times without waiting.
  using Clock = std::function<qint64()>;

  explicit RemoteDeviceManager(QObject* parent = nullptr);
  void setClock(Clock clock) { m_clock = std::move(clock); }

  bool init();
  // Built once per change: QML reads the property again for each element it takes, so a list
  // made on every read cost the square of the devices (17 s to start with 4,000 of them).
  QVariantList deviceList() const { return m_list; }

  Q_INVOKABLE bool saveDevice(const QString& deviceId, const QString& password, const QString& deviceName = QString());
  Q_INVOKABLE bool removeDevice(const QString& deviceId);
  Q_INVOKABLE QString getDevicePassword(const QString& deviceId);
  Q_INVOKABLE void updateDeviceConnected(const QString& deviceId);
  Q_INVOKABLE bool updateDevicePassword(const QString& deviceId, const QString& newPassword);

  // The stored (encrypted) form of a password, empty when it cannot be made; and the password of
  // a stored form, encrypted or in the older scrambled form.
  static QString encodePassword(const QString& password);
  static QString decodePassword(const QString& stored);

Q_SIGNALS:
  void deviceListChanged();
  void deviceAdded(QString deviceId);
  void deviceRemoved(QString deviceId);

private:
  static QByteArray scrambleKey();
  bool reload();
  static QVariantList listOf(const core::RemoteDeviceRecordList& devices);
  void encryptOldPasswords();
  void cleanOldDevices();
  qint64 now() const;

  Clock m_clock;
  core::UserDataCenter* m_store;
  core::RemoteDeviceRecordList m_devices;
  QHash<QString, int> m_index;  // device ID -> index in m_devices
  QVariantList m_list;          // m_devices as deviceList gives them
};

}  // namespace tessaly
