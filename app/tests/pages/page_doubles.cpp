/*
 * Connects settings pages to a real on-disk settings store and records what the pages do outside
 * it. One PageTestSupport object owns the current store, and the view model and language manager
 * fetch it anew on each call. Writes go through the store's setters, and its change signals come
 * back as the view model's own signals. Resetting or restarting replaces the store object, then
 * emits storeRestarted so that view models connect to the new one. Autostart bypasses the store:
 * its state is whether a file exists.
 */
#include "page_doubles.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>

#include <type_traits>

#include "core/LocalConfigCenter.h"
#include "platform/DataProtector.h"

namespace pagetest {

// Created on first use and never deleted, so the pointer stays valid until the process ends.
PageTestSupport* PageTestSupport::instance() {
  static PageTestSupport* support = new PageTestSupport();
  return support;
}

PageTestSupport::PageTestSupport() {
  openStore();
  // Qt calls the handler by slot name, so openUrl must remain a slot taking a QUrl. These three
  // schemes are recorded instead of reaching the desktop; other schemes are not intercepted.
  QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

// Defined here because the header only forward-declares LocalConfigCenter, and destroying the
// unique_ptr needs the complete type.
PageTestSupport::~PageTestSupport() = default;

void PageTestSupport::openStore() {
  m_store = std::make_unique<core::LocalConfigCenter>();
  // The key path is built from the temporary folder itself, not from db, and is the same on each
  // opening, so a reopened store is given the same key file.
  const QString keyFile = m_dir.filePath(QString::fromLatin1(platform::AesGcmDataProtector::kKeyFileName));
  m_store->init(m_dir.filePath(QStringLiteral("db")), std::make_unique<platform::AesGcmDataProtector>(keyFile));
}

QString PageTestSupport::autoStartFile() const { return m_dir.filePath(QStringLiteral("autostart/Palvane.desktop")); }

void PageTestSupport::setAutoStartBroken(bool broken) {
  if (broken == m_autoStartBroken) return;
  m_autoStartBroken = broken;
  Q_EMIT autoStartBrokenChanged();
}

// The store is destroyed before its folder is deleted, so no open store works on removed files.
// The signal comes last because store() returns null until openStore has run.
void PageTestSupport::resetStore() {
  m_store.reset();
  QDir(m_dir.filePath(QStringLiteral("db"))).removeRecursively();
  QFile::remove(autoStartFile());
  m_autoStartBroken = false;
  openStore();
  Q_EMIT storeRestarted();
}

void PageTestSupport::restartStore() {
  m_store.reset();
  openStore();
  Q_EMIT storeRestarted();
}

namespace {

// The stored text of a setting from its getter: two different defaults tell "unset" apart.
template <typename T, typename Get>
QString readText(Get get) {
  if constexpr (std::is_same_v<T, QString>) {
    return get(QString());
  } else if constexpr (std::is_same_v<T, bool>) {
    const bool a = get(false), b = get(true);
    return a == b ? (a ? QStringLiteral("1") : QStringLiteral("0")) : QString();
  } else {
    // With 120 stored, both calls give 120 and the result is "120"; with nothing stored, they give
    // -999999 and -999998, which differ, so the result is "".
    const int a = get(-999999), b = get(-999998);
    return a == b ? QString::number(a) : QString();
  }
}

// For a bool only "1" means true, so "true" stores false. For an int, text that is not a number
// stores 0, as toInt returns 0 on failure.
template <typename T, typename Set>
void writeText(Set set, const QString& text) {
  if constexpr (std::is_same_v<T, QString>)
    set(text);
  else if constexpr (std::is_same_v<T, bool>)
    set(text == QLatin1String("1"));
  else
    set(text.toInt());
}

}  // namespace

QString PageTestSupport::storedText(const QString& name) {
  // Read through a second store over the same files, so the answer is what reached the disk.
  core::LocalConfigCenter reader;
  const QString keyFile = m_dir.filePath(QString::fromLatin1(platform::AesGcmDataProtector::kKeyFileName));
  reader.init(m_dir.filePath(QStringLiteral("db")), std::make_unique<platform::AesGcmDataProtector>(keyFile));
// TESSALY_SETTINGS expands to one name comparison per setting, and its getter column picks one of
// these two macros by token pasting. A setting marked NoGetter yields "", the same as an unset one
// or an unknown name.
#define PAGETEST_READ_WithGetter(T, Key) return readText<T>([&](T d) { return reader.get##Key(d); });
#define PAGETEST_READ_NoGetter(T, Key) return QString();
#define PAGETEST_READ(T, key, Key, protection, getter) \
  if (name == QLatin1String(#key)) { PAGETEST_READ_##getter(T, Key) }
  TESSALY_SETTINGS(PAGETEST_READ)
  return QString();
}

// Uses the live store's setters, so changes follow the same path as those made by a page. An
// unknown name matches no comparison and changes nothing.
void PageTestSupport::storeText(const QString& name, const QString& text) {
#define PAGETEST_WRITE(T, key, Key, protection, getter)                          \
  if (name == QLatin1String(#key)) {                                             \
    writeText<T>([&](T v) { m_store->set##Key(v); }, text);                     \
    return;                                                                     \
  }
  TESSALY_SETTINGS(PAGETEST_WRITE)
}

// Shares urlOpened with openUrl, since that signal notifies for both the address and the count.
void PageTestSupport::forgetOpenedUrls() {
  m_lastUrl.clear();
  m_openCount = 0;
  Q_EMIT urlOpened();
}

void PageTestSupport::openUrl(const QUrl& url) {
  m_lastUrl = url.toString();
  ++m_openCount;
  Q_EMIT urlOpened();
}

// ---- ConfigViewModel ----

ConfigViewModel::ConfigViewModel(QObject* parent) : QObject(parent) {
  connectStore();
  connect(PageTestSupport::instance(), &PageTestSupport::storeRestarted, this, &ConfigViewModel::connectStore);
}

// Connections die with the store they came from, so this runs again after each storeRestarted. It
// only connects and announces no values.
void ConfigViewModel::connectStore() {
  auto* s = PageTestSupport::instance()->store();
  connect(s, &core::LocalConfigCenter::signalDarkThemeChanged, this, &ConfigViewModel::darkThemeChanged);
  connect(s, &core::LocalConfigCenter::signalAccessCodeRefreshIntervalChanged, this,
          &ConfigViewModel::accessCodeRefreshIntervalChanged);
  connect(s, &core::LocalConfigCenter::signalPreferredVideoCodecChanged, this,
          &ConfigViewModel::preferredVideoCodecChanged);
  connect(s, &core::LocalConfigCenter::signalAutoPrivacyScreenOnConnectChanged, this,
          &ConfigViewModel::autoPrivacyScreenOnConnectChanged);
  connect(s, &core::LocalConfigCenter::signalApiKeyChanged, this, &ConfigViewModel::apiKeyChanged);
}

// Looked up on each call; a kept pointer would dangle after resetStore or restartStore.
static core::LocalConfigCenter* store() { return PageTestSupport::instance()->store(); }

// The argument of each getter is the value a page sees while nothing is stored. The setters emit
// nothing themselves; notification arrives through connectStore.
int ConfigViewModel::darkTheme() const { return store()->getDarkTheme(1); }
void ConfigViewModel::setDarkTheme(int value) { store()->setDarkTheme(value); }
int ConfigViewModel::accessCodeRefreshInterval() const { return store()->getAccessCodeRefreshInterval(120); }
void ConfigViewModel::setAccessCodeRefreshInterval(int value) { store()->setAccessCodeRefreshInterval(value); }
QString ConfigViewModel::preferredVideoCodec() const { return store()->getPreferredVideoCodec(QStringLiteral("AV1")); }
void ConfigViewModel::setPreferredVideoCodec(const QString& value) { store()->setPreferredVideoCodec(value); }
bool ConfigViewModel::autoPrivacyScreenOnConnect() const { return store()->getAutoPrivacyScreenOnConnect(false); }
void ConfigViewModel::setAutoPrivacyScreenOnConnect(bool value) { store()->setAutoPrivacyScreenOnConnect(value); }
QString ConfigViewModel::apiKey() const { return store()->getApiKey(QString()); }
void ConfigViewModel::setApiKey(const QString& value) { store()->setApiKey(value); }

bool ConfigViewModel::autoStart() const { return QFile::exists(PageTestSupport::instance()->autoStartFile()); }

void ConfigViewModel::setAutoStart(bool value) {
  if (value == autoStart()) return;
  auto* support = PageTestSupport::instance();
  const QString path = support->autoStartFile();
  if (!support->autoStartBroken()) {
    if (value) {
      // QFile does not create missing folders, so the autostart folder must exist before the file
      // is opened.
      QDir().mkpath(QFileInfo(path).path());
      QFile file(path);
      if (file.open(QIODevice::WriteOnly)) file.write("[Desktop Entry]\nType=Application\nName=Palvane\n");
    } else {
      QFile::remove(path);
    }
  }
  // Report what is there now: a failed creation or removal shows as such.
  Q_EMIT autoStartChanged(autoStart());
}

// ---- LanguageManage ----

QStringList LanguageManage::getSupportLanguages() const {
  return {QStringLiteral("Auto"), QStringLiteral("zh_CN"), QStringLiteral("en_US")};
}

// Any code other than the two listed, "Auto" included, gets the translated "Auto".
QString LanguageManage::getLanguageName(const QString& code) const {
  if (code == QLatin1String("zh_CN")) return QString::fromUtf8("简体中文");
  if (code == QLatin1String("en_US")) return QStringLiteral("English");
  return QCoreApplication::translate("LanguageManage", "Auto");
}

QString LanguageManage::getCurrentLanguage() const { return store()->getLanguage(QStringLiteral("Auto")); }
void LanguageManage::setCurrentLanguage(const QString& code) { store()->setLanguage(code); }

void registerPageDoubles() {
  // Creates the store and installs the address handlers before any page can load.
  PageTestSupport::instance();
  qmlRegisterType<ConfigViewModel>("Tessaly", 1, 0, "ConfigViewModel");
  // The QML engine calls this factory and owns the object it returns, unlike the PageTestSupport
  // instance below, which the engine does not own and which must outlive it.
  qmlRegisterSingletonType<LanguageManage>("Tessaly", 1, 0, "LanguageManage",
                                           [](QQmlEngine*, QJSEngine*) -> QObject* { return new LanguageManage(); });
  qmlRegisterSingletonInstance<PageTestSupport>("TessalyPageTest", 1, 0, "PageTestSupport",
                                                PageTestSupport::instance());
}

}  // namespace pagetest
