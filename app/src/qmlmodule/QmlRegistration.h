#pragma once

// The native types of the QML module "Tessaly" 1.0, declared for the module's type registrar:
// every class here stays free of QML and is named to QML through a foreign wrapper, so that the
// module registers it when it is first imported and its type information (Tessaly.qmltypes)
// lets qmllint check the QML that uses it.

#include <QJSEngine>
#include <QObject>
#include <QtQml/qqml.h>

#include "manager/engine/AuthorizationQueue.h"
#include "manager/engine/HostClientModel.h"
#include "component/ScreenGeometryProvider.h"
#include "component/SystemTrayManager.h"
#include "component/VideoFrameProvider.h"
#include "controller/MainController.h"
#include "controller/McpService.h"
#include "core/ConfigViewModel.h"
#include "manager/cloud/AuthManager.h"
#include "manager/engine/ClientManager.h"
#include "manager/cloud/CloudDeviceManager.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/KeyboardStateTracker.h"
#include "manager/settings/LanguageManage.h"
#include "manager/cloud/PresetManager.h"
#include "manager/engine/ProcessStatus.h"
#include "manager/settings/RemoteDeviceManager.h"
#include "manager/engine/RtcStatus.h"
#include "manager/settings/ServerManager.h"
#include "manager/engine/ServerStatus.h"
#include "manager/video/SharedMemoryManager.h"

namespace tessaly::qmltypes {

// Hands QML the process-wide instance of a service; C++ keeps owning it, so the QML engine
// never deletes it (the engine goes before the services at the end of main).
template <typename T>
T* processInstance(T* instance) {
  QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
  return instance;
}

// Made by the application's start with its dependencies and handed to the root window.
struct MainControllerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::MainController)
  QML_NAMED_ELEMENT(MainController)
  QML_UNCREATABLE("MainController is made by the application's start and handed to the window")
};

struct McpServiceForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::McpService)
  QML_NAMED_ELEMENT(McpService)
  QML_UNCREATABLE("McpService is accessed through MainController")
};

// Created by QML: the settings pages their view model, the session views their frame providers
// and the session list its model.

struct ConfigViewModelForeign {
  Q_GADGET
  QML_FOREIGN(ConfigViewModel)
  QML_NAMED_ELEMENT(ConfigViewModel)
};

struct VideoFrameProviderForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::VideoFrameProvider)
  QML_NAMED_ELEMENT(VideoFrameProvider)
};

// Handed out by their owners; QML knows their properties, signals and methods but cannot make one.
struct ServerManagerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::ServerManager)
  QML_NAMED_ELEMENT(ServerManager)
  QML_UNCREATABLE("ServerManager is accessed through MainController")
};

struct HostManagerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::HostManager)
  QML_NAMED_ELEMENT(HostManager)
  QML_UNCREATABLE("HostManager is accessed through MainController")
};

struct AuthorizationQueueForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::AuthorizationQueue)
  QML_NAMED_ELEMENT(AuthorizationQueue)
  QML_UNCREATABLE("AuthorizationQueue is accessed through HostManager")
};

struct HostClientModelForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::HostClientModel)
  QML_NAMED_ELEMENT(HostClientModel)
  QML_UNCREATABLE("HostClientModel is accessed through HostManager")
};

struct ClientManagerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::ClientManager)
  QML_NAMED_ELEMENT(ClientManager)
  QML_UNCREATABLE("ClientManager is accessed through MainController")
};

struct ClientInputForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::ClientInput)
  QML_NAMED_ELEMENT(ClientInput)
  QML_UNCREATABLE("ClientInput is accessed through ClientManager")
};

struct ClientControlsForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::ClientControls)
  QML_NAMED_ELEMENT(ClientControls)
  QML_UNCREATABLE("ClientControls is accessed through ClientManager")
};

struct ClientTransfersForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::ClientTransfers)
  QML_NAMED_ELEMENT(ClientTransfers)
  QML_UNCREATABLE("ClientTransfers is accessed through ClientManager")
};

