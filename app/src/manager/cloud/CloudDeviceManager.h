#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

#include "manager/cloud/CloudDeviceRows.h"
#include "manager/cloud/CloudRealtimeSync.h"

namespace tessaly {

class AuthManager;
class HostIdentity;
class ServerManager;

// The account's bound devices, favourites and connection records; publishing, fetching and
// verifying access codes; and applying what the realtime event stream (CloudRealtimeSync, which
// this owns) tells of them, so that the lists stay current.
//
// Every device ID put into a URL is percent-encoded as one path segment. A reply is a success
// only with status 200 and no error text. A device's entry keeps the revision it was last
// changed at, so that a list fetched before a newer event does not undo it. The access code,
// the device secret and the signal token never reach a log line or a URL.
class CloudDeviceManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList myDevices READ myDevices NOTIFY myDevicesChanged)
  // The device list's rows, changed one row per event (CloudDeviceRows.h).
  Q_PROPERTY(tessaly::CloudDeviceRowModel* deviceRows READ deviceRows CONSTANT)
  // The number of bound devices: a cheap way for a binding to follow the list's changes.
  Q_PROPERTY(int deviceCount READ deviceCount NOTIFY myDevicesChanged)
  Q_PROPERTY(QVariantList myFavorites READ myFavorites NOTIFY myFavoritesChanged)
  Q_PROPERTY(QVariantList connectionLogs READ connectionLogs NOTIFY connectionLogsChanged)
  // Why the lists are not kept in step with the account (empty while they are).
  Q_PROPERTY(QString syncError READ syncError NOTIFY syncErrorChanged)

public:
  using CodeCallback = std::function<void(const QString&)>;
  using ErrorCallback = std::function<void(int status, const QString& code, const QString& message)>;
  // Largest realtime message taken (see CloudRealtimeSync).
  static constexpr qint64 kMaxFrameBytes = CloudRealtimeSync::kMaxFrameBytes;
  static constexpr qsizetype kMaxSnapshotDevices = CloudRealtimeSync::kMaxSnapshotDevices;
  static constexpr qint64 kMaxSnapshotPages = CloudRealtimeSync::kMaxSnapshotPages;

  CloudDeviceManager(ServerManager* serverManager, AuthManager* authManager, HostIdentity* hostManager,
                     QObject* parent = nullptr);
  ~CloudDeviceManager() override;

  QVariantList myDevices() const;
  CloudDeviceRowModel* deviceRows() const { return m_rows; }
  int deviceCount() const { return int(m_deviceIndex.size()); }
  // The bound device's entry, or an empty map.
  Q_INVOKABLE QVariantMap boundDevice(const QString& deviceId) const;
  QVariantList myFavorites() const { return m_myFavorites; }
  QVariantList connectionLogs() const { return m_connectionLogs; }
  QString syncError() const { return m_sync->syncError(); }

  Q_INVOKABLE void fetchMyDevices();
  Q_INVOKABLE void autoBindDevice(const QString& deviceId);
  Q_INVOKABLE void unbindDevice(const QString& deviceId);
  Q_INVOKABLE void setDeviceRemark(const QString& deviceId, const QString& remark);
  // Publishes with the host engine's device secret of now.
  Q_INVOKABLE void syncAccessCode(const QString& deviceId, const QString& accessCode);
  // Publishes with the given device secret: the one the engine had when it reported the code,
  // which may have gone with the engine since (it exited, or restarted).
  void syncAccessCode(const QString& deviceId, const QString& accessCode, const QString& deviceSecret);
  Q_INVOKABLE QString getDeviceAccessCode(const QString& deviceId) const;
  Q_INVOKABLE QString getDeviceDisplayName(const QString& deviceId) const;
  Q_INVOKABLE void recordConnection(const QString& deviceId, int duration, const QString& status,
                                    const QString& errorMsg = QString());
  Q_INVOKABLE void fetchConnectionLogs();
  Q_INVOKABLE void fetchFavorites();
  Q_INVOKABLE void addFavorite(const QString& deviceId, const QString& name, const QString& password);
  Q_INVOKABLE void updateFavorite(const QString& deviceId, const QString& name, const QString& password);
  Q_INVOKABLE void removeFavorite(const QString& deviceId);

  void startSync();
  void stopSync();
  void verifyAccessCode(const QString& deviceId, const QString& accessCode, CodeCallback onSuccess,
                        ErrorCallback onError);
  void refreshDeviceAccessCodeNow(const QString& deviceId, CodeCallback onSuccess, ErrorCallback onError);

  // Read-only views for tests and diagnostics.
  qint64 appliedRev() const { return m_sync->appliedRev(); }
  qint64 highestSeenRev() const { return m_sync->highestSeenRev(); }
  bool isBootstrapped() const { return m_sync->isBootstrapped(); }
  qint64 deviceRevision(const QString& deviceId) const { return m_deviceRevs.value(deviceId, 0); }
  // The delay before reconnect attempt n (0-based), jitter included.
  static int reconnectDelayMs(int attempt) { return CloudRealtimeSync::reconnectDelayMs(attempt); }
  // A stream that is not authenticated this long after it was opened (a service that accepts the
  // connection and then says nothing) is dropped and retried like a lost one. Default 15000 ms.
  void setAuthTimeoutMs(int ms) { m_sync->setAuthTimeoutMs(ms); }
  void setMaxFrameBytes(qint64 bytes) { m_sync->setMaxFrameBytes(bytes); }
  void setMaxSnapshotDevices(qsizetype devices) { m_sync->setMaxSnapshotDevices(devices); }
  int reconnectAttempt() const { return m_sync->reconnectAttempt(); }

