#include "manager/engine/ClientTransfers.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>

#include <algorithm>

#include "infra/log/Log.h"
#include "manager/engine/ClientLink.h"
#include "manager/engine/EngineJson.h"

namespace tessaly {

using namespace enginejson;

ClientTransfers::ClientTransfers(ClientLink& link, QObject* parent)
    : QObject(parent), m_link(link), m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

const QHash<QString, ClientTransfers::Handler>& ClientTransfers::handlers() {
  static const QHash<QString, Handler> table = {
      {QStringLiteral("fileTransferProgress"), &ClientTransfers::onFileTransferProgress},
      {QStringLiteral("fileTransferComplete"), &ClientTransfers::onFileTransferComplete},
      {QStringLiteral("fileTransferError"), &ClientTransfers::onFileTransferError},
      {QStringLiteral("fileDownloadStarted"), &ClientTransfers::onFileDownloadStarted},
      {QStringLiteral("fileDownloadProgress"), &ClientTransfers::onFileDownloadProgress},
      {QStringLiteral("fileDownloadComplete"), &ClientTransfers::onFileDownloadComplete},
      {QStringLiteral("fileDownloadError"), &ClientTransfers::onFileDownloadError},
  };
  return table;
}

bool ClientTransfers::handle(const QString& type, const QJsonObject& m, const QString& deviceId) {
  const auto it = handlers().constFind(type);
  if (it == handlers().cend()) return false;
  (this->*it.value())(m, deviceId);
  return true;
}

bool ClientTransfers::canSend(const QString& deviceId, const char* warning) const {
  return m_link.readyOrWarn(warning) && m_link.hasConnection(deviceId);
}

// ---- requests ----------------------------------------------------------------------------------

QString ClientTransfers::downloadDir() const {
  if (!m_downloadDir.isEmpty()) return m_downloadDir;
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

void ClientTransfers::startFileUpload(const QString& deviceId, const QUrl& fileUrl) {
  if (!canSend(deviceId, "Cannot start file upload: messaging not ready")) return;
  const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : QString();
  LOG_INFO("Starting file upload for {}: {}", deviceId, path);
  m_link.sendToDevice(deviceId, "startFileUpload", {{QStringLiteral("filePath"), path}});
}

void ClientTransfers::cancelFileUpload(const QString& deviceId, const QString& transferId) {
  if (!canSend(deviceId, "Cannot cancel file upload: messaging not ready")) return;
  LOG_INFO("Cancelling file upload: transfer={} device={}", transferId, deviceId);
  m_link.sendToDevice(deviceId, "cancelFileUpload", {{QStringLiteral("transferId"), transferId}});
}

void ClientTransfers::startFileDownload(const QString& deviceId) {
  if (!canSend(deviceId, "Cannot start file download: messaging not ready")) return;
  const QString dir = downloadDir();
  LOG_INFO("Starting file download for {}, saveDir={}", deviceId, dir);
  m_link.sendToDevice(deviceId, "startFileDownload", {{QStringLiteral("saveDir"), dir}});
}

void ClientTransfers::cancelFileDownload(const QString& deviceId, const QString& transferId) {
  if (!canSend(deviceId, "Cannot cancel file download: messaging not ready")) return;
  LOG_INFO("Cancelling file download: transfer={} device={}", transferId, deviceId);
  m_link.sendToDevice(deviceId, "cancelFileDownload", {{QStringLiteral("transferId"), transferId}});
}

bool ClientTransfers::pasteFilesFromClipboard(const QString& deviceId) {
  const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
  if (!data || !data->hasUrls()) return false;
  bool any = false;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists() || !info.isFile()) continue;
    startFileUpload(deviceId, url);
    any = true;
  }
  return any;
}

// ---- download policy ---------------------------------------------------------------------------

QString ClientTransfers::insideDownloadDir(const QString& path) const {
  if (path.isEmpty()) return {};
  const QString root = QFileInfo(downloadDir()).canonicalFilePath();
  const QString target = QFileInfo(path).canonicalFilePath();
  if (root.isEmpty() || target.isEmpty()) return {};
  if (target != root && !target.startsWith(root + QLatin1Char('/'))) return {};
  return target;
}

