#include "manager/engine/ClientInput.h"

#include <QJsonObject>

#include "manager/engine/ClientLink.h"

namespace tessaly {

bool ClientInput::sendMouse(const QString& deviceId, const char* eventType, int x, int y, int button, int deltaX,
                            int deltaY) {
  return m_link.sendToDevice(deviceId, "mouseEvent",
                             {{QStringLiteral("eventType"), QLatin1String(eventType)},
                              {QStringLiteral("x"), x},
                              {QStringLiteral("y"), y},
                              {QStringLiteral("button"), button},
                              {QStringLiteral("wheelDeltaX"), deltaX},
                              {QStringLiteral("wheelDeltaY"), deltaY}});
}

bool ClientInput::sendKey(const QString& deviceId, const char* eventType, int nativeScanCode, int lockStates) {
  return m_link.sendToDevice(deviceId, "keyboardEvent",
                             {{QStringLiteral("eventType"), QLatin1String(eventType)},
                              {QStringLiteral("nativeScanCode"), nativeScanCode},
                              {QStringLiteral("lockStates"), lockStates}});
}

bool ClientInput::sendMouseMove(const QString& deviceId, int x, int y) {
  return sendMouse(deviceId, "move", x, y, 0, 0, 0);
}

bool ClientInput::sendMousePress(const QString& deviceId, int x, int y, int button) {
  if (m_link.hasConnection(deviceId)) m_heldButtons[deviceId] |= button;
  return sendMouse(deviceId, "press", x, y, button, 0, 0);
}

bool ClientInput::sendMouseRelease(const QString& deviceId, int x, int y, int button) {
  if (auto it = m_heldButtons.find(deviceId); it != m_heldButtons.end()) *it &= ~button;
  return sendMouse(deviceId, "release", x, y, button, 0, 0);
}

bool ClientInput::sendMouseWheel(const QString& deviceId, int x, int y, int deltaX, int deltaY) {
  return sendMouse(deviceId, "wheel", x, y, 0, deltaX, deltaY);
}

bool ClientInput::sendKeyPress(const QString& deviceId, int nativeScanCode, int lockStates) {
  if (m_link.hasConnection(deviceId)) m_heldKeys[deviceId].insert(nativeScanCode);
  return sendKey(deviceId, "press", nativeScanCode, lockStates);
}

bool ClientInput::sendKeyRelease(const QString& deviceId, int nativeScanCode, int lockStates) {
  if (auto it = m_heldKeys.find(deviceId); it != m_heldKeys.end()) it->remove(nativeScanCode);
  return sendKey(deviceId, "release", nativeScanCode, lockStates);
}

QStringList ClientInput::takeHeld() {
  QStringList devices;
  for (auto it = m_heldKeys.cbegin(); it != m_heldKeys.cend(); ++it)
    if (!it->isEmpty()) devices.append(it.key());
  for (auto it = m_heldButtons.cbegin(); it != m_heldButtons.cend(); ++it)
    if (it.value() != 0 && !devices.contains(it.key())) devices.append(it.key());
  clear();
  return devices;
}

void ClientInput::forget(const QString& deviceId) {
  m_heldKeys.remove(deviceId);
  m_heldButtons.remove(deviceId);
}

void ClientInput::clear() {
  m_heldKeys.clear();
  m_heldButtons.clear();
}

}  // namespace tessaly
