#include "manager/cloud/CloudDeviceManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

#include <algorithm>
#include <utility>

#include "infra/http/HttpRequest.h"
#include "infra/log/Log.h"
#include "manager/cloud/AuthManager.h"
#include "manager/engine/HostIdentity.h"
#include "manager/settings/ServerManager.h"

namespace tessaly {
namespace {

QJsonObject objectOf(const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonArray itemsOf(const QByteArray& body) { return objectOf(body).value(QLatin1String("items")).toArray(); }

QString text(const QVariantMap& m, const char* key) { return m.value(QLatin1String(key)).toString(); }
bool flag(const QVariantMap& m, const char* key) { return m.value(QLatin1String(key)).toBool(); }
const char* boolText(bool b) { return b ? "true" : "false"; }

// The error pair of a fetch or verify failure: the body's code, and its detail or the
// transport's error text.
QPair<QString, QString> failurePair(const QByteArray& body, const QByteArray& errorText) {
  const QJsonObject o = objectOf(body);
  QString message = o.value(QLatin1String("detail")).toString();
  if (message.isEmpty()) message = QString::fromUtf8(errorText);
  return {o.value(QLatin1String("code")).toString(), message};
}

// What failed, for the person: the cloud's detail, else the transport's error text, else the
// status; cut, so that a huge detail cannot fill the window.
QString failureText(int status, const QByteArray& errorText, const QByteArray& body) {
  constexpr qsizetype kShown = 300;
  QString message = failurePair(body, errorText).second;
  if (message.isEmpty()) return status > 0 ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("no answer");
  if (message.size() > kShown) {
    const qsizetype cut = message.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
    message = message.left(cut) + QStringLiteral("...");
  }
  return message;
}

}  // namespace

CloudDeviceManager::CloudDeviceManager(ServerManager* serverManager, AuthManager* authManager,
                                       HostIdentity* hostManager, QObject* parent)
    : QObject(parent),
      m_serverManager(serverManager),
      m_authManager(authManager),
      m_hostManager(hostManager),
      m_sync(new CloudRealtimeSync(serverManager, authManager, this)),
      m_entries(new CloudDeviceEntries(this)),
      m_rows(new CloudDeviceRowModel(m_entries, this)) {
  connect(this, &CloudDeviceManager::myFavoritesChanged, this, [this] {
    QSet<QString> ids;
    for (const QVariant& v : std::as_const(m_myFavorites)) ids.insert(text(v.toMap(), "device_id"));
    m_entries->setFavorites(ids);
  });
  connect(m_sync, &CloudRealtimeSync::snapshotReceived, this, &CloudDeviceManager::applySnapshot);
  connect(m_sync, &CloudRealtimeSync::snapshotPagesReceived, this, &CloudDeviceManager::applySnapshotEntries);
  connect(m_sync, &CloudRealtimeSync::eventReceived, this, &CloudDeviceManager::applyEvent);
  connect(m_sync, &CloudRealtimeSync::bootstrapDone, this, &CloudDeviceManager::flushDevicesChanged);
  connect(m_sync, &CloudRealtimeSync::syncMessage, this, &CloudDeviceManager::syncMessage);
  connect(m_sync, &CloudRealtimeSync::syncConnected, this, &CloudDeviceManager::syncConnected);
  connect(m_sync, &CloudRealtimeSync::syncDisconnected, this, &CloudDeviceManager::syncDisconnected);
  connect(m_sync, &CloudRealtimeSync::syncErrorChanged, this, &CloudDeviceManager::syncErrorChanged);
}

CloudDeviceManager::~CloudDeviceManager() { stopSync(); }

void CloudDeviceManager::startSync() { m_sync->start(); }

// A new stream starts from a snapshot: the revisions of the entries go with the old one.
void CloudDeviceManager::stopSync() {
  if (m_sync->stop()) m_deviceRevs.clear();
}

// ---- requests ----

QString CloudDeviceManager::devicePath(const QString& prefix, const QString& deviceId, const QString& suffix) const {
  return prefix + AuthManager::segment(deviceId) + suffix;
}

CloudDeviceManager::Reply CloudDeviceManager::onThisObject(Reply handler) {
  return [self = QPointer<CloudDeviceManager>(this), handler = std::move(handler)](int status, const QByteArray& error,
                                                                                   const QByteArray& reply) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self, [handler, status, error, reply] { handler(status, error, reply); }, Qt::AutoConnection);
  };
}

void CloudDeviceManager::send(const QString& method, const QString& path, const QJsonObject* body, Reply handler) {
  const QString bodyText = body ? QString::fromUtf8(QJsonDocument(*body).toJson(QJsonDocument::Compact)) : QString();
  m_authManager->request(method, m_authManager->endpoint(path), bodyText, onThisObject(std::move(handler)));
}

