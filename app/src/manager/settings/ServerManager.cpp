/*
 * Keeps the signaling server URL in memory and in the settings store. Construction loads it and
 * replaces a stored URL that holds the legacy address by the default; later changes pass through
 * setServerUrl, which saves before it signals.
 */
#include "manager/settings/ServerManager.h"

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"

namespace tessaly {

ServerManager::ServerManager(QObject* parent)
    : QObject(parent), m_serverUrl(defaultServerUrl()), m_status(QStringLiteral("已配置")) {
  loadSettings();
}

void ServerManager::loadSettings() {
  m_serverUrl = core::LocalConfigCenter::instance()->getSignalingServerUrl();
  // A substring match, so the old address is found whatever scheme, port or path surrounds it.
  if (m_serverUrl.contains(legacyServerAddress())) {
    m_serverUrl = defaultServerUrl();
    saveSettings();
    LOG_INFO("Migrated legacy IP signaling URL to domain: {}", m_serverUrl);
  }
  LOG_INFO("Loaded signaling server URL: {}", m_serverUrl);
}

void ServerManager::saveSettings() {
  core::LocalConfigCenter::instance()->setSignalingServerUrl(m_serverUrl);
  LOG_INFO("Saved signaling server URL: {}", m_serverUrl);
}

void ServerManager::setServerUrl(const QString& url) {
  if (url == m_serverUrl) return;
  m_serverUrl = url;
  saveSettings();
  Q_EMIT serverUrlChanged();
  LOG_INFO("Server URL changed to: {}", url);
}

}  // namespace tessaly
