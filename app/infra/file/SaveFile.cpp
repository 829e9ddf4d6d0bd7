#include "infra/file/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace infra {

bool saveFile(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions,
              bool replaceLink) {
  // The link goes first; the rename below then puts a regular file in its place.
  if (replaceLink && QFileInfo(path).isSymLink() && !QFile::remove(path)) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (permissions && !file.setPermissions(*permissions)) {
    file.cancelWriting();
    return false;
  }
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace infra
