#include "manager/settings/RemoteDeviceManager.h"

#include <QDateTime>
#include <QVariantMap>

#include "core/LocalConfigCenter.h"
#include "core/UserDataCenter.h"
#include "infra/log/Log.h"
#include "platform/DataProtector.h"

namespace tessaly {
namespace {

QByteArray xorWith(QByteArray bytes, const QByteArray& key) {
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ key[i % key.size()]);
  return bytes;
}

}  // namespace

RemoteDeviceManager::RemoteDeviceManager(QObject* parent)
    : QObject(parent), m_store(core::UserDataCenter::instance()) {}

QByteArray RemoteDeviceManager::scrambleKey() {
  const QByteArray key = core::LocalConfigCenter::instance()->getSavedPasswordKey().toUtf8();
  return key.isEmpty() ? QByteArray(kDefaultPasswordKey) : key;
}

QString RemoteDeviceManager::encodePassword(const QString& password) {
  if (password.isEmpty()) return QString();
  const auto stored = core::LocalConfigCenter::instance()->protectSecret(password, QLatin1String(kPasswordContext));
  if (!stored) {
    LOG_ERROR("[RemoteDeviceManager] a saved password cannot be encrypted; it is not stored");
    return QString();
  }
  return *stored;
}

QString RemoteDeviceManager::decodePassword(const QString& stored) {
  if (platform::DataProtector::isProtected(stored))
    return core::LocalConfigCenter::instance()
        ->unprotectSecret(stored, QLatin1String(kPasswordContext))
        .value_or(QString());
  // The scrambled form of older versions. Characters outside the Base64 alphabet are skipped, as
  // the default decoder does.
  return QString::fromUtf8(xorWith(QByteArray::fromBase64(stored.toLatin1()), scrambleKey()));
}

void RemoteDeviceManager::encryptOldPasswords() {
  for (core::RemoteDeviceRecord& record : m_devices) {
    if (record.accessPassword.isEmpty() || platform::DataProtector::isProtected(record.accessPassword)) continue;
    const QString stored = encodePassword(decodePassword(record.accessPassword));
    if (stored.isEmpty() || !m_store->updateDevicePassword(record.deviceId, stored)) continue;
    record.accessPassword = stored;
    LOG_INFO("[RemoteDeviceManager] saved password of {} is encrypted now", record.deviceId);
  }
}

bool RemoteDeviceManager::reload() {
  m_devices.clear();
  m_index.clear();
  m_list.clear();
  core::RemoteDeviceRecordList list;
  if (!m_store->getAllRemoteDevices(list)) return false;
  m_devices = list;
  m_index.clear();
  for (int i = 0; i < m_devices.size(); ++i) m_index.insert(m_devices[i].deviceId, i);
  m_list = listOf(m_devices);
  return true;
}

bool RemoteDeviceManager::init() {
  if (!reload()) {
    LOG_ERROR("[RemoteDeviceManager] Failed to load devices");
    return false;
  }
  encryptOldPasswords();
  LOG_INFO("[RemoteDeviceManager] Initialized with {} devices", m_devices.size());
  Q_EMIT deviceListChanged();
  return true;
}

QVariantList RemoteDeviceManager::listOf(const core::RemoteDeviceRecordList& devices) {
  QVariantList out;
  out.reserve(devices.size());
  for (const core::RemoteDeviceRecord& r : devices)
    out.append(QVariantMap{{QStringLiteral("deviceId"), r.deviceId},
                           {QStringLiteral("deviceName"), r.deviceName},
                           {QStringLiteral("isFavorite"), r.isFavorite},
                           {QStringLiteral("connectionCount"), r.connectionCount},
                           {QStringLiteral("lastConnectedTime"), r.lastConnectedTime}});
  return out;
}

