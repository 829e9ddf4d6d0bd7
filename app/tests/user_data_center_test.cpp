// The user-data store: saving, listing, cleaning and updating remote devices in userdata.db.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "core/UserDataCenter.h"
#include "infra/db/DBBase.h"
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

// A database whose table set-up fails once with the SQLite result it is given, then works.
class FailingOnceDb : public infra::DBBase {
public:
  explicit FailingOnceDb(int code) : m_code(code) {}
  bool open(const QString& dir) { return initReplacingDamaged(dir, QStringLiteral("failing.db"), "The test database"); }

protected:
  bool initTables() override {
    if (m_failed) return true;
    m_failed = true;
    noteFailure(QSqlError(QStringLiteral("driver says"), QStringLiteral("sqlite says"), QSqlError::StatementError,
                          QString::number(m_code)));
    return false;
  }

private:
  int m_code;
  bool m_failed = false;
};

// Only what SQLite calls corrupt moves a file aside. A file that cannot be read or written for
// now (its owner or mode, a read-only or full disk, a failing read) stays where it is, and the
// store fails naming why, so that the start stops instead of running on an empty history.
TEST(UserDataBadInput, OnlyCorruptionMovesTheFileAside) {
  struct Case {
    const char* name;
    int code;  // SQLite's result, primary or extended
    bool movedAside;
  };
  const Case cases[] = {
      {"cannot open", 14, false}, {"permission", 3, false}, {"read-only", 8, false},      {"disk full", 13, false},
      {"read error", 266, false}, {"corrupt", 11, true},    {"corrupt index", 779, true}, {"not a database", 26, true},
  };
  testing_support::logDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/failing.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the history");
    file.close();

    FailingOnceDb db(c.code);
    EXPECT_EQ(db.open(dir.path()), c.movedAside);
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("failing.db.damaged-*")});
    EXPECT_EQ(aside.size(), c.movedAside ? 1 : 0);
    if (c.movedAside) {
      EXPECT_TRUE(db.blocker().isEmpty());
    } else {
      EXPECT_EQ(db.blocker(), QStringLiteral("cannot be opened: sqlite says driver says"));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), QByteArray("the history"));
      file.close();
    }
  }
}

// A history the process cannot open for now (here: no descriptor left, which stops root as a
// file's owner or mode stops anyone else) is left with what it holds and the store names it.
TEST(UserDataBadInput, HistoryThatCannotBeOpenedIsKept) {
  testing_support::logDir();
  QTemporaryDir dir;
  {
    UserDataCenter store;
    ASSERT_TRUE(store.init(dir.path()));
    ASSERT_TRUE(store.addOrUpdateRemoteDevice(device(QStringLiteral("kept"), 1)));
  }
  // Its connection stays registered and open; it goes first, or the next init would free its
  // descriptor and open the file with it.
  QSqlDatabase::removeDatabase(QStringLiteral("userdata.db"));
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size() + 16);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  UserDataCenter store;
  const bool opened = store.init(dir.path());
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_FALSE(opened);
  EXPECT_TRUE(store.blocker().startsWith(QStringLiteral("cannot be opened: "))) << store.blocker().toStdString();
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
  UserDataCenter again;
  ASSERT_TRUE(again.init(dir.path()));
  RemoteDeviceRecordList list;
  EXPECT_TRUE(again.getAllRemoteDevices(list));
  EXPECT_EQ(idsOf(list), QStringList{QStringLiteral("kept")});
}

}  // namespace
