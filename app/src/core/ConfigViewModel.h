#pragma once

#include <QObject>
#include <QString>

// The QML face of the settings the user changes in the settings page and the session window.
// Holds no values: each property reads and writes the settings store; `autoStart` the desktop
// session's autostart entry.
class ConfigViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int darkTheme READ darkTheme WRITE setDarkTheme NOTIFY darkThemeChanged)
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
  Q_PROPERTY(int accessCodeRefreshInterval READ accessCodeRefreshInterval WRITE setAccessCodeRefreshInterval NOTIFY
                 accessCodeRefreshIntervalChanged)
  Q_PROPERTY(QString preferredVideoCodec READ preferredVideoCodec WRITE setPreferredVideoCodec NOTIFY
                 preferredVideoCodecChanged)
  Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart NOTIFY autoStartChanged)
  Q_PROPERTY(bool autoPrivacyScreenOnConnect READ autoPrivacyScreenOnConnect WRITE setAutoPrivacyScreenOnConnect NOTIFY
                 autoPrivacyScreenOnConnectChanged)
  Q_PROPERTY(
      bool remoteTabBarPinned READ remoteTabBarPinned WRITE setRemoteTabBarPinned NOTIFY remoteTabBarPinnedChanged)
  Q_PROPERTY(bool remoteDesktopMiniMapVisible READ remoteDesktopMiniMapVisible WRITE setRemoteDesktopMiniMapVisible
                 NOTIFY remoteDesktopMiniMapVisibleChanged)
  Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)

public:
  explicit ConfigViewModel(QObject* parent = nullptr);

  int darkTheme() const;
  void setDarkTheme(int value);
  QString language() const;
  void setLanguage(const QString& value);
  int accessCodeRefreshInterval() const;
  void setAccessCodeRefreshInterval(int value);
  QString preferredVideoCodec() const;
  void setPreferredVideoCodec(const QString& value);
  bool autoStart() const;
  void setAutoStart(bool value);
  bool autoPrivacyScreenOnConnect() const;
  void setAutoPrivacyScreenOnConnect(bool value);
  bool remoteTabBarPinned() const;
  void setRemoteTabBarPinned(bool value);
  bool remoteDesktopMiniMapVisible() const;
  void setRemoteDesktopMiniMapVisible(bool value);
  QString apiKey() const;
  void setApiKey(const QString& value);

Q_SIGNALS:
  void darkThemeChanged(int value);
  void languageChanged(QString value);
  void accessCodeRefreshIntervalChanged(int value);
  void preferredVideoCodecChanged(QString value);
  void autoStartChanged(bool value);
  void autoPrivacyScreenOnConnectChanged(bool value);
  void remoteTabBarPinnedChanged(bool value);
  void remoteDesktopMiniMapVisibleChanged(bool value);
  void apiKeyChanged(QString value);
};
