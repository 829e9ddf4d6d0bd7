#pragma once

#include <QJsonObject>
#include <QString>

namespace tessaly::api {

// The two reply shapes of every API method: {"result": {...}} or {"error": {"code", "message"}}.
// The server adds the request's id.
inline QJsonObject success(const QJsonObject& result) { return {{QStringLiteral("result"), result}}; }

inline QJsonObject error(int code, const QString& message) {
  return {{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

inline bool isError(const QJsonObject& reply) { return reply.contains(QStringLiteral("error")); }

}  // namespace tessaly::api
