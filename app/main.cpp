#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include "core/LocalConfigCenter.h"
#include "core/UserDataCenter.h"
#include "infra/context/ApplicationContext.h"
#include "infra/log/Log.h"
#include "manager/CursorImageProvider.h"
#include "manager/EngineQmlTypes.h"
#include "manager/KeyboardStateTracker.h"
#include "platform/SingleInstanceGuard.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

namespace {

constexpr const char* kInstanceKey = "dunmere_tysm";
constexpr const char* kVersion = "4.2.0.34";
constexpr const char* kIconFont = ":/font/SegoeFluentIcons.ttf";
constexpr const char* kMainWindow = "qrc:/qt/qml/Tessaly/qml/views/MainWindow.qml";

}  // namespace

int main(int argc, char* argv[]) {
  // Only one copy per login session; a second start ends here quietly.
  auto guard = std::make_unique<platform::SingleInstanceGuard>(QString::fromLatin1(kInstanceKey));
  if (guard->acquire() == platform::SingleInstanceGuard::State::HeldElsewhere) return 0;

  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  auto app = std::make_unique<QApplication>(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/Tessaly.ico")));

  // The folders follow the executable's name: the context is set up before the names below.
  auto* context = infra::ApplicationContext::instance();
  context->init();
  infra::Log::instance()->init(context->logDir());
  LOG_INFO("start app {}, log level:{} ********", context->applicationName(), 2);

  context->setApplicationVersion(QString::fromLatin1(kVersion));
  LOG_INFO("current version:{}", context->applicationVersion());
  QCoreApplication::setOrganizationName(QStringLiteral("Kestrin"));
  QCoreApplication::setApplicationName(QStringLiteral("Palvane"));
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  LOG_INFO("Tessaly starting...");
  LOG_INFO("Qt version: {}", qVersion());

  // Services: the settings first, so that a stored language applies to the first screen.
  core::LocalConfigCenter::instance()->init();
  core::UserDataCenter::instance()->init();
  // The language manager is created and initialised here once it exists.

  // The keyboard-state tracker exists before any window, so the first key press already
  // carries its scan code; C++ owns it (the QML singleton does not).
  tessaly::registerEngineQmlTypes(tessaly::KeyboardStateTracker::instance());
  // The remaining QML types of module Tessaly 1.0 are registered here once they exist.
  auto engine = std::make_unique<QQmlApplicationEngine>();
  engine->addImageProvider(QStringLiteral("cursor"), new tessaly::CursorImageProvider());
  // The module Tessaly is linked in statically; Qt 6.4 does not search its resource prefix by itself.
  engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine->rootContext()->setContextProperty(QStringLiteral("APP_VERSION"), QString::fromLatin1(kVersion));
  if (QFile::exists(QString::fromLatin1(kIconFont)))
    QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFont));
  else
    LOG_WARN("icon font {} is missing; icons show as missing glyphs", kIconFont);

  QObject::connect(
      engine.get(), &QQmlApplicationEngine::objectCreationFailed, app.get(),
      [] {
        LOG_CRITICAL("QML object creation failed!");
        QCoreApplication::exit(-1);
      },
      Qt::QueuedConnection);
  engine->load(QUrl(QString::fromLatin1(kMainWindow)));
  LOG_INFO("Tessaly started successfully");

  const int code = QApplication::exec();

  // The OCR engine is released here, before the window and the main controller go.
  LOG_INFO("Tessaly exiting with code {}", code);
  engine.reset();
  app.reset();
  guard.reset();
  return code;
}
