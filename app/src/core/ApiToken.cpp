#include "core/ApiToken.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sys/stat.h>

#include "core/LocalConfigCenter.h"
#include "infra/file/ReadFile.h"
#include "infra/file/SaveFile.h"
#include "infra/log/Log.h"

namespace core {

namespace {

constexpr qint64 kMaxTokenFileBytes = 4096;

QByteArray pathBytes(const QString& path) { return QFile::encodeName(path); }

}  // namespace

QString generateApiToken() {
  QByteArray bytes(32, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                       reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString readApiTokenFile(const QString& dataDir) {
  // A link, a FIFO or a device in its place is not read (a FIFO would block the start).
  const infra::SmallFile file =
      infra::readSmallFile(QDir(dataDir).filePath(QLatin1String(kApiTokenFileName)), kMaxTokenFileBytes);
  return QString::fromUtf8(file.bytes).trimmed();
}

bool writeApiTokenFile(const QString& dataDir, const QString& token) {
  if (readApiTokenFile(dataDir) == token) {
    ::chmod(pathBytes(QDir(dataDir).filePath(QLatin1String(kApiTokenFileName))).constData(), 0600);
    return true;
  }
  if (!QDir().mkpath(dataDir)) return false;
  // Whatever stands in its place (a link, a FIFO, a stale file) is replaced by the file.
  return infra::saveFile(QDir(dataDir).filePath(QLatin1String(kApiTokenFileName)), token.toUtf8() + '\n',
                         infra::kOwnerOnly, true);
}

QString ensureApiToken(LocalConfigCenter* config, const QString& dataDir, QString* runToken) {
  QString token = config ? config->getApiToken() : QString();
  if (token.isEmpty()) {
    token = runToken && !runToken->isEmpty() ? *runToken : generateApiToken();
    if (config) config->setApiToken(token);
    if (!config || config->getApiToken() != token)
      LOG_WARN("The local API token could not be stored; a new one applies at the next start");
  }
  if (runToken) *runToken = token;
  if (!dataDir.isEmpty() && !writeApiTokenFile(dataDir, token))
    LOG_WARN("Could not write the local API token file in {}", dataDir);
  return token;
}

}  // namespace core
