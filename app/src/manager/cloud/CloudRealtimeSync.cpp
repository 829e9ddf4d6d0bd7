/*
 * Runs the realtime stream as a cycle: start() opens a socket and arms the authentication
 * watchdog, onConnected() sends the token with the last applied revision, and a loss ends in
 * onDisconnected(), which schedules the next start(). Text messages pass through a time-sliced
 * queue to applyMessage() and handleFrame(), where a frame's revision is compared with
 * m_appliedRev before its content is signalled. Snapshot pages wait in m_pages until the last one
 * is in. m_appliedRev outlives a lost connection but not stop(), so a retry resumes where the
 * stream broke off.
 */
#include "manager/cloud/CloudRealtimeSync.h"

#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>
#include <QScopedValueRollback>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <utility>
#include <malloc.h>

#include "infra/log/Log.h"
#include "manager/cloud/AuthManager.h"
#include "manager/settings/ServerManager.h"

namespace tessaly {
namespace {

// server_rev as sent: a number, or a text holding one; anything else (or out of range) is 0.
qint64 readRev(const QJsonValue& v) {
  if (v.isString()) {
    bool ok = false;
    // Spaces around the digits are accepted: " 42 " reads as 42, while "42a" fails to convert and
    // becomes 0, which shouldApplyWireFrame() refuses.
    const qint64 rev = v.toString().trimmed().toLongLong(&ok);
    return ok ? rev : 0;
  }
  return v.isDouble() ? v.toInteger(0) : 0;
}

// Set on a socket once its loss has been handled, so that the error and disconnected paths (and
// the authentication watchdog) handle it once between them.
const char* const kLossSeen = "tessalyLossSeen";

}  // namespace

CloudRealtimeSync::CloudRealtimeSync(ServerManager* serverManager, AuthManager* authManager, QObject* parent)
    : QObject(parent), m_serverManager(serverManager), m_authManager(authManager) {
  m_authWatchdog.setSingleShot(true);
  m_authWatchdog.setInterval(15000);
  connect(&m_authWatchdog, &QTimer::timeout, this, &CloudRealtimeSync::onAuthTimeout);
}

// stop() detaches the socket's signals before closing it, so the close cannot call back into an
// object that is being destroyed.
CloudRealtimeSync::~CloudRealtimeSync() { stop(); }

// Doubles from one second and is capped: attempts 0 to 4 give 1000, 2000, 4000, 8000 and 16000 ms,
// and from attempt 5 on 32000 is cut to 30000. The shift is clamped to 0..5 first, so a high count
// cannot overflow it. The jitter adds 0 to 499 ms.
int CloudRealtimeSync::reconnectDelayMs(int attempt) {
  const int base = std::min(1000 << std::min(std::max(attempt, 0), 5), 30000);
  return base + int(QRandomGenerator::global()->bounded(500));
}

// ---- connection ----

void CloudRealtimeSync::onAuthTimeout() {
  if (!m_socket || m_authOk) return;
  LOG_WARN("[CloudDeviceManager] Realtime WS not authenticated within {}ms; reconnecting", m_authWatchdog.interval());
  // Set before abort(), which may emit disconnected at once: onDisconnected() reads the reason
  // while it runs.
  m_lossReason = tr("the service did not answer");
  QWebSocket* socket = m_socket;
  socket->abort();
  // Covers an abort() that emitted no disconnected signal, as the retry would otherwise not be
  // scheduled. If the signal did come, kLossSeen is already set and the loss is not counted twice.
  if (m_socket == socket && !socket->property(kLossSeen).toBool()) onDisconnected();
}

void CloudRealtimeSync::dropSocket() {
  m_authWatchdog.stop();
  // Frames of the old stream not yet applied go with it: the next one resumes from the revision
  // applied.
  m_pendingFrames.clear();
  if (!m_socket) return;
  // Detached before close(), or the disconnected signal of a deliberate close would reach
  // onDisconnected() and schedule a reconnect.
  m_socket->disconnect(this);
  m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
  // Deleted later rather than here, since this can run inside one of the socket's own signals.
  m_socket->deleteLater();
  m_socket = nullptr;
}

void CloudRealtimeSync::setSyncError(const QString& error) {
  if (error == m_syncError) return;
  m_syncError = error;
  Q_EMIT syncErrorChanged();
}

// Clears what belongs to a single connection. m_appliedRev and m_reconnectAttempt stay, because
// onDisconnected() calls this too and the next stream needs both.
void CloudRealtimeSync::resetStream() {
  m_pages = {};  // pages of a snapshot go with the stream that sent them
  m_authOk = false;
  m_bootstrapDone = false;
  m_familyId.clear();
}

void CloudRealtimeSync::start() {
  if (!m_authManager || !m_authManager->isLoggedIn()) return;
  dropSocket();
  resetStream();

  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  // Both limits have to be on the socket before open(). A message beyond them closes the
  // connection with CloseCodeTooMuchData, which onDisconnected() turns into the size message.
  socket->setMaxAllowedIncomingMessageSize(quint64(m_maxFrameBytes));
  socket->setMaxAllowedIncomingFrameSize(quint64(m_maxFrameBytes));
  m_lossReason.clear();
  m_socket = socket;
  connect(socket, &QWebSocket::textMessageReceived, this, &CloudRealtimeSync::onTextMessageReceived);
  connect(socket, &QWebSocket::connected, this, &CloudRealtimeSync::onConnected);
  connect(socket, &QWebSocket::disconnected, this, &CloudRealtimeSync::onDisconnected);
  // A connection that is refused never was connected; make sure its loss is seen once all the same.
  connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
          [this, socket](QAbstractSocket::SocketError) {
            LOG_WARN("[CloudDeviceManager] Realtime WS error: {}", socket->errorString());
            // Put off by one turn of the event loop so that a disconnected signal belonging to the
            // same failure can come first. The pointer comparison stands before any use of socket,
            // which may have been replaced and deleted by then.
            QTimer::singleShot(0, this, [this, socket] {
              if (m_socket == socket && socket->state() == QAbstractSocket::UnconnectedState &&
                  !socket->property(kLossSeen).toBool())
                onDisconnected();
            });
          });

