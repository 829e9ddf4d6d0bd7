/*
 * Keeps the user's ICE servers as a JSON array in memory and as compact JSON text in the settings.
 * The add, remove and clear methods pass a changed copy of the array to setServers, which alone
 * writes the setting and signals the change. loadSettings fills the array without a signal.
 */
#include "manager/settings/TurnServerManager.h"

#include <QJsonDocument>
#include <QUrl>

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"

namespace tessaly {

TurnServerManager::TurnServerManager(QObject* parent) : QObject(parent) { loadSettings(); }

void TurnServerManager::loadSettings() {
  const QString text = core::LocalConfigCenter::instance()->getTurnServersJson();
  if (text.isEmpty()) {
    m_servers = {};
    LOG_INFO("No user-configured ICE servers");
    return;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  // Text that does not parse gives a null document, which is no array either, so it ends in the
  // same branch as a JSON object.
  if (doc.isArray()) {
    m_servers = doc.array();
    LOG_INFO("Loaded {} user-configured ICE server(s)", m_servers.size());
  } else {
    m_servers = {};
    LOG_WARN("Failed to parse user ICE servers JSON, using empty array");
  }
}

bool TurnServerManager::validateServerUrl(const QString& url) {
  if (url.isEmpty()) return false;
  // The colon belongs to each prefix: "turns:host" does not start with "turn:", so it needs its
  // own test.
  const bool knownScheme = url.startsWith(QLatin1String("stun:"), Qt::CaseInsensitive) ||
                           url.startsWith(QLatin1String("turn:"), Qt::CaseInsensitive) ||
                           url.startsWith(QLatin1String("turns:"), Qt::CaseInsensitive);
  return knownScheme && QUrl(url, QUrl::TolerantMode).isValid();
}

bool TurnServerManager::addStunServer(const QString& url) {
  if (!validateServerUrl(url)) {
    LOG_WARN("Invalid STUN server URL: {}", url);
    return false;
  }
  QJsonArray next = m_servers;
  next.append(QJsonObject{{"urls", QJsonArray{url}}});
  setServers(next);
  LOG_INFO("Added STUN server: {}", url);
  return true;
}

bool TurnServerManager::addTurnServer(const QString& url, const QString& username, const QString& credential,
                                      int maxRateKbps) {
  if (!validateServerUrl(url)) {
    LOG_WARN("Invalid TURN server URL: {}", url);
    return false;
  }
  QJsonObject entry{{"urls", QJsonArray{url}}, {"username", username}, {"credential", credential}};
  // Zero or less leaves the key out of the entry instead of storing a limit of 0.
  if (maxRateKbps > 0) entry.insert("maxRateKbps", maxRateKbps);
  QJsonArray next = m_servers;
  next.append(entry);
  setServers(next);
  LOG_INFO("Added TURN server: {}", url);
  return true;
}

void TurnServerManager::removeServer(int index) {
  if (index < 0 || index >= m_servers.size()) return;
  // Taken before the removal, for the log line; an entry without a "urls" array gives an empty
  // string here.
  const QString url = m_servers.at(index).toObject().value("urls").toArray().at(0).toString();
  QJsonArray next = m_servers;
  next.removeAt(index);
  setServers(next);
  LOG_INFO("Removed server at index {}: {}", index, url);
}

void TurnServerManager::clearServers() {
  if (m_servers.isEmpty()) return;
  setServers({});
  LOG_INFO("Cleared all user-configured servers");
}

void TurnServerManager::setServers(const QJsonArray& servers) {
  // An equal array causes neither a settings write nor a signal.
  if (servers == m_servers) return;
  m_servers = servers;
  core::LocalConfigCenter::instance()->setTurnServersJson(
      QString::fromUtf8(QJsonDocument(m_servers).toJson(QJsonDocument::Compact)));
  Q_EMIT serversChanged();
  LOG_INFO("User ICE servers updated, count: {}", m_servers.size());
}

QJsonObject TurnServerManager::getEffectiveIceConfig() const {
  LOG_INFO("ICE config: {} user-configured server(s)", m_servers.size());
  // No servers gives an empty object, not one with an empty "iceServers" list.
  if (m_servers.isEmpty()) return {};
  return QJsonObject{{"iceServers", m_servers}};
}

}  // namespace tessaly
