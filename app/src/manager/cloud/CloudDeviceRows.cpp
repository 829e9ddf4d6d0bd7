#include "manager/cloud/CloudDeviceRows.h"

#include <algorithm>

namespace tessaly {
namespace {

QString text(const QVariantMap& m, const char* key) { return m.value(QLatin1String(key)).toString(); }

// Lower case, without white space: what the search compares.
QString searchForm(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (const QChar c : s)
    if (!c.isSpace()) out.append(c.toLower());
  return out;
}

}  // namespace

CloudDeviceEntries::CloudDeviceEntries(QObject* parent) : QAbstractListModel(parent) {}

int CloudDeviceEntries::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant CloudDeviceEntries::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= rowCount()) return {};
  const Entry& entry = m_entries[size_t(index.row())];
  switch (role) {
    case RowRole: return entry.row;
    case DeviceIdRole: return entry.deviceId;
    case SearchNameRole: return entry.searchName;
    default: return {};
  }
}

QHash<int, QByteArray> CloudDeviceEntries::roleNames() const {
  return {{RowRole, "modelData"}, {DeviceIdRole, "deviceId"}};
}

CloudDeviceEntries::Entry CloudDeviceEntries::entryOf(const QVariantMap& device) const {
  Entry entry;
  entry.deviceId = text(device, "device_id");
  const QString remark = text(device, "remark");
  const QString deviceName = text(device, "device_name");
  const QString name = !remark.isEmpty() ? remark : !deviceName.isEmpty() ? deviceName : entry.deviceId;
  const QVariant online = device.value(QStringLiteral("online"));
  entry.row = QVariantMap{{QStringLiteral("deviceId"), entry.deviceId},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("remark"), remark},
                          {QStringLiteral("bound"), true},
                          {QStringLiteral("detail"), text(device, "os")},
                          {QStringLiteral("presence"), true},
                          {QStringLiteral("online"), online.typeId() == QMetaType::Bool && online.toBool()},
                          {QStringLiteral("favorite"), m_favorites.contains(entry.deviceId)},
                          {QStringLiteral("code"), text(device, "access_code")}};
  entry.searchName = searchForm(name);
  return entry;
}

void CloudDeviceEntries::rebuildIndex() {
  m_index.clear();
  m_index.reserve(qsizetype(m_entries.size()));
  m_duplicates = false;
  for (int i = 0; i < int(m_entries.size()); ++i) {
    if (m_index.contains(m_entries[size_t(i)].deviceId))
      m_duplicates = true;
    else
      m_index.insert(m_entries[size_t(i)].deviceId, i);
  }
}

void CloudDeviceEntries::reset(const QVariantList& entries) {
  std::vector<Entry> next;
  next.reserve(size_t(entries.size()));
  for (const QVariant& v : entries)
    if (v.isValid()) next.push_back(entryOf(v.toMap()));
  const bool sameDevices = next.size() == m_entries.size() &&
                           std::equal(next.begin(), next.end(), m_entries.begin(),
                                      [](const Entry& a, const Entry& b) { return a.deviceId == b.deviceId; });
  if (sameDevices) {
    // The same devices in the same order (a list fetched again): only the rows that differ are
    // told, and the view keeps its delegates.
    for (int i = 0; i < int(next.size()); ++i) {
      if (next[size_t(i)].row == m_entries[size_t(i)].row) continue;
      m_entries[size_t(i)] = std::move(next[size_t(i)]);
      Q_EMIT dataChanged(index(i), index(i));
    }
    return;
  }
  beginResetModel();
  m_entries = std::move(next);
  rebuildIndex();
  endResetModel();
}

void CloudDeviceEntries::set(const QVariantMap& device) {
  Entry entry = entryOf(device);
  const auto found = m_index.constFind(entry.deviceId);
  if (found == m_index.constEnd()) {
    const int at = int(m_entries.size());
    beginInsertRows(QModelIndex(), at, at);
    m_index.insert(entry.deviceId, at);
    m_entries.push_back(std::move(entry));
    endInsertRows();
    return;
  }
  const int at = *found;
  if (m_entries[size_t(at)].row == entry.row) return;
  m_entries[size_t(at)] = std::move(entry);
  Q_EMIT dataChanged(index(at), index(at));
}

