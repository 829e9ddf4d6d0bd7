#include "controller/SessionRecords.h"

#include <QDateTime>

#include <algorithm>
#include <climits>

namespace tessaly {

namespace {
const QString kSuccess = QStringLiteral("success");
const QString kFailed = QStringLiteral("failed");
}  // namespace

qint64 SessionRecords::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

void SessionRecords::started(const QString& deviceId) {
  // A live session is reused by the client side: no new "connected" will come for it.
  const auto it = m_open.constFind(deviceId);
  if (it != m_open.cend() && it->up) return;
  m_open.insert(deviceId, Open{now()});
}

void SessionRecords::onState(const QString& deviceId, const QString& state, const QString& error) {
  const auto it = m_open.find(deviceId);
  if (it == m_open.end()) return;
  if (state == QLatin1String("failed")) {
    close(it, deviceId, true, error.isEmpty() ? it->error : error);
  } else if (state == QLatin1String("disconnected")) {
    close(it, deviceId, it->failed || !it->up, error.isEmpty() ? it->error : error);
  }
}

void SessionRecords::onConnectionState(const QString& deviceId, const QString& state) {
  const auto it = m_open.find(deviceId);
  if (it == m_open.end()) return;
  if (state == QLatin1String("failed")) {
    it->failed = true;
  } else if (state == QLatin1String("disconnected")) {
    // The session is over, also when its record stays behind in the client side.
    close(it, deviceId, it->failed || !it->up, it->error);
  } else if (state == QLatin1String("connected") && !it->up && !it->failed) {
    it->up = true;
    if (m_record) m_record(deviceId, 0, kSuccess, QString());
  }
}

void SessionRecords::onError(const QString& deviceId, const QString& message) {
  const auto it = m_open.find(deviceId);
  if (it != m_open.end() && !message.isEmpty()) it->error = message;
}

void SessionRecords::ended(const QString& deviceId) {
  const auto it = m_open.find(deviceId);
  if (it == m_open.end()) return;
  close(it, deviceId, it->failed || !it->up, it->error);
}

void SessionRecords::failed(const QString& deviceId, const QString& error) {
  const auto it = m_open.find(deviceId);
  if (it == m_open.end()) return;
  it->failed = true;
  it->error = error;
}

void SessionRecords::close(QHash<QString, Open>::iterator it, const QString& deviceId, bool failed, QString error) {
  int duration = 0;
  // A clock set back counts as no time.
  if (it->up && it->start > 0) duration = static_cast<int>(std::clamp<qint64>((now() - it->start) / 1000, 0, INT_MAX));
  if (!failed)
    error.clear();
  else if (error.isEmpty())
    error = it->up ? QStringLiteral("The session failed") : QStringLiteral("The connection ended before it was up");
  m_open.erase(it);
  if (m_record) m_record(deviceId, duration, failed ? kFailed : kSuccess, error);
}

}  // namespace tessaly
