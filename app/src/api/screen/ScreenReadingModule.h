#pragma once
// The screen-reading module behind the local API's method table: installs itself as the
// table's screen-reading provider. Built only where the table's seam (api/ScreenReading.h) exists.

#if __has_include("api/ScreenReading.h") && __has_include("api/ApiHandler.h")
#define TESSALY_HAS_SCREEN_READING_SEAM 1

namespace tessaly {
// Call once before the API server is created (the controller's start-up).
void installScreenReading();
}  // namespace tessaly

#endif
