#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QTimer>

#include <functional>

namespace tessaly {

// Sums repeated refusals per source (a peer address, a client) and kind, so that a flood of them
// writes one line per window instead of one each: the first refusal of a window is written in
// full by the caller (note() answers true), the others are counted, and once the window has
// ended one summary with their count goes to the writer. The sources tracked are bounded; past
// the bound, refusals of new sources are summed under "other sources". GUI thread only.
class RefusalTally {
public:
  static constexpr qint64 kWindowMs = 10000;
  static constexpr int kMaxSources = 1024;

  struct Summary {
    QString source;
    QString kind;
    int count = 0;      // refusals after the window's first
    QString last;       // the last one's detail
    qint64 spanMs = 0;  // from the window's first refusal to its last
  };
  using Clock = std::function<qint64()>;  // monotonic milliseconds
  using Writer = std::function<void(const Summary&)>;

  explicit RefusalTally(Writer writer);
  RefusalTally(const RefusalTally&) = delete;
  RefusalTally& operator=(const RefusalTally&) = delete;

  void setClock(Clock clock) { m_clock = std::move(clock); }
  // One refusal: true when the caller writes it in full (it opens a window), false when it was
  // counted. A window of the same source and kind that has ended is summed up first.
  bool note(const QString& source, const QString& kind, const QString& detail = QString());
  // Sums up the windows that have ended (the timer calls it at each window's end).
  void flush();
  // Sums up the source's windows now, ended or not, and forgets them (a client that went away).
  void finish(const QString& source);
  // Sums up every window now (at the end).
  void finishAll();
  int windows() const { return int(m_windows.size()); }

private:
  struct Window {
    qint64 start = 0;
    int count = 0;
    QString last;
    qint64 lastAt = 0;
  };
  using Key = QPair<QString, QString>;
  qint64 now() const;
  void write(const Key& key, const Window& window);
  QHash<Key, Window>::iterator erase(QHash<Key, Window>::iterator it);
  void arm();

  Writer m_writer;
  Clock m_clock;
  QHash<Key, Window> m_windows;
  QHash<QString, int> m_sources;  // windows per source
  QTimer m_timer;
};

}  // namespace tessaly