void CloudDeviceManager::send(Verb verb, const QString& path, const infra::HttpHeaders& headers,
                              const QJsonObject& body, Reply handler) {
  const QUrl url(restBase() + path);
  const QString bodyText = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
  auto* http = infra::HttpRequest::instance();
  if (verb == Verb::Put)
    http->put(url, headers, bodyText, AuthManager::kTimeoutMs, onThisObject(std::move(handler)));
  else
    http->post(url, headers, bodyText, AuthManager::kTimeoutMs, onThisObject(std::move(handler)));
}

QString CloudDeviceManager::restBase() const {
  return m_authManager
             ? m_authManager->restBaseUrl()
             : AuthManager::restBaseFromSignalingUrl(m_serverManager ? m_serverManager->serverUrl() : QString());
}

int CloudDeviceManager::indexOfDevice(const QString& deviceId) const { return m_deviceIndex.value(deviceId, -1); }

QVariantMap CloudDeviceManager::boundDevice(const QString& deviceId) const {
  const int index = indexOfDevice(deviceId);
  return index >= 0 ? m_myDevices[index].toMap() : QVariantMap();
}

QVariantList CloudDeviceManager::myDevices() const {
  compactDevices();
  return m_myDevices;
}

void CloudDeviceManager::replaceDevices(QVariantList devices) {
  // The codes known so far, to tell which ones this list changes.
  QHash<QString, QString> oldCodes;
  for (const QVariant& v : std::as_const(m_myDevices)) {
    if (!v.isValid()) continue;
    const QVariantMap m = v.toMap();
    oldCodes.insert(text(m, "device_id"), text(m, "access_code"));
  }
  m_myDevices = std::move(devices);
  m_tombstones = 0;
  m_deviceIds.clear();
  m_deviceIds.reserve(m_myDevices.size());
  for (const QVariant& v : std::as_const(m_myDevices)) m_deviceIds.append(text(v.toMap(), "device_id"));
  rebuildDeviceIndex();
  m_entries->reset(m_myDevices);
  for (const QVariant& v : std::as_const(m_myDevices)) {
    const QVariantMap m = v.toMap();
    const QString code = text(m, "access_code");
    if (!code.isEmpty() && oldCodes.value(text(m, "device_id")) != code)
      Q_EMIT deviceAccessCodeChanged(text(m, "device_id"), code);
  }
  notifyDevicesChanged();
}

void CloudDeviceManager::rebuildDeviceIndex() const {
  m_deviceIndex.clear();
  m_deviceIndex.reserve(m_deviceIds.size());
  m_duplicateIds = false;
  for (int i = 0; i < m_deviceIds.size(); ++i) {
    if (m_deviceIndex.contains(m_deviceIds[i]))
      m_duplicateIds = true;
    else
      m_deviceIndex.insert(m_deviceIds[i], i);
  }
}

void CloudDeviceManager::compactDevices() const {
  if (m_tombstones == 0) return;
  QVariantList devices;
  QStringList ids;
  devices.reserve(m_myDevices.size() - m_tombstones);
  ids.reserve(m_myDevices.size() - m_tombstones);
  for (int i = 0; i < m_myDevices.size(); ++i) {
    if (!m_myDevices[i].isValid()) continue;
    devices.append(m_myDevices[i]);
    ids.append(m_deviceIds[i]);
  }
  m_myDevices = std::move(devices);
  m_deviceIds = std::move(ids);
  m_tombstones = 0;
  rebuildDeviceIndex();
}

void CloudDeviceManager::appendDevice(const QVariantMap& entry) {
  const QString id = text(entry, "device_id");
  if (m_deviceIndex.contains(id))
    m_duplicateIds = true;
  else
    m_deviceIndex.insert(id, int(m_myDevices.size()));
  m_myDevices.append(entry);
  m_deviceIds.append(id);
  m_entries->set(entry);
  const QString code = text(entry, "access_code");
  if (!code.isEmpty()) Q_EMIT deviceAccessCodeChanged(id, code);
  notifyDevicesChanged();
}

void CloudDeviceManager::setDeviceAt(int index, const QVariantMap& entry) {
  const QString oldCode = text(m_myDevices[index].toMap(), "access_code");
  m_myDevices[index] = entry;
  m_entries->set(entry);
  const QString code = text(entry, "access_code");
  if (!code.isEmpty() && code != oldCode) Q_EMIT deviceAccessCodeChanged(text(entry, "device_id"), code);
  notifyDevicesChanged();
}

