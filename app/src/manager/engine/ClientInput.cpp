#include "manager/engine/ClientInput.h"

#include <QJsonObject>

#include <algorithm>
#include <cstring>

#include <utility>

#include "manager/engine/ClientLink.h"

namespace tessaly {

bool ClientInput::sendMouse(const QString& deviceId, const char* eventType, int x, int y, int button, int deltaX,
                            int deltaY) {
  if (!payReleaseAll(deviceId)) return false;  // an input after it must not be undone by it
  if (std::strcmp(eventType, "release") != 0 && !payOwedReleases(deviceId)) return false;
  if (m_link.hasConnection(deviceId)) m_pointer.insert(deviceId, {x, y});
  return m_link.sendToDevice(deviceId, "mouseEvent",
                             {{QStringLiteral("eventType"), QLatin1String(eventType)},
                              {QStringLiteral("x"), x},
                              {QStringLiteral("y"), y},
                              {QStringLiteral("button"), button},
                              {QStringLiteral("wheelDeltaX"), deltaX},
                              {QStringLiteral("wheelDeltaY"), deltaY}});
}

bool ClientInput::sendKey(const QString& deviceId, const char* eventType, int nativeScanCode, int lockStates) {
  if (!payReleaseAll(deviceId)) return false;
  if (std::strcmp(eventType, "release") != 0 && !payOwedReleases(deviceId)) return false;
  return m_link.sendToDevice(deviceId, "keyboardEvent",
                             {{QStringLiteral("eventType"), QLatin1String(eventType)},
                              {QStringLiteral("nativeScanCode"), nativeScanCode},
                              {QStringLiteral("lockStates"), lockStates}});
}

bool ClientInput::payOwedReleases(const QString& deviceId) {
  if (m_owedKeys.contains(deviceId) && !releaseKeys(deviceId, {})) return false;
  const int buttons = m_owedButtons.value(deviceId);
  return buttons == 0 || releaseButtons(deviceId, buttons);
}

bool ClientInput::sendMouseMove(const QString& deviceId, int x, int y) {
  return sendMouse(deviceId, "move", x, y, 0, 0, 0);
}

bool ClientInput::sendMousePress(const QString& deviceId, int x, int y, int button) {
  // Held once the engine took the press, as a key's.
  if (!sendMouse(deviceId, "press", x, y, button, 0, 0)) return false;
  if (m_link.hasConnection(deviceId)) m_heldButtons[deviceId] |= button;
  // Pressed again: an owed release would let go of what is now meant to be held.
  if (auto it = m_owedButtons.find(deviceId); it != m_owedButtons.end() && !(*it &= ~button)) m_owedButtons.erase(it);
  return true;
}

bool ClientInput::sendMouseRelease(const QString& deviceId, int x, int y, int button) {
  if (!sendMouse(deviceId, "release", x, y, button, 0, 0)) {
    // Still down there: released when the engine takes messages again.
    if (const int held = m_heldButtons.value(deviceId) & button) m_owedButtons[deviceId] |= held;
    return false;
  }
  if (auto it = m_heldButtons.find(deviceId); it != m_heldButtons.end()) *it &= ~button;
  if (auto it = m_owedButtons.find(deviceId); it != m_owedButtons.end() && !(*it &= ~button)) m_owedButtons.erase(it);
  Q_EMIT buttonsReleased(deviceId, button);
  return true;
}

bool ClientInput::releaseButtons(const QString& deviceId, int buttons) {
  const auto [x, y] = m_pointer.value(deviceId);
  bool sent = true;
  for (int bit = 0; bit < 31; ++bit)
    if (const int button = 1 << bit; buttons & button) sent = sendMouseRelease(deviceId, x, y, button) && sent;
  return sent;
}

bool ClientInput::sendMouseWheel(const QString& deviceId, int x, int y, int deltaX, int deltaY) {
  return sendMouse(deviceId, "wheel", x, y, 0, deltaX, deltaY);
}

bool ClientInput::sendKeyPress(const QString& deviceId, int nativeScanCode, int lockStates) {
  // Held once the engine took the press: one it refused never reached the remote machine, and
  // what goes before it (an owed release of the same key, of all input) must not undo it.
  if (!sendKey(deviceId, "press", nativeScanCode, lockStates)) return false;
  if (m_link.hasConnection(deviceId)) m_heldKeys[deviceId].insert(nativeScanCode);
  // Pressed again: an owed release would let go of what is now meant to be held.
  unowe(deviceId, nativeScanCode);
  return true;
}

bool ClientInput::sendKeyRelease(const QString& deviceId, int nativeScanCode, int lockStates) {
  // Behind the releases owed on the device, in order: while one of them is still refused, this
  // one is owed behind it (a shorter message would otherwise overtake it: ctrl going up before
  // the delete it modified).
  if (m_owedKeys.contains(deviceId)) {
    QList<std::pair<int, int>> owed = m_owedKeys.take(deviceId);
    owed.removeIf([nativeScanCode](const std::pair<int, int>& key) { return key.first == nativeScanCode; });
    if (!releaseKeys(deviceId, owed)) {
      owe(deviceId, nativeScanCode, lockStates);
      return false;
    }
  }
  return releaseKey(deviceId, nativeScanCode, lockStates);
}

bool ClientInput::releaseKey(const QString& deviceId, int nativeScanCode, int lockStates) {
  if (!sendKey(deviceId, "release", nativeScanCode, lockStates)) {
    owe(deviceId, nativeScanCode, lockStates);  // still down there: released when the engine reads again
    return false;
  }
  if (auto it = m_heldKeys.find(deviceId); it != m_heldKeys.end()) it->remove(nativeScanCode);
  unowe(deviceId, nativeScanCode);
  Q_EMIT keyReleased(deviceId, nativeScanCode);
  return true;
}

bool ClientInput::releaseKeys(const QString& deviceId, const QList<std::pair<int, int>>& keys) {
  // Those owed on the device go first.
  QList<std::pair<int, int>> all = m_owedKeys.take(deviceId);
  for (const auto& key : keys)
    if (std::none_of(all.cbegin(), all.cend(), [&](const std::pair<int, int>& k) { return k.first == key.first; }))
      all.append(key);
  bool sent = true;
  for (const auto& [code, lockStates] : all) {
    if (!m_heldKeys.value(deviceId).contains(code)) continue;  // a release sent meanwhile let go of it
    if (sent)
      sent = releaseKey(deviceId, code, lockStates);
    else
      owe(deviceId, code, lockStates);
  }
  return sent;
}

void ClientInput::owe(const QString& deviceId, int nativeScanCode, int lockStates) {
  if (!m_heldKeys.value(deviceId).contains(nativeScanCode)) return;
  unowe(deviceId, nativeScanCode);
  m_owedKeys[deviceId].append({nativeScanCode, lockStates});
}

void ClientInput::unowe(const QString& deviceId, int nativeScanCode) {
  const auto it = m_owedKeys.find(deviceId);
  if (it == m_owedKeys.end()) return;
  it->removeIf([&](const std::pair<int, int>& owed) { return owed.first == nativeScanCode; });
  if (it->isEmpty()) m_owedKeys.erase(it);
}

bool ClientInput::releaseAll(const QString& deviceId) {
  forget(deviceId);
  if (sendReleaseAll(deviceId)) return true;
  if (m_link.hasConnection(deviceId)) m_owedReleaseAll.insert(deviceId);
  return false;
}

bool ClientInput::sendReleaseAll(const QString& deviceId) {
  return m_link.sendToDevice(deviceId, "sendAction",
                             {{QStringLiteral("action"), QStringLiteral("releaseAllInputAction")}});
}

bool ClientInput::payReleaseAll(const QString& deviceId) {
  if (!m_owedReleaseAll.contains(deviceId)) return true;
  if (!sendReleaseAll(deviceId)) return false;
  m_owedReleaseAll.remove(deviceId);
  return true;
}

void ClientInput::oweReleaseAllInstead(const QString& deviceId) {
  const bool owed = m_owedKeys.remove(deviceId) | m_owedButtons.remove(deviceId);
  if (owed && m_link.hasConnection(deviceId)) m_owedReleaseAll.insert(deviceId);
}

void ClientInput::sendOwedReleases() {
  for (const QString& deviceId : QSet<QString>(m_owedReleaseAll)) payReleaseAll(deviceId);
  // Copies: each release changes what is owed (and a receiver of its signal may send more).
  const QHash<QString, QList<std::pair<int, int>>> keys = std::exchange(m_owedKeys, {});
  for (auto device = keys.cbegin(); device != keys.cend(); ++device) releaseKeys(device.key(), *device);
  const QHash<QString, int> buttons = m_owedButtons;
  for (auto device = buttons.cbegin(); device != buttons.cend(); ++device)
    if (const int owed = m_owedButtons.value(device.key()) & device.value()) releaseButtons(device.key(), owed);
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
  m_owedReleaseAll.remove(deviceId);
  m_heldKeys.remove(deviceId);
  m_heldButtons.remove(deviceId);
  m_owedKeys.remove(deviceId);
  m_owedButtons.remove(deviceId);
  m_pointer.remove(deviceId);
}

void ClientInput::clear() {
  m_owedReleaseAll.clear();
  m_heldKeys.clear();
  m_heldButtons.clear();
  m_owedKeys.clear();
  m_owedButtons.clear();
  m_pointer.clear();
}

}  // namespace tessaly