Q_SIGNALS:
  // The device list changed; changes read from the realtime stream are announced once per burst.
  void myDevicesChanged();
  // A device of the list got an access code it did not have (from the list, an event or a fetch).
  void deviceAccessCodeChanged(QString deviceId, QString accessCode);
  // This device's new access code could not be published: the cloud still checks the old one.
  void accessCodePublishFailed(QString deviceId, QString message);
  void myFavoritesChanged();
  void connectionLogsChanged();
  void syncMessage(QJsonObject msg);
  void syncConnected();
  void syncDisconnected();
  // A change the person asked for got the cloud's answer. `operation` is the method's name
  // (setDeviceRemark, unbindDevice, addFavorite, updateFavorite, removeFavorite); on failure
  // `error` says what failed (the cloud's detail, else the transport's text, else the status).
  void requestFinished(QString operation, QString deviceId, bool ok, QString error);
  void syncErrorChanged();

private:
  using Reply = std::function<void(int status, const QByteArray& errorText, const QByteArray& body)>;

  void refreshDeviceAccessCode(const QString& deviceId);
  QList<QPair<QString, QString>> authHeaders(const QString& deviceSecret) const;
  QString devicePath(const QString& prefix, const QString& deviceId, const QString& suffix = QString()) const;
  // Every cloud request goes through one of the two send()s, whose handler runs on this object's
  // thread and not at all once it is gone: the first as the logged-in person (the login's
  // token, renewed when it lapses), the second with the caller's own credentials in `headers`
  // (the device's secret, the application's key).
  void send(const QString& method, const QString& path, const QJsonObject* body, Reply handler);
  enum class Verb { Put, Post };
  void send(Verb verb, const QString& path, const QList<QPair<QString, QString>>& headers, const QJsonObject& body,
            Reply handler);
  Reply onThisObject(Reply handler);
  QString restBase() const;
  int indexOfDevice(const QString& deviceId) const;
  // Changes of the device list: each keeps the index by device ID and tells of new codes.
  void replaceDevices(QVariantList devices);
  void rebuildDeviceIndex() const;
  // Closes up the entries marked removed.
  void compactDevices() const;
  void appendDevice(const QVariantMap& entry);
  void setDeviceAt(int index, const QVariantMap& entry);
  void removeDevice(const QString& deviceId);
  void notifyDevicesChanged();
  // Emits a myDevicesChanged that is still to come.
  void flushDevicesChanged();
  void setDeviceRevision(const QString& deviceId, qint64 rev);
  void raiseDeviceRevision(const QString& deviceId);

  // What the realtime stream hands on: a snapshot replaces both lists; an event changes one
  // entry (rev is the revision it was applied at).
  static constexpr qsizetype kSnapshotDetailsLogged = 200;
  void applySnapshot(const QJsonObject& data, qint64 rev);
  void applySnapshotEntries(QVariantList devices, QVariantList favorites, qint64 rev);
  void applyEvent(const QString& type, const QJsonObject& data, qint64 rev);
  void applyDeviceEvent(const QString& type, const QJsonObject& data, qint64 rev);
  void applyFavoriteEvent(const QString& type, const QJsonObject& data);

  ServerManager* m_serverManager;
  QPointer<AuthManager> m_authManager;
  HostIdentity* m_hostManager;
  CloudRealtimeSync* m_sync;      // a child
  CloudDeviceEntries* m_entries;  // a child: one entry per device of m_myDevices, in its order
  CloudDeviceRowModel* m_rows;    // a child
  // The device list; an entry that is an invalid QVariant was removed (m_tombstones of them) and
  // goes at the next compactDevices(). m_deviceIds holds each entry's device ID.
  mutable QVariantList m_myDevices;
  mutable QStringList m_deviceIds;
  mutable int m_tombstones = 0;
  QVariantList m_myFavorites;
  QVariantList m_connectionLogs;
  QHash<QString, qint64> m_deviceRevs;
  mutable QHash<QString, int> m_deviceIndex;  // device ID -> its first index in m_myDevices
  mutable bool m_duplicateIds = false;        // some device ID is in m_myDevices more than once
  bool m_devicesChangePending = false;
  QString m_lastSyncedDeviceId;
  QString m_lastSyncedAccessCode;
  QSet<QString> m_codeFetchesInFlight;
  QSet<QString> m_codeRefetches;
  bool m_favoritesFetchInFlight = false;
  bool m_favoritesRefetch = false;
};

}  // namespace tessaly
