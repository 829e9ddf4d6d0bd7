#pragma once

#include "api/ScreenReading.h"
#include "controller/ApiServer.h"

namespace tessaly {

// Makes the local API server (WebSocketApiServer of the local API) as the main controller's API
// server, with `screen` as its screen reading. main gives it to the main controller it makes;
// without it (the controller's tests) the controller runs without a local API.
ApiServerFactory localApiServerFactory(ScreenReadingFactory screen);

}  // namespace tessaly