void CloudDeviceManager::removeDevice(const QString& deviceId) {
  const int index = indexOfDevice(deviceId);
  if (index < 0) return;
  if (!m_duplicateIds) {
    // The entry is marked gone and the list closed up later (when it is read, or once the gaps
    // outnumber the entries), so that a storm of removals costs the same per event however long
    // the list is.
    m_myDevices[index] = QVariant();
    m_deviceIndex.remove(deviceId);
    m_entries->remove(deviceId);
    ++m_tombstones;
    if (m_tombstones > 64 && m_tombstones > m_myDevices.size() / 2) compactDevices();
    notifyDevicesChanged();
    return;
  }
  compactDevices();
  bool removed = false;
  for (int i = int(m_myDevices.size()) - 1; i >= 0; --i)
    if (m_deviceIds[i] == deviceId) m_myDevices.removeAt(i), m_deviceIds.removeAt(i), removed = true;
  if (!removed) return;
  rebuildDeviceIndex();
  m_entries->remove(deviceId);
  notifyDevicesChanged();
}

void CloudDeviceManager::notifyDevicesChanged() {
  // Frames of the realtime stream come in bursts: their changes are announced once the burst
  // has been read, so that the list is handed out once per turn of the event loop, not per event.
  if (!m_sync->isReadingFrames()) {
    Q_EMIT myDevicesChanged();
    return;
  }
  if (m_devicesChangePending) return;
  m_devicesChangePending = true;
  QMetaObject::invokeMethod(this, &CloudDeviceManager::flushDevicesChanged, Qt::QueuedConnection);
}

void CloudDeviceManager::flushDevicesChanged() {
  if (!std::exchange(m_devicesChangePending, false)) return;
  Q_EMIT myDevicesChanged();
}

void CloudDeviceManager::setDeviceRevision(const QString& deviceId, qint64 rev) {
  if (!deviceId.isEmpty() && rev > 0) m_deviceRevs.insert(deviceId, rev);
}

void CloudDeviceManager::raiseDeviceRevision(const QString& deviceId) {
  const qint64 seen = m_sync->highestSeenRev();
  if (deviceRevision(deviceId) < seen) setDeviceRevision(deviceId, seen);
}

void CloudDeviceManager::fetchMyDevices() {
  if (!m_authManager || !m_authManager->isLoggedIn()) return;
  const qint64 requestRev = m_sync->highestSeenRev();
  send(QStringLiteral("GET"), QStringLiteral("v1/me/devices"), nullptr,
       [this, requestRev](int status, const QByteArray& error, const QByteArray& reply) {
         if (!AuthManager::isSuccess(status, error)) {
           LOG_WARN("[CloudDeviceManager] fetchMyDevices failed: status={} err={}", status, error);
           return;
         }
         if (m_sync->isBootstrapped() && requestRev < m_sync->appliedRev()) {
           LOG_INFO("[CloudDeviceManager] Ignoring stale fetchMyDevices response request_rev={} applied_rev={}",
                    requestRev, m_sync->appliedRev());
           return;
         }
         QVariantList next;
         for (const QJsonValue& v : itemsOf(reply)) {
           const QVariantMap item = v.toObject().toVariantMap();
           const QString id = text(item, "device_id");
           if (requestRev < deviceRevision(id)) {
             // A newer change of this device is already applied: keep the cached entry.
             const int index = indexOfDevice(id);
             if (index >= 0) next.append(m_myDevices[index]);
             continue;
           }
           next.append(item);
           setDeviceRevision(id, requestRev);
           LOG_INFO("[CloudDeviceManager]   device={} online={} logged_in={}", id, flag(item, "online"),
                    flag(item, "logged_in"));
         }
         replaceDevices(std::move(next));
         LOG_INFO("[CloudDeviceManager] Fetched {} devices", m_deviceIndex.size());
       });
}

void CloudDeviceManager::autoBindDevice(const QString& deviceId) {
  if (!m_authManager || !m_authManager->isLoggedIn() || deviceId.isEmpty()) return;
  const QJsonObject body{{"device_id", deviceId}};
  send(QStringLiteral("POST"), QStringLiteral("v1/me/devices"), &body,
       [deviceId](int status, const QByteArray& error, const QByteArray&) {
         if (AuthManager::isSuccess(status, error))
           LOG_INFO("[CloudDeviceManager] Device bound: {}", deviceId);
         else
           LOG_WARN("[CloudDeviceManager] autoBindDevice({}) failed: status={} err={}", deviceId, status, error);
       });
}

