#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace infra {

// How the application replaces a file: QSaveFile writes `bytes` whole into a fresh temporary file
// beside `path` (a name of its own, never a fixed one), syncs it and renames it over `path`, so
// that a reader, a crash or a full disk leaves either the old file or the new one, never a part.
// With `permissions` the new file gets that mode before anything is written to it; without, an
// existing file keeps its mode and a new one gets the default. A link at `path` is written
// through (QSaveFile follows it); with `replaceLink` the link itself is replaced by the file.
// False on any failure, with the file at `path` untouched.
bool saveFile(const QString& path, const QByteArray& bytes,
              std::optional<QFileDevice::Permissions> permissions = std::nullopt, bool replaceLink = false);

// Owner read and write (0600), for files that hold secrets.
inline constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace infra
