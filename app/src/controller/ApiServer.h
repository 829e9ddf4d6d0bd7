#pragma once

#include <QObject>

#include <functional>

#include "api/ApiServer.h"

namespace tessaly {

class MainController;

// How the main controller gets its local API server: controller/LocalApiServer.cpp makes the
// local API's WebSocketApiServer over the controller; the controller is given the factory
// (ControllerDeps) and runs with no API server without one.
using ApiServerFactory = std::function<ApiServer*(MainController* controller, QObject* parent)>;

}  // namespace tessaly
