#pragma once

namespace tessaly {

class KeyboardStateTracker;

// Registers the engine-side native types with module Tessaly 1.0: the host, client and
// shared-memory managers (reached through their owners), the creatable video frame provider,
// the status enum containers, and the keyboard-state tracker as a singleton that C++ keeps
// owning (the QML engine never deletes it).
void registerEngineQmlTypes(KeyboardStateTracker* tracker);

}  // namespace tessaly
