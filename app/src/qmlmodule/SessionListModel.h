#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <array>

#include "manager/engine/ClientManager.h"

namespace tessaly {

// The tabs of the remote session window: one row per shown remote device, in opening order,
// with the connection's state, its video statistics and route, the host's capabilities and its
// displays. Follows the client manager's signals (typed connections); every
// change touches one row and only the roles that changed, so the other rows' delegates (their
// video views) and bindings stay.
//
// Statistics start from the defaults when a tab opens and go with it. Display lists are kept per
// device for the model's life, so a tab opened on a session already under way shows the list the
// host last reported.
class SessionListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(
      tessaly::ClientManager* clientManager READ clientManager WRITE setClientManager NOTIFY clientManagerChanged)

public:
  enum Roles {
    DeviceIdRole = Qt::UserRole + 1,
    NameRole,
    StateRole,
    StatisticsRole,
    DisplaysRole,
    ActiveDisplayIndexRole,
    VirtualDisplaysRole,
    SupportsSendAttentionSequenceRole,
    SupportsLockWorkstationRole,
    SupportsFileTransferRole,
    SupportsPrivacyScreenRole,
    SupportsVirtualDisplayRole,
  };
  Q_ENUM(Roles)

  explicit SessionListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(m_rows.size()); }

  ClientManager* clientManager() const { return m_clientManager; }
  void setClientManager(ClientManager* manager);

  // A new row in "connecting" state (the existing row's index when the device has one); for a
  // device the client manager has a connection record of (a session under way before its tab
  // opened), the record's state and the capabilities the host reported then.
  Q_INVOKABLE int addConnection(const QString& deviceId);
  Q_INVOKABLE void removeConnection(int index);
  Q_INVOKABLE void clear();
  Q_INVOKABLE void updateState(const QString& deviceId, const QString& state);
  Q_INVOKABLE int indexOf(const QString& deviceId) const;
  Q_INVOKABLE QString deviceIdAt(int index) const;
  Q_INVOKABLE QString stateAt(int index) const;
  // The row's statistics (a map); the defaults for a device without a row. A variant, so that
  // QML reads it as a plain object.
  Q_INVOKABLE QVariant statisticsOf(const QString& deviceId) const;
  // The size of the frames the view shows (ignored unless both sides are positive). The first
  // size of a session is kept as its original size.
  Q_INVOKABLE void recordFrameSize(const QString& deviceId, int width, int height);
  // The host's capabilities, as it reports them (and as the client manager keeps them for a
  // session that was under way before its tab opened).
  Q_INVOKABLE void setCapabilities(const QString& deviceId, bool sendAttentionSequence, bool lockWorkstation,
                                   bool fileTransfer, bool privacyScreen, bool virtualDisplay);

  static QVariantMap defaultStatistics();

  // The client manager's reports, by device.
  void applyConnectionState(const QString& deviceId, const QString& state);
  void applyStatistics(const QString& deviceId, const QVariantMap& report);
  void applyRoute(const QString& deviceId, const QVariantMap& route);
  void applyDisplayList(const QString& deviceId, const QVariantList& displays, int activeIndex);
  void applyVirtualDisplayState(const QString& deviceId, const QVariantMap& state);

Q_SIGNALS:
  void countChanged();
  void clientManagerChanged();
  // A row's frame size changed (the window fits itself to the first one).
  void frameSizeChanged(QString deviceId, int width, int height);

private:
  static constexpr int kCapabilityCount = 5;
  struct Row {
    QString deviceId;
    QString name;
    QString state;
    QVariantMap statistics;
    std::array<bool, kCapabilityCount> supports = {};
  };
  struct Displays {
    QVariantList displays;
    int activeIndex = -1;
    QVariantList virtualDisplays;
  };

  // Sets the row's statistics and reports the role when they changed.
  void storeStatistics(int row, const QVariantMap& statistics);
  void changed(int row, const QList<int>& roles);

  QList<Row> m_rows;
  QHash<QString, Displays> m_displays;
  QPointer<ClientManager> m_clientManager;
};

}  // namespace tessaly
