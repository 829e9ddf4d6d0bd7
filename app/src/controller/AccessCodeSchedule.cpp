#include "controller/AccessCodeSchedule.h"

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "manager/engine/HostManager.h"

namespace tessaly {

AccessCodeSchedule::AccessCodeSchedule(HostManager* host, core::LocalConfigCenter* config, QObject* parent)
    : QObject(parent), m_host(host), m_config(config) {
  connect(&m_timer, &QTimer::timeout, this, &AccessCodeSchedule::onTimer);
  connect(m_config, &core::LocalConfigCenter::signalAccessCodeRefreshIntervalChanged, this, [this](int value) {
    LOG_INFO("Access code refresh interval changed to: {} minutes", value);
    m_interval = value;
    arm(-1);
  });
}

QString AccessCodeSchedule::codeForConnect() const {
  QString code;
  const int interval = m_config->getAccessCodeRefreshInterval();
  if (interval == -1) {
    code = m_config->getSavedAccessCode();
    if (!code.isEmpty()) LOG_INFO("Using the saved access code (never-refresh mode)");
  } else if (interval > 0) {
    const QDateTime due = QDateTime::fromString(m_config->getAccessCodeNextRefreshTime(), Qt::ISODate);
    const QDateTime current = now();
    if (due.isValid() && due > current) {
      code = m_config->getSavedAccessCode();
      if (!code.isEmpty())
        LOG_INFO("Resuming saved access code, remaining {}s until next refresh", current.secsTo(due));
    } else {
      LOG_INFO("Saved refresh time expired or not set, will generate new access code");
    }
  }
  return code;
}

void AccessCodeSchedule::onHostReady(const QString& accessCode) {
  m_interval = m_config->getAccessCodeRefreshInterval();
  LOG_INFO("Access code refresh interval: {} minutes", m_interval);
  if (m_interval == -1) {
    m_config->setSavedAccessCode(accessCode);
    LOG_INFO("Access code saved for the never-refresh mode");
  } else if (m_interval > 0) {
    const QDateTime due = QDateTime::fromString(m_config->getAccessCodeNextRefreshTime(), Qt::ISODate);
    const QDateTime current = now();
    if (due.isValid() && due > current) {
      const qint64 remaining = current.secsTo(due);
      LOG_INFO("Resuming access code refresh timer with {} seconds remaining", remaining);
      arm(static_cast<int>(qMin<qint64>(remaining, 2147483)));
    } else {
      LOG_INFO("Starting access code auto-refresh timer: {} minutes", m_interval);
      arm(-1);
    }
  }
}

void AccessCodeSchedule::arm(int remainingSeconds) {
  m_timer.stop();
  m_next = QDateTime();
  Q_EMIT nextRefreshTimeChanged();
  if (m_interval > 0) {
    // The timer period is a signed 32-bit count of milliseconds: longer intervals are clamped.
    constexpr qint64 kMaxPeriodMs = 2147483647;
    const QDateTime current = now();
    qint64 periodMs;
    if (remainingSeconds <= 0) {
      periodMs = qint64(m_interval) * 60000;
      m_next = current.addSecs(qint64(m_interval) * 60);
    } else {
      periodMs = qint64(remainingSeconds) * 1000;
      m_next = current.addSecs(remainingSeconds);
    }
    periodMs = qMin(periodMs, kMaxPeriodMs);
    m_timer.start(static_cast<int>(periodMs));
    Q_EMIT nextRefreshTimeChanged();
    m_config->setAccessCodeNextRefreshTime(m_next.toString(Qt::ISODate));
    LOG_INFO("Access code auto-refresh timer started: {} ms, next at {}", periodMs,
             m_next.toString(QStringLiteral("MM-dd HH:mm:ss")));
  } else {
    LOG_INFO("Access code auto-refresh disabled (interval: {})", m_interval);
    m_config->setAccessCodeNextRefreshTime(QString());
  }
}

void AccessCodeSchedule::onTimer() {
  LOG_INFO("Access code auto-refresh timer triggered");
  if (m_host->isConnected()) {
    m_host->refreshAccessCode();
    arm(-1);
  } else {
    LOG_WARN("Host not connected, skipping auto-refresh");
  }
}

void AccessCodeSchedule::refreshNow() {
  m_host->refreshAccessCode();
  if (m_interval <= 0) return;
  arm(-1);
  LOG_INFO("Access code refresh timer reset after manual refresh, next at {}",
           m_next.toString(QStringLiteral("MM-dd HH:mm:ss")));
}

}  // namespace tessaly
