#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace tessaly {

// The remote clients connected to this host, one row each in ascending connection-id order, for
// the connection list. A connect inserts one row and a disconnect removes one, so a view creates
// delegates only for the rows it shows and a burst of connects costs a row each, not a rebuild
// of the list. GUI thread.
class HostClientModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  // deviceLabel: the device ID, or "Remote Device <position>" when the client gave none.
  enum Roles { ConnectionIdRole = Qt::UserRole + 1, UsernameRole, DeviceIdRole, StateRole, DeviceLabelRole };
  Q_ENUM(Roles)

  struct Row {
    QString connectionId;
    QString username;
    QString deviceId;
    QString state;  // the display text
  };

  explicit HostClientModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(m_rows.size()); }

  // Inserts the row in its place, or updates the row of that connection id.
  void upsert(Row row);
  void remove(const QString& connectionId);
  // All rows at once (a full list from the engine); one reset.
  void reset(std::vector<Row> rows);

Q_SIGNALS:
  void countChanged();

private:
  // The first row whose id is not less than connectionId.
  std::vector<Row>::iterator lowerBound(const QString& connectionId);
  // The position labels of the rows from this one on have moved.
  void labelsMovedFrom(int row);

  std::vector<Row> m_rows;
  int m_unlabelled = 0;  // rows without a device ID, whose label is their position
};

}  // namespace tessaly
