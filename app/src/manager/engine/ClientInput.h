#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tessaly {

class ClientLink;

// Mouse and keyboard events to the remote machines, and what each one still holds: the keys
// (scan codes) and mouse buttons pressed there and not yet released, so that they can be let go
// of when focus leaves the application. The requests return whether they were sent; a device
// with no connection, or an engine that is not ready, sends nothing and returns false.
// GUI thread only.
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
  // The devices that hold a key or a button; what they hold is then forgotten.
  QStringList takeHeld();
  // Forgets what one device holds (its input was released, or its session ended).
  void forget(const QString& deviceId);
  void clear();

private:
  bool sendMouse(const QString& deviceId, const char* eventType, int x, int y, int button, int deltaX, int deltaY);
  bool sendKey(const QString& deviceId, const char* eventType, int nativeScanCode, int lockStates);

  ClientLink& m_link;
  QHash<QString, QSet<int>> m_heldKeys;
  QHash<QString, int> m_heldButtons;  // a mask of buttons per device
};

}  // namespace tessaly