void CloudDeviceManager::unbindDevice(const QString& deviceId) {
  if (!m_authManager || !m_authManager->isLoggedIn() || deviceId.isEmpty()) return;
  send(QStringLiteral("DELETE"), devicePath(QStringLiteral("v1/me/devices/"), deviceId), nullptr,
       [this, deviceId](int status, const QByteArray& error, const QByteArray& reply) {
         if (!AuthManager::isSuccess(status, error)) {
           LOG_WARN("[CloudDeviceManager] unbindDevice({}) failed: status={} err={}", deviceId, status, error);
           Q_EMIT requestFinished(QStringLiteral("unbindDevice"), deviceId, false, failureText(status, error, reply));
           return;
         }
         LOG_INFO("[CloudDeviceManager] Device unbound: {}", deviceId);
         removeDevice(deviceId);
         Q_EMIT requestFinished(QStringLiteral("unbindDevice"), deviceId, true, QString());
       });
}

void CloudDeviceManager::setDeviceRemark(const QString& deviceId, const QString& remark) {
  if (!m_authManager || !m_authManager->isLoggedIn() || deviceId.isEmpty()) return;
  const QJsonObject body{{"remark", remark}};
  send(QStringLiteral("PATCH"), devicePath(QStringLiteral("v1/me/devices/"), deviceId), &body,
       [this, deviceId](int status, const QByteArray& error, const QByteArray& reply) {
         const bool ok = AuthManager::isSuccess(status, error);
         if (ok)
           LOG_INFO("[CloudDeviceManager] Remark updated for {}", deviceId);
         else
           LOG_WARN("[CloudDeviceManager] setDeviceRemark({}) failed: status={} err={}", deviceId, status, error);
         Q_EMIT requestFinished(QStringLiteral("setDeviceRemark"), deviceId, ok,
                                ok ? QString() : failureText(status, error, reply));
       });
}

QString CloudDeviceManager::getDeviceAccessCode(const QString& deviceId) const {
  const int index = indexOfDevice(deviceId);
  return index < 0 ? QString() : text(m_myDevices[index].toMap(), "access_code");
}

QString CloudDeviceManager::getDeviceDisplayName(const QString& deviceId) const {
  const QString suffix = QStringLiteral(" (") + deviceId + QLatin1Char(')');
  const int index = indexOfDevice(deviceId);
  if (index >= 0) {
    const QVariantMap d = m_myDevices[index].toMap();
    if (!text(d, "remark").isEmpty()) return text(d, "remark") + suffix;
    if (!text(d, "device_name").isEmpty()) return text(d, "device_name") + suffix;
  }
  for (const QVariant& v : m_myFavorites) {
    const QVariantMap f = v.toMap();
    if (text(f, "device_id") != deviceId) continue;
    if (!text(f, "device_name").isEmpty()) return text(f, "device_name") + suffix;
    break;
  }
  return deviceId;
}

void CloudDeviceManager::recordConnection(const QString& deviceId, int duration, const QString& status,
                                          const QString& errorMsg) {
  if (!m_authManager || !m_authManager->isLoggedIn() || deviceId.isEmpty()) return;
  QJsonObject body{{"device_id", deviceId}, {"duration", duration}, {"status", status}};
  if (!errorMsg.isEmpty()) body.insert(QStringLiteral("error_msg"), errorMsg);
  const QString name = getDeviceDisplayName(deviceId);
  if (name != deviceId) body.insert(QStringLiteral("device_name"), name);
  send(QStringLiteral("POST"), QStringLiteral("v1/me/connections"), &body,
       [deviceId, status](int code, const QByteArray& error, const QByteArray&) {
         if (AuthManager::isSuccess(code, error))
           LOG_INFO("[CloudDeviceManager] Connection recorded: device={}, status={}", deviceId, status);
         else
           LOG_WARN("[CloudDeviceManager] recordConnection failed: status={} err={}", code, error);
       });
}

void CloudDeviceManager::fetchConnectionLogs() {
  if (!m_authManager || !m_authManager->isLoggedIn()) return;
  send(QStringLiteral("GET"), QStringLiteral("v1/me/connections"), nullptr,
       [this](int status, const QByteArray& error, const QByteArray& reply) {
         if (!AuthManager::isSuccess(status, error)) {
           LOG_WARN("[CloudDeviceManager] fetchConnectionLogs failed: status={} err={}", status, error);
           return;
         }
         m_connectionLogs.clear();
         for (const QJsonValue& v : itemsOf(reply)) m_connectionLogs.append(v.toObject().toVariantMap());
         LOG_INFO("[CloudDeviceManager] Fetched {} connection logs", m_connectionLogs.size());
         Q_EMIT connectionLogsChanged();
       });
}

