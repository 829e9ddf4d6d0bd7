#include "api/ApiArgs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {

namespace {

// A JSON number as an int: whole values as they are, fractions rounded half away from zero when
// rounding is asked for (otherwise the default), values beyond int saturated.
QJsonValue readNumber(const QJsonValue& v, const QJsonValue& def, bool round) {
  if (!v.isDouble()) return def;
  double d = v.toDouble();
  if (!std::isfinite(d)) return def;
  if (d != std::trunc(d)) {
    if (!round) return def;
    d = std::round(d);  // halves away from zero
  }
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(d, lo, hi));
}

bool readsEmpty(const QJsonValue& v, ParamType type) {
  switch (type) {
    case ParamType::Text: return v.toString().isEmpty();
    case ParamType::List: return v.toArray().isEmpty();
    case ParamType::Object: return v.toObject().isEmpty();
    default: return false;
  }
}

}  // namespace

ApiArgs ApiArgs::decode(const QList<ParamSpec>& specs, const QJsonObject& params, QString* missing) {
  ApiArgs args;
  args.m_raw = params;
  args.m_specs = specs;
  for (const ParamSpec& spec : specs) {
    const auto it = params.constFind(spec.name);
    const QJsonValue v = it == params.constEnd() ? QJsonValue(QJsonValue::Undefined) : *it;
    QJsonValue out;
    switch (spec.type) {
      case ParamType::Text: {
        QString s = v.isString() ? v.toString() : spec.defaultValue.toString();
        out = spec.trimmed ? s.trimmed() : s;
        break;
      }
      case ParamType::Integer: out = readNumber(v, spec.defaultValue, false); break;
      case ParamType::Coordinate: out = readNumber(v, spec.defaultValue, true); break;
      case ParamType::Boolean: out = v.isBool() ? v : spec.defaultValue; break;
      case ParamType::List: out = v.isArray() ? v : QJsonValue(QJsonArray()); break;
      case ParamType::Object: out = v.isObject() ? v : QJsonValue(QJsonObject()); break;
      case ParamType::Any: out = v; break;
    }
    args.m_values.append(out);
    args.m_present.append(it != params.constEnd());
    if (missing && missing->isEmpty() && spec.required() && readsEmpty(out, spec.type)) *missing = spec.missingMessage;
  }
  return args;
}

const QJsonValue* ApiArgs::find(const QString& name, ParamType type) const {
  for (qsizetype i = 0; i < m_specs.size(); ++i) {
    if (m_specs[i].name != name) continue;
    const bool compatible =
        m_specs[i].type == type || (type == ParamType::Integer && m_specs[i].type == ParamType::Coordinate);
    Q_ASSERT_X(compatible, "ApiArgs", "parameter read with another type than its row declares");
    return compatible ? &m_values[i] : nullptr;
  }
  Q_ASSERT_X(false, "ApiArgs", "parameter not declared by its method row");
  return nullptr;
}

QString ApiArgs::text(const QString& name) const {
  const QJsonValue* v = find(name, ParamType::Text);
  return v ? v->toString() : QString();
}

int ApiArgs::integer(const QString& name) const {
  const QJsonValue* v = find(name, ParamType::Integer);
  return v ? v->toInt() : 0;
}

bool ApiArgs::boolean(const QString& name) const {
  const QJsonValue* v = find(name, ParamType::Boolean);
  return v && v->toBool();
}

QJsonArray ApiArgs::list(const QString& name) const {
  const QJsonValue* v = find(name, ParamType::List);
  return v ? v->toArray() : QJsonArray();
}

QJsonObject ApiArgs::object(const QString& name) const {
  const QJsonValue* v = find(name, ParamType::Object);
  return v ? v->toObject() : QJsonObject();
}

std::optional<QJsonValue> ApiArgs::any(const QString& name) const {
  for (qsizetype i = 0; i < m_specs.size(); ++i)
    if (m_specs[i].name == name && m_specs[i].type == ParamType::Any)
      return m_present[i] ? std::optional<QJsonValue>(m_values[i]) : std::nullopt;
  Q_ASSERT_X(false, "ApiArgs", "parameter not declared by its method row");
  return std::nullopt;
}

}  // namespace tessaly
