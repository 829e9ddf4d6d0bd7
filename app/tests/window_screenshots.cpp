// Renders the main window's pages, dialogs and menus at 960x640 and the session window's menus
// and dialogs in a small 520x420 window, in English and Chinese, Fluent Dark and Fluent Light, and
// saves PNG screenshots, for a person to look at. The windows run against the stand-in controller
// of the window tests, with the cloud stand-in in-process (demo account, two bound devices). Run
// under a display, for example:
//   xvfb-run -a build/tests/app_qml_window_screenshots /tmp/window
// With --accessible in place of the folder it takes no pictures: it sets up each scene in English
// and Fluent Dark, prints "scene <name>" and waits for a line on its input before the next one,
// so that scripts/accessible-tree reads the accessibility tree of each scene.
#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>
#include <QApplication>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <string_view>

#include "CloudServer.h"
#include "qmlmodule/AccessibleItems.h"
#include "core/LocalConfigCenter.h"
#include "core/UserDataCenter.h"
#include "infra/log/Log.h"
#include "manager/engine/HostManager.h"
#include "platform/DataProtector.h"
#include "qml_window/ControllerDouble.h"
#include "screenshot_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

namespace {

using screenshots::runEvents;

// Runs a script in the window's scope, where its ids (mainController, loginDialog, ...) resolve.
void run(QQuickWindow* window, const QString& script) {
  QQmlExpression expression(qmlContext(window), window, script);
  expression.evaluate();
  if (expression.hasError())
    std::fprintf(stderr, "script failed: %s\n  %s\n", qPrintable(expression.error().toString()), qPrintable(script));
}

bool waitFor(QQuickWindow* window, const QString& condition, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QQmlExpression expression(qmlContext(window), window, condition);
    if (expression.evaluate().toBool()) return true;
    runEvents(50);
  }
  std::fprintf(stderr, "timed out waiting for %s\n", qPrintable(condition));
  return false;
}

struct Scene {
  const char* name;
  const char* setup;
  const char* ready;  // condition to wait for, or nullptr
  const char* teardown;
  bool quick = false;    // a toast is part of the picture: grab before it fades
  bool session = false;  // the picture is of the session window, not the main window
};