void CloudDeviceManager::fetchFavorites() {
  if (!m_authManager || !m_authManager->isLoggedIn()) return;
  // One list request at a time: a burst of favourite events costs one more request, not one each.
  if (m_favoritesFetchInFlight) {
    m_favoritesRefetch = true;
    return;
  }
  m_favoritesFetchInFlight = true;
  send(QStringLiteral("GET"), QStringLiteral("v1/me/favorites"), nullptr,
       [this](int status, const QByteArray& error, const QByteArray& reply) {
         m_favoritesFetchInFlight = false;
         if (std::exchange(m_favoritesRefetch, false)) {
           fetchFavorites();  // the list changed again meanwhile: this reply is already old
           return;
         }
         if (!AuthManager::isSuccess(status, error)) {
           LOG_WARN("[CloudDeviceManager] fetchFavorites failed: status={} err={}", status, error);
           return;
         }
         m_myFavorites.clear();
         for (const QJsonValue& v : itemsOf(reply)) m_myFavorites.append(v.toObject().toVariantMap());
         LOG_INFO("[CloudDeviceManager] Fetched {} favorites", m_myFavorites.size());
         Q_EMIT myFavoritesChanged();
       });
}

void CloudDeviceManager::addFavorite(const QString& deviceId, const QString& name, const QString& password) {
  if (!m_authManager || !m_authManager->isLoggedIn() || deviceId.isEmpty()) return;
  QString deviceName = name;
  if (deviceName.isEmpty()) {
    const int index = indexOfDevice(deviceId);
    if (index >= 0) {
      const QVariantMap d = m_myDevices[index].toMap();
      deviceName = text(d, "remark").isEmpty() ? text(d, "device_name") : text(d, "remark");
    }
  }
  QJsonObject body{{"device_id", deviceId}};
  if (!deviceName.isEmpty()) body.insert(QStringLiteral("device_name"), deviceName);
  if (!password.isEmpty()) body.insert(QStringLiteral("access_password"), password);
  send(QStringLiteral("POST"), QStringLiteral("v1/me/favorites"), &body,
       [this, deviceId](int status, const QByteArray& error, const QByteArray& reply) {
         if (!AuthManager::isSuccess(status, error)) {
           LOG_WARN("[CloudDeviceManager] addFavorite failed: status={} err={}", status, error);
           Q_EMIT requestFinished(QStringLiteral("addFavorite"), deviceId, false, failureText(status, error, reply));
           return;
         }
         LOG_INFO("[CloudDeviceManager] Favorite added");
         fetchFavorites();
         Q_EMIT requestFinished(QStringLiteral("addFavorite"), deviceId, true, QString());
       });
}

void CloudDeviceManager::updateFavorite(const QString& deviceId, const QString& name, const QString& password) {
  if (!m_authManager || !m_authManager->isLoggedIn() || deviceId.isEmpty()) return;
  QJsonObject body;
  if (!name.isEmpty()) body.insert(QStringLiteral("device_name"), name);
  if (!password.isEmpty()) body.insert(QStringLiteral("access_password"), password);
  send(QStringLiteral("PATCH"), devicePath(QStringLiteral("v1/me/favorites/"), deviceId), &body,
       [this, deviceId](int status, const QByteArray& error, const QByteArray& reply) {
         if (!AuthManager::isSuccess(status, error)) {
           LOG_WARN("[CloudDeviceManager] updateFavorite failed: status={} err={}", status, error);
           Q_EMIT requestFinished(QStringLiteral("updateFavorite"), deviceId, false, failureText(status, error, reply));
           return;
         }
         LOG_INFO("[CloudDeviceManager] Favorite updated");
         fetchFavorites();
         Q_EMIT requestFinished(QStringLiteral("updateFavorite"), deviceId, true, QString());
       });
}

void CloudDeviceManager::removeFavorite(const QString& deviceId) {
  if (!m_authManager || !m_authManager->isLoggedIn() || deviceId.isEmpty()) return;
  send(QStringLiteral("DELETE"), devicePath(QStringLiteral("v1/me/favorites/"), deviceId), nullptr,
       [this, deviceId](int status, const QByteArray& error, const QByteArray& reply) {
         if (!AuthManager::isSuccess(status, error)) {
           LOG_WARN("[CloudDeviceManager] removeFavorite failed: status={} err={}", status, error);
           Q_EMIT requestFinished(QStringLiteral("removeFavorite"), deviceId, false, failureText(status, error, reply));
           return;
         }
         LOG_INFO("[CloudDeviceManager] Favorite removed");
         for (int i = int(m_myFavorites.size()) - 1; i >= 0; --i)
           if (text(m_myFavorites[i].toMap(), "device_id") == deviceId) m_myFavorites.removeAt(i);
         Q_EMIT myFavoritesChanged();
         Q_EMIT requestFinished(QStringLiteral("removeFavorite"), deviceId, true, QString());
       });
}

// ---- access codes ----

QList<QPair<QString, QString>> CloudDeviceManager::authHeaders(const QString& deviceSecret) const {
  infra::HttpHeaders headers = m_authManager ? m_authManager->apiKeyHeaders() : infra::HttpHeaders();
  headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
  if (!deviceSecret.isEmpty())
    headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + deviceSecret});
  return headers;
}

