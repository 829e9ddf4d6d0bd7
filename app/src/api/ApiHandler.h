#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

#include "api/ApiArgs.h"
#include "api/ApiBackend.h"
#include "api/ScreenReading.h"
#include "api/SkillHandler.h"
#include "api/TrustHandler.h"

namespace tessaly {

// Where a method runs: inline on the GUI thread, or on the API server's worker pool (methods
// that wait: screen text, UI state, skill calls, confirmations).
enum class ApiThread { Gui, Worker };

// One row of the method table: the method's name, thread, parameters and handler. The handler
// receives the parameters decoded by the row itself, after the row's required parameters
// passed their check.
struct MethodRow {
  QString name;
  ApiThread thread = ApiThread::Gui;
  QList<ParamSpec> params;
  std::function<QJsonObject(const ApiArgs&)> handler;
};

// The dispatcher of the local API: the table of the 39 methods and the handlers of the host,
// connection, input, clipboard, skill and confirmation methods; the screen-reading methods go
// to the installed ScreenReading.
class ApiHandler : public QObject {
  Q_OBJECT

public:
  // A null backend gives a table of declarations only: its handlers must not run. `screen` makes
  // the screen reading over the backend (none: the screen methods are unavailable).
  ApiHandler(ApiBackend* backend, QObject* parent = nullptr, const ScreenReadingFactory& screen = {});
  ~ApiHandler() override;

  // Dispatches one parsed request; the reply carries no id. Safe from several threads at once.
  // `clientId` names the API client that sent it; empty for the application's own calls (the
  // person at the application).
  QJsonObject handleRequest(const QJsonObject& request, const QString& clientId = QString()) const;
  // Methods that act on a remote machine: refused while the emergency stop is active. Releasing
  // a key is not among them.
  static bool actsOnRemote(const QString& method);
  // True for a method that runs on the worker pool.
  bool runsOnWorker(const QString& method) const;
  const QList<MethodRow>& methods() const { return m_rows; }
  // Decodes a method's params by its row, as a request is decoded before dispatch, without
  // dispatching it; *missing gets the row's 400 message for a missing required parameter. A
  // method not in the table declares nothing.
  static ApiArgs decodeAs(const QString& method, const QJsonObject& params, QString* missing = nullptr);

  TrustHandler* trustHandler() { return &m_trust; }
  SkillHandler* skillHandler() { return &m_skills; }
  // The server stops: every wait ends at once and new waits answer at once, until reopened.
  void closeWaits();
  void reopenWaits();

  // Key name -> set-1 scan code (extended keys 0xE000 + code); -1 for a name not in the table.
  static int keyCodeForName(const QString& name);
  static constexpr int kCtrlScanCode = 0x1D;
  static constexpr int kVScanCode = 0x2F;
  // The most keys one keyboardHotkey presses (a longer list is refused with 400).
  static constexpr qsizetype kMaxHotkeyKeys = 32;

  // The keys held down on a device now (by the person or any API client). GUI thread.
  QSet<int> keysDown(const QString& deviceId) const;
  // An API client went away: the keys it pressed and left down, and that no other client holds,
  // are released on their devices, so that none stays down for the next client to complete a
  // combination on. GUI thread.
  void releaseKeysOf(const QString& clientId);

private:
  void registerHandlers();
  void add(const char* name, ApiThread thread, QList<ParamSpec> params, std::function<QJsonObject(const ApiArgs&)> h);
  QJsonObject noConnection(const QString& deviceId) const;
  static QJsonObject notSent(const QString& deviceId);
  bool connected(const QString& deviceId) const;

  ApiBackend* m_backend;
  QList<MethodRow> m_rows;
  QHash<QString, qsizetype> m_index;  // name -> row; read-only after construction
  struct Clip {
    QString text;
    qint64 fullLength = 0;  // more than text's length when it was cut where it came in
  };
  QMap<QString, Clip> m_clipboard;  // Device ID -> last clipboard text received (GUI thread)
  // Client ID -> device ID -> the keys it pressed there (keyPress, keyboardHotkey, keyboardType)
  // and that are still down, each once, in the order first pressed: they are released the last
  // pressed first, so that a modifier goes up after the key it modifies (GUI thread). Bounded:
  // only keys of the key table, only devices with a connection.
  QHash<QString, QHash<QString, QList<int>>> m_pressedBy;
  void notePressed(const QString& clientId, const QString& deviceId, int code);
  // Presses the keys in order for a client, noting each it pressed as the client's, then releases
  // those it pressed, the last first; once a press is refused the rest are not pressed. False
  // when one was not sent.
  bool pressAndRelease(const QString& clientId, const QString& deviceId, const QList<int>& codes);
  void noteReleased(const QString& deviceId, const QList<int>& codes);
  // Client ID -> device ID -> the mouse buttons (a mask) it pressed there (mouseClick,
  // mouseDoubleClick, mouseDrag) and whose release the engine has not taken yet (GUI thread).
  QHash<QString, QHash<QString, int>> m_buttonsBy;
  // Presses a button for a client and notes it as the client's once the engine took the press.
  // False when it was refused: the caller sends nothing more of the click or drag, whose release
  // would let go of a button someone else holds there (or be owed for it).
  bool pressButton(const QString& clientId, const QString& deviceId, int x, int y, int button);
  void noteButtonsReleased(const QString& deviceId, int buttons);
  std::unique_ptr<ScreenReading> m_screen;
  SkillHandler m_skills;
  TrustHandler m_trust;
};

}  // namespace tessaly
