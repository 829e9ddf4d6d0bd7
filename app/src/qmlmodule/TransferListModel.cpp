/*
 * Lists file transfers and matches the engine's reports to their rows. An upload added here has no
 * ID until a report names it, so reports are matched by ID first and then, for uploads, by the
 * oldest row still waiting on that device. Handlers copy a row, edit the copy and hand it to
 * update, which works out the changed roles, the ID index and the active count. The hash and
 * queues used for matching hold row numbers, so a removal has to be followed by reindex. A cancel
 * made before the ID is known is kept as cancelOwed and goes out as cancelDue once a progress
 * report brings the ID.
 */
#include "qmlmodule/TransferListModel.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// These texts are both the values that the code compares and what the status and direction roles
// give to QML, so a changed spelling reaches the views.
const QString kUpload = QStringLiteral("upload");
const QString kDownload = QStringLiteral("download");
const QString kUploading = QStringLiteral("uploading");
const QString kDownloading = QStringLiteral("downloading");
const QString kComplete = QStringLiteral("complete");
const QString kError = QStringLiteral("error");
const QString kCancelled = QStringLiteral("cancelled");

}  // namespace

TransferListModel::TransferListModel(QObject* parent) : QAbstractListModel(parent) {}

int TransferListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() != 0 || index.row() >= count())
    return {};
  const Row& row = m_rows.at(index.row());
  switch (role) {
    case TransferIdRole: return row.transferId;
    case DeviceIdRole: return row.deviceId;
    case FilenameRole: return row.filename;
    case ProgressRole: return row.progress;
    case StatusRole: return row.status;
    case ErrorMessageRole: return row.errorMessage;
    case DirectionRole: return row.direction;
    case SavePathRole: return row.savePath;
    default: return {};
  }
}

// get() builds its map from these names too, so a role added here and in data() appears there by
// itself.
QHash<int, QByteArray> TransferListModel::roleNames() const {
  return {{TransferIdRole, "transferId"}, {DeviceIdRole, "deviceId"}, {FilenameRole, "filename"},
          {ProgressRole, "progress"},     {StatusRole, "status"},     {ErrorMessageRole, "errorMessage"},
          {DirectionRole, "direction"},   {SavePathRole, "savePath"}};
}

void TransferListModel::setClientManager(ClientManager* manager) {
  if (m_clientManager == manager) return;
  // Signals come from two objects, the manager and its transfers object, so both have to be
  // disconnected.
  if (m_clientManager) {
    disconnect(m_clientManager, nullptr, this, nullptr);
    disconnect(m_clientManager->transfers(), nullptr, this, nullptr);
  }
  m_clientManager = manager;
  if (manager) {
    ClientTransfers* transfers = manager->transfers();
    connect(transfers, &ClientTransfers::fileTransferProgress, this, &TransferListModel::applyUploadProgress);
    connect(transfers, &ClientTransfers::fileTransferComplete, this,
            [this](const QString& deviceId, const QString& transferId, const QString& filename) {
              applyUploadComplete(deviceId, transferId, filename);
            });
    connect(transfers, &ClientTransfers::fileTransferError, this,
            [this](const QString& deviceId, const QString& transferId, const QString& message) {
              applyUploadError(deviceId, transferId, message);
            });
    connect(transfers, &ClientTransfers::fileDownloadStarted, this,
            [this](const QString& deviceId, const QString& transferId, const QString& filename) {
              applyDownloadStarted(deviceId, transferId, filename);
            });
    // Download reports are matched by transfer ID alone, which is why the device and file name are
    // dropped here.
    connect(transfers, &ClientTransfers::fileDownloadProgress, this,
            [this](const QString&, const QString& transferId, const QString&, double received, double total) {
              applyDownloadProgress(transferId, received, total);
            });
    connect(transfers, &ClientTransfers::fileDownloadComplete, this,
            [this](const QString&, const QString& transferId, const QString& filename, const QString& savePath) {
              applyDownloadComplete(transferId, filename, savePath);
            });
    connect(transfers, &ClientTransfers::fileDownloadError, this,
            [this](const QString&, const QString& transferId, const QString& message) {
              applyDownloadError(transferId, message);
            });
    connect(manager, &ClientManager::connectionRemoved, this, &TransferListModel::applySessionEnded);
  }
  Q_EMIT clientManagerChanged();
}

