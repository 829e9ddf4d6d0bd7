/*
 * Backs the pages with a settings store and an autostart folder in temporary folders, and catches
 * the addresses they open. prepareEnvironment has to run before the autostart path is asked for;
 * registerPageTypes then creates the one PageTestSupport, which opens the store and takes over
 * three URL schemes. Setting names from QML are matched against the TESSALY_SETTINGS list to reach
 * the typed getters and setters. A read reopens the store first, and a reset moves on to a new
 * database folder.
 */
#include "page_support.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QQmlEngine>

#include <memory>
#include <type_traits>

#include "controller/MainController.h"
#include "core/LocalConfigCenter.h"
#include "platform/DataProtector.h"

namespace pagetest {

namespace {

QTemporaryDir& environmentDir() {
  static QTemporaryDir dir;
  return dir;
}

// The stored text of a setting from its getter: two different defaults tell "unset" apart.
template <typename T, typename Get>
QString readText(Get get) {
  if constexpr (std::is_same_v<T, QString>) {
    // A string is read with one default only, so unset and stored empty text both give "".
    return get(QString());
  } else if constexpr (std::is_same_v<T, bool>) {
    const bool a = get(false), b = get(true);
    return a == b ? (a ? QStringLiteral("1") : QStringLiteral("0")) : QString();
  } else {
    // A stored 5 comes back from both calls and gives "5"; an unset setting gives -999999 and
    // -999998, which differ, so the result is empty.
    const int a = get(-999999), b = get(-999998);
    return a == b ? QString::number(a) : QString();
  }
}

template <typename T, typename Set>
void writeText(Set set, const QString& text) {
  if constexpr (std::is_same_v<T, QString>)
    set(text);
  else if constexpr (std::is_same_v<T, bool>)
    set(text == QLatin1String("1"));
  else
    set(text.toInt());
}

core::LocalConfigCenter* store() { return core::LocalConfigCenter::instance(); }

}  // namespace

void prepareEnvironment() {
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(environmentDir().filePath(QStringLiteral("config"))));
}

PageTestSupport* PageTestSupport::instance() {
  static PageTestSupport* support = new PageTestSupport();
  return support;
}

PageTestSupport::PageTestSupport() {
  // Qt invokes the handler by name, so openUrl must remain a slot taking one QUrl.
  QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
  restartStore();
}

QString PageTestSupport::dbDir() const { return m_dir.filePath(QStringLiteral("db-%1").arg(m_generation)); }

QString PageTestSupport::autoStartDir() const {
  return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
}

bool PageTestSupport::autoStartBroken() const { return QFileInfo(autoStartDir()).isFile(); }

void PageTestSupport::setAutoStartBroken(bool broken) {
  if (broken == autoStartBroken()) return;
  // removeRecursively clears a real folder and remove clears the blocking file; whichever does not
  // apply does nothing.
  QDir(autoStartDir()).removeRecursively();
  QFile::remove(autoStartDir());
  if (broken) {
    QDir().mkpath(QFileInfo(autoStartDir()).path());
    QFile blocker(autoStartDir());
    blocker.open(QIODevice::WriteOnly);
  }
  Q_EMIT autoStartBrokenChanged();
}

void PageTestSupport::resetStore() {
  setAutoStartBroken(false);
  // setAutoStartBroken returns early when nothing was blocked and leaves the folder's entries, so
  // they are removed here.
  QDir(autoStartDir()).removeRecursively();
  // A fresh database file: the store's cache then holds nothing.
  ++m_generation;
  restartStore();
}

void PageTestSupport::restartStore() {
  // The key file lies beside the db-N folders, so its path stays the same over restarts and
  // resets.
  const QString keyFile = m_dir.filePath(QString::fromLatin1(platform::AesGcmDataProtector::kKeyFileName));
  store()->init(dbDir(), std::make_unique<platform::AesGcmDataProtector>(keyFile));
}

QString PageTestSupport::storedText(const QString& name) {
  restartStore();
#define PAGETEST_READ_WithGetter(T, Key) return readText<T>([](T d) { return store()->get##Key(d); });
#define PAGETEST_READ_NoGetter(T, Key) return QString();
// The getter column picks the macro by token pasting: an entry marked NoGetter reads as empty text
// even when a value is stored.
#define PAGETEST_READ(T, key, Key, protection, getter, defaultValue) \
  if (name == QLatin1String(#key)) {                                 \
    PAGETEST_READ_##getter(T, Key)                                   \
  }
  TESSALY_SETTINGS(PAGETEST_READ)
  return QString();
}

void PageTestSupport::storeText(const QString& name, const QString& text) {
#define PAGETEST_WRITE(T, key, Key, protection, getter, defaultValue) \
  if (name == QLatin1String(#key)) {                                  \
    writeText<T>([](T v) { store()->set##Key(v); }, text);            \
    return;                                                           \
  }
  // An unknown name matches no entry and is dropped without an error.
  TESSALY_SETTINGS(PAGETEST_WRITE)
}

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

void registerPageTypes() {
  PageTestSupport::instance();
  qmlRegisterType<PageController>("TessalyPageTest", 1, 0, "MainController");
  qmlRegisterSingletonInstance<PageTestSupport>("TessalyPageTest", 1, 0, "PageTestSupport",
                                                PageTestSupport::instance());
}

}  // namespace pagetest
