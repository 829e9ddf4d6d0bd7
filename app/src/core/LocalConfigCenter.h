#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "infra/base/Singleton.h"

// The signaling server a fresh installation uses, fixed at build time.
#ifndef TESSALY_DEFAULT_SIGNALING_URL
#define TESSALY_DEFAULT_SIGNALING_URL "ws://127.0.0.1:8090/signal"
#endif

namespace core {
class AppConfigDataBase;
// The default of the setting signalingServerUrl.
inline QString signalingUrl() { return QStringLiteral(TESSALY_DEFAULT_SIGNALING_URL); }
}  // namespace core
namespace platform {
class DataProtector;
}

// The settings: X(type, key, Key, protection, getter, default). `Protected` settings carry secrets
// and are stored encrypted; `NoGetter` settings are written only. Stored texts: QString as is, int
// as decimal, bool as "1"/"0"; an empty or missing text means the default: the table's for a
// getter called without an argument, the caller's for one called with one.
#define TESSALY_SETTINGS(X)                                                                      \
  X(QString, accessCodeNextRefreshTime, AccessCodeNextRefreshTime, Plain, WithGetter, QString()) \
  X(int, accessCodeRefreshInterval, AccessCodeRefreshInterval, Plain, WithGetter, 120)           \
  X(QString, accessTokenExpiresAt, AccessTokenExpiresAt, Plain, WithGetter, QString())           \
  X(QString, apiKey, ApiKey, Protected, WithGetter, QString())                                   \
  X(QString, apiToken, ApiToken, Protected, WithGetter, QString())                               \
  X(bool, autoPrivacyScreenOnConnect, AutoPrivacyScreenOnConnect, Plain, WithGetter, false)      \
  X(bool, autoStartInitialized, AutoStartInitialized, Plain, WithGetter, false)                  \
  X(int, darkTheme, DarkTheme, Plain, WithGetter, 1)                                             \
  X(QString, extraSkillsDirs, ExtraSkillsDirs, Plain, WithGetter, QString())                     \
  X(QString, language, Language, Plain, WithGetter, QStringLiteral("Auto"))                      \
  X(QString, lastDeviceId, LastDeviceId, Plain, WithGetter, QString())                           \
  X(QString, mcpHttpToken, McpHttpToken, Protected, WithGetter, QString())                       \
  X(QString, mcpTransportMode, McpTransportMode, Plain, WithGetter, QStringLiteral("stdio"))     \
  X(QString, preferredVideoCodec, PreferredVideoCodec, Plain, WithGetter, QStringLiteral("AV1")) \
  X(QString, refreshToken, RefreshToken, Protected, WithGetter, QString())                       \
  X(QString, refreshTokenExpiresAt, RefreshTokenExpiresAt, Plain, WithGetter, QString())         \
  X(bool, remoteDesktopMiniMapVisible, RemoteDesktopMiniMapVisible, Plain, WithGetter, true)     \
  X(bool, remoteTabBarPinned, RemoteTabBarPinned, Plain, WithGetter, false)                      \
  X(QString, savedAccessCode, SavedAccessCode, Protected, WithGetter, QString())                 \
  X(QString, savedPasswordKey, SavedPasswordKey, Plain, WithGetter, QString())                   \
  X(QString, signalingServerUrl, SignalingServerUrl, Plain, WithGetter, core::signalingUrl())    \
  X(bool, skillHostEnabled, SkillHostEnabled, Plain, WithGetter, true)                           \
  X(bool, trayMessageShown, TrayMessageShown, Plain, WithGetter, false)                          \
  X(QString, trustConfirmMode, TrustConfirmMode, Plain, WithGetter, QStringLiteral("manual"))    \
  X(QString, turnServersJson, TurnServersJson, Protected, WithGetter, QString())                 \
  X(QString, userId, UserId, Plain, NoGetter, QString())                                         \
  X(QString, userToken, UserToken, Protected, WithGetter, QString())                             \
  X(QString, username, Username, Plain, NoGetter, QString())

#define TESSALY_SETTING_GETTER_WithGetter(T, Key) \
  T get##Key() const;                             \
  T get##Key(T defaultValue) const;