QVariant TransferListModel::get(int index) const {
  // Out of range gives an empty map, so QML still gets an object whose fields are merely
  // undefined.
  if (index < 0 || index >= count()) return QVariantMap();
  QVariantMap out;
  const QHash<int, QByteArray> names = roleNames();
  for (auto it = names.cbegin(); it != names.cend(); ++it)
    out.insert(QString::fromLatin1(it.value()), data(this->index(index, 0), it.key()));
  return out;
}

void TransferListModel::remove(int index) {
  if (index < 0 || index >= count()) return;
  removeRows(index, index);
  // Rows behind the removed one move up: with row 2 gone, row 5 becomes row 4, while the indexes
  // would still say 5.
  reindex();
}

void TransferListModel::addUpload(const QString& deviceId, const QString& filename) {
  // The empty ID marks the upload as waiting for the engine to name it; append also queues it
  // under its device and file name.
  append({QString(), deviceId, filename, 0, kUploading, QString(), kUpload, QString()});
}

void TransferListModel::markCancelled(int index, const QString& note) {
  if (index < 0 || index >= count()) return;
  Row next = m_rows.at(index);
  // Worked out before the status changes, because awaitsEngine would no longer see an uploading
  // row afterwards. The or keeps a debt from an earlier call. A row that already has its ID owes
  // nothing here.
  next.cancelOwed = next.cancelOwed || awaitsEngine(next);
  next.status = kCancelled;
  next.errorMessage = note;
  update(index, next);
}

void TransferListModel::markDeleted(int index, const QString& note) {
  if (index < 0 || index >= count()) return;
  Row next = m_rows.at(index);
  // This status is not an active one, so the row drops out of the active count and clearFinished
  // may take it, unless a cancel is still owed.
  next.status = QStringLiteral("deleted");
  next.errorMessage = note;
  update(index, next);
}

void TransferListModel::clearFinished() {
  // From the end, a run of finished rows at a time. A row whose cancel is still owed stays: the
  // engine's report that names it must find it, or the upload it cancelled goes on.
  const auto stays = [this](int i) { return isActive(m_rows.at(i).status) || m_rows.at(i).cancelOwed; };
  bool removed = false;
  // Going from the end keeps the numbers of the rows not yet visited valid while later ones are
  // removed.
  for (int last = count() - 1; last >= 0; --last) {
    if (stays(last)) continue;
    // With finished, active, finished, finished, the first pass removes rows 2 to 3 together, then
    // row 1 stays and row 0 goes in a second removal.
    int first = last;
    while (first > 0 && !stays(first - 1)) --first;
    removeRows(first, last);
    removed = true;
    last = first;
  }
  // One rebuild serves all the runs; the loop reads only the rows themselves, not the indexes.
  if (removed) reindex();
}

bool TransferListModel::isActive(const QString& status) { return status == kUploading || status == kDownloading; }

double TransferListModel::progressOf(double done, double total) {
  // Written as a negation so that a NaN total gives 0 as well, along with zero and negative ones.
  if (!(total > 0)) return 0;
  const double p = done / total;
  // Infinity over infinity is NaN, which clamp would pass through. 150 of 100 gives 1, and -5 of
  // 100 gives 0.
  return std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0);
}

