#pragma once
// The screen-reading module behind the local API's method table (api/ScreenReading.h).

#include "api/ScreenReading.h"

namespace tessaly {
// The module's factory, given to the API server when it is made (the application's start-up).
ScreenReadingFactory screenReadingModule();
}  // namespace tessaly
