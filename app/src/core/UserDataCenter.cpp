#include "core/UserDataCenter.h"

#include "core/db/UserDataDataBase.h"

namespace core {

UserDataCenter::UserDataCenter(QObject* parent) : QObject(parent), m_db(std::make_unique<UserDataDataBase>()) {}

UserDataCenter::~UserDataCenter() = default;

bool UserDataCenter::init() { return m_db->init(); }
bool UserDataCenter::init(const QString& dbDir) { return m_db->init(dbDir); }
QString UserDataCenter::blocker() const { return m_db->blocker(); }

bool UserDataCenter::addOrUpdateRemoteDevice(const RemoteDeviceRecord& record) {
  return m_db->addOrUpdateRemoteDevice(record);
}
bool UserDataCenter::cleanOldDevices(int maxCount) { return m_db->cleanOldDevices(maxCount); }
bool UserDataCenter::getAllRemoteDevices(RemoteDeviceRecordList& list) { return m_db->getAllRemoteDevices(list); }
bool UserDataCenter::getRemoteDevice(const QString& deviceId, RemoteDeviceRecord& record) {
  return m_db->getRemoteDevice(deviceId, record);
}
bool UserDataCenter::removeRemoteDevice(const QString& deviceId) { return m_db->removeRemoteDevice(deviceId); }
bool UserDataCenter::updateDeviceLastConnected(const QString& deviceId) {
  return m_db->updateDeviceLastConnected(deviceId);
}
bool UserDataCenter::updateDevicePassword(const QString& deviceId, const QString& password) {
  return m_db->updateDevicePassword(deviceId, password);
}

}  // namespace core