void TransferListModel::applyUploadProgress(const QString& deviceId, const QString& transferId, const QString& filename,
                                            double sent, double total) {
  // The ID decides when it is known; the file name only serves an upload the engine has not named
  // before.
  int i = byId(transferId);
  if (i < 0) i = unnamedByFilename(deviceId, filename);
  // An upload started elsewhere (a paste, the local API) is listed on its first report.
  if (i < 0) {
    append({transferId, deviceId, filename, 0, kUploading, QString(), kUpload, QString()});
    i = count() - 1;
  }
  Row next = m_rows.at(i);
  // Taken before the fields below change. A report without an ID leaves the cancel owed, as there
  // is nothing yet to cancel by.
  const bool cancelDueNow = next.cancelOwed && !transferId.isEmpty();
  next.transferId = transferId;
  if (cancelDueNow) next.cancelOwed = false;
  // A cancelled row keeps the progress it had, but still takes its ID above so that later reports
  // find it.
  if (next.status != kCancelled) next.progress = progressOf(sent, total);
  update(i, next);
  // Sent after update, when the row is named and owes nothing, so the next report does not send it
  // again. For example, an upload cancelled while unnamed, then reported with ID "7", gives
  // cancelDue for "7" exactly once.
  if (cancelDueNow) Q_EMIT cancelDue(next.direction, next.deviceId, transferId);
}

void TransferListModel::applyUploadComplete(const QString& deviceId, const QString& transferId,
                                            const QString& filename) {
  int i = byId(transferId);
  if (i < 0) i = unnamedByFilename(deviceId, filename);
  if (i >= 0) {
    // The transfer is over: a cancel still owed has nothing left to stop.
    Row next = m_rows.at(i);
    // A row the user cancelled keeps that status even if the engine finished the upload, and no
    // completion is announced for it.
    const bool cancelled = next.status == kCancelled;
    next.cancelOwed = false;
    if (!cancelled) {
      next.status = kComplete;
      next.progress = 1;
    }
    // Only fills in a missing ID, for an upload that completes without a progress report before
    // it.
    if (next.transferId.isEmpty()) next.transferId = transferId;
    update(i, next);
    if (cancelled) return;
  }
  // Also reached when no row matches, so the completion of an unlisted upload is still announced.
  Q_EMIT transferCompleted(kUpload, filename);
}

void TransferListModel::applyUploadError(const QString& deviceId, const QString& transferId, const QString& message) {
  int i = byId(transferId);
  // An error brings no file name, so one with an unknown ID falls on the device's oldest upload
  // still waiting.
  if (i < 0) i = unnamedUpload(deviceId);
  if (i >= 0) {
    Row next = m_rows.at(i);
    const bool cancelled = next.status == kCancelled;
    next.cancelOwed = false;
    if (!cancelled) {
      next.status = kError;
      next.errorMessage = message;
    }
    if (!transferId.isEmpty() && next.transferId.isEmpty()) next.transferId = transferId;
    update(i, next);
    if (cancelled) return;
  }
  Q_EMIT transferFailed(kUpload, message);
}

void TransferListModel::applyDownloadStarted(const QString& deviceId, const QString& transferId,
                                             const QString& filename) {
  if (!transferId.isEmpty() && byId(transferId) >= 0) return;  // one row per transfer
  append({transferId, deviceId, filename, 0, kDownloading, QString(), kDownload, QString()});
  Q_EMIT downloadStarted(filename);
}

void TransferListModel::applyDownloadProgress(const QString& transferId, double received, double total) {
  const int i = byId(transferId);
  // Unlike an upload, an unknown download is not listed on a progress report; applyDownloadStarted
  // is what adds its row.
  if (i < 0) return;
  Row next = m_rows.at(i);
  next.progress = progressOf(received, total);
  update(i, next);
}

void TransferListModel::applyDownloadComplete(const QString& transferId, const QString& filename,
                                              const QString& savePath) {
  const int i = byId(transferId);
  if (i >= 0) {
    Row next = m_rows.at(i);
    next.status = kComplete;
    next.progress = 1;
    next.savePath = savePath;
    if (!filename.isEmpty()) next.filename = filename;  // the row names the file its actions open
    update(i, next);
  }
  Q_EMIT transferCompleted(kDownload, filename);
}

