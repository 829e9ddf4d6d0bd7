#pragma once

#include "api/ScreenReading.h"
#include "controller/ApiServer.h"

namespace tessaly {

// Makes the local API server (WebSocketApiServer of the local API) as the main controller's API
// server, with `screen` as its screen reading. main gives it to the controller the root window
// creates; without it (the controller's tests) the controller runs without a local API.
ApiServerFactory localApiServerFactory(ScreenReadingFactory screen);

// A termination signal arrived: the local API stops accepting connections and requests at once,
// before the orderly shutdown answers its waiting requests and closes it.
void stopLocalApiAccepting();

}  // namespace tessaly
