#pragma once

#include <QObject>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tessaly {

// The application's tray icon: "Show" and clicks bring the main window back, "Quit" ends the
// application. One per process, a function-local static made on first use and never null;
// main releases its icon and menu when the event loop ends, before the application object goes
// (the object itself lives until process exit). Where the desktop has no tray, `available` is
// false and closing the main window quits instead of hiding it.
class SystemTrayManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ available CONSTANT)

public:
  explicit SystemTrayManager(QObject* parent = nullptr);
  ~SystemTrayManager() override;

  static SystemTrayManager* instance();
  // Whether the instance exists (without creating it).
  static bool hasInstance();
  // Hides and deletes the icon, its menu and actions (main, when the event loop has ended).
  void releaseTray();

  bool available() const;
  QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

  Q_INVOKABLE void minimizeToTray();
  Q_INVOKABLE void quit();

Q_SIGNALS:
  void showWindowRequested();
  // Emitted by quit() before the event loop ends (main runs the orderly shutdown on it).
  void quitRequested();

private:
  QSystemTrayIcon* m_trayIcon = nullptr;
  std::unique_ptr<QMenu> m_menu;
  QAction* m_showAction = nullptr;
  QAction* m_quitAction = nullptr;
};

}  // namespace tessaly