void CloudDeviceManager::syncAccessCode(const QString& deviceId, const QString& accessCode) {
  syncAccessCode(deviceId, accessCode, m_hostManager ? m_hostManager->deviceSecret() : QString());
}

void CloudDeviceManager::syncAccessCode(const QString& deviceId, const QString& accessCode,
                                        const QString& deviceSecret) {
  if (deviceId.isEmpty() || accessCode.isEmpty()) return;
  if (deviceSecret.isEmpty()) {
    LOG_WARN("[CloudDeviceManager] syncAccessCode skipped: no device_secret yet");
    return;
  }
  if (deviceId == m_lastSyncedDeviceId && accessCode == m_lastSyncedAccessCode) {
    LOG_INFO("[CloudDeviceManager] syncAccessCode skipped (already up-to-date) for device={}", deviceId);
    return;
  }
  LOG_INFO("[CloudDeviceManager] Syncing access_code for device={} (Bearer device_secret)", deviceId);
  send(Verb::Put, devicePath(QStringLiteral("v1/devices/"), deviceId, QStringLiteral("/access-code")),
       authHeaders(deviceSecret), QJsonObject{{"access_code", accessCode}},
       [this, deviceId, accessCode](int status, const QByteArray& error, const QByteArray& reply) {
         if (!AuthManager::isSuccess(status, error)) {
           LOG_WARN("[CloudDeviceManager] syncAccessCode failed: status={} err={}", status, error);
           // The code this device shows is not the one the cloud checks: say so.
           const QString message = failurePair(reply, error).second;
           Q_EMIT accessCodePublishFailed(deviceId,
                                          message.isEmpty() ? QStringLiteral("HTTP status %1").arg(status) : message);
           return;
         }
         LOG_INFO("[CloudDeviceManager] Access code synced for device: {}", deviceId);
         m_lastSyncedDeviceId = deviceId;
         m_lastSyncedAccessCode = accessCode;
         const int index = indexOfDevice(deviceId);
         if (index < 0) return;
         QVariantMap entry = m_myDevices[index].toMap();
         entry.insert(QStringLiteral("access_code"), accessCode);
         setDeviceAt(index, entry);
       });
}

void CloudDeviceManager::refreshDeviceAccessCodeNow(const QString& deviceId, CodeCallback onSuccess,
                                                    ErrorCallback onError) {
  if (!m_authManager || !m_authManager->isLoggedIn() || deviceId.isEmpty()) {
    if (onError) onError(0, QStringLiteral("NOT_LOGGED_IN"), QStringLiteral("User is not logged in"));
    return;
  }
  LOG_INFO("[CloudDeviceManager] Refreshing access_code for device={}", deviceId);
  send(QStringLiteral("GET"), devicePath(QStringLiteral("v1/me/devices/"), deviceId), nullptr,
       [this, deviceId, onSuccess, onError](int status, const QByteArray& error, const QByteArray& reply) {
         if (!AuthManager::isSuccess(status, error)) {
           const auto [code, message] = failurePair(reply, error);
           LOG_WARN("[CloudDeviceManager] refreshDeviceAccessCode({}) failed: status={} code={} err={}", deviceId,
                    status, code, message);
           if (onError) onError(status, code, message);
           return;
         }
         const QJsonObject o = objectOf(reply);
         const QString accessCode = o.value(QLatin1String("access_code")).toString();
         if (accessCode.isEmpty()) {
           LOG_WARN("[CloudDeviceManager] refreshDeviceAccessCode({}) returned empty access_code", deviceId);
           if (onError)
             onError(status, QStringLiteral("INVALID_RESPONSE"), QStringLiteral("server returned empty access_code"));
           return;
         }
         const int index = indexOfDevice(deviceId);
         if (index >= 0 && text(m_myDevices[index].toMap(), "access_code") == accessCode) {
           raiseDeviceRevision(deviceId);
           LOG_INFO("[CloudDeviceManager] access_code already current for device={}", deviceId);
         } else if (index >= 0) {
           QVariantMap entry = m_myDevices[index].toMap();
           entry.insert(QStringLiteral("access_code"), accessCode);
           raiseDeviceRevision(deviceId);
           setDeviceAt(index, entry);
           LOG_INFO("[CloudDeviceManager] Refreshed access_code for device: {}", deviceId);
         } else {
           raiseDeviceRevision(deviceId);
           appendDevice(o.toVariantMap());
           LOG_INFO("[CloudDeviceManager] Refreshed access_code and inserted device: {}", deviceId);
         }
         if (onSuccess) onSuccess(accessCode);
       });
}

