#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace tessaly {

// The cloud's connection records of the connects made here: "success" with 0 when the session is
// up, then "success" with its length in whole seconds when it ends; "failed" with 0 and the error
// when the attempt fails. The start time of a connect goes with the end of the attempt or of the
// session, so none stays behind. The clock is injectable. GUI thread.
class SessionRecords {
public:
  using Record =
      std::function<void(const QString& deviceId, int durationSecs, const QString& result, const QString& error)>;
  // Milliseconds since the epoch.
  using Clock = std::function<qint64()>;

  explicit SessionRecords(Record record) : m_record(std::move(record)) {}
  void setClock(Clock clock) { m_clock = std::move(clock); }

  // A connect made here begins (a second one to the same device starts again).
  void started(const QString& deviceId);
  // The connect ended before the client engine took it, or its connection went without a last
  // state: nothing is recorded.
  void forget(const QString& deviceId) { m_startTimes.remove(deviceId); }
  // The client engine's signalling state of a connection; only the connects made here are recorded.
  void onState(const QString& deviceId, const QString& state, const QString& error);

  bool isOpen(const QString& deviceId) const { return m_startTimes.contains(deviceId); }
  int openCount() const { return int(m_startTimes.size()); }

private:
  qint64 now() const;

  Record m_record;
  Clock m_clock;
  QHash<QString, qint64> m_startTimes;
};

}  // namespace tessaly
