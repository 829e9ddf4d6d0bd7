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
// 0600) when it is missing or holds another text. Never empty. GUI thread.
// `runToken` is the caller's memory of this run's token: a token that cannot be stored is kept
// there and serves every later call given the same memory (the main controller holds the one that
// the local API and the tessaly-mcp it starts share).
QString ensureApiToken(LocalConfigCenter* config, const QString& dataDir, QString* runToken = nullptr);

// The token in <dataDir>/api-token (trimmed); empty when there is no readable regular file.
QString readApiTokenFile(const QString& dataDir);
// Writes the file through a private temporary file renamed over it; true when it holds the token.
bool writeApiTokenFile(const QString& dataDir, const QString& token);

}  // namespace core
