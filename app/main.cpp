#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QSocketNotifier>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <functional>
#include <memory>
#include <unistd.h>

#include "api/screen/OcrEngine.h"
#include "api/screen/ScreenReadingModule.h"
#include "controller/ControllerDeps.h"
#include "controller/LocalApiServer.h"
#include "controller/MainController.h"
#include "core/LocalConfigCenter.h"
#include "core/UserDataCenter.h"
#include "infra/context/ApplicationContext.h"
#include "infra/http/HttpRequest.h"
#include "infra/log/Log.h"
#include "qmlmodule/AccessibleItems.h"
#include "component/CursorImageProvider.h"
#include "manager/engine/KeyboardStateTracker.h"
#include "manager/settings/LanguageManage.h"
#include "component/SystemTrayManager.h"
#include "platform/SingleInstanceGuard.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

namespace {

constexpr const char* kInstanceKey = "dunmere_tysm";
constexpr const char* kVersion = "4.2.0.34";
constexpr const char* kIconFont = ":/font/SegoeFluentIcons.ttf";
constexpr const char* kMainWindow = "qrc:/qt/qml/Tessaly/qml/views/MainWindow.qml";

// SIGTERM (log-out, kill) and SIGINT (Ctrl-C) end the application the way "Quit" in the tray
// does: the handler only writes the signal's number to a pipe, which the event loop reads.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int signal) {
  const unsigned char byte = static_cast<unsigned char>(signal);
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

// stopAccepting: the first step of a termination, before the orderly shutdown.
void installTerminationHandlers(QObject* context, std::function<void()> stopAccepting) {
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    LOG_WARN("no pipe for signal handling: SIGTERM and SIGINT end the application at once");
    return;
  }
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [stopAccepting = std::move(stopAccepting)] {
    unsigned char byte = 0;
    while (::read(g_signalPipe[0], &byte, 1) == 1) LOG_INFO("Received signal {}, shutting down", int(byte));
    stopAccepting();
    if (tessaly::SystemTrayManager::hasInstance())
      tessaly::SystemTrayManager::instance()->quit();
    else
      QCoreApplication::quit();
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  // Frames, images, encoded pictures and reply texts (megabytes each) are mapped and given back
  // to the system when freed. Left to itself the allocator raises its mapping threshold after
  // the first such free and serves the next ones from the arena of whichever of the API's
  // hundreds of worker threads made them, where they stay: 16 clients x 16 PNG screenshots left
  // 2.4 GB behind (peak 4.2 GB) that way, 230 MB (peak 0.6 GB) with a fixed threshold.
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  auto app = std::make_unique<QApplication>(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/Tessaly.ico")));

  // The folders follow the executable's name: the context is set up before the names below.
  auto* context = infra::ApplicationContext::instance();
  context->init();
  // Only one copy per data folder (its settings, its device ID); a second start ends here quietly.
  auto guard = std::make_unique<platform::SingleInstanceGuard>(QString::fromLatin1(kInstanceKey), context->dataDir());
  const platform::SingleInstanceGuard::State instance = guard->acquire();
  if (instance == platform::SingleInstanceGuard::State::HeldElsewhere) return 0;
  infra::Log::instance()->init(context->logDir());
  // A lock that cannot be taken at all cannot tell whether another copy runs on the same data:
  // running on unguarded could let two copies write the same databases, so the start stops
  // and says which file is in the way.
  if (instance == platform::SingleInstanceGuard::State::Unavailable) {
    LOG_ERROR("Tessaly cannot start: its single-instance lock {} cannot be taken: {}", guard->lockFilePath(),
              guard->failure());
    std::fprintf(stderr, "Tessaly cannot start: its single-instance lock %s cannot be taken: %s\n",
                 qPrintable(guard->lockFilePath()), qPrintable(guard->failure()));
    return 1;
  }
  LOG_INFO("start app {}, log level:{} ********", context->applicationName(), 2);

  context->setApplicationVersion(QString::fromLatin1(kVersion));
  LOG_INFO("current version:{}", context->applicationVersion());
  QCoreApplication::setOrganizationName(QStringLiteral("Kestrin"));
  QCoreApplication::setApplicationName(QStringLiteral("Palvane"));
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  LOG_INFO("Tessaly starting...");
  LOG_INFO("Qt version: {}", qVersion());
  // The main controller, made below, lives until after the window.
  std::unique_ptr<tessaly::MainController> controller;
  installTerminationHandlers(app.get(), [&controller] {
    if (tessaly::ApiServer* api = controller ? controller->apiServer() : nullptr) api->stopAccepting();
  });

  // Services: the settings first, so that a stored language applies to the first screen.
  // A database held by another process, or something that is no file in its place, stops the
  // start with a message naming it: running on without it would lose every change.
  const auto cannotStart = [&](const char* what, const char* file, const QString& blocker) {
    const QString path = context->dbDir() + QLatin1Char('/') + QLatin1String(file);
    LOG_ERROR("Tessaly cannot start: its {} {} {}", what, path, blocker);
    std::fprintf(stderr, "Tessaly cannot start: its %s %s %s\n", what, qPrintable(path), qPrintable(blocker));
    return 1;
  };
  if (!core::LocalConfigCenter::instance()->init() && !core::LocalConfigCenter::instance()->blocker().isEmpty())
    return cannotStart("settings database", "appconfig.db", core::LocalConfigCenter::instance()->blocker());
  if (!core::UserDataCenter::instance()->init() && !core::UserDataCenter::instance()->blocker().isEmpty())
    return cannotStart("device history", "userdata.db", core::UserDataCenter::instance()->blocker());
  LanguageManage::instance()->init();

  // The keyboard-state tracker exists before any window, so the first key press already
  // carries its scan code; C++ owns it (the module's QML singleton hands out this instance).
  tessaly::KeyboardStateTracker::instance();
  // Before the first window, so that every item's accessible interface is the application's.
  tessaly::installAccessibleItems();
  auto engine = std::make_unique<QQmlApplicationEngine>();
  engine->addImageProvider(QStringLiteral("cursor"), new tessaly::CursorImageProvider());
  // The module Tessaly is linked in statically; Qt 6.4 does not search its resource prefix by itself.
  engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
  if (QFile::exists(QString::fromLatin1(kIconFont)))
    QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFont));
  else
    LOG_WARN("icon font {} is missing; icons show as missing glyphs", kIconFont);
  // A language switch retranslates every qsTr binding at once.
  QObject::connect(LanguageManage::instance(), &LanguageManage::languageApplied, engine.get(),
                   &QQmlEngine::retranslate);

