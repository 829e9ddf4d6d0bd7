#pragma once

namespace tessaly {

class KeyboardStateTracker;

// Registers the native types of QML module Tessaly 1.0 (main, before the QML engine exists).
void registerAppQmlTypes(KeyboardStateTracker* tracker);

}  // namespace tessaly
