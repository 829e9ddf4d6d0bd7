#pragma once

#include <QJsonObject>
#include <QString>

namespace tessaly::mcpconfig {

// The configuration file of an outside MCP client on this machine; empty for an unknown type.
//   claude   $XDG_CONFIG_HOME/Claude/claude_desktop_config.json
//   vscode   $XDG_CONFIG_HOME/Code/User/mcp.json            ($XDG_CONFIG_HOME: ~/.config when unset)
//   cursor   ~/.cursor/mcp.json
//   windsurf ~/.codeium/windsurf/mcp_config.json
QString configPath(const QString& clientType);
// "servers" for VS Code, "mcpServers" for the others.
QString topLevelKey(const QString& clientType);

enum class WriteResult { Ok = 0, Failed = 2 };

// Merges `entry` as server `serverName` into the document at path: other servers and other
// members stay. A missing or empty file starts from an empty object; a file that cannot be read
// or does not hold a JSON object is left untouched (Failed, with an error line). The file is
// replaced atomically; with `secret` it is created owner-only (0600), otherwise an existing
// file keeps its mode. Folders it creates are owner-only (0700). A link is written through only
// to a file in the client's own folder; one that leads out of it is left untouched (Failed).
WriteResult mergeServerEntry(const QString& path, const QString& topKey, const QString& serverName,
                             const QJsonObject& entry, bool secret);

// Indented JSON: four spaces per level, members sorted by key.
QByteArray toIndentedJson(const QJsonObject& document);

}  // namespace tessaly::mcpconfig
