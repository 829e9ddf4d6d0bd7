#include "controller/AppQmlTypes.h"

#include <QJSEngine>
#include <QtQml/qqml.h>

#include "controller/MainController.h"
#include "manager/ConfigViewModel.h"
#include "manager/ConnectionListModel.h"
#include "manager/EngineQmlTypes.h"
#include "manager/LanguageManage.h"
#include "manager/ScreenGeometryProvider.h"
#include "manager/ServerManager.h"
#include "manager/SystemTrayManager.h"

namespace tessaly {

void registerAppQmlTypes(KeyboardStateTracker* tracker) {
  constexpr const char* uri = "Tessaly";
  qmlRegisterType<ConfigViewModel>(uri, 1, 0, "ConfigViewModel");
  qmlRegisterType<MainController>(uri, 1, 0, "MainController");
  qmlRegisterUncreatableType<ServerManager>(uri, 1, 0, "ServerManager",
                                            QStringLiteral("ServerManager is accessed through MainController"));
  registerEngineQmlTypes(tracker);
  qmlRegisterType<ConnectionListModel>(uri, 1, 0, "ConnectionListModel");
  qmlRegisterUncreatableMetaObject(ServerStatus::staticMetaObject, uri, 1, 0, "ServerStatus",
                                   QStringLiteral("ServerStatus is an enum container"));
  // The language manager lives for the whole process (the preset manager asks it too), so the
  // QML engine must not delete it.
  qmlRegisterSingletonType<LanguageManage>(uri, 1, 0, "LanguageManage", [](QQmlEngine*, QJSEngine*) -> QObject* {
    auto* manager = LanguageManage::instance();
    QJSEngine::setObjectOwnership(manager, QJSEngine::CppOwnership);
    return manager;
  });
  qmlRegisterSingletonType<SystemTrayManager>(uri, 1, 0, "SystemTrayManager", [](QQmlEngine*, QJSEngine*) -> QObject* {
    auto* tray = SystemTrayManager::instance();
    QJSEngine::setObjectOwnership(tray, QJSEngine::CppOwnership);
    return tray;
  });
  qmlRegisterSingletonType<ScreenGeometryProvider>(uri, 1, 0, "ScreenGeometryProvider",
                                                   [](QQmlEngine*, QJSEngine*) -> QObject* {
                                                     auto* provider = ScreenGeometryProvider::instance();
                                                     QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
                                                     return provider;
                                                   });
}

}  // namespace tessaly
