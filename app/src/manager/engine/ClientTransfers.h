#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace tessaly {

class ClientLink;

// File transfers of the outgoing sessions and the download policy. Uploads and downloads are
// requested of the engine here, and its transfer messages come back as the signals below. The
// download folder is where downloads go and the only folder whose files open, "show in folder"
// and delete act on: the paths those take come from the engine (a download's savePath carries
// the remote side's file name). GUI thread only.
class ClientTransfers : public QObject {
  Q_OBJECT

public:
  // Opens a URL with the desktop's default application; replaceable by tests.
  using UrlOpener = std::function<bool(const QUrl&)>;

  explicit ClientTransfers(ClientLink& link, QObject* parent = nullptr);

  void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
  void setDownloadDir(const QString& dir) { m_downloadDir = dir; }
  // The folder set, else the user's download folder.
  QString downloadDir() const;

  Q_INVOKABLE void startFileUpload(const QString& deviceId, const QUrl& fileUrl);
  Q_INVOKABLE void cancelFileUpload(const QString& deviceId, const QString& transferId);
  Q_INVOKABLE void startFileDownload(const QString& deviceId);
  Q_INVOKABLE void cancelFileDownload(const QString& deviceId, const QString& transferId);
  // Uploads each local file on the clipboard; false when there was none.
  Q_INVOKABLE bool pasteFilesFromClipboard(const QString& deviceId);
  Q_INVOKABLE void openDownloadedFile(const QString& filePath);
  Q_INVOKABLE void openContainingFolder(const QString& filePath);
  Q_INVOKABLE bool deleteDownloadedFile(const QString& filePath);

  // An engine message of the transfer vocabulary (for the device it names, empty when it names
  // no connection of ours); false when the type is not one of them.
  bool handle(const QString& type, const QJsonObject& m, const QString& deviceId);

Q_SIGNALS:
  void fileTransferProgress(QString deviceId, QString transferId, QString filename, double bytesSent,
                            double totalBytes);
  void fileTransferComplete(QString deviceId, QString transferId, QString filename);
  void fileTransferError(QString deviceId, QString transferId, QString errorMessage);
  void fileDownloadStarted(QString deviceId, QString transferId, QString filename, double totalBytes);
  void fileDownloadProgress(QString deviceId, QString transferId, QString filename, double bytesReceived,
                            double totalBytes);
  void fileDownloadComplete(QString deviceId, QString transferId, QString filename, QString savePath);
  void fileDownloadError(QString deviceId, QString transferId, QString errorMessage);

private:
  using Handler = void (ClientTransfers::*)(const QJsonObject&, const QString& deviceId);
  static const QHash<QString, Handler>& handlers();

  // Ready (else the warning) and connected: the guard of every request.
  bool canSend(const QString& deviceId, const char* warning) const;
  // The canonical form of a path the engine named, when it lies inside the download folder.
  QString insideDownloadDir(const QString& path) const;

  void onFileTransferProgress(const QJsonObject& m, const QString& deviceId);
  void onFileTransferComplete(const QJsonObject& m, const QString& deviceId);
  void onFileTransferError(const QJsonObject& m, const QString& deviceId);
  void onFileDownloadStarted(const QJsonObject& m, const QString& deviceId);
  void onFileDownloadProgress(const QJsonObject& m, const QString& deviceId);
  void onFileDownloadComplete(const QJsonObject& m, const QString& deviceId);
  void onFileDownloadError(const QJsonObject& m, const QString& deviceId);

  ClientLink& m_link;
  UrlOpener m_openUrl;
  QString m_downloadDir;
};

}  // namespace tessaly
