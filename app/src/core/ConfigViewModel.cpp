#include "core/ConfigViewModel.h"

#include "core/LocalConfigCenter.h"
#include "platform/AutoStart.h"

namespace {
core::LocalConfigCenter* store() { return core::LocalConfigCenter::instance(); }
}  // namespace

ConfigViewModel::ConfigViewModel(QObject* parent) : QObject(parent) {
  auto* s = store();
  connect(s, &core::LocalConfigCenter::signalDarkThemeChanged, this, &ConfigViewModel::darkThemeChanged);
  connect(s, &core::LocalConfigCenter::signalLanguageChanged, this, &ConfigViewModel::languageChanged);
  connect(s, &core::LocalConfigCenter::signalAccessCodeRefreshIntervalChanged, this,
          &ConfigViewModel::accessCodeRefreshIntervalChanged);
  connect(s, &core::LocalConfigCenter::signalPreferredVideoCodecChanged, this,
          &ConfigViewModel::preferredVideoCodecChanged);
  connect(s, &core::LocalConfigCenter::signalAutoPrivacyScreenOnConnectChanged, this,
          &ConfigViewModel::autoPrivacyScreenOnConnectChanged);
  connect(s, &core::LocalConfigCenter::signalRemoteTabBarPinnedChanged, this,
          &ConfigViewModel::remoteTabBarPinnedChanged);
  connect(s, &core::LocalConfigCenter::signalRemoteDesktopMiniMapVisibleChanged, this,
          &ConfigViewModel::remoteDesktopMiniMapVisibleChanged);
  connect(s, &core::LocalConfigCenter::signalApiKeyChanged, this, &ConfigViewModel::apiKeyChanged);
  // The first run writes the autostart entry after the settings page has read it.
  connect(s, &core::LocalConfigCenter::signalAutoStartInitializedChanged, this,
          [this] { Q_EMIT autoStartChanged(autoStart()); });
}

int ConfigViewModel::darkTheme() const { return store()->getDarkTheme(); }
void ConfigViewModel::setDarkTheme(int value) { store()->setDarkTheme(value); }
QString ConfigViewModel::language() const { return store()->getLanguage(); }
void ConfigViewModel::setLanguage(const QString& value) { store()->setLanguage(value); }
int ConfigViewModel::accessCodeRefreshInterval() const { return store()->getAccessCodeRefreshInterval(); }
void ConfigViewModel::setAccessCodeRefreshInterval(int value) { store()->setAccessCodeRefreshInterval(value); }
QString ConfigViewModel::preferredVideoCodec() const { return store()->getPreferredVideoCodec(); }
void ConfigViewModel::setPreferredVideoCodec(const QString& value) { store()->setPreferredVideoCodec(value); }
bool ConfigViewModel::autoStart() const { return platform::isAutoStartEnabled(); }
void ConfigViewModel::setAutoStart(bool value) {
  if (value == autoStart()) return;
  platform::setAutoStart(value, QString());
  Q_EMIT autoStartChanged(value);
}
bool ConfigViewModel::autoPrivacyScreenOnConnect() const { return store()->getAutoPrivacyScreenOnConnect(); }
void ConfigViewModel::setAutoPrivacyScreenOnConnect(bool value) { store()->setAutoPrivacyScreenOnConnect(value); }
bool ConfigViewModel::remoteTabBarPinned() const { return store()->getRemoteTabBarPinned(); }
void ConfigViewModel::setRemoteTabBarPinned(bool value) { store()->setRemoteTabBarPinned(value); }
bool ConfigViewModel::remoteDesktopMiniMapVisible() const { return store()->getRemoteDesktopMiniMapVisible(); }
void ConfigViewModel::setRemoteDesktopMiniMapVisible(bool value) { store()->setRemoteDesktopMiniMapVisible(value); }
QString ConfigViewModel::apiKey() const { return store()->getApiKey(); }
void ConfigViewModel::setApiKey(const QString& value) { store()->setApiKey(value); }
