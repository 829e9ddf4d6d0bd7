// The settings store and its database: every key through the public interface, the stored text
// forms, protection of secret settings, and bad input (no folder, damaged file, failed writes).

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/LocalConfigCenter.h"
#include "core/db/AppConfigDataBase.h"
#include "platform/DataProtector.h"
#include "test_support.h"

using core::LocalConfigCenter;
using testing_support::RawDb;

namespace {

// One row per setting, derived from the store's own table.
struct KeyCase {
  QString key;
  QMetaType::Type type;
  bool isProtected;
  bool hasGetter;
  // Unpacks the variant to the setting's own type and calls its setter, so one loop can drive
  // settings of different types.
  std::function<void(LocalConfigCenter&, const QVariant&)> set;
  // The second argument is the default handed to the getter, converted to the setting's type
  // first.
  std::function<QVariant(LocalConfigCenter&, const QVariant&)> get;  // empty without a getter
  std::function<QVariant(LocalConfigCenter&)> getWithTableDefault;   // empty without a getter
  QVariant tableDefault;
  // Makes a spy on this setting's own change signal. It has to be created before the set it should
  // count.
  std::function<std::unique_ptr<QSignalSpy>(LocalConfigCenter&)> spy;
};

// Gives the id of T as the enum, for example QMetaType::Bool for bool, so that sampleOf and
// defaultOf can switch on it.
template <typename T>
QMetaType::Type typeOf() {
  return static_cast<QMetaType::Type>(QMetaType::fromType<T>().id());
}

// The getter column of the settings table is pasted onto GETTER_ and TABLE_GETTER_ to choose a
// macro. For a NoGetter row the result is nullptr, so no call to a getter is compiled and the
// std::function stays empty.
#define GETTER_WithGetter(T, Key) \
  [](LocalConfigCenter& s, const QVariant& d) { return QVariant::fromValue(s.get##Key(d.value<T>())); }
#define GETTER_NoGetter(T, Key) nullptr
#define TABLE_GETTER_WithGetter(T, Key) [](LocalConfigCenter& s) { return QVariant::fromValue(s.get##Key()); }
#define TABLE_GETTER_NoGetter(T, Key) nullptr
// Turns one row of TESSALY_SETTINGS into one KeyCase. With key language and Key Language, for
// instance, the lambdas call setLanguage and getLanguage, and the spy watches
// signalLanguageChanged. The protection and getter columns are compared as text, so another
// spelling of "Protected" would count as unprotected. The comma at the end lets the expanded rows
// form an initializer list.
#define KEY_CASE(T, key, Key, protection, getter, tableDefault)                                \
  KeyCase{QStringLiteral(#key),                                                                \
          typeOf<T>(),                                                                         \
          qstrcmp(#protection, "Protected") == 0,                                              \
          qstrcmp(#getter, "WithGetter") == 0,                                                 \
          [](LocalConfigCenter& s, const QVariant& v) { s.set##Key(v.value<T>()); },           \
          GETTER_##getter(T, Key),                                                             \
          TABLE_GETTER_##getter(T, Key),                                                       \
          QVariant::fromValue(T(tableDefault)),                                                \
          [](LocalConfigCenter& s) {                                                           \
            return std::make_unique<QSignalSpy>(&s, &LocalConfigCenter::signal##Key##Changed); \
          }},

const std::vector<KeyCase>& keyCases() {
  // Built on the first call and shared by the tests, which is why the rows take the store as an
  // argument instead of holding one.
  static const std::vector<KeyCase> cases = {TESSALY_SETTINGS(KEY_CASE)};
  return cases;
}

// A value unlike any default, and the text it is stored as.
QVariant sampleOf(QMetaType::Type type) {
  switch (type) {
    case QMetaType::Int: return -1;
    case QMetaType::Bool: return true;
    // The quotes would break an SQL statement put together from text, the umlaut shows a wrong
    // encoding, and "wert" is the piece searched for in the stored form of protected settings.
    default: return QStringLiteral("wert-ü 'quoted' \"x\"");
  }
}
// Each value differs from sampleOf for the same type (120 against -1, false against true), so a
// getter's answer tells whether it came from the store or from the argument.
QVariant defaultOf(QMetaType::Type type) {
  switch (type) {
    case QMetaType::Int: return 120;
    case QMetaType::Bool: return false;
    default: return QStringLiteral("default");
  }
}
QString textOf(const QVariant& v) {
  // QVariant's own conversion would give "true" or "false", while the store writes a bool as 1 or
  // 0.
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  return v.toString();
}

// Gives each test a temporary folder of its own, with the database in a subfolder and the key file
// beside it. A test can therefore drop a store and open another on the same data, as a restart
// would, or open the same data with a different key file.
class SettingsStore : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::logDir();
    ASSERT_TRUE(dir.isValid());
    // Only the path is set. Opening the database creates the folder, so a test that needs a file
    // in it beforehand has to make the folder itself.
    dbDir = dir.path() + QStringLiteral("/db");
  }

  // Each call makes a new protector, which the store takes over. Two protectors share a key only
  // through the file of that name.
  std::unique_ptr<platform::DataProtector> protector(const QString& keyName = QStringLiteral("protect.key")) {
    return std::make_unique<platform::AesGcmDataProtector>(dir.path() + QLatin1Char('/') + keyName);
  }
  std::unique_ptr<LocalConfigCenter> openStore(const QString& keyName = QStringLiteral("protect.key")) {
    auto store = std::make_unique<LocalConfigCenter>();
    // The result of init is not looked at, so a test that cares whether opening succeeded calls
    // init itself.
    store->init(dbDir, protector(keyName));
    return store;
  }
  QString dbPath() const { return dbDir + QStringLiteral("/appconfig.db"); }
  // Reads past the store, straight from the file. An empty list means there is no row, while a
  // list holding one empty text means a row with an empty value; the tests depend on telling these
  // apart.
  QStringList storedRow(const QString& key) {
    RawDb raw(dbPath());
    return raw.column(QStringLiteral("SELECT value FROM key_value_new WHERE name = ?"), {key});
  }
  // Rows written before the store opens the file, as an older version (or an attacker) left them.
  void seed(const QList<QPair<QString, QString>>& rows) {
    {
      // Lives in a block of its own, so this object is gone before the store under test opens the
      // same file.
      core::AppConfigDataBase db;
      // A failed ASSERT here ends seed() but not the test that called it; the test goes on with
      // the failure recorded.
      ASSERT_TRUE(db.init(dbDir));
      for (const auto& [name, value] : rows) ASSERT_TRUE(db.set(name, value));
    }
  }

  // As a member it outlives the stores a test holds in local variables, so the folder is removed
  // after they are destroyed.
  QTemporaryDir dir;
  QString dbDir;
};

TEST_F(SettingsStore, EveryKeyDefaultsRoundTripsAndSignalsOnlyOnChange) {
  // Pins the size of the table. Adding or removing a setting fails here until the number is
  // changed on purpose, and an empty table could not let the loop below pass without checking
  // anything.
  ASSERT_EQ(keyCases().size(), 28u);
  auto store = openStore();
  for (const KeyCase& c : keyCases()) {
    SCOPED_TRACE(c.key.toStdString());
    const QVariant sample = sampleOf(c.type);
    if (c.hasGetter) {
      // Must run before the first set: while there is no row, the getter has to hand back its
      // argument.
      EXPECT_EQ(c.get(*store, defaultOf(c.type)), defaultOf(c.type));
    }

    auto spy = c.spy(*store);
    c.set(*store, sample);
    ASSERT_EQ(spy->count(), 1);
    EXPECT_EQ(spy->at(0).at(0), sample);
    if (c.hasGetter) {
      EXPECT_EQ(c.get(*store, defaultOf(c.type)), sample);
    }

    const QStringList stored = storedRow(c.key);
    ASSERT_EQ(stored.size(), 1);
    if (c.isProtected) {
      EXPECT_TRUE(stored[0].startsWith(QLatin1String("enc1:"))) << stored[0].toStdString();
      EXPECT_FALSE(stored[0].contains(QLatin1String("wert"))) << "secret stored in the clear";
    } else {
      EXPECT_EQ(stored[0], textOf(sample));
    }

    // The stored value again (after decryption for protected keys): nothing written, no signal.
    c.set(*store, sample);
    EXPECT_EQ(spy->count(), 1);
    // Compares the stored text itself, so for a protected setting a second encryption that gave a
    // different ciphertext would show as well.
    EXPECT_EQ(storedRow(c.key), stored);
  }

  // Owner may read and write, nobody else. The key file exists by now because the loop has stored
  // protected settings.
  EXPECT_EQ(testing_support::modeOf(dir.path() + QStringLiteral("/protect.key")), 0600u);
  EXPECT_EQ(testing_support::modeOf(dbPath()), 0600u);

  // The values survive a restart.
  store.reset();
  // A new store has nothing in memory from the first one, so the values come from the file, and
  // the protected ones need the key read back from disk.
  auto reopened = openStore();
  for (const KeyCase& c : keyCases()) {
    if (c.hasGetter) {
      EXPECT_EQ(c.get(*reopened, defaultOf(c.type)), sampleOf(c.type)) << c.key.toStdString();
    }
  }
}

// A getter without an argument gives the table's default while the setting is unset, and the
// stored value once it is set; the defaults callers relied on are the table's.
TEST_F(SettingsStore, GetterWithoutArgumentGivesTheTablesDefault) {
  // Holds just the defaults that differ from the plain empty value of their type. A setting not
  // named here, such as trayMessageShown, is expected to default to false, 0 or empty text through
  // the fallback below.
  const QHash<QString, QVariant> expected{{"accessCodeRefreshInterval", 120},
                                          {"darkTheme", 1},
                                          {"language", QStringLiteral("Auto")},
                                          {"mcpTransportMode", QStringLiteral("stdio")},
                                          {"preferredVideoCodec", QStringLiteral("AV1")},
                                          {"remoteDesktopMiniMapVisible", true},
                                          {"signalingServerUrl", QStringLiteral(TESSALY_DEFAULT_SIGNALING_URL)},
                                          {"skillHostEnabled", true},
                                          {"trustConfirmMode", QStringLiteral("manual")}};
  auto store = openStore();
  for (const KeyCase& c : keyCases()) {
    // Without a getter both std::function members are empty, and calling one would throw
    // std::bad_function_call.
    if (!c.hasGetter) continue;
    SCOPED_TRACE(c.key.toStdString());
    const QVariant empty = c.type == QMetaType::Bool  ? QVariant(false)
                           : c.type == QMetaType::Int ? QVariant(0)
                                                      : QVariant(QString());
    EXPECT_EQ(c.tableDefault, expected.value(c.key, empty));
    // Read before the set below, as the table's default is given only while the setting is unset.
    EXPECT_EQ(c.getWithTableDefault(*store), c.tableDefault);
    c.set(*store, sampleOf(c.type));
    EXPECT_EQ(c.getWithTableDefault(*store), sampleOf(c.type));
  }
}

TEST_F(SettingsStore, StoredTextsReadByTheKeysType) {
  // Written through the database class, which takes plain text, so forms get into the file that
  // the typed setters would not produce. It has to happen before the store is opened.
  seed({{QStringLiteral("darkTheme"), QStringLiteral("abc")},
        {QStringLiteral("accessCodeRefreshInterval"), QStringLiteral("-1")},
        {QStringLiteral("skillHostEnabled"), QStringLiteral("2")},
        {QStringLiteral("trayMessageShown"), QStringLiteral("true")},
        {QStringLiteral("remoteTabBarPinned"), QStringLiteral("0")},
        {QStringLiteral("remoteDesktopMiniMapVisible"), QString(QLatin1String(""))},
        {QStringLiteral("language"), QString(QLatin1String(""))}});
  auto store = openStore();
  EXPECT_EQ(store->getDarkTheme(1), 0);  // not a number: 0, not the default
  // The negative number comes back unchanged: the getter does not limit the range.
  EXPECT_EQ(store->getAccessCodeRefreshInterval(120), -1);
  // A bool goes by number: "2" gives true although the argument is false, and the word "true", in
  // the next check, gives false although the argument is true.
  EXPECT_TRUE(store->getSkillHostEnabled(false));
  EXPECT_FALSE(store->getTrayMessageShown(true));
  EXPECT_FALSE(store->getRemoteTabBarPinned(true));
  EXPECT_TRUE(store->getRemoteDesktopMiniMapVisible(true));  // empty: the default
  // An empty stored text counts as unset for a text setting too. The next check, on
  // trustConfirmMode, covers a setting that has no row at all.
  EXPECT_EQ(store->getLanguage(QStringLiteral("Auto")), QStringLiteral("Auto"));
  EXPECT_EQ(store->getTrustConfirmMode(QStringLiteral("manual")), QStringLiteral("manual"));
}

TEST_F(SettingsStore, SetterWritesWhenUnsetEvenWithTheDefaultOrAnEmptyText) {
  auto store = openStore();
  QSignalSpy theme(store.get(), &LocalConfigCenter::signalDarkThemeChanged);
  // 1 is also the table's default, yet the first call writes a row and signals, because unset and
  // "set to the default" are different states. The second call finds the value stored and does
  // nothing.
  store->setDarkTheme(1);
  store->setDarkTheme(1);
  EXPECT_EQ(theme.count(), 1);
  EXPECT_EQ(storedRow(QStringLiteral("darkTheme")), QStringList{QStringLiteral("1")});

  QSignalSpy apiKey(store.get(), &LocalConfigCenter::signalApiKeyChanged);
  store->setApiKey(QString());
  ASSERT_EQ(apiKey.count(), 1);
  EXPECT_EQ(apiKey.at(0).at(0).toString(), QString());
  // The row exists and holds empty text without the "enc1:" prefix, even though apiKey is a
  // protected setting.
  EXPECT_EQ(storedRow(QStringLiteral("apiKey")), QStringList{QString()});
  // The row does not count as a value on reading, so the caller's default comes back.
  EXPECT_EQ(store->getApiKey(QStringLiteral("fallback")), QStringLiteral("fallback"));

  QSignalSpy language(store.get(), &LocalConfigCenter::signalLanguageChanged);
  store->setLanguage(QStringLiteral("en_US"));
  store->setLanguage(QStringLiteral("en_US"));
  store->setLanguage(QStringLiteral("zh_CN"));
  // One signal for en_US, none for its repetition, one for zh_CN. The row is replaced, so a single
  // one with the last value remains.
  EXPECT_EQ(language.count(), 2);
  EXPECT_EQ(storedRow(QStringLiteral("language")), QStringList{QStringLiteral("zh_CN")});
}

TEST_F(SettingsStore, FailedWriteStillSignalsAndTheGetterKeepsTheStoredValue) {
  auto store = openStore();
  store->setLanguage(QStringLiteral("en_US"));
  // Removes the table under the running store through a second connection, so the next write must
  // fail while the store still believes its database is open.
  RawDb(dbPath()).exec(QStringLiteral("DROP TABLE key_value_new"));

  QSignalSpy language(store.get(), &LocalConfigCenter::signalLanguageChanged);
  store->setLanguage(QStringLiteral("zh_CN"));
  // The signal carries the value that was asked for even though it was not written. A listener
  // that goes by the argument and a caller that goes by the getter therefore see different
  // languages after a failed write.
  ASSERT_EQ(language.count(), 1);
  EXPECT_EQ(language.at(0).at(0).toString(), QStringLiteral("zh_CN"));
  // The table no longer exists, so this answer comes from what the store holds in memory, and the
  // failed write has not changed that.
  EXPECT_EQ(store->getLanguage(QStringLiteral("Auto")), QStringLiteral("en_US"));
  EXPECT_TRUE(testing_support::logText().contains(QLatin1String("replace into table key_value_new failed:")));
}

TEST_F(SettingsStore, ProtectedValuesLegacyPlainTamperedForeignAndMoved) {
  {
    auto store = openStore();
    store->setUserToken(QStringLiteral("token-secret"));
    store->setRefreshToken(QStringLiteral("refresh-secret"));
  }
  // The text is "enc1:" followed by Base64. The five characters of the prefix are cut off before
  // decoding and put back in front of the changed bytes.
  const QString userTokenCipher = storedRow(QStringLiteral("userToken")).value(0);
  // One flipped bit in the ciphertext (flipping a Base64 character could hit padding bits only).
  QByteArray bytes = QByteArray::fromBase64(userTokenCipher.mid(5).toLatin1());
  // Length and Base64 form stay valid, so it is left to the authentication of AES-GCM to notice
  // the change.
  bytes[14] = char(bytes[14] ^ 0x01);
  const QString tampered = QStringLiteral("enc1:") + QString::fromLatin1(bytes.toBase64());
  // This ciphertext is intact and the key is the right one. When it fails under apiKey but still
  // reads under refreshToken, the name of the setting must be part of what is checked.
  const QString refreshCipher = storedRow(QStringLiteral("refreshToken")).value(0);
  {
    RawDb raw(dbPath());
    raw.exec(QStringLiteral("REPLACE INTO key_value_new (name, value) VALUES (?, ?)"),
             {QStringLiteral("userToken"), tampered});
    // Another protected setting's value copied over apiKey does not decrypt as apiKey.
    raw.exec(QStringLiteral("REPLACE INTO key_value_new (name, value) VALUES (?, ?)"),
             {QStringLiteral("apiKey"), refreshCipher});
    // A protected setting whose text lacks the "enc1:" prefix is taken as plain text from before
    // protection, not as damage.
    raw.exec(QStringLiteral("REPLACE INTO key_value_new (name, value) VALUES (?, ?)"),
             {QStringLiteral("savedAccessCode"), QStringLiteral("legacy-plain")});
    raw.exec(QStringLiteral("REPLACE INTO key_value_new (name, value) VALUES (?, ?)"),
             {QStringLiteral("language"), QStringLiteral("en_US")});
  }

  auto store = openStore();
  // A value that cannot be decrypted looks unset to the caller, who gets the default and no error;
  // the log is where the failure shows.
  EXPECT_EQ(store->getUserToken(QStringLiteral("none")), QStringLiteral("none"));
  EXPECT_EQ(store->getApiKey(QStringLiteral("none")), QStringLiteral("none"));
  EXPECT_EQ(store->getRefreshToken(QStringLiteral("none")), QStringLiteral("refresh-secret"));
  EXPECT_EQ(store->getSavedAccessCode(QStringLiteral("none")), QStringLiteral("legacy-plain"));
  EXPECT_EQ(store->getLanguage(QStringLiteral("Auto")), QStringLiteral("en_US"));
  // The legacy plain secret is protected at rest from now on; the undecryptable rows stay as they
  // were, so that nothing is lost should their key come back.
  const QString migrated = storedRow(QStringLiteral("savedAccessCode")).value(0);
  EXPECT_TRUE(migrated.startsWith(QLatin1String("enc1:"))) << migrated.toStdString();
  // Compared with the exact text put in above, so neither opening the store nor reading the
  // setting has rewritten or deleted the row.
  EXPECT_EQ(storedRow(QStringLiteral("userToken")).value(0), tampered);
  EXPECT_EQ(storedRow(QStringLiteral("language")).value(0), QStringLiteral("en_US"));
  const QString log = testing_support::logText();
  // The message names the setting, and the check after it makes sure the secret itself does not
  // reach the log.
  EXPECT_TRUE(log.contains(QLatin1String("setting userToken cannot be decrypted")));
  EXPECT_FALSE(log.contains(QLatin1String("token-secret")));

  // A legacy plain value given again is still "the same value" and is left alone.
  QSignalSpy code(store.get(), &LocalConfigCenter::signalSavedAccessCodeChanged);
  // The row holds ciphertext by now, so the setter has to compare the decrypted value, not the
  // stored text, to see that nothing changed.
  store->setSavedAccessCode(QStringLiteral("legacy-plain"));
  EXPECT_EQ(code.count(), 0);

  // With another user's key nothing protected can be read; plain rows still can.
  auto foreign = openStore(QStringLiteral("other.key"));
  // This row decrypted correctly a few lines above, so the different key file is the one reason
  // for the default here.
  EXPECT_EQ(foreign->getRefreshToken(QStringLiteral("none")), QStringLiteral("none"));
  EXPECT_EQ(foreign->getLanguage(QStringLiteral("Auto")), QStringLiteral("en_US"));
}

TEST_F(SettingsStore, KeyFileThatCannotBeReadIsNeverReplaced) {
  {
    auto store = openStore();
    store->setUserToken(QStringLiteral("token-secret"));
  }
  // The key file is there but cannot be read for now: a socket stands in for a file whose
  // permissions were changed (open() refuses it even to root); a FIFO held the start for good,
  // its open waiting for a writer.
  const QString keyPath = dir.path() + QStringLiteral("/protect.key");
  // The system calls below take bytes in the file system's encoding, not a QString.
  const QByteArray native = QFile::encodeName(keyPath);
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "fifo" : "socket");
    ASSERT_TRUE(QFile::rename(keyPath, keyPath + QStringLiteral(".saved")));
    // Stays -1 in the FIFO round, which has no descriptor to close.
    int sock = -1;
    if (fifo) {
      ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
    } else {
      sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(sock, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      // Strictly less, to leave room for the closing zero. The copy below does not bring one; it
      // comes from addr being zeroed at its definition. A temporary folder with a very long path
      // fails here instead of binding a cut-off name.
      ASSERT_LT(size_t(native.size()), sizeof(addr.sun_path));
      std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
      // It is bind that creates the socket's file at the key's path.
      ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    }
    {
      auto store = openStore();
      EXPECT_EQ(store->getUserToken(QStringLiteral("none")), QStringLiteral("none"));
      QSignalSpy apiKey(store.get(), &LocalConfigCenter::signalApiKeyChanged);
      store->setApiKey(QStringLiteral("api-secret"));
      // The signal comes although the secret is not stored, the same rule as for a write that
      // fails in the database.
      EXPECT_EQ(apiKey.count(), 1);
      EXPECT_TRUE(storedRow(QStringLiteral("apiKey")).isEmpty()) << "a secret without its key is not stored";
      // isFile() is true for regular files only, so it would turn true if a new key had been
      // written over the socket or the FIFO.
      EXPECT_FALSE(QFileInfo(keyPath).isFile()) << "the unreadable key file was replaced";
    }
    // Closing the descriptor leaves the socket's file in place, so it still has to be removed by
    // name.
    if (sock >= 0) ::close(sock);

    // Once the key can be read again, the values protected with it are back.
    ASSERT_TRUE(QFile::remove(keyPath));
    ASSERT_TRUE(QFile::rename(keyPath + QStringLiteral(".saved"), keyPath));
    auto store = openStore();
    // Works only if the store that ran without the key left the userToken row as it was.
    EXPECT_EQ(store->getUserToken(QStringLiteral("none")), QStringLiteral("token-secret"));
  }
  EXPECT_TRUE(testing_support::logText().contains(QLatin1String("data protection key file")));
}

// A key file kept elsewhere through a link is read there: the secrets it protects stay readable.
TEST_F(SettingsStore, KeyFileKeptElsewhereThroughALinkIsRead) {
  {
    auto store = openStore();
    store->setUserToken(QStringLiteral("token-secret"));
  }
  const QString keyPath = dir.path() + QStringLiteral("/protect.key");
  ASSERT_TRUE(QFile::rename(keyPath, dir.path() + QStringLiteral("/kept.key")));
  // Creates a symbolic link at the key's usual path, pointing to the moved file. A loader that
  // refused links, or put a new key in place of this one, would lose the token.
  ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/kept.key"), keyPath));
  auto store = openStore();
  EXPECT_EQ(store->getUserToken(QStringLiteral("none")), QStringLiteral("token-secret"));
}

// The key file is written through a temporary file of its own name: whatever else stands beside
// it under the key's name plus ".tmp" neither blocks the key nor is removed.
TEST_F(SettingsStore, KeyIsWrittenWhateverStandsBesideItsFile) {
  const QString keyPath = dir.path() + QStringLiteral("/protect.key");
  // A folder is used because it can be neither opened for writing as a file nor replaced by
  // renaming a file onto it, so code relying on this fixed name would fail.
  ASSERT_TRUE(QDir().mkdir(keyPath + QStringLiteral(".tmp")));
  {
    auto store = openStore();
    store->setUserToken(QStringLiteral("token-secret"));
    // A secret is stored only when its key is available, so the row proves that the key could be
    // created.
    EXPECT_EQ(storedRow(QStringLiteral("userToken")).size(), 1) << "the secret was not stored";
  }
  EXPECT_EQ(QFileInfo(keyPath).size(), 32);
  EXPECT_EQ(testing_support::modeOf(keyPath), 0600u);
  EXPECT_TRUE(QFileInfo(keyPath + QStringLiteral(".tmp")).isDir());
  // The filter for files leaves out the ".tmp" folder made above, and Hidden brings in names that
  // start with a dot, so a forgotten temporary file carrying the key's name is found either way.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("protect.key")),
            QStringList{QStringLiteral("protect.key")})
      << "a temporary file was left";
  auto store = openStore();
  EXPECT_EQ(store->getUserToken(QStringLiteral("none")), QStringLiteral("token-secret"));
}

TEST_F(SettingsStore, ReadsAnswerFromOtherThreads) {
  auto store = openStore();
  store->setPreferredVideoCodec(QStringLiteral("VP9"));
  store->setTurnServersJson(QStringLiteral("[{\"urls\":\"turn:x\"}]"));
  QString codec;
  QString turn;
  // The store was created and filled on the test's thread, and both getters must answer on another
  // one.
  std::thread reader([&] {
    codec = store->getPreferredVideoCodec(QStringLiteral("AV1"));
    turn = store->getTurnServersJson(QString());
  });
  // The two strings are read only after the join, so they need no lock.
  reader.join();
  EXPECT_EQ(codec, QStringLiteral("VP9"));
  EXPECT_EQ(turn, QStringLiteral("[{\"urls\":\"turn:x\"}]"));
}

TEST_F(SettingsStore, UncreatableFolderGivesDefaultsAndKeepsRunning) {
  // Replaces the fixture's path with one where no folder can be made; dbPath() follows it.
  dbDir = testing_support::uncreatableFolder(dir, QStringLiteral("db"));

  auto store = std::make_unique<LocalConfigCenter>();
  // Calls init directly because openStore would hide the result.
  EXPECT_FALSE(store->init(dbDir, protector()));
  EXPECT_TRUE(testing_support::logText().contains(QLatin1String("appconfig.db open failed:cannot create the folder ")));
  EXPECT_EQ(store->getAccessCodeRefreshInterval(120), 120);
  QSignalSpy interval(store.get(), &LocalConfigCenter::signalAccessCodeRefreshIntervalChanged);
  store->setAccessCodeRefreshInterval(30);
  // Without a database the setter still signals the 30, but nothing is kept, so the getter below
  // answers with its argument of 120.
  EXPECT_EQ(interval.count(), 1);
  EXPECT_EQ(store->getAccessCodeRefreshInterval(120), 120);
}

// A damaged file is kept aside under a name with the time (its bytes untouched), a fresh database
// takes its place and takes writes, and the warning says where the old file is.
TEST_F(SettingsStore, DamagedFileIsMovedAsideAndAFreshOneStarted) {
  ASSERT_TRUE(QDir().mkpath(dbDir));
  QFile file(dbPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // An SQLite database begins with a fixed header text, which a run of 'x' does not contain, so
  // the file cannot be taken for a database.
  const QByteArray garbage(4096, 'x');
  file.write(garbage);
  file.close();

  auto store = std::make_unique<LocalConfigCenter>();
  // Damage that could be moved out of the way counts as success: the store is usable afterwards,
  // unlike with a folder that cannot be created.
  EXPECT_TRUE(store->init(dbDir, protector()));
  EXPECT_EQ(store->getLanguage(QStringLiteral("Auto")), QStringLiteral("Auto"));
  store->setLanguage(QStringLiteral("en_US"));
  EXPECT_EQ(storedRow(QStringLiteral("language")), QStringList{QStringLiteral("en_US")});
  // Matched with a wildcard because the time in the name is not known beforehand. The bytes are
  // compared below, so an empty or shortened copy would not pass.
  const QStringList aside = QDir(dbDir).entryList({QStringLiteral("appconfig.db.damaged-*")});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dbDir + QLatin1Char('/') + aside[0]);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), garbage);
  EXPECT_TRUE(
      testing_support::logText().contains(QStringLiteral("it was kept as ") + dbDir + QLatin1Char('/') + aside[0]));
}

// The settings database itself: the fold of the older table, one row per name, quoted names.
class SettingsDatabase : public SettingsStore {};

TEST_F(SettingsDatabase, LegacyTableIsFoldedOnceOrKeptWhenItCannotBe) {
  struct Case {
    const char* name;
    QStringList legacyRows;  // name=value
    bool legacyKept;
    // In the order of names, as the query below sorts them: darkTheme comes before language
    // although it was inserted second.
    QStringList expectedNew;
  };
  // Distinct names are moved and the old table is dropped. With nothing to move, the table stays.
  // Two rows for language cannot both fit a table with one row per name, so none is copied and the
  // old table keeps both instead of one value being lost.
  const Case cases[] = {
      {"distinct rows move", {"language=en_US", "darkTheme=0"}, false, {"darkTheme=0", "language=en_US"}},
      {"empty table stays", {}, true, {}},
      {"duplicate names keep the old table", {"language=en_US", "language=zh_CN"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that tables left by one do not turn up in the next.
    QTemporaryDir caseDir;
    const QString path = caseDir.path() + QStringLiteral("/appconfig.db");
    {
      RawDb raw(path);
      raw.exec(QStringLiteral("CREATE TABLE key_value (name TEXT, value TEXT)"));
      for (const QString& row : c.legacyRows)
        raw.exec(QStringLiteral("INSERT INTO key_value VALUES (?, ?)"),
                 {row.section(QLatin1Char('='), 0, 0), row.section(QLatin1Char('='), 1)});
    }
    for (int start = 0; start < 2; ++start) {  // a second start copies nothing again
      core::AppConfigDataBase db;
      ASSERT_TRUE(db.init(caseDir.path()));
    }
    RawDb raw(path);
    // After two starts the rows must still be there once each, and a table that could not be
    // folded must not have been half copied by the second start.
    EXPECT_EQ(raw.column(QStringLiteral("SELECT name || '=' || value FROM key_value_new ORDER BY name")),
              c.expectedNew);
    EXPECT_EQ(!raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'key_value'")).isEmpty(),
              c.legacyKept);
    // Once the table is dropped there is no count to read, and the missing text converts to 0. For
    // the duplicate names the count must be 2.
    EXPECT_EQ(raw.column(QStringLiteral("SELECT count(*) FROM key_value")).value(0).toInt(),
              c.legacyKept ? c.legacyRows.size() : 0);
  }
}

TEST_F(SettingsDatabase, ReplaceKeepsOneRowAndQuotedNamesAreData) {
  core::AppConfigDataBase db;
  ASSERT_TRUE(db.init(dbDir));
  // A name without a row gives an empty string, the same answer as for a stored empty text further
  // down, so get() alone cannot tell the two apart.
  EXPECT_EQ(db.get(QStringLiteral("language")), QString());
  EXPECT_TRUE(db.set(QStringLiteral("language"), QStringLiteral("en_US")));
  EXPECT_TRUE(db.set(QStringLiteral("language"), QStringLiteral("zh_CN")));
  EXPECT_EQ(db.get(QStringLiteral("language")), QStringLiteral("zh_CN"));
  // If the name were pasted into the statement, its quote would end the literal and the rest would
  // run as SQL. Reading the value back under the same name shows that it is bound as data.
  const QString quoted = QStringLiteral("it's'; DROP TABLE key_value_new; --");
  EXPECT_TRUE(db.set(quoted, QStringLiteral("v")));
  EXPECT_EQ(db.get(quoted), QStringLiteral("v"));
  EXPECT_TRUE(db.set(QStringLiteral("empty"), QString()));
  EXPECT_EQ(db.get(QStringLiteral("empty")), QString());
  RawDb raw(dbPath());
  // Three rows for four writes: language, the quoted name and empty. The second write of language
  // replaced the first.
  EXPECT_EQ(raw.column(QStringLiteral("SELECT count(*) FROM key_value_new")).value(0), QStringLiteral("3"));
  // A null QString must arrive as empty text: SQLite answers 0 to IS NULL for an empty text and 1
  // for NULL.
  EXPECT_EQ(raw.column(QStringLiteral("SELECT value IS NULL FROM key_value_new WHERE name = 'empty'")).value(0),
            QStringLiteral("0"));
}

}  // namespace
