#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>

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

// An engine text as it goes into a log line: cut, so a huge value cannot flood the log.
inline QString clip(const QString& s, qsizetype max = 500) {
  return s.size() <= max ? s : s.left(max) + QStringLiteral("...");
}

inline QJsonObject object(const QJsonObject& o, QLatin1String key) { return o.value(key).toObject(); }
inline QJsonArray array(const QJsonObject& o, QLatin1String key) { return o.value(key).toArray(); }

}  // namespace tessaly::enginejson