struct SharedMemoryManagerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::SharedMemoryManager)
  QML_NAMED_ELEMENT(SharedMemoryManager)
  QML_UNCREATABLE("SharedMemoryManager is accessed through ClientManager")
};

// The cloud managers, handed out by the main controller.
struct AuthManagerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::AuthManager)
  QML_NAMED_ELEMENT(AuthManager)
  QML_UNCREATABLE("AuthManager is accessed through MainController")
};

struct CloudDeviceManagerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::CloudDeviceManager)
  QML_NAMED_ELEMENT(CloudDeviceManager)
  QML_UNCREATABLE("CloudDeviceManager is accessed through MainController")
};

struct CloudDeviceRowModelForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::CloudDeviceRowModel)
  QML_NAMED_ELEMENT(CloudDeviceRowModel)
  QML_UNCREATABLE("CloudDeviceRowModel is accessed through CloudDeviceManager")
};

struct PresetManagerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::PresetManager)
  QML_NAMED_ELEMENT(PresetManager)
  QML_UNCREATABLE("PresetManager is accessed through MainController")
};

struct RemoteDeviceManagerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::RemoteDeviceManager)
  QML_NAMED_ELEMENT(RemoteDeviceManager)
  QML_UNCREATABLE("RemoteDeviceManager is accessed through MainController")
};

// Enumeration containers: QML writes ProcessStatus.Running and so on.
namespace ProcessStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tessaly::ProcessStatus)
QML_NAMED_ELEMENT(ProcessStatus)
QML_UNCREATABLE("ProcessStatus is an enum container")
}  // namespace ProcessStatusForeign

namespace HostLaunchModeForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tessaly::HostLaunchMode)
QML_NAMED_ELEMENT(HostLaunchMode)
QML_UNCREATABLE("HostLaunchMode is an enum container")
}  // namespace HostLaunchModeForeign

namespace ServerStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tessaly::ServerStatus)
QML_NAMED_ELEMENT(ServerStatus)
QML_UNCREATABLE("ServerStatus is an enum container")
}  // namespace ServerStatusForeign

namespace RtcStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tessaly::RtcStatus)
QML_NAMED_ELEMENT(RtcStatus)
QML_UNCREATABLE("RtcStatus is an enum container")
}  // namespace RtcStatusForeign

// Process-wide services as singletons: each is the instance the rest of the program uses
// (main creates the keyboard-state tracker and the language manager before the engine).
struct KeyboardStateTrackerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::KeyboardStateTracker)
  QML_NAMED_ELEMENT(KeyboardStateTracker)
  QML_SINGLETON

public:
  static tessaly::KeyboardStateTracker* create(QQmlEngine*, QJSEngine*) {
    return processInstance(tessaly::KeyboardStateTracker::instance());
  }
};

struct LanguageManageForeign {
  Q_GADGET
  QML_FOREIGN(LanguageManage)
  QML_NAMED_ELEMENT(LanguageManage)
  QML_SINGLETON

public:
  static LanguageManage* create(QQmlEngine*, QJSEngine*) { return processInstance(LanguageManage::instance()); }
};

struct SystemTrayManagerForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::SystemTrayManager)
  QML_NAMED_ELEMENT(SystemTrayManager)
  QML_SINGLETON

public:
  static tessaly::SystemTrayManager* create(QQmlEngine*, QJSEngine*) {
    return processInstance(tessaly::SystemTrayManager::instance());
  }
};

struct ScreenGeometryProviderForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::ScreenGeometryProvider)
  QML_NAMED_ELEMENT(ScreenGeometryProvider)
  QML_SINGLETON

public:
  static tessaly::ScreenGeometryProvider* create(QQmlEngine*, QJSEngine*) {
    return processInstance(tessaly::ScreenGeometryProvider::instance());
  }
};

}  // namespace tessaly::qmltypes
