#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

#include "infra/log/Log.h"

namespace tessaly::enginejson {

// Readers of engine messages: a key that is missing or holds another JSON type reads as the
// default, so a malformed message never stops a handler.

inline QString text(const QJsonObject& o, QLatin1String key) {
  const QJsonValue v = o.value(key);
  return v.isString() ? v.toString() : QString();
}

// The first spelling, or the second when the first gave the empty text.
inline QString text(const QJsonObject& o, QLatin1String first, QLatin1String second) {
  const QString a = text(o, first);
  return a.isEmpty() ? text(o, second) : a;
}

// A JSON number holding a whole number within int; anything else is the default.
inline int whole(const QJsonObject& o, QLatin1String key, int fallback = 0) {
  const QJsonValue v = o.value(key);
  if (!v.isDouble()) return fallback;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d != std::floor(d) || d < double(std::numeric_limits<int>::min()) ||
      d > double(std::numeric_limits<int>::max()))
    return fallback;
  return int(d);
}

inline double number(const QJsonObject& o, QLatin1String key, double fallback = 0) {
  const QJsonValue v = o.value(key);
  return v.isDouble() && std::isfinite(v.toDouble()) ? v.toDouble() : fallback;
}

inline bool flag(const QJsonObject& o, QLatin1String key) {
  const QJsonValue v = o.value(key);
  return v.isBool() && v.toBool();
}

// An engine text as it goes into a log line: cut, so a huge value cannot flood the log (the
// logger writes its control characters as \uXXXX, so a newline in it cannot forge a line).
inline QString clip(const QString& s, qsizetype max = 500) { return infra::bounded(s, max); }

// A warning that an engine can cause at will (an unknown message type, say) is written at most
// once per interval; the next one written says how many were left out meanwhile.
class WarningLimit {
public:
  explicit WarningLimit(qint64 intervalMs = 10000) : m_intervalMs(intervalMs) {}
  // True when this occurrence is written; suppressed is then the count left out before it.
  bool allow(quint64* suppressed) {
    if (m_last.isValid() && m_last.elapsed() < m_intervalMs) {
      ++m_suppressed;
      return false;
    }
    m_last.start();
    *suppressed = m_suppressed;
    m_suppressed = 0;
    return true;
  }
  // What a written warning adds about the ones left out before it (empty when none were).
  static QString leftOut(quint64 suppressed, const char* what) {
    return suppressed ? QStringLiteral(" (%1 more %2 since the last warning)").arg(suppressed).arg(QLatin1String(what))
                      : QString();
  }

private:
  qint64 m_intervalMs;
  QElapsedTimer m_last;
  quint64 m_suppressed = 0;
};

inline QJsonObject object(const QJsonObject& o, QLatin1String key) { return o.value(key).toObject(); }
inline QJsonArray array(const QJsonObject& o, QLatin1String key) { return o.value(key).toArray(); }

}  // namespace tessaly::enginejson
