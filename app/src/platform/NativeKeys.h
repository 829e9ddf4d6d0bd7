#pragma once

#include <QtGlobal>

namespace platform {

// The keyboard data the engine expects, from a key event's native values. The engine takes PC
// scan codes (set 1 make codes; extended keys as 0xE000 | code) and the lock-key bits (bit 0
// Caps Lock, bit 1 Num Lock, bit 2 Scroll Lock). Linux form: X11 and Wayland report the key
// code (evdev code + 8) and the X modifier state (Lock 0x02, Mod2 = Num Lock 0x10; Scroll Lock
// has no modifier bit there and reads as off).
namespace keys {

// 0 for a key that has no PC scan code.
quint32 engineScanCode(quint32 nativeScanCode);
int lockStates(quint32 nativeModifiers);

}  // namespace keys
}  // namespace platform