void TransferListModel::applyDownloadError(const QString& transferId, const QString& message) {
  const int i = byId(transferId);
  if (i >= 0) {
    // Returns before the signal too: a download that was cancelled does not count as failed.
    if (m_rows.at(i).status == kCancelled) return;
    Row next = m_rows.at(i);
    next.status = kError;
    next.errorMessage = message;
    update(i, next);
  }
  Q_EMIT transferFailed(kDownload, message);
}

void TransferListModel::applySessionEnded(const QString& deviceId) {
  const QString message = tr("The session ended before the transfer finished");
  int interrupted = 0;
  for (int i = 0; i < count(); ++i) {
    if (m_rows.at(i).deviceId != deviceId) continue;
    // Set directly, without update, because no role shows it; this also covers rows already
    // cancelled, which the next line skips.
    m_rows[i].cancelOwed = false;  // no engine is left to name it
    if (!isActive(m_rows.at(i).status)) continue;
    Row next = m_rows.at(i);
    next.status = kError;
    next.errorMessage = message;
    update(i, next);
    ++interrupted;
    Q_EMIT transferFailed(next.direction, message);
  }
  // Follows the single failures as a summary. Two active rows and a complete one give two
  // transferFailed signals, then one transfersInterrupted with 2.
  if (interrupted > 0) Q_EMIT transfersInterrupted(deviceId, interrupted);
}

// A report without an ID names the first row without one, as any other ID names its first row.
int TransferListModel::byId(const QString& transferId) {
  if (!transferId.isEmpty()) return m_firstById.value(transferId, -1);
  // The head only moves forward past rows that have been named, so each entry is skipped once and
  // repeated lookups stay cheap.
  RowQueue& q = m_unnamed;
  while (q.head < q.rows.size() && !m_rows.at(q.rows.at(q.head)).transferId.isEmpty()) ++q.head;
  return q.head < q.rows.size() ? q.rows.at(q.head) : -1;
}

// The engine names a device's uploads in the order they were asked: a report by file name falls
// on the oldest upload of that name on that device it has not named yet (not on another device's,
// nor on a later one of the same name, which would send the first one's owed cancel for it).
int TransferListModel::unnamedByFilename(const QString& deviceId, const QString& filename) {
  const auto it = m_awaitingByName.find({deviceId, filename});
  if (it == m_awaitingByName.end()) return -1;
  RowQueue& q = *it;
  while (q.head < q.rows.size() && !awaitsEngine(m_rows.at(q.rows.at(q.head)))) ++q.head;
  // The row is returned but not taken off: it is skipped on a later call, once update has named it
  // or ended it.
  if (q.head < q.rows.size()) return q.rows.at(q.head);
  // A used-up queue is dropped, so the hash does not grow with every file name ever sent; enqueue
  // makes a new one when needed.
  m_awaitingByName.erase(it);
  return -1;
}

int TransferListModel::unnamedUpload(const QString& deviceId) {
  const auto it = m_awaitingByDevice.find(deviceId);
  if (it == m_awaitingByDevice.end()) return -1;
  // A waiting upload is in this queue and in the one for its name. If a report by name settles it,
  // it remains here until this loop passes over it.
  RowQueue& q = *it;
  while (q.head < q.rows.size() && !awaitsEngine(m_rows.at(q.rows.at(q.head)))) ++q.head;
  if (q.head < q.rows.size()) return q.rows.at(q.head);
  m_awaitingByDevice.erase(it);
  return -1;
}

// A row leaves this state for good (named, or ended without a cancel owed), and only
// markCancelled keeps it there, so the queues may drop such rows lazily.
bool TransferListModel::awaitsEngine(const Row& row) {
  // The owed cancel keeps a cancelled upload findable; with the status alone it would drop out of
  // the queues before the engine named it.
  return row.direction == kUpload && row.transferId.isEmpty() && (row.status == kUploading || row.cancelOwed);
}

