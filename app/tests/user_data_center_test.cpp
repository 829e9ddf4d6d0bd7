// The user-data store: saving, listing, cleaning and updating remote devices in userdata.db.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/UserDataCenter.h"
#include "test_support.h"

using core::RemoteDeviceRecord;
using core::RemoteDeviceRecordList;
using core::UserDataCenter;
using testing_support::RawDb;

namespace {

RemoteDeviceRecord device(const QString& id, qint64 lastConnected, bool favorite = false) {
  RemoteDeviceRecord r;
  r.id = 999;              // ignored when saving
  r.connectionCount = 42;  // ignored when saving
  r.deviceId = id;
  r.deviceName = QStringLiteral("name of ") + id;
  r.accessPassword = QStringLiteral("c2NyYW1ibGVk");
  r.isFavorite = favorite;
  r.lastConnectedTime = lastConnected;
  r.createdTime = 1000 + lastConnected;
  return r;
}

QStringList idsOf(const RemoteDeviceRecordList& list) {
  QStringList ids;
  for (const auto& r : list) ids << r.deviceId;
  return ids;
}

class UserData : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::logDir();
    ASSERT_TRUE(store.init(dir.path()));
  }
  QString dbPath() const { return dir.path() + QStringLiteral("/userdata.db"); }

  QTemporaryDir dir;
  UserDataCenter store;
};

TEST_F(UserData, SavingTwiceCountsAndKeepsTheFirstSaveTime) {
  ASSERT_TRUE(store.addOrUpdateRemoteDevice(device(QStringLiteral("123456789"), 5000, true)));
  RemoteDeviceRecord saved;
  ASSERT_TRUE(store.getRemoteDevice(QStringLiteral("123456789"), saved));
  EXPECT_EQ(saved.connectionCount, 1);
  EXPECT_TRUE(saved.isFavorite);
  EXPECT_EQ(saved.createdTime, 6000);

  RemoteDeviceRecord again = device(QStringLiteral("123456789"), 7000, false);
  again.deviceName = QStringLiteral("renamed");
  again.createdTime = 1;
  ASSERT_TRUE(store.addOrUpdateRemoteDevice(again));
  ASSERT_TRUE(store.getRemoteDevice(QStringLiteral("123456789"), saved));
  EXPECT_EQ(saved.connectionCount, 2);
  EXPECT_EQ(saved.createdTime, 6000);
  EXPECT_EQ(saved.lastConnectedTime, 7000);
  EXPECT_EQ(saved.deviceName, QStringLiteral("renamed"));
  EXPECT_FALSE(saved.isFavorite);  // a save without the flag clears it
  EXPECT_NE(saved.id, 999);
}

TEST_F(UserData, ListsFavouritesFirstThenRecentAndAppends) {
  ASSERT_TRUE(store.addOrUpdateRemoteDevice(device(QStringLiteral("old"), 100)));
  ASSERT_TRUE(store.addOrUpdateRemoteDevice(device(QStringLiteral("fav"), 50, true)));
  ASSERT_TRUE(store.addOrUpdateRemoteDevice(device(QStringLiteral("new"), 300)));
  RemoteDeviceRecordList list;
  ASSERT_TRUE(store.getAllRemoteDevices(list));
  EXPECT_EQ(idsOf(list), (QStringList{QStringLiteral("fav"), QStringLiteral("new"), QStringLiteral("old")}));
  ASSERT_TRUE(store.getAllRemoteDevices(list));
  EXPECT_EQ(list.size(), 6);  // the caller empties the list, not the store
}

TEST_F(UserData, CleaningKeepsTheMostRecentNonFavouritesAndEveryFavourite) {
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(store.addOrUpdateRemoteDevice(device(QStringLiteral("d%1").arg(i), 1000 + i)));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store.addOrUpdateRemoteDevice(device(QStringLiteral("f%1").arg(i), i, true)));
  // A flag of 2 reads as no favourite, yet only rows with 0 are cleaned.
  RawDb(dbPath()).exec(QStringLiteral("UPDATE remote_devices SET is_favorite = 2 WHERE device_id = 'f0'"));

  ASSERT_TRUE(store.cleanOldDevices(50));
  RemoteDeviceRecordList list;
  ASSERT_TRUE(store.getAllRemoteDevices(list));
  const QStringList ids = idsOf(list);
  EXPECT_EQ(list.size(), 55);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(ids.contains(QStringLiteral("d%1").arg(i)));
  for (int i = 10; i < 60; ++i) EXPECT_TRUE(ids.contains(QStringLiteral("d%1").arg(i)));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ids.contains(QStringLiteral("f%1").arg(i)));
  RemoteDeviceRecord f0;
  ASSERT_TRUE(store.getRemoteDevice(QStringLiteral("f0"), f0));
  EXPECT_FALSE(f0.isFavorite);
  EXPECT_EQ(testing_support::logText().count(QLatin1String("[database] cleaned 10 old devices")), 1);

  ASSERT_TRUE(store.cleanOldDevices(50));  // nothing more to clean: no line
  EXPECT_EQ(testing_support::logText().count(QLatin1String("old devices")), 1);
}

