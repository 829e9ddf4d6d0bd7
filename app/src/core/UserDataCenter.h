#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "infra/base/Singleton.h"
#include "core/RemoteDeviceRecord.h"

namespace core {

class UserDataDataBase;

// The saved-remote-device history: a process-wide owner of "userdata.db" whose operations pass
// straight to the database. GUI thread only.
class UserDataCenter : public QObject, public base::Singleton<UserDataCenter> {
  Q_OBJECT

public:
  explicit UserDataCenter(QObject* parent = nullptr);
  ~UserDataCenter() override;

  // Opens the database in the context's database folder, or in dbDir.
  bool init();
  bool init(const QString& dbDir);
  // Why init() left the database as it is (locked by another process, not a file), or empty.
  QString blocker() const;

  bool addOrUpdateRemoteDevice(const RemoteDeviceRecord& record);
  bool cleanOldDevices(int maxCount);
  bool getAllRemoteDevices(RemoteDeviceRecordList& list);
  bool getRemoteDevice(const QString& deviceId, RemoteDeviceRecord& record);
  bool removeRemoteDevice(const QString& deviceId);
  bool updateDeviceLastConnected(const QString& deviceId);
  bool updateDevicePassword(const QString& deviceId, const QString& password);

private:
  std::unique_ptr<UserDataDataBase> m_db;
};

}  // namespace core