  QString url = m_serverManager ? m_serverManager->serverUrl() : QString();
  if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
  url += QLatin1String("v1/realtime/events");
  LOG_INFO("[CloudDeviceManager] Connecting realtime events WebSocket: {}", url);
  // Armed before open(), so the time limit covers connecting and the handshake as well as the wait
  // for auth_ok.
  m_authWatchdog.start();
  socket->open(QUrl(url));
}

bool CloudRealtimeSync::stop() {
  // A lost socket stays in m_socket until the next start(), so a stop() between two attempts still
  // does its full reset and returns true.
  if (!m_socket) return false;
  dropSocket();
  resetStream();
  // With the revisions back at 0 the next auth frame carries no since_rev. Kept, they would make
  // lower-numbered frames of a later login count as stale.
  m_highestSeenRev = 0;
  m_appliedRev = 0;
  m_reconnectAttempt = 0;
  setSyncError(QString());
  LOG_INFO("[CloudDeviceManager] Realtime events WebSocket stopped");
  return true;
}

void CloudRealtimeSync::onConnected() { sendAuthFrame(); }

void CloudRealtimeSync::sendAuthFrame() {
  if (!m_socket || !m_authManager || !m_authManager->isLoggedIn()) return;
  QJsonObject frame{{"type", "auth"}, {"access_token", m_authManager->token()}};
  // Left out while nothing has been applied; otherwise it names the point to resume from, which is
  // why the pending frames of an old stream can be thrown away.
  if (m_appliedRev > 0) frame.insert(QStringLiteral("since_rev"), m_appliedRev);
  m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
  LOG_INFO("[CloudDeviceManager] Sent WS auth frame (since_rev={})", m_appliedRev);
}

