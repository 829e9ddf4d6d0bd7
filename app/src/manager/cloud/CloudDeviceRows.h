#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace tessaly {

// The account's bound devices as one list of entries (the cloud's device objects) in the
// manager's order, each shown as one row. An entry is set, added or removed on its own: the
// view hears of that row only, so that an event costs the same however long the list is. Keyed
// by device ID (the first entry of an ID when the list holds it twice). GUI thread.
class CloudDeviceEntries : public QAbstractListModel {
  Q_OBJECT

public:
  enum Roles { RowRole = Qt::UserRole + 1, DeviceIdRole, SearchNameRole };

  explicit CloudDeviceEntries(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The whole list at once (a snapshot or a fetched list): one reset, or only the changed rows
  // when it holds the same devices in the same order.
  void reset(const QVariantList& entries);
  // Changes the first entry of its device ID, or appends it.
  void set(const QVariantMap& entry);
  // Removes every entry of the device ID.
  void remove(const QString& deviceId);
  // The devices that are favourites: only the rows whose mark changes are told.
  void setFavorites(const QSet<QString>& deviceIds);

private:
  struct Entry {
    QString deviceId;
    QVariantMap row;     // what a delegate reads
    QString searchName;  // the name, lower case, without spaces
  };
  Entry entryOf(const QVariantMap& device) const;
  void rebuildIndex();

  std::vector<Entry> m_entries;
  QHash<QString, int> m_index;  // device ID -> its first entry
  bool m_duplicates = false;
  QSet<QString> m_favorites;
};

// The rows the device list shows: the entries without this computer's own device and without
// an ID, narrowed by the search text (a device ID or name holding it, spaces ignored, any case).
// Delegates read `modelData` (the row's map); row(i) gives it to script.
class CloudDeviceRowModel : public QSortFilterProxyModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
  Q_PROPERTY(QString ownDeviceId READ ownDeviceId WRITE setOwnDeviceId NOTIFY ownDeviceIdChanged)

public:
  explicit CloudDeviceRowModel(CloudDeviceEntries* entries, QObject* parent = nullptr);

  QHash<int, QByteArray> roleNames() const override;
  int count() const { return rowCount(); }
  QString filterText() const { return m_filterText; }
  void setFilterText(const QString& text);
  QString ownDeviceId() const { return m_ownDeviceId; }
  void setOwnDeviceId(const QString& deviceId);
  Q_INVOKABLE QVariantMap row(int index) const;

Q_SIGNALS:
  void countChanged();
  void filterTextChanged();
  void ownDeviceIdChanged();

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
  QString m_filterText;
  QString m_needle;  // the filter text, lower case, without spaces
  QString m_ownDeviceId;
};

}  // namespace tessaly
