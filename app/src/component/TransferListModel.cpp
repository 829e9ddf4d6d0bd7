#include "component/TransferListModel.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

const QString kUpload = QStringLiteral("upload");
const QString kDownload = QStringLiteral("download");
const QString kUploading = QStringLiteral("uploading");
const QString kDownloading = QStringLiteral("downloading");
const QString kComplete = QStringLiteral("complete");
const QString kError = QStringLiteral("error");
const QString kCancelled = QStringLiteral("cancelled");

}  // namespace

TransferListModel::TransferListModel(QObject* parent) : QAbstractListModel(parent), m_tap(this) {}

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

QHash<int, QByteArray> TransferListModel::roleNames() const {
  return {{TransferIdRole, "transferId"}, {DeviceIdRole, "deviceId"}, {FilenameRole, "filename"},
          {ProgressRole, "progress"},     {StatusRole, "status"},     {ErrorMessageRole, "errorMessage"},
          {DirectionRole, "direction"},   {SavePathRole, "savePath"}};
}

void TransferListModel::setClientManager(QObject* manager) {
  if (m_clientManager == manager) return;
  m_tap.clear();
  m_clientManager = manager;
  if (manager) {
    auto s = [](const QVariantList& a, int i) { return a.value(i).toString(); };
    auto n = [](const QVariantList& a, int i) { return a.value(i).toDouble(); };
    m_tap.listen(manager, "fileTransferProgress", [this, s, n](const QVariantList& a) {
      applyUploadProgress(s(a, 0), s(a, 1), s(a, 2), n(a, 3), n(a, 4));
    });
    m_tap.listen(manager, "fileTransferComplete",
                 [this, s](const QVariantList& a) { applyUploadComplete(s(a, 1), s(a, 2)); });
    m_tap.listen(manager, "fileTransferError",
                 [this, s](const QVariantList& a) { applyUploadError(s(a, 1), s(a, 2)); });
    m_tap.listen(manager, "fileDownloadStarted",
                 [this, s](const QVariantList& a) { applyDownloadStarted(s(a, 0), s(a, 1), s(a, 2)); });
    m_tap.listen(manager, "fileDownloadProgress",
                 [this, s, n](const QVariantList& a) { applyDownloadProgress(s(a, 1), n(a, 3), n(a, 4)); });
    m_tap.listen(manager, "fileDownloadComplete",
                 [this, s](const QVariantList& a) { applyDownloadComplete(s(a, 1), s(a, 2), s(a, 3)); });
    m_tap.listen(manager, "fileDownloadError",
                 [this, s](const QVariantList& a) { applyDownloadError(s(a, 1), s(a, 2)); });
  }
  Q_EMIT clientManagerChanged();
}

QVariantMap TransferListModel::get(int index) const {
  if (index < 0 || index >= count()) return {};
  QVariantMap out;
  const QHash<int, QByteArray> names = roleNames();
  for (auto it = names.cbegin(); it != names.cend(); ++it)
    out.insert(QString::fromLatin1(it.value()), data(this->index(index, 0), it.key()));
  return out;
}

void TransferListModel::remove(int index) {
  if (index < 0 || index >= count()) return;
  beginRemoveRows(QModelIndex(), index, index);
  m_rows.removeAt(index);
  endRemoveRows();
  Q_EMIT countChanged();
  recount();
}

void TransferListModel::addUpload(const QString& deviceId, const QString& filename) {
  append({QString(), deviceId, filename, 0, kUploading, QString(), kUpload, QString()});
}

void TransferListModel::markCancelled(int index, const QString& note) {
  if (index < 0 || index >= count()) return;
  Row next = m_rows.at(index);
  next.status = kCancelled;
  next.errorMessage = note;
  update(index, next);
}

void TransferListModel::markDeleted(int index, const QString& note) {
  if (index < 0 || index >= count()) return;
  Row next = m_rows.at(index);
  next.status = QStringLiteral("deleted");
  next.errorMessage = note;
  update(index, next);
}

void TransferListModel::clearFinished() {
  for (int i = count() - 1; i >= 0; --i)
    if (!isActive(m_rows.at(i).status)) remove(i);
}

bool TransferListModel::isActive(const QString& status) { return status == kUploading || status == kDownloading; }

double TransferListModel::progressOf(double done, double total) {
  if (!(total > 0)) return 0;
  const double p = done / total;
  return std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0);
}

