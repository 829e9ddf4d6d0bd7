#pragma once
// The screen-reading module behind the local API's method table: installs itself as the
// table's screen-reading provider (api/ScreenReading.h).

namespace tessaly {
// Call once before the API server is created (the controller's start-up).
void installScreenReading();
}  // namespace tessaly