void CloudRealtimeSync::onDisconnected() {
  if (m_socket) {
    // The first caller marks the socket and handles the loss; later callers for the same socket
    // leave here, so one loss raises the attempt count by one.
    if (m_socket->property(kLossSeen).toBool()) return;
    m_socket->setProperty(kLossSeen, true);
  }
  m_authWatchdog.stop();
  // Read before resetStream() clears it, for the log line below.
  const bool wasAuthOk = m_authOk;
  QString reason = m_lossReason;
  // The first reason that applies wins: an oversized message, then what m_lossReason recorded
  // before the close, then the socket's own error, then the general text.
  if (m_socket && m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
    reason = tr("the device list is larger than %1").arg(QLocale().formattedDataSize(m_maxFrameBytes, 0));
  else if (reason.isEmpty() && m_socket && m_socket->error() != QAbstractSocket::UnknownSocketError)
    reason = m_socket->errorString();
  if (reason.isEmpty()) reason = tr("the connection was lost");
  setSyncError(tr("Device sync failed: %1. Retrying.").arg(reason));
  resetStream();
  // The delay uses the count before this loss: the first loss waits 1000 to 1499 ms and is logged
  // as attempt 1.
  const int attempt = m_reconnectAttempt++;
  const int delay = reconnectDelayMs(attempt);
  LOG_WARN("[CloudDeviceManager] Realtime WS disconnected (was_auth_ok={}, attempt={}), reconnecting in {}ms",
           wasAuthOk, attempt + 1, delay);
  Q_EMIT syncDisconnected();
  if (m_authManager && m_authManager->isLoggedIn()) QTimer::singleShot(delay, this, &CloudRealtimeSync::start);
}

// ---- frames ----

void CloudRealtimeSync::onTextMessageReceived(const QString& message) {
  // A burst of frames read at once is applied in slices of at most kSliceMs, the event loop
  // turning between them, so that the GUI thread never stalls for the whole burst.
  if (!m_sliceOpen) {
    m_sliceOpen = true;
    m_slice.start();
    QTimer::singleShot(0, this, &CloudRealtimeSync::nextSlice);
  }
  // Once one frame is queued, later ones queue behind it even if time is left, or they would
  // overtake it and make its revision stale. If the first frame takes 9 ms, the second finds the 8
  // ms used up and waits for nextSlice().
  if (!m_pendingFrames.isEmpty() || m_slice.elapsed() >= kSliceMs) {
    m_pendingFrames.enqueue(message);
    return;
  }
  applyMessage(message);
}

// Finding the queue empty closes the slice, and the next message opens a new one. The time is
// checked between frames, so a single long frame still runs to its end.
void CloudRealtimeSync::nextSlice() {
  m_sliceOpen = false;
  if (m_pendingFrames.isEmpty()) return;
  m_sliceOpen = true;
  m_slice.start();
  while (!m_pendingFrames.isEmpty() && m_slice.elapsed() < kSliceMs) applyMessage(m_pendingFrames.dequeue());
  // Scheduled even if the queue has just run empty: the slice stays open until that call, and
  // frames arriving before it are measured against the same 8 ms.
  QTimer::singleShot(0, this, &CloudRealtimeSync::nextSlice);
}

void CloudRealtimeSync::applyMessage(const QString& message) {
  // Restores the former value on every way out, including the early return for a message that is
  // not a JSON object. Slots of the signals emitted below see isReadingFrames() as true.
  const QScopedValueRollback reading(m_readingFrames, true);
  QJsonObject frame;
  {
    // The document lives in its own block so that frame alone holds the parsed data here
    // afterwards, and clearing frame can release it before the trim.
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    if (!doc.isObject()) return;
    frame = doc.object();
  }
  m_messageSize = message.size();
  handleFrame(frame);
  // A large message (a snapshot) leaves megabytes of freed heap behind: give them back.
  if (message.size() > kTrimAfterBytes) {
    frame = QJsonObject();
    ::malloc_trim(0);
  }
}

void CloudRealtimeSync::handleFrame(const QJsonObject& frame) {
  const QString type = frame.value(QLatin1String("type")).toString();
  const qint64 rev =
      frame.contains(QLatin1String("server_rev")) ? readRev(frame.value(QLatin1String("server_rev"))) : 0;
  // Raised for stale and refused frames too, so it can run ahead of m_appliedRev.
  if (rev > 0 && rev > m_highestSeenRev) m_highestSeenRev = rev;
  // Tested before the type is looked at, so even an error frame between two pages ends the stream
  // with this reason instead of its own code.
  if (m_pages.open && type != QLatin1String("snapshot"))
    return refuseSnapshot(tr("the device list arrived incomplete or out of order"));

  if (type == QLatin1String("auth_ok")) {
    m_authWatchdog.stop();
    m_authOk = true;
    m_bootstrapDone = false;
    const QString family = frame.value(QLatin1String("data")).toObject().value(QLatin1String("family_id")).toString();
    // Without an ID the field stays empty, and handleSessionRevoked() then takes a revocation as
    // meant for this session.
    if (!family.isEmpty()) m_familyId = family;
    LOG_INFO("[CloudDeviceManager] Realtime events auth_ok (family_id_present={})", !m_familyId.isEmpty());
  } else if (type == QLatin1String("error")) {
    const QString code = frame.value(QLatin1String("data")).toObject().value(QLatin1String("code")).toString();
    LOG_WARN("[CloudDeviceManager] WS server error code={}", code);
    m_lossReason = tr("the service refused it (%1)").arg(code.left(64));
    // The callback ignores the reply, so whatever follows from this request comes from
    // AuthManager's own handling of it.
    if ((code == QLatin1String("TOKEN_INVALID") || code == QLatin1String("AUTH_INVALID")) && m_authManager)
      m_authManager->request(QStringLiteral("GET"), m_authManager->endpoint(QStringLiteral("v1/me")), QString(),
                             [](int, const QByteArray&, const QByteArray&) {});
    // The signals stay connected here, unlike in dropSocket(), so the close reaches
    // onDisconnected() and is retried with the reason set above.
    if (m_socket) m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
  } else if (type == QLatin1String("snapshot_required")) {
    LOG_INFO("[CloudDeviceManager] snapshot_required — waiting for full snapshot");
  } else if (type == QLatin1String("snapshot")) {
    // A snapshot replaces both lists: one without its data (or with lists that are not lists) is
    // refused before it can count as applied.
    const QJsonValue data = frame.value(QLatin1String("data"));
    const QJsonObject d = data.toObject();
    // An absent list passes but a wrong type does not: an empty data object is well formed, while
    // "devices": null is refused.
    const bool wellFormed = data.isObject() &&
                            (!d.contains(QLatin1String("devices")) || d.value(QLatin1String("devices")).isArray()) &&
                            (!d.contains(QLatin1String("favorites")) || d.value(QLatin1String("favorites")).isArray());
    if (!wellFormed && m_pages.open)
      refuseSnapshot(tr("the device list arrived incomplete or out of order"));
    else if (!wellFormed)
      LOG_WARN("[CloudDeviceManager] Ignoring snapshot without data (rev={})", rev);
    else if (m_pages.open || d.contains(QLatin1String("page")))
      addSnapshotPage(d, rev);
    else if (shouldApplyWireFrame(type, rev))
      Q_EMIT snapshotReceived(d, rev);
  } else if (type == QLatin1String("bootstrap_done")) {
    if (rev > m_appliedRev) m_appliedRev = rev;
    m_bootstrapDone = true;
    m_reconnectAttempt = 0;  // only a stream that got in step ends the back-off
    setSyncError(QString());
    LOG_INFO("[CloudDeviceManager] Realtime events bootstrap_done (server_rev={})", m_appliedRev);
    Q_EMIT bootstrapDone();  // the lists are announced before the stream counts as in step
    Q_EMIT syncConnected();
  } else if (type == QLatin1String("session.revoked")) {
    // The revision is recorded before the session is ended, so the same revocation sent again is
    // stale. One without server_rev reads as 0 and is ignored.
    if (rev > m_appliedRev) {
      m_appliedRev = rev;
      handleSessionRevoked(frame);
    } else {
      LOG_INFO("[CloudDeviceManager] Ignoring stale session.revoked rev={} applied_rev={}", rev, m_appliedRev);
    }
  } else if (shouldApplyWireFrame(type, rev)) {
    // Types not named above arrive here as well, so receivers have to skip those they don't know.
    Q_EMIT eventReceived(type, frame.value(QLatin1String("data")).toObject(), m_appliedRev);
    Q_EMIT syncMessage(frame);
  }
}

// Tests and records in one step, so call it once per frame and only when the frame is then
// applied. With 41 applied, revision 43 passes and is stored; 42 or a second 43 is then stale.
// Gaps are accepted.
bool CloudRealtimeSync::shouldApplyWireFrame(const QString& type, qint64 rev) {
  if (rev <= 0) {
    LOG_WARN("[CloudDeviceManager] Ignoring {} without server_rev", type);
    return false;
  }
  if (rev > m_appliedRev) {
    m_appliedRev = rev;
    return true;
  }
  LOG_INFO("[CloudDeviceManager] Ignoring stale {} rev={} applied_rev={}", type, rev, m_appliedRev);
  return false;
}

void CloudRealtimeSync::addSnapshotPage(const QJsonObject& data, qint64 rev) {
  const QJsonValue pageValue = data.value(QLatin1String("page"));
  // A missing, fractional or non-numeric page becomes -1, which matches no expected page and is
  // refused below.
  const qint64 page = pageValue.isDouble() ? pageValue.toInteger(-1) : -1;
  // A second page 0 while pages are open fails here and is refused in the next branch, where
  // nextPage is already at least 1.
  if (page == 0 && !m_pages.open) {
    m_pages = {};
    m_pages.open = true;
    m_pages.rev = rev;
  } else if (!m_pages.open || page != m_pages.nextPage || rev != m_pages.rev) {
    return refuseSnapshot(tr("the device list arrived incomplete or out of order"));
  }
  m_pages.nextPage = page + 1;
  m_pages.characters += m_messageSize;
  const QJsonArray devices = data.value(QLatin1String("devices")).toArray();
  // Checked before the page is added: 1,999,990 devices gathered and 20 more make 2,000,010 and
  // are refused under the default limit, while exactly 2,000,000 pass.
  if (m_pages.devices.size() + devices.size() > m_maxSnapshotDevices || m_pages.characters > kMaxSnapshotBytes)
    return refuseSnapshot(
        tr("the device list is larger than %1 devices").arg(QLocale().toString(qint64(m_maxSnapshotDevices))));
  if (m_pages.nextPage > kMaxSnapshotPages && data.value(QLatin1String("more")).toBool())
    return refuseSnapshot(tr("the device list came in more than %1 pages").arg(QLocale().toString(kMaxSnapshotPages)));
  // Each page becomes entries in its own turn, so the last page's turn does not convert them all.
  m_pages.devices.reserve(m_pages.devices.size() + devices.size());
  // An element that is not an object becomes an empty map rather than being skipped.
  for (const QJsonValue& v : devices) m_pages.devices.append(v.toObject().toVariantMap());
  for (const QJsonValue& v : data.value(QLatin1String("favorites")).toArray())
    m_pages.favorites.append(v.toObject().toVariantMap());
  // A page without `more` counts as the last.
  if (data.value(QLatin1String("more")).toBool()) return;

  // Taken out first, so m_pages is closed again before any slot runs and the next frame is not
  // refused as an interruption.
  SnapshotPages whole = std::exchange(m_pages, SnapshotPages());
  LOG_INFO("[CloudDeviceManager] Realtime snapshot gathered from {} pages (rev={})", whole.nextPage, rev);
  // The revision is tested and stored only here. A connection lost between pages leaves
  // m_appliedRev where it was, so the snapshot is not taken as applied.
  if (shouldApplyWireFrame(QStringLiteral("snapshot"), rev))
    Q_EMIT snapshotPagesReceived(std::move(whole.devices), std::move(whole.favorites), rev);
}

void CloudRealtimeSync::refuseSnapshot(const QString& reason) {
  LOG_WARN("[CloudDeviceManager] Realtime snapshot refused after {} pages: {}", m_pages.nextPage, reason);
  m_pages = {};
  m_lossReason = reason;
  // Nothing more of this stream is applied: the next one starts from the revision applied.
  m_pendingFrames.clear();
  if (!m_socket) return;
  // Only the message signal is cut, so frames still arriving are not handled while disconnected
  // still reaches onDisconnected() and brings the retry.
  disconnect(m_socket, &QWebSocket::textMessageReceived, this, nullptr);
  m_socket->close(QWebSocketProtocol::CloseCodeProtocolError, QString());
}

void CloudRealtimeSync::handleSessionRevoked(const QJsonObject& frame) {
  const QString family = frame.value(QLatin1String("data")).toObject().value(QLatin1String("family_id")).toString();
  // Ignored only when both IDs are known and differ; if either is empty, the revocation ends the
  // login.
  if (!family.isEmpty() && !m_familyId.isEmpty() && family != m_familyId) {
    LOG_WARN("[CloudDeviceManager] Ignoring session.revoked for different family (rev={}, has_current_family=true)",
             readRev(frame.value(QLatin1String("server_rev"))));
    return;
  }
  LOG_WARN(
      "[CloudDeviceManager] session.revoked received — clearing user session without changing device session intent");
  if (m_authManager) m_authManager->handleServerSessionRevoked();
}

}  // namespace tessaly
