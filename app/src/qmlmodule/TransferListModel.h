#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include "manager/engine/ClientManager.h"

namespace tessaly {

// The file transfers of the session window, newest last, as the client manager reports them
// (typed connections). An upload is listed when the person starts it,
// before the engine has named it; the engine's first report of a transfer ID claims the newest
// unnamed row of that file name. An error carries no file name: one without a known ID falls on
// the device's oldest upload the engine has not named yet, as the engine names uploads in the
// order they were asked for. Downloads are listed when the engine starts them and are found by
// ID only; a second start of a listed ID adds no row, and a completed row takes the completed
// file's name. An upload the person cancelled stays cancelled whatever the engine then reports,
// and its end is not told; cancelled before the engine named it, its cancel is due (cancelDue)
// once the engine's first progress report names it, and Clear keeps the row until then. When a
// device's session ends, its rows still under way fail.
class TransferListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  // Rows still uploading or downloading.
  Q_PROPERTY(int activeCount READ activeCount NOTIFY activeCountChanged)
  Q_PROPERTY(
      tessaly::ClientManager* clientManager READ clientManager WRITE setClientManager NOTIFY clientManagerChanged)

public:
  enum Roles {
    TransferIdRole = Qt::UserRole + 1,
    DeviceIdRole,
    FilenameRole,
    ProgressRole,
    StatusRole,
    ErrorMessageRole,
    DirectionRole,
    SavePathRole,
  };
  Q_ENUM(Roles)

  explicit TransferListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(m_rows.size()); }
  int activeCount() const { return m_activeCount; }

  ClientManager* clientManager() const { return m_clientManager; }
  void setClientManager(ClientManager* manager);

  // The row as a map of its roles, empty out of range (a variant: QML reads a plain object).
  Q_INVOKABLE QVariant get(int index) const;
  Q_INVOKABLE void remove(int index);
  // An upload the person started, not yet named by the engine.
  Q_INVOKABLE void addUpload(const QString& deviceId, const QString& filename);
  // The person's cancel and delete: the row's status, with the note shown under it.
  Q_INVOKABLE void markCancelled(int index, const QString& note);
  Q_INVOKABLE void markDeleted(int index, const QString& note);
  // Removes every row no longer under way.
  Q_INVOKABLE void clearFinished();

  static bool isActive(const QString& status);
  static double progressOf(double done, double total);

  // The client manager's reports.
  void applyUploadProgress(const QString& deviceId, const QString& transferId, const QString& filename, double sent,
                           double total);
  void applyUploadComplete(const QString& deviceId, const QString& transferId, const QString& filename);
  void applyUploadError(const QString& deviceId, const QString& transferId, const QString& message);
  void applyDownloadStarted(const QString& deviceId, const QString& transferId, const QString& filename);
  void applyDownloadProgress(const QString& transferId, double received, double total);
  void applyDownloadComplete(const QString& transferId, const QString& filename, const QString& savePath);
  void applyDownloadError(const QString& transferId, const QString& message);
  // The device's session is over: every row of it still under way has failed.
  void applySessionEnded(const QString& deviceId);

Q_SIGNALS:
  void countChanged();
  void activeCountChanged();
  void clientManagerChanged();
  // What the window tells the person: direction is "upload" or "download". A failure of a
  // transfer the person cancelled is not reported.
  void transferCompleted(QString direction, QString filename);
  void transferFailed(QString direction, QString errorMessage);
  void downloadStarted(QString filename);
  // Transfers of the device that were under way when its session ended (after their failures).
  void transfersInterrupted(QString deviceId, int count);
  // The engine named a transfer the person cancelled before it had an ID: its cancel can be sent.
  void cancelDue(QString direction, QString deviceId, QString transferId);

private:
  struct Row {
    QString transferId;
    QString deviceId;
    QString filename;
    double progress = 0;
    QString status;
    QString errorMessage;
    QString direction;
    QString savePath;
    // Cancelled by the person before the engine named it: the cancel is sent once it is named.
    bool cancelOwed = false;
  };
  // Row indexes in the order they were listed; entries that no longer qualify are dropped when
  // they reach an end, so each costs one push and one pop.
  struct RowQueue {
    QList<int> rows;
    qsizetype head = 0;
  };

  int byId(const QString& transferId);
  int unnamedByFilename(const QString& deviceId, const QString& filename);
  int unnamedUpload(const QString& deviceId);
  // An upload the engine has not named yet: still uploading, or cancelled with its cancel owed.
  static bool awaitsEngine(const Row& row);
  // Adds the row at that index to the indexes it belongs in.
  void enqueue(int at);
  void append(const Row& row);
  // Gives one row its next fields and reports the roles that changed.
  void update(int index, const Row& next);
  // Removes rows first..last, without rebuilding the indexes.
  void removeRows(int first, int last);
  // The indexes and the active count anew from the rows, after a removal.
  void reindex();
  void setActiveCount(int count);

  QList<Row> m_rows;
  int m_activeCount = 0;
  // The first row of each transfer ID, the rows without one in order (all, and the uploads
  // awaiting the engine by device and by device and file name): an engine that reports many transfers costs a lookup
  // each, not a pass over the list.
  QHash<QString, int> m_firstById;
  RowQueue m_unnamed;
  QHash<QString, RowQueue> m_awaitingByDevice;
  QHash<std::pair<QString, QString>, RowQueue> m_awaitingByName;  // by device and file name
  QPointer<ClientManager> m_clientManager;
};

}  // namespace tessaly
