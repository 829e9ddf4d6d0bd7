#include "component/ConnectionListModel.h"

#include <QDebug>

namespace tessaly {

ConnectionListModel::ConnectionListModel(QObject* parent) : QAbstractListModel(parent) {}

int ConnectionListModel::rowCount(const QModelIndex&) const { return count(); }

QVariant ConnectionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0 || index.row() >= count())
    return {};
  const ConnectionItem& item = m_items.at(index.row());
  switch (role) {
    case DeviceIdRole: return item.deviceId;
    case NameRole: return item.name;
    case StateRole: return item.state;
    default: return {};
  }
}

QHash<int, QByteArray> ConnectionListModel::roleNames() const {
  return {{DeviceIdRole, "deviceId"}, {NameRole, "name"}, {StateRole, "state"}};
}

int ConnectionListModel::addConnection(const QString& deviceId) {
  const int existing = indexOf(deviceId);
  if (existing >= 0) {
    qDebug() << "ConnectionListModel: device already exists:" << deviceId;
    return existing;
  }
  const int row = count();
  beginInsertRows(QModelIndex(), row, row);
  m_items.append({deviceId, deviceId, QStringLiteral("connecting")});
  endInsertRows();
  Q_EMIT countChanged();
  qDebug() << "ConnectionListModel: added device:" << deviceId << "total:" << count();
  return row;
}

void ConnectionListModel::removeConnection(int index) {
  if (index < 0 || index >= count()) return;
  const QString deviceId = m_items.at(index).deviceId;
  beginRemoveRows(QModelIndex(), index, index);
  m_items.removeAt(index);
  endRemoveRows();
  Q_EMIT countChanged();
  qDebug() << "ConnectionListModel: removed device:" << deviceId << "remaining:" << count();
}

void ConnectionListModel::clear() {
  if (m_items.isEmpty()) return;
  beginResetModel();
  m_items.clear();
  endResetModel();
  Q_EMIT countChanged();
}

void ConnectionListModel::updateState(const QString& deviceId, const QString& state) {
  const int row = indexOf(deviceId);
  if (row < 0 || m_items[row].state == state) return;
  m_items[row].state = state;
  Q_EMIT dataChanged(index(row, 0), index(row, 0), {StateRole});
  qDebug() << "ConnectionListModel: updated state:" << deviceId << "->" << state;
}

int ConnectionListModel::indexOf(const QString& deviceId) const {
  for (int i = 0; i < count(); ++i)
    if (m_items.at(i).deviceId == deviceId) return i;
  return -1;
}

QString ConnectionListModel::deviceIdAt(int index) const {
  return index >= 0 && index < count() ? m_items.at(index).deviceId : QString();
}

QString ConnectionListModel::stateAt(int index) const {
  return index >= 0 && index < count() ? m_items.at(index).state : QString();
}

}  // namespace tessaly
