// What the settings and about pages need around them in tests and in the screenshot program: the
// application's view model and language manager (registered by module Tessaly itself), the
// settings store and the autostart folder in a temporary folder, the application's version, and
// a sink for opened web addresses. `PageTestSupport` (module TessalyPageTest) empties the store, opens it again from
// its file as a new start of the application would, and reads back what reached the disk.
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "controller/MainController.h"

namespace pagetest {

// The real controller over the standard managers and the environment's settings, without a local
// API (MainController in module TessalyPageTest): constructed, never initialised, so no engine
// process starts.
class PageController : public tessaly::MainController {
  Q_OBJECT

public:
  explicit PageController(QObject* parent = nullptr)
      : tessaly::MainController(tessaly::ControllerDeps::standard(), parent) {}
};

class PageTestSupport : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool autoStartBroken READ autoStartBroken WRITE setAutoStartBroken NOTIFY autoStartBrokenChanged)
  Q_PROPERTY(QString lastOpenedUrl READ lastOpenedUrl NOTIFY urlOpened)
  Q_PROPERTY(int openedUrlCount READ openedUrlCount NOTIFY urlOpened)

public:
  static PageTestSupport* instance();

  // True while the autostart folder cannot take an entry (a plain file stands in its place).
  bool autoStartBroken() const;
  void setAutoStartBroken(bool broken);
  QString lastOpenedUrl() const { return m_lastUrl; }
  int openedUrlCount() const { return m_openCount; }

  // Empties the store and removes the autostart entry (each test case starts with nothing stored).
  Q_INVOKABLE void resetStore();
  // Opens the store again from its file.
  Q_INVOKABLE void restartStore();
  // The stored text of a setting, "" when unset, as read from the file after a restart.
  Q_INVOKABLE QString storedText(const QString& name);
  Q_INVOKABLE void storeText(const QString& name, const QString& text);
  Q_INVOKABLE void forgetOpenedUrls();

public Q_SLOTS:
  void openUrl(const QUrl& url);

Q_SIGNALS:
  void autoStartBrokenChanged();
  void urlOpened();

private:
  PageTestSupport();
  QString dbDir() const;
  QString autoStartDir() const;

  QTemporaryDir m_dir;
  int m_generation = 0;
  QString m_lastUrl;
  int m_openCount = 0;
};

// Points the autostart folder into the temporary folder; call before the application object.
void prepareEnvironment();
// Registers the test's types (module TessalyPageTest 1.0: PageTestSupport and the application's
// MainController; the module Tessaly registers its own), opens the store and routes web addresses to the sink.
void registerPageTypes();

}  // namespace pagetest