const Scene kScenes[] = {
    {"remote-control",
     "navigation.currentIndex = 0; remoteControlPage.deviceIdField.text = '987 654 321';"
     "remoteControlPage.accessCodeField.text = '424242'",
     nullptr, "remoteControlPage.deviceIdField.text = ''; remoteControlPage.accessCodeField.text = ''"},
    {"remote-control-code-shown-error",
     "navigation.currentIndex = 0; remoteControlPage.accessCodeVisible = true;"
     "mainController.emitClientError('555666777', 'INVALID_CODE', 'The access code is not valid')",
     nullptr, "remoteControlPage.accessCodeVisible = false; toast.hide()", true},
    // The Info toast a connect shows.
    {"remote-control-info-toast",
     "navigation.currentIndex = 0; toast.show('Connecting to 987654321...', TYToast.Type.Info)", nullptr,
     "toast.hide()", true},
    {"connections-and-incoming-request",
     "navigation.currentIndex = 0; remoteControlPage.connectionPanel.outgoing = ['987654321'];"
     "remoteControlPage.connectionPanel.outgoingStates = {'987654321': 'connected'};"
     "mainController.hostManager.authorizationRequested('conn-8', 'alice', '192.168.1.34')",
     nullptr, "answerAuthorization(false)"},
    // The page scrolled to its end: the connection list with this device's client.
    {"connections-scrolled",
     "navigation.currentIndex = 0; var f = remoteControlPage.connectionPanel;"
     "while (f && f.contentY === undefined) f = f.parent;"
     "f.contentY = Math.max(0, f.contentHeight - f.height)",
     nullptr,
     "var f = remoteControlPage.connectionPanel; while (f && f.contentY === undefined) f = f.parent;"
     "f.contentY = 0"},
    {"device-list-logged-out", "navigation.currentIndex = 1", nullptr, ""},
    {"login-dialog", "loginDialog.show()", nullptr, "loginDialog.hide()"},
    {"login-dialog-sms-error",
     "loginDialog.show(); loginDialog.mode = 1; loginDialog.phoneField.text = '13800000001';"
     "loginDialog.errorMessage = 'The verification code is wrong or has expired.'",
     nullptr, "loginDialog.mode = 0; loginDialog.errorMessage = ''; loginDialog.hide()"},
    {"device-list-my-devices", "mainController.authManager.login('demo', 'demo-password'); navigation.currentIndex = 1",
     "deviceListPage.myDeviceRows.count > 0", ""},
    {"device-list-favorites",
     "mainController.cloudDeviceManager.addFavorite('987654321', 'Office PC', ''); deviceListPage.currentTab = 1",
     "deviceListPage.favoriteRows.length > 0", ""},
    // The account's connection records (sent here, read back from the cloud).
    {"device-list-recent",
     "var c = mainController.cloudDeviceManager; c.recordConnection('987654321', 0, 'success');"
     "c.recordConnection('987654321', 3725, 'success');"
     "c.recordConnection('555666777', 0, 'failed', 'host 555666777 is not online'); deviceListPage.currentTab = 2",
     "(mainController.cloudDeviceManager.fetchConnectionLogs(), deviceListPage.recordRows.length >= 3)",
     "deviceListPage.currentTab = 0"},
    {"account-menu", "navigation.currentIndex = 0; activateAccount()", nullptr, "userMenu.close()"},
    {"settings-page", "navigation.currentIndex = 2", nullptr, ""},
    {"about-page", "navigation.currentIndex = 3", nullptr, "navigation.currentIndex = 0"},
    {"mcp-popup-stdio", "mcpPopup.open()", nullptr, ""},
    {"mcp-popup-http-running",
     "mainController.mcp.transportMode = 'http'; mainController.mcp.setRunning(true, 2);"
     "mcpPopup.autoConfigure(mcpPopup.clients[1])",
     nullptr, "mcpPopup.close(); mainController.mcp.transportMode = 'stdio'; mainController.mcp.setRunning(false, 0)",
     true},
    {"upgrade-dialog", "mainController.emitUpgrade('5.0.0')", nullptr, "upgradeDialog.hide()"},
    {"server-error-dialog", "mainController.emitPresetFailure('Connection refused (127.0.0.1:8090)')", nullptr,
     "serverErrorDialog.hide()"},
    {"device-row-menu",
     "navigation.currentIndex = 1; deviceListPage.currentTab = 0;"
     "deviceListPage.openRowMenu(deviceListPage.myDeviceRows.row(0), 420, 190)",
     "deviceListPage.rowMenu.opened", "deviceListPage.rowMenu.close()"},
    {"device-favorite-menu",
     "deviceListPage.currentTab = 1; deviceListPage.openRowMenu(deviceListPage.favoriteRows[0], 420, 190)",
     "deviceListPage.rowMenu.opened", "deviceListPage.rowMenu.close(); deviceListPage.currentTab = 0"},
    {"device-remark-dialog", "deviceListPage.editRemark(deviceListPage.myDeviceRows.row(0))", nullptr,
     "deviceListPage.remarkDialog.hide()"},
    // "Remove" asks before the device leaves the account.
    {"device-remove-question", "deviceListPage.removeRow(deviceListPage.myDeviceRows.row(0))",
     "deviceListPage.removeDialog.showing", "deviceListPage.removeDialog.hide(); navigation.currentIndex = 0"},
    {"recent-devices-drop-down", "navigation.currentIndex = 0; remoteControlPage.deviceSelector.open()",
     "remoteControlPage.deviceSelector.popup.opened", "remoteControlPage.deviceSelector.popup.close()"},
    // The session window, small: its menu, a submenu, the confirmation, transfers with a toast,
    // the statistics and the file dialog.
    {"session-menu",
     "showRemoteWindow('987654321'); remoteWindow.width = 520; remoteWindow.height = 420;"
     "remoteWindow.clientManager.hostCapabilitiesChanged('987654321', true, true, true, true, true);"
     "remoteWindow.toolButtonItem.openMenu()",
     "remoteWindow.toolButtonItem.menuOpen", "", false, true},
    {"session-submenu",
     "remoteWindow.toolButtonItem.openSubmenu(remoteWindow.toolButtonItem.submenus.resolution, 8, 1, 80)",
     "remoteWindow.toolButtonItem.submenus.resolution.opened",
     "remoteWindow.toolButtonItem.submenus.resolution.close()", false, true},
    {"session-confirmation",
     "remoteWindow.confirmationDialog.showConfirmation('c1', '987654321', 'click_text', {'text': 'Submit'}, 'high',"
     "['Clicks a button on the remote desk'], 30)",
     nullptr, "remoteWindow.confirmationDialog.clearAll()", false, true},
    {"session-transfers-toast",
     "remoteWindow.transferDrawer.open();"
     "remoteWindow.clientManager.transfers.fileTransferError('987654321', 't1', 'disk full')",
     nullptr, "remoteWindow.transferDrawer.close()", true, true},
    {"session-video-stats", "remoteWindow.showVideoStats = true", nullptr, "remoteWindow.showVideoStats = false", false,
     true},
    {"session-file-dialog", "remoteWindow.uploadDialog.open()", nullptr,
     "remoteWindow.uploadDialog.close(); remoteWindow.close()", false, true},
};