TEST_F(UserData, UnknownDevicesAndQuotedIds) {
  const QString unknown = QStringLiteral("nobody");
  RemoteDeviceRecord untouched = device(QStringLiteral("keep"), 1);
  EXPECT_FALSE(store.getRemoteDevice(unknown, untouched));
  EXPECT_EQ(untouched.deviceId, QStringLiteral("keep"));
  EXPECT_FALSE(store.updateDevicePassword(unknown, QStringLiteral("x")));
  EXPECT_TRUE(store.removeRemoteDevice(unknown));
  EXPECT_TRUE(store.updateDeviceLastConnected(unknown));

  const QString quoted = QStringLiteral("a'b\"c'); DROP TABLE remote_devices; --");
  ASSERT_TRUE(store.addOrUpdateRemoteDevice(device(quoted, 10)));
  EXPECT_TRUE(store.updateDevicePassword(quoted, QStringLiteral("bmV3")));
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  EXPECT_TRUE(store.updateDeviceLastConnected(quoted));
  RemoteDeviceRecord saved;
  ASSERT_TRUE(store.getRemoteDevice(quoted, saved));
  EXPECT_EQ(saved.accessPassword, QStringLiteral("bmV3"));
  EXPECT_EQ(saved.connectionCount, 2);
  EXPECT_GE(saved.lastConnectedTime, before);
  EXPECT_TRUE(store.removeRemoteDevice(quoted));
  EXPECT_FALSE(store.getRemoteDevice(quoted, saved));
}

// A damaged file (random bytes, a file that is not a database) is kept aside under a name with the
// time, its bytes untouched, and a fresh database takes its place and keeps what is saved.
TEST(UserDataBadInput, DamagedFileIsMovedAsideAndAFreshOneStarted) {
  testing_support::logDir();
  QTemporaryDir dir;
  QFile file(dir.path() + QStringLiteral("/userdata.db"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const QByteArray garbage(8192, '\x5a');
  file.write(garbage);
  file.close();

  UserDataCenter store;
  EXPECT_TRUE(store.init(dir.path()));
  EXPECT_TRUE(store.blocker().isEmpty());
  EXPECT_TRUE(store.addOrUpdateRemoteDevice(device(QStringLiteral("x"), 1)));
  RemoteDeviceRecordList list;
  EXPECT_TRUE(store.getAllRemoteDevices(list));
  EXPECT_EQ(idsOf(list), QStringList{QStringLiteral("x")});
  const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("userdata.db.damaged-*")});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir.path() + QLatin1Char('/') + aside[0]);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), garbage);
  EXPECT_TRUE(testing_support::logText().contains(QStringLiteral("it was kept as ") + dir.path() + QLatin1Char('/') +
                                                  aside[0]));
}

// A store whose file cannot be opened (a folder in its place) fails every operation, changes no
// list it is given and leaves the folder as it is.
TEST(UserDataBadInput, UnopenableFileFailsEveryOperationAndIsKept) {
  testing_support::logDir();
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("userdata.db")));

  UserDataCenter store;
  EXPECT_FALSE(store.init(dir.path()));
  EXPECT_EQ(store.blocker(), QStringLiteral("is not a regular file"));
  RemoteDeviceRecordList list{device(QStringLiteral("mine"), 1)};
  EXPECT_FALSE(store.getAllRemoteDevices(list));
  EXPECT_EQ(list.size(), 1);
  EXPECT_FALSE(store.addOrUpdateRemoteDevice(device(QStringLiteral("x"), 1)));
  EXPECT_TRUE(testing_support::logText().contains(QLatin1String("[database] check device existence failed: ")));
  EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/userdata.db")).isDir());
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
}

}  // namespace
