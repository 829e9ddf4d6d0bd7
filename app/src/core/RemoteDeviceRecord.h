#pragma once

#include <QList>
#include <QString>

namespace core {

// One saved remote device of the user-data database.
struct RemoteDeviceRecord {
  int id = 0;        // row id given by the database; ignored when saving
  QString deviceId;  // one row per device ID
  QString deviceName;
  QString accessPassword;  // stored exactly as given (the caller scrambles it)
  bool isFavorite = false;
  int connectionCount = 0;       // counted by the database; ignored when saving
  qint64 lastConnectedTime = 0;  // ms since the epoch, UTC
  qint64 createdTime = 0;        // ms since the epoch, UTC
};

using RemoteDeviceRecordList = QList<RemoteDeviceRecord>;

}  // namespace core
