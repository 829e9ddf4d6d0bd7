#pragma once

#include <QObject>

#include "infra/base/Singleton.h"

namespace tessaly {

// Remembers the native scan code and modifier word of the last key event the application
// delivered, in any window, for the session view's keyboard messages: an event filter on the
// application object that never consumes or changes an event. Created in main before the QML
// engine loads (so the first key press already has its values) and owned by C++.
class KeyboardStateTracker : public QObject, public base::Singleton<KeyboardStateTracker> {
  Q_OBJECT

public:
  explicit KeyboardStateTracker(QObject* parent = nullptr);

  bool eventFilter(QObject* watched, QEvent* event) override;

  // The last key's scan code in the engine's convention (PC set 1).
  Q_INVOKABLE int getLastNativeKeycode() const;
  // Bit 0 Caps Lock, bit 1 Num Lock, bit 2 Scroll Lock, as of the last key event.
  Q_INVOKABLE int getLockStates() const;

private:
  quint32 m_lastNativeModifiers = 0;
  quint32 m_lastNativeScanCode = 0;
};

}  // namespace tessaly
