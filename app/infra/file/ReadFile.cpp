/*
 * Reads small files whole under a size bound, and clears the place of a log file before it is
 * written. Both functions expect that something other than a regular file may sit at the path, and
 * open without blocking so that a FIFO cannot hang the caller.
 */
#include "infra/file/ReadFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace infra {

SmallFile readSmallFile(const QString& path, qint64 maxBytes, bool followLinks) {
  SmallFile out;
  const QByteArray name = QFile::encodeName(path);
  const int fd =
      ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int error = errno;
    out.state = error == ENOENT  ? SmallFile::State::Missing
                : error == ELOOP ? SmallFile::State::NotAFile
                                 : SmallFile::State::Unreadable;
    out.error = error == ELOOP ? QStringLiteral("is a symbolic link") : QString::fromLocal8Bit(std::strerror(error));
    return out;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the one read even if the path
  // is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    out.state = SmallFile::State::Unreadable;
    out.error = QString::fromLocal8Bit(std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    out.state = SmallFile::State::NotAFile;
    out.error = QStringLiteral("is not a regular file");
  } else if (st.st_size > maxBytes) {
    out.state = SmallFile::State::TooLarge;
    out.error = QStringLiteral("is larger than %1 bytes").arg(maxBytes);
  } else {
    // One byte more than the bound tells a file that grew since the stat.
    out.bytes.resize(qsizetype(maxBytes) + 1);
    qsizetype got = 0;
    while (got < out.bytes.size()) {
      const ssize_t n = ::read(fd, out.bytes.data() + got, size_t(out.bytes.size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    out.bytes.resize(got);
    // With maxBytes 10 the buffer holds 11: got 10 is Read, got 11 is TooLarge and the bytes are
    // dropped.
    out.state = got > maxBytes ? SmallFile::State::TooLarge : SmallFile::State::Read;
    if (got > maxBytes) {
      out.bytes.clear();
      out.error = QStringLiteral("is larger than %1 bytes").arg(maxBytes);
    }
  }
  ::close(fd);
  return out;
}

void prepareLogFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  // lstat sees a symbolic link itself, so a link is moved aside too, while a folder stays.
  if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // Never over what an earlier one left there.
    bool moved = false;
    // Tries ".not-a-file", then ".not-a-file.1" up to ".99"; only a taken name (EEXIST) leads to
    // another try.
    for (int n = 0; n < 100 && !moved; ++n) {
      const QByteArray aside = name + ".not-a-file" + (n == 0 ? QByteArray() : "." + QByteArray::number(n));
      moved = ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) == 0;
      if (!moved && errno != EEXIST) break;
    }
    if (!moved) (void)::unlink(name.constData());
  }
  // Creates a missing file as owner-only; an existing one keeps its content and mode.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace infra
