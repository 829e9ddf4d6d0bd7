/*
 * Presents the connected clients to a view as a flat list, held in ascending connection-id order
 * by a treap: a binary tree in row order, balanced by a priority in each node. Nodes live in one
 * vector and name their children by index, -1 meaning none; each stores the size of its subtree,
 * which turns a position into a node and an id into a position. upsert and remove find the
 * position, announce the change, alter the tree, then refresh the labels made from positions,
 * while reset rebuilds it all. m_unlabelled has to follow every change, since it decides whether
 * labels are refreshed.
 */
#include "manager/engine/HostClientModel.h"

#include <QCoreApplication>

#include <algorithm>

namespace tessaly {

HostClientModel::HostClientModel(QObject* parent) : QAbstractListModel(parent) {}

int HostClientModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant HostClientModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= count()) return {};
  const Row& row = m_rows.at(index.row());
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

void HostClientModel::upsert(Row row) {
  const auto [at, found] = m_rows.find(row.connectionId);
  if (found) {
    Row& existing = m_rows.at(at);
    // Counted before the move below takes the row's strings. A row that gains its device ID adds 0
    // - 1 = -1, one that loses it adds +1, and no change adds 0.
    m_unlabelled += int(row.deviceId.isEmpty()) - int(existing.deviceId.isEmpty());
    existing = std::move(row);
    Q_EMIT dataChanged(index(at), index(at));
    return;
  }
  beginInsertRows(QModelIndex(), at, at);
  m_unlabelled += int(row.deviceId.isEmpty());
  m_rows.insert(at, std::move(row));
  endInsertRows();
  labelsMovedFrom(at + 1);
  Q_EMIT countChanged();
}

void HostClientModel::remove(const QString& connectionId) {
  const auto [at, found] = m_rows.find(connectionId);
  if (!found) return;
  beginRemoveRows(QModelIndex(), at, at);
  m_unlabelled -= int(m_rows.at(at).deviceId.isEmpty());
  m_rows.erase(at);
  endRemoveRows();
  // The row after the removed one now stands at this same position, so labels change from here on,
  // not from at + 1 as after an insert.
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
  const bool changedCount = int(rows.size()) != m_rows.size();
  beginResetModel();
  m_unlabelled = int(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.deviceId.isEmpty(); }));
  m_rows.assign(std::move(rows));
  endResetModel();
  if (changedCount) Q_EMIT countChanged();
}

// The position must lie in 0..size() - 1, as the walk has no stop for an empty subtree. Going
// right leaves out the left subtree and this node: position 5 with 3 rows on the left becomes 5 -
// 4 = 1 there.
const HostClientModel::Row& HostClientModel::Rows::at(int position) const {
  int node = m_root;
  for (;;) {
    const Node& n = m_nodes[size_t(node)];
    const int before = sizeOf(n.left);
    if (position == before) return n.row;
    if (position < before) {
      node = n.left;
    } else {
      position -= before + 1;
      node = n.right;
    }
  }
}

std::pair<int, bool> HostClientModel::Rows::find(const QString& connectionId) const {
  int less = 0;
  bool found = false;
  for (int node = m_root; node >= 0;) {
    const Node& n = m_nodes[size_t(node)];
    if (n.row.connectionId < connectionId) {
      less += sizeOf(n.left) + 1;
      node = n.right;
    } else {
      // A match does not end the walk: it goes on left to count the smaller ids, so the result is
      // the row's own position, or the place where a new id belongs.
      found = found || n.row.connectionId == connectionId;
      node = n.left;
    }
  }
  return {less, found};
}

void HostClientModel::Rows::update(int node) {
  Node& n = m_nodes[size_t(node)];
  n.size = sizeOf(n.left) + sizeOf(n.right) + 1;
}

std::pair<int, int> HostClientModel::Rows::split(int node, int count) {
  if (node < 0) return {-1, -1};
  const int before = sizeOf(m_nodes[size_t(node)].left);
  if (count <= before) {
    const auto [a, b] = split(m_nodes[size_t(node)].left, count);
    m_nodes[size_t(node)].left = b;
    update(node);
    return {a, node};
  }
  // This node and its left side belong to the first part, so the right side gives what is left of
  // the count: with 3 rows on the left, a count of 5 takes 5 - 3 - 1 = 1 more.
  const auto [a, b] = split(m_nodes[size_t(node)].right, count - before - 1);
  m_nodes[size_t(node)].right = a;
  update(node);
  return {node, b};
}

// Each row of a must come before those of b, as nothing is compared here but priorities; the
// higher one becomes the root, which keeps the heap order.
int HostClientModel::Rows::merge(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  if (m_nodes[size_t(a)].priority > m_nodes[size_t(b)].priority) {
    const int right = merge(m_nodes[size_t(a)].right, b);
    m_nodes[size_t(a)].right = right;
    update(a);
    return a;
  }
  const int left = merge(a, m_nodes[size_t(b)].left);
  m_nodes[size_t(b)].left = left;
  update(b);
  return b;
}

void HostClientModel::Rows::insert(int position, Row row) {
  // xorshift from the secret seed.
  m_seed ^= m_seed << 13;
  // The seed starts odd, and these shifts never turn a non-zero value into zero, where the
  // sequence would stay.
  m_seed ^= m_seed >> 17;
  m_seed ^= m_seed << 5;
  int node;
  if (!m_free.empty()) {
    node = m_free.back();
    m_free.pop_back();
    m_nodes[size_t(node)] = Node{std::move(row), m_seed};
  } else {
    node = int(m_nodes.size());
    m_nodes.push_back(Node{std::move(row), m_seed});
  }
  const auto [a, b] = split(m_root, position);
  m_root = merge(merge(a, node), b);
}

void HostClientModel::Rows::erase(int position) {
  const auto [a, rest] = split(m_root, position);
  const auto [node, b] = split(rest, 1);
  // Overwriting the node frees its strings now; the slot waits in m_free, so an index in m_nodes
  // says nothing of a row's position.
  m_nodes[size_t(node)] = Node{};
  m_free.push_back(node);
  m_root = merge(a, b);
}

int HostClientModel::Rows::build(int first, int last) {
  // A balanced tree over nodes already in order; heap order of the priorities by depth.
  if (first >= last) return -1;
  const int middle = first + (last - first) / 2;
  Node& n = m_nodes[size_t(middle)];
  n.left = build(first, middle);
  n.right = build(middle + 1, last);
  // A leaf gets 1 and a parent one more than its higher child, so 7 rows give a root of 3 and
  // merge() meets a valid heap.
  const int children = std::max(n.left < 0 ? 0u : m_nodes[size_t(n.left)].priority,
                                n.right < 0 ? 0u : m_nodes[size_t(n.right)].priority);
  n.priority = children + 1;
  update(middle);
  return middle;
}

void HostClientModel::Rows::assign(std::vector<Row> rows) {
  m_nodes.clear();
  m_free.clear();
  m_nodes.reserve(rows.size());
  for (Row& row : rows) m_nodes.push_back(Node{std::move(row)});
  m_root = build(0, int(m_nodes.size()));
}

}  // namespace tessaly
