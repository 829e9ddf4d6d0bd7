#include "manager/engine/HostClientModel.h"

#include <QCoreApplication>

#include <algorithm>

namespace tessaly {

HostClientModel::HostClientModel(QObject* parent) : QAbstractListModel(parent) {}

int HostClientModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant HostClientModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= count()) return {};
  const Row& row = m_rows[size_t(index.row())];
  switch (role) {
    case ConnectionIdRole: return row.connectionId;
    case UsernameRole: return row.username;
    case DeviceIdRole: return row.deviceId;
    case StateRole: return row.state;
    case DeviceLabelRole:
      // The host manager's own text, so one catalogue entry serves both.
      return !row.deviceId.isEmpty()
                 ? row.deviceId
                 : QCoreApplication::translate("tessaly::HostManager", "Remote Device %1").arg(index.row() + 1);
    default: return {};
  }
}

QHash<int, QByteArray> HostClientModel::roleNames() const {
  return {{ConnectionIdRole, "connectionId"},
          {UsernameRole, "username"},
          {DeviceIdRole, "deviceId"},
          {StateRole, "clientState"},
          {DeviceLabelRole, "deviceLabel"}};
}

std::vector<HostClientModel::Row>::iterator HostClientModel::lowerBound(const QString& connectionId) {
  return std::lower_bound(m_rows.begin(), m_rows.end(), connectionId,
                          [](const Row& r, const QString& id) { return r.connectionId < id; });
}

void HostClientModel::upsert(Row row) {
  const auto it = lowerBound(row.connectionId);
  const int at = int(it - m_rows.begin());
  if (it != m_rows.end() && it->connectionId == row.connectionId) {
    m_unlabelled += int(row.deviceId.isEmpty()) - int(it->deviceId.isEmpty());
    *it = std::move(row);
    Q_EMIT dataChanged(index(at), index(at));
    return;
  }
  beginInsertRows(QModelIndex(), at, at);
  m_unlabelled += int(row.deviceId.isEmpty());
  m_rows.insert(it, std::move(row));
  endInsertRows();
  labelsMovedFrom(at + 1);
  Q_EMIT countChanged();
}

void HostClientModel::remove(const QString& connectionId) {
  const auto it = lowerBound(connectionId);
  if (it == m_rows.end() || it->connectionId != connectionId) return;
  const int at = int(it - m_rows.begin());
  beginRemoveRows(QModelIndex(), at, at);
  m_unlabelled -= int(it->deviceId.isEmpty());
  m_rows.erase(it);
  endRemoveRows();
  labelsMovedFrom(at);
  Q_EMIT countChanged();
}

// Only a label made from a position moves with it: while every row has its device ID, an insert
// or removal changes no other row's label (and a burst of connects no longer redraws the rows
// after each one).
void HostClientModel::labelsMovedFrom(int row) {
  if (m_unlabelled > 0 && row < count()) Q_EMIT dataChanged(index(row), index(count() - 1), {DeviceLabelRole});
}

void HostClientModel::reset(std::vector<Row> rows) {
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.connectionId < b.connectionId; });
  const bool changedCount = rows.size() != m_rows.size();
  beginResetModel();
  m_rows = std::move(rows);
  m_unlabelled = int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.deviceId.isEmpty(); }));
  endResetModel();
  if (changedCount) Q_EMIT countChanged();
}

}  // namespace tessaly
