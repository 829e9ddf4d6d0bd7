#include "controller/SessionRecords.h"

#include <QDateTime>

namespace tessaly {

qint64 SessionRecords::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

void SessionRecords::started(const QString& deviceId) { m_startTimes.insert(deviceId, now()); }

void SessionRecords::onState(const QString& deviceId, const QString& state, const QString& error) {
  const bool connected = state == QLatin1String("connected");
  const bool ended = state == QLatin1String("failed") || state == QLatin1String("disconnected");
  auto it = m_startTimes.find(deviceId);
  if (!(connected || ended) || it == m_startTimes.end()) return;
  int duration = 0;
  if (state == QLatin1String("disconnected") && it.value() > 0)
    duration = static_cast<int>((now() - it.value()) / 1000);
  const QString result = state == QLatin1String("failed") ? QStringLiteral("failed") : QStringLiteral("success");
  if (ended) m_startTimes.erase(it);
  if (m_record) m_record(deviceId, duration, result, error);
}

}  // namespace tessaly
