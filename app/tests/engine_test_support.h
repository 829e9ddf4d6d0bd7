#pragma once

// Helpers of the engine tests: where the engine stand-in was built, and frame bytes.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace engine_testing {

// The runtime folder holding tessaly_host and tessaly_client.
inline QString runtimeDir() {
  QString dir = qEnvironmentVariable("TESSALY_RUNTIME_DIR");
  if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
  return QDir(dir).absolutePath();
}

inline QString standIn(const char* name) { return runtimeDir() + QLatin1Char('/') + QLatin1String(name); }

// A frame with the given length field and payload (the two may disagree on purpose).
inline QByteArray rawFrame(quint32 length, const QByteArray& payload) {
  QByteArray out;
  out.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF)).append(char((length >> 16) & 0xFF));
  out.append(char((length >> 24) & 0xFF)).append(payload);
  return out;
}
inline QByteArray frameOf(const QByteArray& payload) { return rawFrame(quint32(payload.size()), payload); }

// Sets an environment variable for the lifetime of the object (stand-in behaviour); the earlier
// value (or its absence) comes back afterwards, so that HOME and the like stay as they were.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const QByteArray& value)
      : m_name(name), m_hadValue(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (m_hadValue)
      qputenv(m_name, m_old);
    else
      qunsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* m_name;
  bool m_hadValue;
  QByteArray m_old;
};

}  // namespace engine_testing
