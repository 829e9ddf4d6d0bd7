#pragma once

namespace tessaly {

// Installs the local API server (WebSocketApiServer of the local API) as the main controller's
// API server, when that server is part of the build; without it the controller runs without a
// local API. main calls it once, before the QML engine creates the controller. Returns whether
// a server was installed.
bool installLocalApiServer();

// A termination signal arrived: the local API stops accepting connections and requests at once,
// before the orderly shutdown answers its waiting requests and closes it.
void stopLocalApiAccepting();

}  // namespace tessaly