  QObject::connect(
      engine.get(), &QQmlApplicationEngine::objectCreationFailed, app.get(),
      [] {
        LOG_CRITICAL("QML object creation failed!");
        QCoreApplication::exit(-1);
      },
      Qt::QueuedConnection);
  // The main controller over the standard managers, with the environment's settings (read once
  // here) and its local API server (port 9600) with the API's screen-reading methods
  // (screenshots, OCR, UI state; the OCR models load at the first turn of the event loop). The
  // window is given it; C++ keeps it.
  controller = std::make_unique<tessaly::MainController>(
      tessaly::ControllerDeps::standard(tessaly::localApiServerFactory(tessaly::screenReadingModule())));
  QJSEngine::setObjectOwnership(controller.get(), QJSEngine::CppOwnership);
  engine->setInitialProperties({{QStringLiteral("mainController"), QVariant::fromValue(controller.get())}});
  engine->load(QUrl(QString::fromLatin1(kMainWindow)));
  LOG_INFO("Tessaly started successfully");

  const int code = QApplication::exec();

  // The OCR engine is released here (after a running recognition ends), before the window and
  // the main controller go.
  tessaly::releaseOcrEngine();
  LOG_INFO("Tessaly exiting with code {}", code);
  // The window's destruction handler shuts the main controller down (engines stopped in stages).
  engine.reset();
  controller.reset();
  // The tray goes while the application object still exists.
  if (tessaly::SystemTrayManager::hasInstance()) tessaly::SystemTrayManager::instance()->releaseTray();
  // Qt's network thread ends with the network access, before the application object.
  if (auto* http = infra::HttpRequest::existing()) http->closeNetwork();
  app.reset();
  guard.reset();
  return code;
}
