#include "api/DeadlineSweep.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <vector>

namespace tessaly {

DeadlineSweep::DeadlineSweep(qint64 granularityMs, Expired expired)
    : m_granularityMs(std::max<qint64>(1, granularityMs)), m_expired(std::move(expired)) {
  m_timer.setSingleShot(true);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { sweep(); });
}

qint64 DeadlineSweep::now() const { return m_clock ? m_clock() : QDeadlineTimer::current(Qt::PreciseTimer).deadline(); }

void DeadlineSweep::add(quint64 key, qint64 afterMs) {
  remove(key);
  const qint64 deadline = now() + afterMs;
  m_deadlines.insert(key, deadline);
  m_order.emplace(deadline, key);
  arm();
}

void DeadlineSweep::remove(quint64 key) {
  const auto it = m_deadlines.constFind(key);
  if (it == m_deadlines.constEnd()) return;
  m_order.erase({it.value(), key});
  m_deadlines.erase(it);
  // The timer stays armed: a sweep that finds nothing due re-arms or stops.
}

void DeadlineSweep::sweep() {
  const qint64 t = now();
  std::vector<quint64> due;
  while (!m_order.empty() && m_order.begin()->first <= t) {
    due.push_back(m_order.begin()->second);
    m_deadlines.remove(m_order.begin()->second);
    m_order.erase(m_order.begin());
  }
  m_armedFor = -1;
  m_timer.stop();
  for (quint64 key : due) m_expired(key);
  arm();
}

void DeadlineSweep::arm() {
  if (m_order.empty()) {
    m_timer.stop();
    m_armedFor = -1;
    return;
  }
  // Rounded up to the granularity: deadlines within one step share a sweep.
  const qint64 earliest = m_order.begin()->first;
  const qint64 at = (earliest + m_granularityMs - 1) / m_granularityMs * m_granularityMs;
  if (m_timer.isActive() && m_armedFor >= 0 && m_armedFor <= at) return;
  m_armedFor = at;
  m_timer.start(int(std::clamp<qint64>(at - now(), 0, 24 * 3600 * 1000)));
}

}  // namespace tessaly
