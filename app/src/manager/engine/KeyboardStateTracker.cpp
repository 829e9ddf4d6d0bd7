#include "manager/engine/KeyboardStateTracker.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/NativeKeys.h"

namespace tessaly {

KeyboardStateTracker::KeyboardStateTracker(QObject* parent) : QObject(parent) {
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

bool KeyboardStateTracker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    m_lastNativeModifiers = key->nativeModifiers();
    m_lastNativeScanCode = key->nativeScanCode();
  }
  return QObject::eventFilter(watched, event);
}

int KeyboardStateTracker::getLastNativeKeycode() const {
  return int(platform::keys::engineScanCode(m_lastNativeScanCode));
}

int KeyboardStateTracker::getLockStates() const { return platform::keys::lockStates(m_lastNativeModifiers); }

}  // namespace tessaly
