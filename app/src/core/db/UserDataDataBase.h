#pragma once

#include <QString>

#include "core/RemoteDeviceRecord.h"
#include "infra/db/DBBase.h"

namespace core {

// The user-data database "userdata.db": the history of remote devices the user connected to.
// Every value is bound as a parameter; failures are logged with the driver's error text.
class UserDataDataBase : public infra::DBBase {
public:
  static constexpr const char* kFileName = "userdata.db";
  static constexpr const char* kTable = "remote_devices";

  // Opens dbDir/userdata.db; by default the context's database folder. A damaged file is moved
  // aside and a fresh one started, as the settings database does (DBBase::initReplacingDamaged).
  bool init();
  bool init(const QString& dbDir);

  // Inserts a new device (count 1) or updates the saved one (count + 1, first save time kept).
  bool addOrUpdateRemoteDevice(const RemoteDeviceRecord& record);
  // Keeps the maxCount most recently used non-favourites; favourites are never deleted.
  bool cleanOldDevices(int maxCount);
  // Appends every row, favourites first, then most recently used first.
  bool getAllRemoteDevices(RemoteDeviceRecordList& list);
  // True when found; the record is left as it was otherwise.
  bool getRemoteDevice(const QString& deviceId, RemoteDeviceRecord& record);
  bool removeRemoteDevice(const QString& deviceId);
  bool updateDeviceLastConnected(const QString& deviceId);
  // True only when a row changed.
  bool updateDevicePassword(const QString& deviceId, const QString& password);

protected:
  bool initTables() override;
};

}  // namespace core