#define TESSALY_SETTING_GETTER_NoGetter(T, Key)
#define TESSALY_SETTING_DECLARE(T, key, Key, protection, getter, defaultValue) \
  TESSALY_SETTING_GETTER_##getter(T, Key) void set##Key(T value);

namespace core {

// The application's store of user settings over `key_value_new` of "appconfig.db". One getter per
// setting (with the table's default, or one the caller gives) and one setter, which writes only when the setting is
// unset or holds another value and then emits the setting's change signal.
//
// Getters answer from any thread: init() loads the stored rows into a cache under a lock, and the
// setters (GUI thread only) write through to the database and update the cache when the write
// succeeded, so a getter always returns what is really stored.
class LocalConfigCenter : public QObject, public base::Singleton<LocalConfigCenter> {
  Q_OBJECT

public:
  explicit LocalConfigCenter(QObject* parent = nullptr);
  ~LocalConfigCenter() override;

  // Opens the settings database in the context's database folder; protected settings use the key
  // file in the context's data folder.
  bool init();
  // The same in given folders, with a protector of the caller's choice (tests).
  bool init(const QString& dbDir, std::unique_ptr<platform::DataProtector> protector);
  // Why init() left the database as it is ("is locked by another process" past the busy time-out,
  // "is not a regular file"), or empty: the application must not run on defaults in its place.
  QString blocker() const;
  // Protection of other stored secrets with the settings' key (the enc1: form), bound to
  // context; nullopt when it cannot be made or undone. GUI thread.
  std::optional<QString> protectSecret(const QString& plain, const QString& context);
  std::optional<QString> unprotectSecret(const QString& stored, const QString& context);

  TESSALY_SETTINGS(TESSALY_SETTING_DECLARE)

Q_SIGNALS:
  void signalRemoteTabBarPinnedChanged(bool value);
  void signalRemoteDesktopMiniMapVisibleChanged(bool value);
  void signalAccessCodeRefreshIntervalChanged(int value);
  void signalDarkThemeChanged(int value);
  void signalLanguageChanged(QString value);
  void signalSavedAccessCodeChanged(QString value);
  void signalPreferredVideoCodecChanged(QString value);
  void signalAccessCodeNextRefreshTimeChanged(QString value);
  void signalSignalingServerUrlChanged(QString value);
  void signalTurnServersJsonChanged(QString value);
  void signalApiKeyChanged(QString value);
  void signalTrayMessageShownChanged(bool value);
  void signalSkillHostEnabledChanged(bool value);
  void signalMcpTransportModeChanged(QString value);
  void signalExtraSkillsDirsChanged(QString value);
  void signalTrustConfirmModeChanged(QString value);
  void signalAutoPrivacyScreenOnConnectChanged(bool value);
  void signalUserTokenChanged(QString value);
  void signalRefreshTokenChanged(QString value);
  void signalAccessTokenExpiresAtChanged(QString value);
  void signalRefreshTokenExpiresAtChanged(QString value);
  void signalUserIdChanged(QString value);
  void signalUsernameChanged(QString value);
  void signalLastDeviceIdChanged(QString value);
  void signalAutoStartInitializedChanged(bool value);
  // The key that scrambles saved remote-device passwords (empty: the built-in default).
  void signalSavedPasswordKeyChanged(QString value);
  // The bearer token of the MCP HTTP server (generated once).
  void signalMcpHttpTokenChanged(QString value);
  // The local API's full-control token (generated once).
  void signalApiTokenChanged(QString value);

private:
  // The plain stored text of a setting (decrypted for protected ones); empty when unset.
  QString storedText(const QString& key) const;
  // Writes the text form of a setting; true when the database took it.
  bool writeText(const QString& key, const QString& text, bool isProtected);
  // The plain text of one stored row: protected forms are decrypted, plain forms of protected
  // settings (written by older versions) are read as they are, undecryptable ones read as unset.
  QString plainFromStored(const QString& key, const QString& stored, bool isProtected);

  template <typename T>
  T read(const char* key, T defaultValue) const;
  template <typename T, typename Signal>
  void write(const char* key, bool isProtected, T value, Signal signal);

  std::unique_ptr<AppConfigDataBase> m_db;
  std::unique_ptr<platform::DataProtector> m_protector;
  mutable QMutex m_mutex;
  QHash<QString, QString> m_cache;  // plain stored texts, guarded by m_mutex
};

}  // namespace core
