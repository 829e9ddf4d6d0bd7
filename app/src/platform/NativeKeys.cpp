#include "platform/NativeKeys.h"

namespace platform::keys {
namespace {

constexpr quint32 kX11KeycodeOffset = 8;
constexpr quint32 kX11LockMask = 0x02;
constexpr quint32 kX11NumLockMask = 0x10;  // Mod2

// evdev codes above the range where they equal set-1 make codes.
struct Extended {
  quint32 evdev;
  quint32 scanCode;
};
constexpr Extended kExtended[] = {
    {96, 0xE01C},   // keypad Enter
    {97, 0xE01D},   // right Ctrl
    {98, 0xE035},   // keypad /
    {99, 0xE037},   // Print Screen
    {100, 0xE038},  // right Alt
    {102, 0xE047},  // Home
    {103, 0xE048},  // Up
    {104, 0xE049},  // Page Up
    {105, 0xE04B},  // Left
    {106, 0xE04D},  // Right
    {107, 0xE04F},  // End
    {108, 0xE050},  // Down
    {109, 0xE051},  // Page Down
    {110, 0xE052},  // Insert
    {111, 0xE053},  // Delete
    {117, 0x59},    // keypad =
    {119, 0xE045},  // Pause
    {121, 0x7E},    // keypad , (Brazilian)
    {124, 0x7D},    // Yen
    {125, 0xE05B},  // left Meta
    {126, 0xE05C},  // right Meta
    {127, 0xE05D},  // Menu
    {89, 0x73},     // Ro
    {92, 0x79},     // Henkan
    {93, 0x70},     // Katakana/Hiragana
    {94, 0x7B},     // Muhenkan
    {183, 0x64},    // F13
    {184, 0x65},    // F14
    {185, 0x66},    // F15
    {186, 0x67},    // F16
    {187, 0x68},    // F17
    {188, 0x69},    // F18
    {189, 0x6A},    // F19
    {190, 0x6B},    // F20
    {191, 0x6C},    // F21
    {192, 0x6D},    // F22
    {193, 0x6E},    // F23
    {194, 0x76},    // F24
};

}  // namespace

quint32 engineScanCode(quint32 nativeScanCode) {
  if (nativeScanCode < kX11KeycodeOffset) return 0;
  const quint32 evdev = nativeScanCode - kX11KeycodeOffset;
  for (const Extended& e : kExtended)
    if (e.evdev == evdev) return e.scanCode;
  // Escape (1) up to F12 (88): evdev codes are the set-1 make codes, except 84 (unused) and
  // the Japanese and keypad codes above, handled first.
  if (evdev >= 1 && evdev <= 88 && evdev != 84) return evdev;
  return 0;
}

int lockStates(quint32 nativeModifiers) {
  int bits = 0;
  if (nativeModifiers & kX11LockMask) bits |= 1;
  if (nativeModifiers & kX11NumLockMask) bits |= 2;
  return bits;
}

}  // namespace platform::keys