void TransferListModel::applyUploadProgress(const QString& deviceId, const QString& transferId, const QString& filename,
                                            double sent, double total) {
  int i = byId(transferId);
  if (i < 0) i = unnamedByFilename(filename);
  // An upload started elsewhere (a paste, the local API) is listed on its first report.
  if (i < 0) {
    append({transferId, deviceId, filename, 0, kUploading, QString(), kUpload, QString()});
    i = count() - 1;
  }
  Row next = m_rows.at(i);
  next.transferId = transferId;
  next.progress = progressOf(sent, total);
  update(i, next);
}

void TransferListModel::applyUploadComplete(const QString& transferId, const QString& filename) {
  int i = byId(transferId);
  if (i < 0) i = unnamedByFilename(filename);
  if (i >= 0) {
    Row next = m_rows.at(i);
    next.status = kComplete;
    next.progress = 1;
    if (next.transferId.isEmpty()) next.transferId = transferId;
    update(i, next);
  }
  Q_EMIT transferCompleted(kUpload, filename);
}

void TransferListModel::applyUploadError(const QString& transferId, const QString& message) {
  int i = byId(transferId);
  if (i < 0) i = unnamedUpload();
  if (i >= 0) {
    if (m_rows.at(i).status == kCancelled) return;
    Row next = m_rows.at(i);
    next.status = kError;
    next.errorMessage = message;
    if (!transferId.isEmpty() && next.transferId.isEmpty()) next.transferId = transferId;
    update(i, next);
  }
  Q_EMIT transferFailed(kUpload, message);
}

void TransferListModel::applyDownloadStarted(const QString& deviceId, const QString& transferId,
                                             const QString& filename) {
  append({transferId, deviceId, filename, 0, kDownloading, QString(), kDownload, QString()});
  Q_EMIT downloadStarted(filename);
}

void TransferListModel::applyDownloadProgress(const QString& transferId, double received, double total) {
  const int i = byId(transferId);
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
    update(i, next);
  }
  Q_EMIT transferCompleted(kDownload, filename);
}

void TransferListModel::applyDownloadError(const QString& transferId, const QString& message) {
  const int i = byId(transferId);
  if (i >= 0) {
    if (m_rows.at(i).status == kCancelled) return;
    Row next = m_rows.at(i);
    next.status = kError;
    next.errorMessage = message;
    update(i, next);
  }
  Q_EMIT transferFailed(kDownload, message);
}

int TransferListModel::byId(const QString& transferId) const {
  for (int i = 0; i < count(); ++i)
    if (m_rows.at(i).transferId == transferId) return i;
  return -1;
}

int TransferListModel::unnamedByFilename(const QString& filename) const {
  for (int i = count() - 1; i >= 0; --i)
    if (m_rows.at(i).filename == filename && m_rows.at(i).transferId.isEmpty()) return i;
  return -1;
}

int TransferListModel::unnamedUpload() const {
  for (int i = count() - 1; i >= 0; --i)
    if (m_rows.at(i).status == kUploading && m_rows.at(i).transferId.isEmpty()) return i;
  return -1;
}

void TransferListModel::append(const Row& row) {
  const int at = count();
  beginInsertRows(QModelIndex(), at, at);
  m_rows.append(row);
  endInsertRows();
  Q_EMIT countChanged();
  recount();
}

void TransferListModel::update(int index, const Row& next) {
  Row& row = m_rows[index];
  QList<int> roles;
  auto set = [&roles](auto& field, const auto& value, int role) {
    if (field == value) return;
    field = value;
    roles.append(role);
  };
  set(row.transferId, next.transferId, TransferIdRole);
  set(row.progress, next.progress, ProgressRole);
  set(row.status, next.status, StatusRole);
  set(row.errorMessage, next.errorMessage, ErrorMessageRole);
  set(row.savePath, next.savePath, SavePathRole);
  if (roles.isEmpty()) return;
  const QModelIndex at = this->index(index, 0);
  Q_EMIT dataChanged(at, at, roles);
  if (roles.contains(StatusRole)) recount();
}

void TransferListModel::recount() {
  int active = 0;
  for (const Row& row : m_rows)
    if (isActive(row.status)) ++active;
  if (active == m_activeCount) return;
  m_activeCount = active;
  Q_EMIT activeCountChanged();
}

}  // namespace tessaly
