/*
 * Carries one connection's frames through a shared-memory segment and clears out segments left by
 * dead processes. A write first makes sure of a writer of exactly the frame's size, then hands it
 * the header and planes and returns the name a reader must open. The process id in that name lets
 * the cleanup tell whether the owner still runs.
 */
#include "video_segment.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::sim {
namespace {

std::atomic<long> g_segmentCount{0};
constexpr int kTimeoutsBeforeNewSegment = 5;
// Must match the start of the names built in write(), or the cleanup would pass them over.
constexpr const char* kPrefix = "tessaly_frames_";

}  // namespace

int removeOrphanSegments() {
  DIR* dir = ::opendir("/dev/shm");
  if (!dir) return 0;
  const std::string prefix = kPrefix;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    // Linux keeps the semaphore "/x" as the file "sem.x", while sem_unlink takes the name without
    // "sem.".
    const bool semaphore = file.rfind("sem.", 0) == 0;
    const std::string object = semaphore ? file.substr(4) : file;
    if (object.rfind(prefix, 0) != 0) continue;
    std::size_t end = prefix.size();
    while (end < object.size() && std::isdigit(static_cast<unsigned char>(object[end]))) ++end;
    // In "tessaly_frames_4711_3_conn_1" the digits end at the "_" after 4711. The limit of nine
    // digits keeps the number within the range of stol and pid_t.
    if (end == prefix.size() || end >= object.size() || object[end] != '_' || end - prefix.size() > 9) continue;
    const pid_t pid = pid_t(std::stol(object.substr(prefix.size(), end - prefix.size())));
    struct stat st {};
    if (pid <= 0 || ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::getuid())
      continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or another user's process
    const std::string name = "/" + object;
    if ((semaphore ? ::sem_unlink(name.c_str()) : ::shm_unlink(name.c_str())) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

VideoSegment::VideoSegment(const std::string& connectionId) {
  // Other characters, a slash above all, would not do in a shared-memory name: "a/b" becomes
  // "a_b".
  for (char c : connectionId.substr(0, 64))
    m_safeId += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
}

std::string VideoSegment::write(TyfvHeader h, const unsigned char* planes, std::size_t planeBytes) {
  const std::size_t size = kTyfvHeaderSize + h.dataSize;
  if (!m_writer || m_writer->size() != size || m_timeoutsInRow >= kTimeoutsBeforeNewSegment) {
    // A new name for every segment: a reader still attached to the earlier one sees the change of
    // name and follows it, and the earlier writer, unlinking its own name, cannot remove this one.
    m_writer.reset();
    m_timeoutsInRow = 0;
    const std::string name =
        "tessaly_frames_" + std::to_string(::getpid()) + "_" + std::to_string(++g_segmentCount) + "_" + m_safeId;
    auto writer = std::make_unique<TyfvSegmentWriter>(name, size);
    // m_writer stays null here, so the next frame tries again under a new number.
    if (!writer->ok()) return {};
    m_writer = std::move(writer);
  }
  const bool written = planes ? m_writer->writeFrame(h, planes, planeBytes) : m_writer->writePattern(h);
  if (!written) {
    // The fifth timeout in a row still returns here; the call after it makes the new segment.
    ++m_timeoutsInRow;
    ++m_skipped;
    return {};
  }
  m_timeoutsInRow = 0;
  return m_writer->name();
}

}  // namespace tessaly::sim
