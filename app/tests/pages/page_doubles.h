// Stand-ins for the settings view model and the language manager, registered under their
// application names in module Tessaly, so the settings and about pages run in tests and in the
// screenshot program without the main controller's start-up. Both work on a real settings store
// in a temporary folder, which `PageTestSupport.restartStore()` closes and opens again, as a new
// start of the application would.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace core {
class LocalConfigCenter;
}

namespace pagetest {

class PageTestSupport : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString autoStartFile READ autoStartFile CONSTANT)
  Q_PROPERTY(bool autoStartBroken READ autoStartBroken WRITE setAutoStartBroken NOTIFY autoStartBrokenChanged)
  Q_PROPERTY(QString lastOpenedUrl READ lastOpenedUrl NOTIFY urlOpened)
  Q_PROPERTY(int openedUrlCount READ openedUrlCount NOTIFY urlOpened)

public:
  static PageTestSupport* instance();

  core::LocalConfigCenter* store() const { return m_store.get(); }
  QString autoStartFile() const;
  bool autoStartBroken() const { return m_autoStartBroken; }
  void setAutoStartBroken(bool broken);
  QString lastOpenedUrl() const { return m_lastUrl; }
  int openedUrlCount() const { return m_openCount; }

  // Empties the store and the autostart entry (each test case starts with nothing stored).
  Q_INVOKABLE void resetStore();
  // Closes the store and opens it again from its files.
  Q_INVOKABLE void restartStore();
  // The stored text of a setting, "" when unset (read back through a fresh store).
  Q_INVOKABLE QString storedText(const QString& key);
  Q_INVOKABLE void storeText(const QString& key, const QString& text);
  Q_INVOKABLE void forgetOpenedUrls();

public Q_SLOTS:
  void openUrl(const QUrl& url);

Q_SIGNALS:
  void storeRestarted();
  void autoStartBrokenChanged();
  void urlOpened();

private:
  PageTestSupport();
  ~PageTestSupport() override;
  void openStore();

  QTemporaryDir m_dir;
  std::unique_ptr<core::LocalConfigCenter> m_store;
  bool m_autoStartBroken = false;
  QString m_lastUrl;
  int m_openCount = 0;
};

class ConfigViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int darkTheme READ darkTheme WRITE setDarkTheme NOTIFY darkThemeChanged)
  Q_PROPERTY(int accessCodeRefreshInterval READ accessCodeRefreshInterval WRITE setAccessCodeRefreshInterval NOTIFY
                 accessCodeRefreshIntervalChanged)
  Q_PROPERTY(QString preferredVideoCodec READ preferredVideoCodec WRITE setPreferredVideoCodec NOTIFY
                 preferredVideoCodecChanged)
  Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart NOTIFY autoStartChanged)
  Q_PROPERTY(bool autoPrivacyScreenOnConnect READ autoPrivacyScreenOnConnect WRITE setAutoPrivacyScreenOnConnect NOTIFY
                 autoPrivacyScreenOnConnectChanged)
  Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)

public:
  explicit ConfigViewModel(QObject* parent = nullptr);

  int darkTheme() const;
  void setDarkTheme(int value);
  int accessCodeRefreshInterval() const;
  void setAccessCodeRefreshInterval(int value);
  QString preferredVideoCodec() const;
  void setPreferredVideoCodec(const QString& value);
  bool autoStart() const;
  void setAutoStart(bool value);
  bool autoPrivacyScreenOnConnect() const;
  void setAutoPrivacyScreenOnConnect(bool value);
  QString apiKey() const;
  void setApiKey(const QString& value);

Q_SIGNALS:
  void darkThemeChanged(int value);
  void accessCodeRefreshIntervalChanged(int value);
  void preferredVideoCodecChanged(QString value);
  void autoStartChanged(bool value);
  void autoPrivacyScreenOnConnectChanged(bool value);
  void apiKeyChanged(QString value);

private:
  void connectStore();
};

class LanguageManage : public QObject {
  Q_OBJECT

public:
  explicit LanguageManage(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE QStringList getSupportLanguages() const;
  Q_INVOKABLE QString getLanguageName(const QString& code) const;
  Q_INVOKABLE QString getCurrentLanguage() const;
  Q_INVOKABLE void setCurrentLanguage(const QString& code);
};

// Registers the stand-ins (module Tessaly 1.0) and the test support (module TessalyPageTest 1.0),
// sets APP_VERSION and routes opened web addresses to the support object.
void registerPageDoubles();

}  // namespace pagetest