void CloudDeviceManager::refreshDeviceAccessCode(const QString& deviceId) {
  // One fetch per device at a time: a burst of code changes costs one more fetch, not one each.
  if (m_codeFetchesInFlight.contains(deviceId)) {
    m_codeRefetches.insert(deviceId);
    return;
  }
  m_codeFetchesInFlight.insert(deviceId);
  const auto done = [this, deviceId] {
    m_codeFetchesInFlight.remove(deviceId);
    if (m_codeRefetches.remove(deviceId)) refreshDeviceAccessCode(deviceId);  // changed again meanwhile
  };
  refreshDeviceAccessCodeNow(
      deviceId,
      [deviceId, done](const QString&) {
        LOG_INFO("[CloudDeviceManager] Refreshed access_code for device: {}", deviceId);
        done();
      },
      [deviceId, done](int status, const QString&, const QString& message) {
        LOG_WARN("[CloudDeviceManager] refreshDeviceAccessCode({}) failed: status={} err={}", deviceId, status,
                 message);
        done();
      });
}

void CloudDeviceManager::verifyAccessCode(const QString& deviceId, const QString& accessCode, CodeCallback onSuccess,
                                          ErrorCallback onError) {
  if (deviceId.isEmpty() || accessCode.isEmpty()) {
    if (onError) onError(0, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("deviceId / accessCode empty"));
    return;
  }
  infra::HttpHeaders headers = m_authManager ? m_authManager->apiKeyHeaders() : infra::HttpHeaders();
  headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
  LOG_INFO("[CloudDeviceManager] verifyAccessCode device={} (X-API-Key)", deviceId);
  send(Verb::Post, devicePath(QStringLiteral("v1/devices/"), deviceId, QStringLiteral("/access-code:verify")), headers,
       QJsonObject{{"code", accessCode}},
       [onSuccess, onError](int status, const QByteArray& error, const QByteArray& reply) {
         const QJsonObject o = objectOf(reply);
         if (!AuthManager::isSuccess(status, error)) {
           const auto [code, message] = failurePair(reply, error);
           LOG_WARN("[CloudDeviceManager] verifyAccessCode failed: status={} code={} detail={}", status, code, message);
           if (onError) onError(status, code, message);
           return;
         }
         const QString token = o.value(QLatin1String("signal_token")).toString();
         if (token.isEmpty()) {
           if (onError)
             onError(status, QStringLiteral("INVALID_RESPONSE"), QStringLiteral("server returned no signal_token"));
           return;
         }
         if (onSuccess) onSuccess(token);
       });
}

// ---- realtime ----

void CloudDeviceManager::applySnapshot(const QJsonObject& data, qint64 snapRev) {
  QVariantList devices;
  QVariantList favorites;
  for (const QJsonValue& v : data.value(QLatin1String("devices")).toArray())
    devices.append(v.toObject().toVariantMap());
  for (const QJsonValue& v : data.value(QLatin1String("favorites")).toArray())
    favorites.append(v.toObject().toVariantMap());
  applySnapshotEntries(std::move(devices), std::move(favorites), snapRev);
}

void CloudDeviceManager::applySnapshotEntries(QVariantList devices, QVariantList favorites, qint64 snapRev) {
  m_deviceRevs.clear();
  int online = 0;
  int loggedIn = 0;
  QStringList details;
  for (const QVariant& v : std::as_const(devices)) {
    const QVariantMap entry = v.toMap();
    const bool isOnline = flag(entry, "online");
    const bool isLoggedIn = flag(entry, "logged_in");
    online += isOnline;
    loggedIn += isLoggedIn;
    const QString id = text(entry, "device_id");
    // The log line names the first devices only: a large account must not make a huge line.
    if (details.size() < kSnapshotDetailsLogged)
      details << QStringLiteral("%1{online=%2 logged_in=%3 os=%4}")
                     .arg(id, QLatin1String(boolText(isOnline)), QLatin1String(boolText(isLoggedIn)),
                          text(entry, "os"));
    if (!id.isEmpty() && snapRev > 0) setDeviceRevision(id, snapRev);
  }
  replaceDevices(std::move(devices));
  m_myFavorites = std::move(favorites);
  Q_EMIT myFavoritesChanged();
  details.sort();
  LOG_INFO(
      "[CloudDeviceManager] snapshot applied: devices={} online={} logged_in={} favorites={} server_rev={} details={}",
      m_deviceIds.size(), online, loggedIn, m_myFavorites.size(), m_sync->highestSeenRev(),
      details.join(QLatin1Char(';')));
}

void CloudDeviceManager::applyEvent(const QString& type, const QJsonObject& data, qint64 rev) {
  if (type.startsWith(QLatin1String("device.")))
    applyDeviceEvent(type, data, rev);
  else if (type.startsWith(QLatin1String("favorite.")))
    applyFavoriteEvent(type, data);
}

