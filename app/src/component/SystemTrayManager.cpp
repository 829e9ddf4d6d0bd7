#include "component/SystemTrayManager.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"

namespace tessaly {
namespace {
bool g_created = false;
}  // namespace

SystemTrayManager::SystemTrayManager(QObject* parent) : QObject(parent) {
  g_created = true;
  m_trayIcon = new QSystemTrayIcon(this);
  m_trayIcon->setIcon(QIcon(QStringLiteral(":/image/tray/logo.png")));
  m_trayIcon->setToolTip(QStringLiteral("Palvane"));
  m_menu = std::make_unique<QMenu>();
  m_showAction = new QAction(tr("Show"), this);
  m_quitAction = new QAction(tr("Quit"), this);
  m_menu->addAction(m_showAction);
  m_menu->addAction(m_quitAction);
  m_trayIcon->setContextMenu(m_menu.get());
  m_trayIcon->setVisible(true);
  connect(m_showAction, &QAction::triggered, this, &SystemTrayManager::showWindowRequested);
  connect(m_quitAction, &QAction::triggered, this, &SystemTrayManager::quit);
  connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) Q_EMIT showWindowRequested();
  });
}

SystemTrayManager::~SystemTrayManager() { releaseTray(); }

SystemTrayManager* SystemTrayManager::instance() {
  // Made on the first call (thread-safe) and kept to the end of the process: it is not destroyed
  // by a static destructor after the application object, which its widgets must not outlive;
  // main releases those while the application still exists.
  static SystemTrayManager* const tray = new SystemTrayManager();
  return tray;
}

void SystemTrayManager::releaseTray() {
  if (m_trayIcon) m_trayIcon->hide();
  delete m_trayIcon;
  m_trayIcon = nullptr;
  delete m_showAction;
  m_showAction = nullptr;
  delete m_quitAction;
  m_quitAction = nullptr;
  m_menu.reset();
}

bool SystemTrayManager::hasInstance() { return g_created; }

bool SystemTrayManager::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void SystemTrayManager::minimizeToTray() {
  auto* config = core::LocalConfigCenter::instance();
  if (config->getTrayMessageShown()) return;
  if (!m_trayIcon) return;
  config->setTrayMessageShown(true);
  m_trayIcon->showMessage(tr("Palvane"), tr("Palvane is still running in the background."),
                          QSystemTrayIcon::Information, 3000);
}

void SystemTrayManager::quit() {
  LOG_INFO("SystemTrayManager: quit requested");
  if (m_trayIcon) m_trayIcon->hide();
  Q_EMIT quitRequested();
  QTimer::singleShot(200, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}

}  // namespace tessaly
