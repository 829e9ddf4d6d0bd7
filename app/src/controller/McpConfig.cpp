#include "controller/McpConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include "infra/file/SaveFile.h"
#include "infra/log/Log.h"

#include <cerrno>
#include <sys/stat.h>

namespace tessaly::mcpconfig {
namespace {

// Bigger files are not client configurations; they are refused rather than read whole.
constexpr qint64 kMaxConfigBytes = 16 * 1024 * 1024;

// Creates the missing folders of dir, each owner-only (0700); folders that exist keep their mode.
bool makeMissingFoldersPrivate(const QString& dir) {
  const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
  QString at;
  for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    at += QLatin1Char('/') + part;
    if (QFileInfo(at).isDir()) continue;
    if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  return QFileInfo(clean).isDir();
}

// Whether path lies in folder (both canonical).
bool isInside(const QString& path, const QString& folder) {
  return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

QString configHome() {
  const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!env.isEmpty() && QDir::isAbsolutePath(env)) return env;
  return QDir::homePath() + QStringLiteral("/.config");
}

}  // namespace

QString configPath(const QString& clientType) {
  QString path;
  if (clientType == QLatin1String("claude"))
    path = configHome() + QStringLiteral("/Claude/claude_desktop_config.json");
  else if (clientType == QLatin1String("vscode"))
    path = configHome() + QStringLiteral("/Code/User/mcp.json");
  else if (clientType == QLatin1String("cursor"))
    path = QDir::homePath() + QStringLiteral("/.cursor/mcp.json");
  else if (clientType == QLatin1String("windsurf"))
    path = QDir::homePath() + QStringLiteral("/.codeium/windsurf/mcp_config.json");
  return QDir::toNativeSeparators(path);
}

QString topLevelKey(const QString& clientType) {
  return clientType == QLatin1String("vscode") ? QStringLiteral("servers") : QStringLiteral("mcpServers");
}

QByteArray toIndentedJson(const QJsonObject& document) {
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

WriteResult mergeServerEntry(const QString& path, const QString& topKey, const QString& serverName,
                             const QJsonObject& entry, bool secret) {
  // The client's folder is created (owner-only, where it is new) before anything is read.
  const QString folder = QFileInfo(path).absolutePath();
  if (!makeMissingFoldersPrivate(folder)) {
    LOG_ERROR("Failed to write MCP config to: {}", path);
    return WriteResult::Failed;
  }
  // Write through a link to the file it names, so that a linked configuration stays linked; but
  // only to a file in the client's own folder: a link that leads elsewhere is not followed.
  QString target = path;
  const QFileInfo linkInfo(path);
  if (linkInfo.isSymLink()) {
    const QFileInfo linked(linkInfo.symLinkTarget());
    const QString linkedFolder = QFileInfo(linked.absolutePath()).canonicalFilePath();
    const QString clientFolder = QFileInfo(folder).canonicalFilePath();
    if (linkInfo.symLinkTarget().isEmpty() || linkedFolder.isEmpty() ||
        (linkedFolder != clientFolder && !isInside(linkedFolder, clientFolder)) ||
        (linked.exists() && !isInside(linked.canonicalFilePath(), clientFolder))) {
      LOG_ERROR("MCP config {} is a link out of its folder; left untouched", path);
      return WriteResult::Failed;
    }
    target = linkedFolder + QLatin1Char('/') + linked.fileName();
  }
  const QFileInfo info(target);
  QJsonObject base;
  if (info.exists()) {
    if (!info.isFile() || info.size() > kMaxConfigBytes) {
      LOG_ERROR("MCP config {} is not a regular file of a usable size; left untouched", path);
      return WriteResult::Failed;
    }
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
      LOG_ERROR("MCP config {} cannot be read; left untouched", path);
      return WriteResult::Failed;
    }
    const QByteArray bytes = file.read(kMaxConfigBytes + 1);
    if (!bytes.trimmed().isEmpty()) {
      QJsonParseError error{};
      const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
      if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        LOG_ERROR("MCP config {} does not hold a JSON object ({}); left untouched", path,
                  error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object"));
        return WriteResult::Failed;
      }
      base = doc.object();
    }
  }
  QJsonObject servers = base.value(topKey).toObject();
  servers.insert(serverName, entry);
  base.insert(topKey, servers);

  if (!infra::saveFile(target, toIndentedJson(base),
                       secret ? std::optional(infra::kOwnerOnly) : std::optional<QFileDevice::Permissions>())) {
    LOG_ERROR("Failed to write MCP config to: {}", path);
    return WriteResult::Failed;
  }
  LOG_INFO("MCP config written to: {}", path);
  return WriteResult::Ok;
}

}  // namespace tessaly::mcpconfig
