#pragma once

namespace tessaly {

// Installs the local API server (WebSocketApiServer of the local API) as the main controller's
// API server. main calls it once, before the QML engine creates the controller; without it (the
// controller's tests) the controller runs without a local API.
void installLocalApiServer();

// A termination signal arrived: the local API stops accepting connections and requests at once,
// before the orderly shutdown answers its waiting requests and closes it.
void stopLocalApiAccepting();

}  // namespace tessaly
