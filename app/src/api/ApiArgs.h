#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tessaly {

// How one parameter of an API method is read. Reading is lenient: a missing member or one of
// another JSON type reads as the default.
enum class ParamType {
  Text,        // a JSON string
  Integer,     // a JSON number holding a whole value
  Coordinate,  // a JSON number; a fraction is rounded half away from zero (pixels, wheel deltas)
  Boolean,     // JSON true or false
  List,        // a JSON array
  Object,      // a JSON object
  Any,         // any JSON value, passed on unchanged (absent stays absent)
};

// One parameter of a method row: its name, how it is read, its default, and, when required,
// the 400 message given when it reads as empty.
struct ParamSpec {
  QString name;
  ParamType type = ParamType::Text;
  QJsonValue defaultValue;
  QString missingMessage;  // empty: not required
  bool trimmed = false;    // texts: trim surrounding white space before use and before the check

  bool required() const { return !missingMessage.isEmpty(); }
};

// Parameter shorthands for the method table.
namespace param {
inline ParamSpec text(const char* name, const char* missing = nullptr, QString def = QString()) {
  return {QString::fromLatin1(name), ParamType::Text, def, missing ? QString::fromUtf8(missing) : QString(), false};
}
inline ParamSpec trimmedText(const char* name, const char* missing) {
  return {QString::fromLatin1(name), ParamType::Text, QString(), QString::fromUtf8(missing), true};
}
inline ParamSpec integer(const char* name, int def) {
  return {QString::fromLatin1(name), ParamType::Integer, def, QString(), false};
}
inline ParamSpec coordinate(const char* name) {
  return {QString::fromLatin1(name), ParamType::Coordinate, 0, QString(), false};
}
// A whole number read as a coordinate is (a fraction rounded), with its own default.
inline ParamSpec rounded(const char* name, int def) {
  return {QString::fromLatin1(name), ParamType::Coordinate, def, QString(), false};
}
inline ParamSpec boolean(const char* name, bool def) {
  return {QString::fromLatin1(name), ParamType::Boolean, def, QString(), false};
}
inline ParamSpec list(const char* name, const char* missing = nullptr) {
  return {QString::fromLatin1(name), ParamType::List, QJsonArray(), missing ? QString::fromUtf8(missing) : QString(),
          false};
}
inline ParamSpec object(const char* name) {
  return {QString::fromLatin1(name), ParamType::Object, QJsonObject(), QString(), false};
}
inline ParamSpec any(const char* name) { return {QString::fromLatin1(name), ParamType::Any, QJsonValue(), {}, false}; }
inline ParamSpec deviceId() { return text("deviceId", "Missing 'deviceId'"); }
}  // namespace param

// The decoded parameters of one request, read through the method row's declarations: a
// handler can only read what its row declares (reading anything else is a programming error
// that aborts in debug builds and reads as empty otherwise), so a row and its decoder cannot
// drift apart.
class ApiArgs {
public:
  // Decodes params by the specs; on the first required parameter that reads as empty, in
  // declaration order, returns its message in *missing.
  static ApiArgs decode(const QList<ParamSpec>& specs, const QJsonObject& params, QString* missing);

  QString text(const QString& name) const;
  int integer(const QString& name) const;
  bool boolean(const QString& name) const;
  QJsonArray list(const QString& name) const;
  QJsonObject object(const QString& name) const;
  // The value of an Any parameter; nullopt when the member was absent.
  std::optional<QJsonValue> any(const QString& name) const;
  QString deviceId() const { return text(QStringLiteral("deviceId")); }
  // The request's params as they arrived.
  const QJsonObject& raw() const { return m_raw; }
  // The API client that sent the request; empty for the application's own calls.
  const QString& clientId() const { return m_clientId; }
  void setClientId(const QString& clientId) { m_clientId = clientId; }

private:
  const QJsonValue* find(const QString& name, ParamType type) const;

  QJsonObject m_raw;
  QString m_clientId;
  QList<ParamSpec> m_specs;
  QList<QJsonValue> m_values;
  QList<bool> m_present;
};

}  // namespace tessaly