void TransferListModel::enqueue(int at) {
  const Row& row = m_rows.at(at);
  if (!row.transferId.isEmpty()) {
    // The first row with an ID keeps it. This relies on rows being enqueued in ascending order, as
    // append and reindex do.
    if (!m_firstById.contains(row.transferId)) m_firstById.insert(row.transferId, at);
    return;
  }
  // Takes every row without an ID, whatever its direction or status; the two queues below take
  // only uploads that await the engine.
  m_unnamed.rows.append(at);
  if (!awaitsEngine(row)) return;
  m_awaitingByDevice[row.deviceId].rows.append(at);
  m_awaitingByName[{row.deviceId, row.filename}].rows.append(at);
}

void TransferListModel::append(const Row& row) {
  const int at = count();
  beginInsertRows(QModelIndex(), at, at);
  m_rows.append(row);
  // Done before endInsertRows, whose signal may run slots that call back into the model: by then
  // the lookups know the row.
  enqueue(at);
  endInsertRows();
  Q_EMIT countChanged();
  if (isActive(row.status)) setActiveCount(m_activeCount + 1);
}

void TransferListModel::update(int index, const Row& next) {
  Row& row = m_rows[index];
  // Read before the status is overwritten through the reference, to tell below whether the active
  // count moves.
  const bool wasActive = isActive(row.status);
  // Rows are only ever given an ID they lacked; any other change of ID rebuilds the indexes.
  const bool named = row.transferId.isEmpty() && !next.transferId.isEmpty();
  const bool renamed = !named && next.transferId != row.transferId;
  if (named) {
    const auto first = m_firstById.constFind(next.transferId);
    // Keeps the lowest row for an ID: if row 5 holds it and row 2 is given the same one, the index
    // now points to 2.
    if (first == m_firstById.cend() || *first > index) m_firstById.insert(next.transferId, index);
  }
  // Has no role of its own, so it is copied apart from the fields below and a change in it alone
  // emits nothing.
  row.cancelOwed = next.cancelOwed;
  QList<int> roles;
  // Assigns a field only if it differs and notes its role. Device and direction are not among the
  // fields copied: they stay as append stored them.
  auto set = [&roles](auto& field, const auto& value, int role) {
    if (field == value) return;
    field = value;
    roles.append(role);
  };
  set(row.transferId, next.transferId, TransferIdRole);
  set(row.filename, next.filename, FilenameRole);
  set(row.progress, next.progress, ProgressRole);
  set(row.status, next.status, StatusRole);
  set(row.errorMessage, next.errorMessage, ErrorMessageRole);
  set(row.savePath, next.savePath, SavePathRole);
  // Nothing below is due in this case: an unchanged status cannot move the active count.
  if (roles.isEmpty()) return;
  const QModelIndex at = this->index(index, 0);
  Q_EMIT dataChanged(at, at, roles);
  // reindex counts the active rows itself, so the count is adjusted by one only when no rebuild
  // takes place.
  if (renamed)
    reindex();
  else if (wasActive != isActive(row.status))
    setActiveCount(m_activeCount + (wasActive ? -1 : 1));
}

void TransferListModel::removeRows(int first, int last) {
  beginRemoveRows(QModelIndex(), first, last);
  // Both ends are included: rows 2 to 4 are 4 - 2 + 1 = 3 rows. The lookups hold old row numbers
  // from here until the caller runs reindex.
  m_rows.remove(first, last - first + 1);
  endRemoveRows();
  Q_EMIT countChanged();
}

void TransferListModel::reindex() {
  m_firstById.clear();
  m_unnamed = {};
  m_awaitingByName.clear();
  m_awaitingByDevice.clear();
  int active = 0;
  // Ascending order restores both rules of the lookups: the first row keeps an ID, and the oldest
  // waiting upload heads its queue.
  for (int i = 0; i < count(); ++i) {
    enqueue(i);
    if (isActive(m_rows.at(i).status)) ++active;
  }
  setActiveCount(active);
}

void TransferListModel::setActiveCount(int count) {
  // Lets reindex pass its fresh count without a check of its own; the signal goes out only when
  // the number really changed.
  if (count == m_activeCount) return;
  m_activeCount = count;
  Q_EMIT activeCountChanged();
}

}  // namespace tessaly
