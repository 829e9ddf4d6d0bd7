#pragma once

#include <QHash>
#include <QTimer>

#include <functional>
#include <set>
#include <utility>

namespace tessaly {

// Deadlines of many keys (connections) behind one timer: adding or removing one costs a tree
// insert or erase, never a timer of its own, so that a flood of short-lived connections costs
// the event loop nothing per connection. The timer is armed for the earliest deadline rounded
// up to the granularity, so that deadlines close together end in one sweep; a key is expired at
// most one granularity after its deadline. GUI thread only.
class DeadlineSweep {
public:
  using Clock = std::function<qint64()>;  // monotonic milliseconds
  using Expired = std::function<void(quint64 key)>;

  DeadlineSweep(qint64 granularityMs, Expired expired);
  DeadlineSweep(const DeadlineSweep&) = delete;
  DeadlineSweep& operator=(const DeadlineSweep&) = delete;

  void setClock(Clock clock) { m_clock = std::move(clock); }
  // The key's deadline is `afterMs` from now (a key already held gets the new one).
  void add(quint64 key, qint64 afterMs);
  void remove(quint64 key);
  int size() const { return int(m_deadlines.size()); }
  bool armed() const { return m_timer.isActive(); }
  // Expires every key whose deadline has come (each removed before its callback runs, which may
  // add or remove others), then arms the timer for the next.
  void sweep();

private:
  qint64 now() const;
  void arm();

  qint64 m_granularityMs;
  Expired m_expired;
  Clock m_clock;
  std::set<std::pair<qint64, quint64>> m_order;  // (deadline, key), earliest first
  QHash<quint64, qint64> m_deadlines;
  QTimer m_timer;
  qint64 m_armedFor = -1;  // the deadline the timer is armed for
};

}  // namespace tessaly
