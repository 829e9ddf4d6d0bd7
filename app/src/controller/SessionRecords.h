#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace tessaly {

// The cloud's connection records of the connects made here: "success" with 0 once the session is
// really up (its connection reached "connected"), then one more record when it ends, however it
// ends (the person, the peer, the engine, an error): "success" with its length in whole seconds,
// or "failed" with its length and the error when a failure ended it. A connect that fails, or
// ends before its session was up, gives one "failed" record with 0 and the error, never a
// "success". The start time of a connect goes with the end of the attempt or of the session, so
// none stays behind. The clock is injectable. GUI thread.
class SessionRecords {
public:
  using Record =
      std::function<void(const QString& deviceId, int durationSecs, const QString& result, const QString& error)>;
  // Milliseconds since the epoch.
  using Clock = std::function<qint64()>;

  explicit SessionRecords(Record record) : m_record(std::move(record)) {}
  void setClock(Clock clock) { m_clock = std::move(clock); }

  // A connect made here begins (a second one to the same device starts again, unless its session
  // is up: then it goes on with that session).
  void started(const QString& deviceId);
  // The connect ended before the client engine took it: nothing is recorded.
  void forget(const QString& deviceId) { m_open.remove(deviceId); }
  // The client engine's signalling state of a connection: "failed" and "disconnected" end it.
  void onState(const QString& deviceId, const QString& state, const QString& error);
  // The connection's own state: "connected" is the session up, "failed" its failure,
  // "disconnected" its end.
  void onConnectionState(const QString& deviceId, const QString& state);
  // An error the client side reported for the connection: the text of its "failed" record.
  void onError(const QString& deviceId, const QString& message);
  // The connection is gone, however it ended.
  void ended(const QString& deviceId);
  // The connection failed with `error` (its client engine stopped, say): its end says so.
  void failed(const QString& deviceId, const QString& error);

  bool isOpen(const QString& deviceId) const { return m_open.contains(deviceId); }
  int openCount() const { return int(m_open.size()); }

private:
  struct Open {
    qint64 start = 0;
    bool up = false;      // "success" with 0 was recorded
    bool failed = false;  // a failure ends it
    QString error;
  };
  qint64 now() const;
  // Sends the last record of the connect and forgets it.
  void close(QHash<QString, Open>::iterator it, const QString& deviceId, bool failed, QString error);

  Record m_record;
  Clock m_clock;
  QHash<QString, Open> m_open;
};

}  // namespace tessaly
