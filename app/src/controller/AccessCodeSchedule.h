#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

namespace core {
class LocalConfigCenter;
}

namespace tessaly {

class HostManager;

// When the host's access code is refreshed. The interval is the accessCodeRefreshInterval
// setting in minutes: -1 never (the saved code is kept for good), 0 off, above 0 a refresh every
// so many minutes. The due time is stored (accessCodeNextRefreshTime), so that a restart within
// the interval keeps the code it had and refreshes it when the time it was given is up.
//
// GUI thread. The clock is injectable; the timer's period is clamped to what a QTimer can hold.
class AccessCodeSchedule : public QObject {
  Q_OBJECT

public:
  using Clock = std::function<QDateTime()>;

  AccessCodeSchedule(HostManager* host, core::LocalConfigCenter* config, QObject* parent = nullptr);

  void setClock(Clock clock) { m_clock = std::move(clock); }

  // The saved code the host's connect step asks the engine to keep: in never-refresh mode, or
  // while the stored due time is ahead; empty when a new one is due.
  QString codeForConnect() const;
  // The host engine is ready with `accessCode`: saved for the never-refresh mode, or the timer
  // armed for what is left of the stored due time (a full interval when none is ahead).
  void onHostReady(const QString& accessCode);
  // A refresh asked for by the person here: a new code now and a full interval from now.
  void refreshNow();

  // The interval read when the host was last ready or the setting last changed.
  int interval() const { return m_interval; }
  // When the next refresh is due; invalid when none is scheduled.
  QDateTime nextRefreshTime() const { return m_interval > 0 ? m_next : QDateTime(); }
  const QTimer& timer() const { return m_timer; }

Q_SIGNALS:
  void nextRefreshTimeChanged();

private:
  // Arms the timer for `remainingSeconds` (a full interval when 0 or less) and stores the due
  // time; with no interval stops it and clears the stored due time.
  void arm(int remainingSeconds);
  void onTimer();
  QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

  HostManager* m_host;
  core::LocalConfigCenter* m_config;
  Clock m_clock;
  QTimer m_timer;
  int m_interval = -1;
  QDateTime m_next;
};

}  // namespace tessaly
