#pragma once

#include <QByteArray>
#include <QString>

namespace infra {

// A small file of the application's own, read whole without blocking: a FIFO or a device in its
// place is not read (a FIFO would hold the start for good, waiting for a writer), nor is a file
// larger than `maxBytes`. A link is followed only with `followLinks`.
struct SmallFile {
  enum class State { Read, Missing, NotAFile, TooLarge, Unreadable };
  State state = State::Missing;
  QByteArray bytes;  // the content when Read
  QString error;     // what went wrong otherwise
};
SmallFile readSmallFile(const QString& path, qint64 maxBytes, bool followLinks = false);

// Before a log file is opened for appending: anything at `path` that is not a regular file (a
// FIFO, a socket, a device, a link) is moved aside to "<path>.not-a-file" (or, when that name is
// taken, "<path>.not-a-file.<n>"), so that opening the log neither blocks nor writes through a
// link; then the file is made (owner-only) if missing.
void prepareLogFile(const QString& path);

}  // namespace infra
