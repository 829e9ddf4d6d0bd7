#include "manager/SystemTrayManager.h"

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
SystemTrayManager* g_instance = nullptr;
bool g_destroyed = false;
}  // namespace

SystemTrayManager::SystemTrayManager(QObject* parent) : QObject(parent) {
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

SystemTrayManager::~SystemTrayManager() {
  if (m_trayIcon) m_trayIcon->hide();
  if (g_instance == this) g_instance = nullptr;
}

SystemTrayManager* SystemTrayManager::instance() {
  if (!g_instance && !g_destroyed) g_instance = new SystemTrayManager();
  return g_instance;
}

void SystemTrayManager::destroyInstance() {
  g_destroyed = true;
  delete g_instance;
  g_instance = nullptr;
}

bool SystemTrayManager::hasInstance() { return g_instance != nullptr; }

bool SystemTrayManager::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void SystemTrayManager::minimizeToTray() {
  auto* config = core::LocalConfigCenter::instance();
  if (config->getTrayMessageShown(false)) return;
  config->setTrayMessageShown(true);
  m_trayIcon->showMessage(tr("Palvane"), tr("Palvane is still running in the background."),
                          QSystemTrayIcon::Information, 3000);
}

void SystemTrayManager::quit() {
  LOG_INFO("SystemTrayManager: quit requested");
  m_trayIcon->hide();
  Q_EMIT quitRequested();
  QTimer::singleShot(200, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}

}  // namespace tessaly
