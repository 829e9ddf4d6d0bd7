#include "manager/EngineQmlTypes.h"

#include <QtQml/qqml.h>

#include "manager/ClientManager.h"
#include "manager/HostClientModel.h"
#include "manager/HostManager.h"
#include "manager/KeyboardStateTracker.h"
#include "manager/ProcessStatus.h"
#include "manager/RtcStatus.h"
#include "manager/SharedMemoryManager.h"
#include "manager/VideoFrameProvider.h"

namespace tessaly {

void registerEngineQmlTypes(KeyboardStateTracker* tracker) {
  constexpr const char* uri = "Tessaly";
  qmlRegisterUncreatableType<HostManager>(uri, 1, 0, "HostManager",
                                          QStringLiteral("HostManager is accessed through MainController"));
  qmlRegisterUncreatableType<HostClientModel>(uri, 1, 0, "HostClientModel",
                                              QStringLiteral("HostClientModel is accessed through HostManager"));
  qmlRegisterUncreatableType<ClientManager>(uri, 1, 0, "ClientManager",
                                            QStringLiteral("ClientManager is accessed through MainController"));
  qmlRegisterUncreatableType<SharedMemoryManager>(
      uri, 1, 0, "SharedMemoryManager", QStringLiteral("SharedMemoryManager is accessed through ClientManager"));
  qmlRegisterUncreatableMetaObject(ProcessStatus::staticMetaObject, uri, 1, 0, "ProcessStatus",
                                   QStringLiteral("ProcessStatus is an enum container"));
  qmlRegisterUncreatableMetaObject(HostLaunchMode::staticMetaObject, uri, 1, 0, "HostLaunchMode",
                                   QStringLiteral("HostLaunchMode is an enum container"));
  // VideoFrameProvider, RtcStatus and the KeyboardStateTracker singleton are registered by the
  // QML module itself (component/EngineQmlForeign.h), where the session view uses them.
  (void)tracker;
}

}  // namespace tessaly
