#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace tessaly {

// The tabs of the remote session window: one row per shown remote device, in opening order.
// Changes touch one row and one role, so the other rows' delegates (their video views) survive.
class ConnectionListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  enum Roles { DeviceIdRole = Qt::UserRole + 1, NameRole, StateRole };
  Q_ENUM(Roles)

  struct ConnectionItem {
    QString deviceId;
    QString name;
    QString state;
  };

  explicit ConnectionListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(m_items.size()); }

  Q_INVOKABLE int addConnection(const QString& deviceId);
  Q_INVOKABLE void removeConnection(int index);
  Q_INVOKABLE void clear();
  Q_INVOKABLE void updateState(const QString& deviceId, const QString& state);
  Q_INVOKABLE int indexOf(const QString& deviceId) const;
  Q_INVOKABLE QString deviceIdAt(int index) const;
  Q_INVOKABLE QString stateAt(int index) const;

Q_SIGNALS:
  void countChanged();

private:
  QList<ConnectionItem> m_items;
};

}  // namespace tessaly
