#pragma once

#include <QString>

namespace core {

class LocalConfigCenter;

// The local API's full-control token. It is generated once (32 random bytes, base64url), kept in
// the protected setting apiToken, and mirrored in <data folder>/api-token (owner-only), where the
// local programs of this user (tessaly-mcp) read it.
inline constexpr const char* kApiTokenFileName = "api-token";

QString generateApiToken();

// The stored token, generated and stored when there is none; the file is written (atomically,
// 0600) when it is missing or holds another text. A token that cannot be stored still serves this
// run (and every later call of this run). Never empty. GUI thread.
QString ensureApiToken(LocalConfigCenter* config, const QString& dataDir);

// The token in <dataDir>/api-token (trimmed); empty when there is no readable regular file.
QString readApiTokenFile(const QString& dataDir);
// Writes the file through a private temporary file renamed over it; true when it holds the token.
bool writeApiTokenFile(const QString& dataDir, const QString& token);

}  // namespace core
