#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

namespace tessaly {

class ClientLink;

// Mouse and keyboard events to the remote machines, and what each one still holds: the keys
// (scan codes) and mouse buttons pressed there and not yet released, so that they can be let go
// of when focus leaves the application. The requests return whether they were sent; a device
// with no connection, or an engine that is not ready, sends nothing and returns false.
// A key or button is up only once the engine took its release: a release it refused (it was not
// reading) stays owed, and sendOwedReleases sends it again once the engine takes messages.
// A press is never sent again. GUI thread only.
class ClientInput : public QObject {
  Q_OBJECT

public:
  explicit ClientInput(ClientLink& link, QObject* parent = nullptr) : QObject(parent), m_link(link) {}

  Q_INVOKABLE bool sendMouseMove(const QString& deviceId, int x, int y);
  Q_INVOKABLE bool sendMousePress(const QString& deviceId, int x, int y, int button);
  Q_INVOKABLE bool sendMouseRelease(const QString& deviceId, int x, int y, int button);
  Q_INVOKABLE bool sendMouseWheel(const QString& deviceId, int x, int y, int deltaX, int deltaY);
  Q_INVOKABLE bool sendKeyPress(const QString& deviceId, int nativeScanCode, int lockStates);
  Q_INVOKABLE bool sendKeyRelease(const QString& deviceId, int nativeScanCode, int lockStates);

  // The keys (scan codes) pressed on a device and not yet released, whoever pressed them.
  QSet<int> heldKeys(const QString& deviceId) const { return m_heldKeys.value(deviceId); }
  // The mouse buttons (a mask) pressed on a device and not yet released.
  int heldButtons(const QString& deviceId) const { return m_heldButtons.value(deviceId); }
  // Releases buttons (one message each) where the pointer last was on the device; false when
  // one was not sent.
  bool releaseButtons(const QString& deviceId, int buttons);
  // Lets go of everything a device holds: forgets it here and has the engine release all its
  // input. A release the engine refused is owed: it goes before any later input to the device
  // (which is refused while it cannot go), and when the engine takes messages again.
  bool releaseAll(const QString& deviceId);
  // True when no release of all input is owed to the device, or the owed one went now.
  bool payReleaseAll(const QString& deviceId);
  // The device's session ends: the key and button releases it still owes give way to one owed
  // release of all input (one at most, also when that was owed too), which payReleaseAll then
  // sends before the end; forget would drop them and leave them held on the remote machine.
  void oweReleaseAllInstead(const QString& deviceId);
  // Releases those of the keys (scan code, lock states) still held, in the order given, behind
  // those already owed on the device. Once the engine refuses one, it and the rest are owed in
  // that order without being tried: a shorter message that still fits would let a modifier go up
  // before the key it modifies. False when one was not sent. (sendKeyRelease, too, goes behind
  // the releases owed on its device.)
  bool releaseKeys(const QString& deviceId, const QList<std::pair<int, int>>& keys);
  // Sends again the releases the engine refused, each device's in the order refused; what it
  // refuses again stays owed.
  void sendOwedReleases();
  // The devices that hold a key or a button; what they hold is then forgotten.
  QStringList takeHeld();
  // Forgets what one device holds (its input was released, or its session ended).
  void forget(const QString& deviceId);
  void clear();

Q_SIGNALS:
  // The engine took the release of a key or of buttons: they are up on the device.
  void keyReleased(const QString& deviceId, int nativeScanCode);
  void buttonsReleased(const QString& deviceId, int buttons);

private:
  bool sendMouse(const QString& deviceId, const char* eventType, int x, int y, int button, int deltaX, int deltaY);
  bool sendKey(const QString& deviceId, const char* eventType, int nativeScanCode, int lockStates);
  bool releaseKey(const QString& deviceId, int nativeScanCode, int lockStates);  // this one now, or owed
  // Sends the key and button releases owed to the device, in order; false while one is still
  // refused. Every input but a release waits behind them: a key pressed before ctrl's owed
  // release went would reach the remote machine as ctrl and that key.
  bool payOwedReleases(const QString& deviceId);
  void unowe(const QString& deviceId, int nativeScanCode);                // the key's release is no longer owed
  void owe(const QString& deviceId, int nativeScanCode, int lockStates);  // last, if still held
  bool sendReleaseAll(const QString& deviceId);

  ClientLink& m_link;
  QHash<QString, QSet<int>> m_heldKeys;
  QSet<QString> m_owedReleaseAll;     // devices whose release of all input the engine refused
  QHash<QString, int> m_heldButtons;  // a mask of buttons per device
  // Releases the engine refused: device -> (scan code, lock states) in the order refused;
  // device -> buttons.
  QHash<QString, QList<std::pair<int, int>>> m_owedKeys;
  QHash<QString, int> m_owedButtons;
  QHash<QString, std::pair<int, int>> m_pointer;  // where the last mouse event put the pointer
};

}  // namespace tessaly