bool RemoteDeviceManager::saveDevice(const QString& deviceId, const QString& password, const QString& deviceName) {
  if (deviceId.isEmpty() || password.isEmpty()) {
    LOG_WARN("[RemoteDeviceManager] Cannot save device with empty ID or password");
    return false;
  }
  core::RemoteDeviceRecord record;
  record.deviceId = deviceId;
  record.deviceName = deviceName.isEmpty() ? deviceId : deviceName;
  record.accessPassword = encodePassword(password);
  record.isFavorite = false;
  record.lastConnectedTime = record.createdTime = now();
  if (!m_store->addOrUpdateRemoteDevice(record)) {
    LOG_ERROR("[RemoteDeviceManager] Failed to save device: {}", deviceId);
    return false;
  }
  if (!reload()) {
    LOG_ERROR("[RemoteDeviceManager] Failed to reload devices");
    return false;
  }
  cleanOldDevices();
  Q_EMIT deviceListChanged();
  Q_EMIT deviceAdded(deviceId);
  LOG_INFO("[RemoteDeviceManager] Saved device: {}", deviceId);
  return true;
}

qint64 RemoteDeviceManager::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

void RemoteDeviceManager::cleanOldDevices() {
  int others = 0;
  for (const auto& r : m_devices) others += !r.isFavorite;
  if (others <= kMaxHistory) return;
  m_store->cleanOldDevices(kMaxHistory);
  if (reload()) LOG_INFO("[RemoteDeviceManager] Cleaned old devices, now have {} devices", m_devices.size());
}

bool RemoteDeviceManager::removeDevice(const QString& deviceId) {
  if (deviceId.isEmpty()) return false;
  if (!m_store->removeRemoteDevice(deviceId)) {
    LOG_ERROR("[RemoteDeviceManager] Failed to remove device: {}", deviceId);
    return false;
  }
  if (!reload()) {
    LOG_ERROR("[RemoteDeviceManager] Failed to reload devices");
    return false;
  }
  Q_EMIT deviceListChanged();
  Q_EMIT deviceRemoved(deviceId);
  LOG_INFO("[RemoteDeviceManager] Removed device: {}", deviceId);
  return true;
}

QString RemoteDeviceManager::getDevicePassword(const QString& deviceId) {
  if (deviceId.isEmpty()) return QString();
  core::RemoteDeviceRecord record;
  if (!m_store->getRemoteDevice(deviceId, record)) return QString();
  const QString password = decodePassword(record.accessPassword);
  // A row in the older form (written by another copy, or before encryption could be made) is
  // rewritten encrypted on its first use.
  if (!password.isEmpty() && !platform::DataProtector::isProtected(record.accessPassword)) {
    const QString stored = encodePassword(password);
    if (!stored.isEmpty() && m_store->updateDevicePassword(deviceId, stored)) {
      const int index = m_index.value(deviceId, -1);
      if (index >= 0) m_devices[index].accessPassword = stored;
    }
  }
  return password;
}

void RemoteDeviceManager::updateDeviceConnected(const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  m_store->updateDeviceLastConnected(deviceId);
  if (reload()) Q_EMIT deviceListChanged();
}

bool RemoteDeviceManager::updateDevicePassword(const QString& deviceId, const QString& newPassword) {
  if (deviceId.isEmpty() || newPassword.isEmpty()) return false;
  // The list in memory is the stored one: a device not saved, or saved with this password,
  // costs no database access at all.
  const int index = m_index.value(deviceId, -1);
  if (index < 0) return false;
  core::RemoteDeviceRecord& record = m_devices[index];
  if (decodePassword(record.accessPassword) == newPassword) return true;
  const QString stored = encodePassword(newPassword);
  if (stored.isEmpty() || !m_store->updateDevicePassword(deviceId, stored)) {
    LOG_ERROR("[RemoteDeviceManager] Failed to update password for device: {}", deviceId);
    return false;
  }
  record.accessPassword = stored;
  Q_EMIT deviceListChanged();
  LOG_INFO("[RemoteDeviceManager] Updated password for device: {}", deviceId);
  return true;
}

}  // namespace tessaly
