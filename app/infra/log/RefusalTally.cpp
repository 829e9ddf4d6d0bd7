/*
 * Thins out repeated refusals: note returns true for the first of a source and kind, then counts
 * repeats for kWindowMs. A window is closed by note, the timer's flush, finish or finishAll, and
 * one with repeats then goes to m_writer as a single summary. m_sources holds the number of open
 * windows by source and must change together with m_windows.
 */
#include "infra/log/RefusalTally.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace tessaly {

RefusalTally::RefusalTally(Writer writer) : m_writer(std::move(writer)) {
  m_timer.setSingleShot(true);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { flush(); });
}

qint64 RefusalTally::now() const { return m_clock ? m_clock() : QDeadlineTimer::current(Qt::CoarseTimer).deadline(); }

// Refusals at 0, 100 and 400 ms in one window give a count of 2 over 400 ms; note already returned
// true for the first.
void RefusalTally::write(const Key& key, const Window& window) {
  if (window.count > 0) m_writer({key.first, key.second, window.count, window.last, window.lastAt - window.start});
}

QHash<RefusalTally::Key, RefusalTally::Window>::iterator RefusalTally::erase(QHash<Key, Window>::iterator it) {
  if (--m_sources[it.key().first] <= 0) m_sources.remove(it.key().first);
  return m_windows.erase(it);
}

bool RefusalTally::note(const QString& source, const QString& kind, const QString& detail) {
  const qint64 t = now();
  Key key{source, kind};
  auto it = m_windows.find(key);
  if (it != m_windows.end() && t - it->start >= kWindowMs) {
    write(key, *it);
    erase(it);
    it = m_windows.end();
  }
  if (it == m_windows.end()) {
    if (m_windows.size() >= kMaxSources) {
      flush();
      if (m_windows.size() >= kMaxSources) {
        // Still full of running windows: further pairs share one window per kind, so the table can
        // pass the limit by one for each kind.
        key.first = QStringLiteral("other sources");
        it = m_windows.find(key);
      }
    }
    if (it == m_windows.end()) {
      m_windows.insert(key, Window{t, 0, QString(), t});
      ++m_sources[key.first];
      arm();
      return true;
    }
  }
  ++it->count;
  it->last = detail;
  it->lastAt = t;
  return false;
}

void RefusalTally::flush() {
  const qint64 t = now();
  for (auto it = m_windows.begin(); it != m_windows.end();) {
    if (t - it->start >= kWindowMs) {
      write(it.key(), *it);
      it = erase(it);
    } else {
      ++it;
    }
  }
  arm();
}

// Leaves the timer running; if nothing is due when it fires, flush arms it again.
void RefusalTally::finish(const QString& source) {
  if (!m_sources.contains(source)) return;
  for (auto it = m_windows.begin(); it != m_windows.end();) {
    if (it.key().first == source) {
      write(it.key(), *it);
      it = erase(it);
    } else {
      ++it;
    }
  }
}

void RefusalTally::finishAll() {
  for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) write(it.key(), *it);
  m_windows.clear();
  m_sources.clear();
  m_timer.stop();
}

void RefusalTally::arm() {
  if (m_windows.isEmpty()) {
    m_timer.stop();
    return;
  }
  // All windows last equally long, so one opened later cannot end before the time already set.
  if (m_timer.isActive()) return;
  qint64 earliest = m_windows.cbegin()->start;
  for (const Window& w : std::as_const(m_windows)) earliest = std::min(earliest, w.start);
  m_timer.start(int(std::clamp<qint64>(earliest + kWindowMs - now(), 0, kWindowMs)));
}

}  // namespace tessaly
