#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QQueue>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

class QWebSocket;

namespace tessaly {

class AuthManager;
class ServerManager;

// The account's realtime event stream (the service's "v1/realtime/events" WebSocket): connects,
// authenticates with the session's token (resuming after the last revision applied), keeps
// frames in revision order and hands on the ones to apply; a lost, refused, silent or
// oversized connection is retried with a growing delay, which starts again only once a stream
// has completed its bootstrap. Until then the reason of the last loss is kept as syncError. The
// lists the frames change are kept by CloudDeviceManager, which owns this.
//
// Frames are applied at most once and in revision order (server_rev, a number or a text holding
// one); a snapshot without a well-formed data object changes nothing. A revoked session of this
// session family ends the user's login; the token never reaches a log line or a URL.
//
// A service may send a large account's snapshot in pages: "snapshot" frames of one server_rev
// whose data carries `page` (0, 1, ... in order) and `more` (true while another page follows).
// The pages are gathered and applied as one snapshot once the last has come; a page out of
// order, repeated, of another revision, or any other frame before the last page, and a
// snapshot over kMaxSnapshotDevices, kMaxSnapshotBytes or kMaxSnapshotPages, drop the pages and
// end the connection, which is retried like a lost one and told as the sync's error. A snapshot
// in one frame (no `page`) is read as before.
class CloudRealtimeSync : public QObject {
  Q_OBJECT

public:
  // Largest realtime message taken (a snapshot of some 480,000 devices); a larger one ends the
  // connection, which is then retried like a lost one and told as the sync's error. The memory a
  // large message took is handed back to the system once it has been applied.
  static constexpr qint64 kMaxFrameBytes = 64 * 1024 * 1024;
  // Bounds of a snapshot sent in pages: its devices, its messages' characters and its pages.
  static constexpr qsizetype kMaxSnapshotDevices = 2000000;
  static constexpr qint64 kMaxSnapshotBytes = 1024LL * 1024 * 1024;
  static constexpr qint64 kMaxSnapshotPages = 10000;

  CloudRealtimeSync(ServerManager* serverManager, AuthManager* authManager, QObject* parent = nullptr);
  ~CloudRealtimeSync() override;

  // Opens the stream (again) when logged in.
  void start();
  // Closes the stream and forgets the revisions; false when none was open.
  bool stop();

  qint64 appliedRev() const { return m_appliedRev; }
  qint64 highestSeenRev() const { return m_highestSeenRev; }
  bool isBootstrapped() const { return m_bootstrapDone; }
  // True while a message of the stream is being handled (its changes may be announced later).
  bool isReadingFrames() const { return m_readingFrames; }
  // The delay before reconnect attempt n (0-based), jitter included.
  static int reconnectDelayMs(int attempt);
  // A stream that is not authenticated this long after it was opened (a service that accepts the
  // connection and then says nothing) is dropped and retried like a lost one. Default 15000 ms.
  void setAuthTimeoutMs(int ms) { m_authWatchdog.setInterval(ms); }
  // The largest message taken (tests); kMaxFrameBytes by default. Applies from the next connection.
  void setMaxFrameBytes(qint64 bytes) { m_maxFrameBytes = bytes; }
  // The most devices a snapshot in pages may hold (tests); kMaxSnapshotDevices by default.
  void setMaxSnapshotDevices(qsizetype devices) { m_maxSnapshotDevices = devices; }
  // Losses since the last completed bootstrap: the next delay grows with it.
  int reconnectAttempt() const { return m_reconnectAttempt; }
  // Why the stream is not in step (empty once a bootstrap completes, and before the first loss).
  QString syncError() const { return m_syncError; }

Q_SIGNALS:
  // A snapshot to apply: it replaces the device and favourite lists (rev is its server_rev).
  void snapshotReceived(QJsonObject data, qint64 rev);
  // A snapshot that came in pages, each page's entries converted as it came: it replaces the
  // lists as snapshotReceived does.
  void snapshotPagesReceived(QVariantList devices, QVariantList favorites, qint64 rev);
  // An event to apply (device.* or favorite.*, among others), at revision rev.
  void eventReceived(QString type, QJsonObject data, qint64 rev);
  // The stream is in step: what was applied so far is to be announced before syncConnected.
  void bootstrapDone();
  void syncMessage(QJsonObject msg);
  void syncConnected();
  void syncDisconnected();
  void syncErrorChanged();

private:
  static constexpr qsizetype kTrimAfterBytes = 256 * 1024;

  void onTextMessageReceived(const QString& message);
  void onConnected();
  void onDisconnected();
  void onAuthTimeout();
  void dropSocket();
  void setSyncError(const QString& error);
  void resetStream();
  void sendAuthFrame();
  void handleFrame(const QJsonObject& frame);
  bool shouldApplyWireFrame(const QString& type, qint64 rev);
  void handleSessionRevoked(const QJsonObject& frame);
  void addSnapshotPage(const QJsonObject& data, qint64 rev);
  // Drops the pages gathered so far and ends the connection, for the given reason.
  void refuseSnapshot(const QString& reason);

  ServerManager* m_serverManager;
  QPointer<AuthManager> m_authManager;
  QWebSocket* m_socket = nullptr;
  bool m_authOk = false;
  bool m_bootstrapDone = false;
  QString m_familyId;
  qint64 m_highestSeenRev = 0;
  qint64 m_appliedRev = 0;
  int m_reconnectAttempt = 0;
  qint64 m_maxFrameBytes = kMaxFrameBytes;
  qsizetype m_maxSnapshotDevices = kMaxSnapshotDevices;
  QString m_lossReason;  // what the service said or did before the loss, when known
  QString m_syncError;
  bool m_readingFrames = false;
  qsizetype m_messageSize = 0;  // characters of the message being handled
  // A snapshot sent in pages, gathered until its last page.
  struct SnapshotPages {
    bool open = false;
    qint64 rev = 0;
    qint64 nextPage = 0;
    qint64 characters = 0;
    QVariantList devices;
    QVariantList favorites;
  };
  SnapshotPages m_pages;
  QTimer m_authWatchdog;
  // Frames read but not applied yet, and the slice of the event loop's turn they are applied in.
  static constexpr qint64 kSliceMs = 8;
  void nextSlice();
  void applyMessage(const QString& message);
  QQueue<QString> m_pendingFrames;
  QElapsedTimer m_slice;
  bool m_sliceOpen = false;
};

}  // namespace tessaly