// The translations the application installs for each language it offers.
// With the locale the application sets for it (Qt formats dates and sizes in it).
struct Language {
  const char* name;
  const char* catalogue;
  QLocale::Language locale;
  QLocale::Territory territory;
};
const Language kLanguages[] = {{"en", ":/i18n/en_US.qm", QLocale::English, QLocale::UnitedStates},
                               {"zh", ":/i18n/zh_CN.qm", QLocale::Chinese, QLocale::China}};

}  // namespace

int main(int argc, char* argv[]) {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QApplication app(argc, argv);
  const bool accessible = argc > 1 && qstrcmp(argv[1], "--accessible") == 0;
  if (accessible) tessaly::installAccessibleItems();
  QString outputDir;
  if (!accessible && !screenshots::outputFolder(argc, argv, "window-screenshots", outputDir)) return 1;

  QTemporaryDir dir;
  infra::Log::instance()->init(dir.path() + QStringLiteral("/logs"));
  core::LocalConfigCenter::instance()->init(
      dir.path() + QStringLiteral("/db"),
      std::make_unique<platform::AesGcmDataProtector>(dir.path() + QStringLiteral("/protect.key")));
  core::UserDataCenter::instance()->init(dir.path() + QStringLiteral("/db"));
  cloudsim::CloudServer cloud;
  cloud.start();
  const int demo =
      cloud.addUser(QStringLiteral("demo"), QStringLiteral("demo-password"), QStringLiteral("13800000001"));
  cloud.addDevice(QStringLiteral("987654321"), QStringLiteral("s1"), QStringLiteral("424242"),
                  QStringLiteral("Office PC"), demo);
  cloud.addDevice(QStringLiteral("246813579"), QStringLiteral("s2"), QStringLiteral("135790"),
                  QStringLiteral("Build server"), demo);
  window_testing::cloudUrl() = cloud.signalingUrl();
  window_testing::registerDoubles();

  // The window's controller, handed to it as the application's start hands it the real one.
  window_testing::ControllerDouble controllerDouble;
  QQmlApplicationEngine engine;
  engine.setInitialProperties({{QStringLiteral("mainController"), QVariant::fromValue(&controllerDouble)}});
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QCoreApplication::setApplicationVersion(QStringLiteral("4.2.0.34"));
  QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));
  engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tessaly/qml/views/MainWindow.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!window) return 1;
  window->resize(960, 640);

  // The engine-side state a running host would have, and the server preset with its links.
  auto* controller = &controllerDouble;
  controller->setHost(QStringLiteral("123456789"), QStringLiteral("k7x9q2"));
  controller->setNextRefresh(QStringLiteral("12-29 09:30"));
  controller->remoteDeviceManager()->saveDevice(QStringLiteral("555666777"), QStringLiteral("pw1"),
                                                QStringLiteral("Lab laptop"));
  controller->remoteDeviceManager()->saveDevice(QStringLiteral("112233445"), QStringLiteral("pw2"));
  // One client connected to this device, as the host engine reports it (its state in Chinese).
  QMetaObject::invokeMethod(
      controller->hostManager(), "onMessageReceived", Qt::DirectConnection,
      Q_ARG(QJsonObject, (QJsonObject{{QStringLiteral("type"), QStringLiteral("clientConnected")},
                                      {QStringLiteral("clientId"), QStringLiteral("conn-7")},
                                      {QStringLiteral("clientUsername"), QStringLiteral("bob")},
                                      {QStringLiteral("deviceId"), QStringLiteral("246813579")}})));
  controller->presetManager()->setTimings(0, 600000, 600000);
  controller->presetManager()->start();
  waitFor(window, QStringLiteral("mainController.presetManager.presetLoaded"));

  int written = 0;
  for (const Language& language : kLanguages) {
    QTranslator translator;
    if (!translator.load(QString::fromUtf8(language.catalogue))) {
      std::fprintf(stderr, "cannot load %s\n", language.catalogue);
      return 1;
    }
    QLocale::setDefault(QLocale(language.locale, language.territory));
    QCoreApplication::installTranslator(&translator);
    engine.retranslate();
    if (accessible && language.name != std::string_view("en")) break;
    for (const screenshots::Theme& theme : screenshots::kFluentThemes) {
      if (accessible && &theme != &screenshots::kFluentThemes[0]) break;
      run(window, QStringLiteral("Theme.currentTheme = %1").arg(theme.id));
      for (const Scene& scene : kScenes) {
        run(window, QString::fromUtf8(scene.setup));
        if (scene.ready) waitFor(window, QString::fromUtf8(scene.ready));
        QQuickWindow* shot = window;
        if (scene.session) {
          QQmlExpression session(qmlContext(window), window, QStringLiteral("remoteWindow"));
          shot = qobject_cast<QQuickWindow*>(session.evaluate().value<QObject*>());
          if (!shot) {
            std::fprintf(stderr, "no session window for %s\n", scene.name);
            return 1;
          }
        }
        if (accessible) {
          screenshots::settledGrab(shot, 300, 2000);
          std::printf("scene %s\n", scene.name);
          std::fflush(stdout);
          // The event loop runs while the reader walks the tree: the bus's questions are answered.
          QEventLoop wait;
          QSocketNotifier input(0, QSocketNotifier::Read);
          QObject::connect(&input, &QSocketNotifier::activated, &wait, &QEventLoop::quit);
          wait.exec();
          char line[16];
          if (!std::fgets(line, sizeof line, stdin)) return 1;
          run(window, QString::fromUtf8(scene.teardown));
          continue;
        }
        QImage image;
        if (scene.quick) {
          runEvents(600);
          image = shot->grabWindow();
        } else {
          image = screenshots::settledGrab(shot);
        }
        const QString path = QStringLiteral("%1/%2-%3-%4.png")
                                 .arg(outputDir, QString::fromUtf8(scene.name), QString::fromUtf8(language.name),
                                      QString::fromUtf8(theme.name));
        if (!screenshots::save(image, path)) return 1;
        ++written;
        run(window, QString::fromUtf8(scene.teardown));
      }
      // Log out again so that the next round starts from the same state.
      run(window, QStringLiteral("mainController.authManager.logout('')"));
      waitFor(window, QStringLiteral("!mainController.authManager.isLoggedIn"));
      runEvents(100);
    }
    QCoreApplication::removeTranslator(&translator);
  }
  if (!accessible) std::printf("%d screenshots in %s\n", written, qPrintable(outputDir));
  return 0;
}
