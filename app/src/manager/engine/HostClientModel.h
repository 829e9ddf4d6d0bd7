#pragma once

#include <QAbstractListModel>
#include <QRandomGenerator>
#include <QString>

#include <utility>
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
  int count() const { return m_rows.size(); }

  // Inserts the row in its place, or updates the row of that connection id.
  void upsert(Row row);
  void remove(const QString& connectionId);
  // All rows at once (a full list from the engine); one reset.
  void reset(std::vector<Row> rows);

Q_SIGNALS:
  void countChanged();

private:
  // The rows in connection-id order, each found by its position or its id in logarithmic time:
  // an engine may announce its clients in any order (a burst in descending order put each at the
  // front of a plain array, moving all the others: quadratic), and a view reads rows by position.
  class Rows {
  public:
    int size() const { return m_root < 0 ? 0 : m_nodes[size_t(m_root)].size; }
    const Row& at(int position) const;
    Row& at(int position) { return const_cast<Row&>(std::as_const(*this).at(position)); }
    // The number of rows whose id is less than connectionId, and whether a row has that id.
    std::pair<int, bool> find(const QString& connectionId) const;
    void insert(int position, Row row);
    void erase(int position);
    // Rows already in ascending id order.
    void assign(std::vector<Row> rows);

  private:
    struct Node {
      Row row;
      quint32 priority = 0;
      int left = -1;
      int right = -1;
      int size = 1;
    };
    int sizeOf(int node) const { return node < 0 ? 0 : m_nodes[size_t(node)].size; }
    void update(int node);
    // Splits the tree into its first `count` rows and the rest.
    std::pair<int, int> split(int node, int count);
    int merge(int a, int b);
    int build(int first, int last);

    std::vector<Node> m_nodes;
    std::vector<int> m_free;
    int m_root = -1;
    // The priorities that shape the tree: drawn from a seed an engine cannot know, so that no
    // order of ids can make a chain of the tree (and a recursion as deep as the rows).
    quint32 m_seed = QRandomGenerator::system()->generate() | 1u;
  };

  // The position labels of the rows from this one on have moved.
  void labelsMovedFrom(int row);

  Rows m_rows;
  int m_unlabelled = 0;  // rows without a device ID, whose label is their position
};

}  // namespace tessaly