void CloudDeviceManager::applyFavoriteEvent(const QString& type, const QJsonObject& data) {
  const QString id = data.value(QLatin1String("device_id")).toString();
  if (id.isEmpty()) return;
  if (type == QLatin1String("favorite.removed")) {
    for (int i = int(m_myFavorites.size()) - 1; i >= 0; --i)
      if (text(m_myFavorites[i].toMap(), "device_id") == id) m_myFavorites.removeAt(i);
    Q_EMIT myFavoritesChanged();
    return;
  }
  fetchFavorites();
}

void CloudDeviceManager::applyDeviceEvent(const QString& type, const QJsonObject& data, qint64 rev) {
  const QString id = data.value(QLatin1String("device_id")).toString();
  if (id.isEmpty()) return;
  const int index = indexOfDevice(id);

  if (type == QLatin1String("device.unbound") || type == QLatin1String("device.ownership.lost")) {
    if (index >= 0) removeDevice(id);
    setDeviceRevision(id, rev);
    return;
  }
  const bool isAdd = type == QLatin1String("device.bound") || type == QLatin1String("device.added");
  if (index < 0) {
    QVariantMap entry{{QStringLiteral("device_id"), id}};
    for (auto it = data.begin(); it != data.end(); ++it) entry.insert(it.key(), it->toVariant());
    setDeviceRevision(id, rev);
    appendDevice(entry);
    return;
  }
  if (deviceRevision(id) >= rev) return;
  QVariantMap entry = m_myDevices[index].toMap();
  bool changed = false;
  if (isAdd) {
    for (auto it = data.begin(); it != data.end(); ++it) entry.insert(it.key(), it->toVariant());
    changed = true;
  } else if (type == QLatin1String("device.online.changed")) {
    const bool oldOnline = flag(entry, "online");
    const bool oldLoggedIn = flag(entry, "logged_in");
    const bool hasOnline = data.contains(QLatin1String("online"));
    const bool hasLoggedIn = data.contains(QLatin1String("logged_in"));
    if (hasOnline) entry.insert(QStringLiteral("online"), data.value(QLatin1String("online")).toBool());
    if (hasLoggedIn)
      entry.insert(QStringLiteral("logged_in"), data.value(QLatin1String("logged_in")).toBool());
    else if (hasOnline)
      entry.insert(QStringLiteral("logged_in"), data.value(QLatin1String("online")).toBool() && oldLoggedIn);
    LOG_INFO(
        "[CloudDeviceManager] device.online.changed device={} rev={} online {}->{} logged_in {}->{} payload_online={} "
        "payload_logged_in={}",
        id, rev, oldOnline, flag(entry, "online"), oldLoggedIn, flag(entry, "logged_in"), hasOnline, hasLoggedIn);
    changed = hasOnline || hasLoggedIn;
  } else if (type == QLatin1String("device.session.updated")) {
    const bool oldOnline = flag(entry, "online");
    const bool oldLoggedIn = flag(entry, "logged_in");
    const bool hasOnline = data.contains(QLatin1String("online"));
    const bool hasLoggedIn = data.contains(QLatin1String("logged_in"));
    if (hasLoggedIn) entry.insert(QStringLiteral("logged_in"), data.value(QLatin1String("logged_in")).toBool());
    if (hasOnline) entry.insert(QStringLiteral("online"), data.value(QLatin1String("online")).toBool());
    LOG_INFO("[CloudDeviceManager] device.session.updated device={} rev={} online {}->{} logged_in {}->{}", id, rev,
             oldOnline, flag(entry, "online"), oldLoggedIn, flag(entry, "logged_in"));
    changed = hasOnline || hasLoggedIn;
  } else if (type == QLatin1String("device.access_code.changed")) {
    refreshDeviceAccessCode(id);
    changed = true;
  } else if (type == QLatin1String("device.remark.changed")) {
    if (data.contains(QLatin1String("remark")))
      entry.insert(QStringLiteral("remark"), data.value(QLatin1String("remark")).toVariant());
    changed = true;
  } else if (type == QLatin1String("device.device_name.changed")) {
    if (data.contains(QLatin1String("device_name")))
      entry.insert(QStringLiteral("device_name"), data.value(QLatin1String("device_name")).toVariant());
    changed = true;
  } else if (type == QLatin1String("device.secret.rotated")) {
    LOG_WARN("[CloudDeviceManager] device.secret.rotated for {}", id);
  }
  if (!changed && !isAdd) return;
  setDeviceRevision(id, rev);
  // Data the entry already holds changes nothing and is not announced.
  if (entry != m_myDevices[index].toMap()) setDeviceAt(index, entry);
}

}  // namespace tessaly