void CloudDeviceEntries::remove(const QString& deviceId) {
  const auto found = m_index.constFind(deviceId);
  if (found == m_index.constEnd()) return;
  if (m_duplicates) {
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
      if (m_entries[size_t(i)].deviceId != deviceId) continue;
      beginRemoveRows(QModelIndex(), i, i);
      m_entries.erase(m_entries.begin() + i);
      endRemoveRows();
    }
    rebuildIndex();
    return;
  }
  const int at = *found;
  beginRemoveRows(QModelIndex(), at, at);
  m_entries.erase(m_entries.begin() + at);
  m_index.remove(deviceId);
  for (int i = at; i < int(m_entries.size()); ++i) m_index[m_entries[size_t(i)].deviceId] = i;
  endRemoveRows();
}

void CloudDeviceEntries::setFavorites(const QSet<QString>& deviceIds) {
  if (deviceIds == m_favorites) return;
  // Only the devices that became or stopped being favourites have rows to tell of.
  QSet<QString> changed = deviceIds;
  changed.unite(m_favorites);
  changed.subtract(QSet<QString>(deviceIds).intersect(m_favorites));
  m_favorites = deviceIds;
  for (const QString& id : std::as_const(changed)) {
    const auto found = m_index.constFind(id);
    if (found == m_index.constEnd()) continue;
    for (int i = *found; i < int(m_entries.size()); ++i) {
      Entry& entry = m_entries[size_t(i)];
      if (entry.deviceId != id) continue;
      entry.row.insert(QStringLiteral("favorite"), m_favorites.contains(id));
      Q_EMIT dataChanged(index(i), index(i));
      if (!m_duplicates) break;
    }
  }
}

CloudDeviceRowModel::CloudDeviceRowModel(CloudDeviceEntries* entries, QObject* parent) : QSortFilterProxyModel(parent) {
  setSourceModel(entries);
  setDynamicSortFilter(true);
  connect(this, &QAbstractItemModel::rowsInserted, this, &CloudDeviceRowModel::countChanged);
  connect(this, &QAbstractItemModel::rowsRemoved, this, &CloudDeviceRowModel::countChanged);
  connect(this, &QAbstractItemModel::modelReset, this, &CloudDeviceRowModel::countChanged);
  connect(this, &QAbstractItemModel::layoutChanged, this, &CloudDeviceRowModel::countChanged);
}

QHash<int, QByteArray> CloudDeviceRowModel::roleNames() const { return {{CloudDeviceEntries::RowRole, "modelData"}}; }

void CloudDeviceRowModel::setFilterText(const QString& text) {
  if (text == m_filterText) return;
  m_filterText = text;
  m_needle = searchForm(text);
  invalidateFilter();
  Q_EMIT filterTextChanged();
  Q_EMIT countChanged();
}

void CloudDeviceRowModel::setOwnDeviceId(const QString& deviceId) {
  if (deviceId == m_ownDeviceId) return;
  m_ownDeviceId = deviceId;
  invalidateFilter();
  Q_EMIT ownDeviceIdChanged();
  Q_EMIT countChanged();
}

QVariantMap CloudDeviceRowModel::row(int i) const { return data(index(i, 0), CloudDeviceEntries::RowRole).toMap(); }

bool CloudDeviceRowModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex at = sourceModel()->index(sourceRow, 0, sourceParent);
  const QString id = at.data(CloudDeviceEntries::DeviceIdRole).toString();
  if (id.isEmpty() || id == m_ownDeviceId) return false;
  if (m_needle.isEmpty()) return true;
  return id.toLower().contains(m_needle) || at.data(CloudDeviceEntries::SearchNameRole).toString().contains(m_needle);
}

}  // namespace tessaly