void ClientTransfers::openDownloadedFile(const QString& filePath) {
  const QString path = insideDownloadDir(filePath);
  if (path.isEmpty()) {
    LOG_WARN("Refusing to open a file outside the download folder: {}", clip(filePath, 500));
    return;
  }
  m_openUrl(QUrl::fromLocalFile(path));
}

void ClientTransfers::openContainingFolder(const QString& filePath) {
  const QString path = insideDownloadDir(filePath);
  if (path.isEmpty()) {
    LOG_WARN("Refusing to open a folder outside the download folder: {}", clip(filePath, 500));
    return;
  }
  m_openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

bool ClientTransfers::deleteDownloadedFile(const QString& filePath) {
  const QString path = insideDownloadDir(filePath);
  if (path.isEmpty() || !QFileInfo(path).isFile() || path == QFileInfo(downloadDir()).canonicalFilePath()) {
    LOG_WARN("Refusing to delete a file outside the download folder: {}", clip(filePath, 500));
    return false;
  }
  return QFile::remove(path);
}

// ---- engine messages ---------------------------------------------------------------------------

void ClientTransfers::onFileTransferProgress(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  Q_EMIT fileTransferProgress(deviceId, text(m, QLatin1String("transferId")), text(m, QLatin1String("filename")),
                              number(m, QLatin1String("bytesSent")), number(m, QLatin1String("totalBytes")));
}

void ClientTransfers::onFileTransferComplete(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const QString transferId = text(m, QLatin1String("transferId"));
  const QString filename = text(m, QLatin1String("filename"));
  LOG_INFO("File transfer complete: {} (transfer={})", clip(filename), clip(transferId));
  Q_EMIT fileTransferComplete(deviceId, transferId, filename);
}

void ClientTransfers::onFileTransferError(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const QString transferId = text(m, QLatin1String("transferId"));
  const QString error = text(m, QLatin1String("errorMessage"));
  LOG_ERROR("File transfer error: {} (transfer={})", clip(error), clip(transferId));
  Q_EMIT fileTransferError(deviceId, transferId, error);
}

void ClientTransfers::onFileDownloadStarted(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const QString transferId = text(m, QLatin1String("transferId"));
  const QString filename = text(m, QLatin1String("filename"));
  const double total = number(m, QLatin1String("totalBytes"));
  LOG_INFO("File download started: {} ({} bytes, transfer={})", clip(filename), quint64(std::clamp(total, 0.0, 1.8e19)),
           clip(transferId));
  Q_EMIT fileDownloadStarted(deviceId, transferId, filename, total);
}

void ClientTransfers::onFileDownloadProgress(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  Q_EMIT fileDownloadProgress(deviceId, text(m, QLatin1String("transferId")), text(m, QLatin1String("filename")),
                              number(m, QLatin1String("bytesReceived")), number(m, QLatin1String("totalBytes")));
}

void ClientTransfers::onFileDownloadComplete(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const QString transferId = text(m, QLatin1String("transferId"));
  const QString filename = text(m, QLatin1String("filename"));
  const QString savePath = text(m, QLatin1String("savePath"));
  LOG_INFO("File download complete: {} -> {} (transfer={})", clip(filename), clip(savePath), clip(transferId));
  Q_EMIT fileDownloadComplete(deviceId, transferId, filename, savePath);
}

void ClientTransfers::onFileDownloadError(const QJsonObject& m, const QString& deviceId) {
  if (deviceId.isEmpty()) return;
  const QString transferId = text(m, QLatin1String("transferId"));
  const QString error = text(m, QLatin1String("errorMessage"));
  LOG_ERROR("File download error: {} (transfer={})", clip(error), clip(transferId));
  Q_EMIT fileDownloadError(deviceId, transferId, error);
}

}  // namespace tessaly
