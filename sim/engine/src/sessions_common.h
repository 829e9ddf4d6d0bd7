#pragma once
// Small helpers shared by the host and client sides of the stand-in's sessions.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace tessaly::sim {

inline std::string textOf(const nlohmann::json& m, const char* key) {
  const auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}
inline std::int64_t intOf(const nlohmann::json& m, const char* key, std::int64_t fallback = 0) {
  const auto it = m.find(key);
  if (it == m.end() || !it->is_number()) return fallback;
  if (it->is_number_float()) {
    const double d = it->get<double>();
    return d > 1e15 || d < -1e15 ? fallback : std::int64_t(d);
  }
  return it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX) ? fallback
                                                                                         : it->get<std::int64_t>();
}
inline bool flagOf(const nlohmann::json& m, const char* key) {
  const auto it = m.find(key);
  return it != m.end() && it->is_boolean() && it->get<bool>();
}

// Random text of n characters from the alphabet, from the system's random source.
std::string randomText(std::size_t n, const char* alphabet);
// Equal texts, compared in time independent of where they differ.
bool sameSecret(const std::string& a, const std::string& b);
// A file name received from a peer, reduced to a safe last component ("" when nothing is left):
// controls, bidi and other format characters are removed, invalid UTF-8 becomes "_", a name
// longer than 200 bytes keeps its last 200 (cut at a character boundary), and a leading dot gets
// a "_" before it, so the file is not hidden.
std::string safeFileName(const std::string& name);
// A file that is still arriving lives under a part name of this process in the destination folder
// (".tessaly-download-<pid>-<n>.part"), created exclusively (0600, no links followed); -1 on failure.
int createPartFile(const std::string& dir, std::string& partPath);
// Gives the finished part file its name in dir, adding " (1)", " (2)", ... when taken, without
// ever replacing a file; sets finalPath. False (the part file left as it is) when it cannot.
bool publishPartFile(const std::string& partPath, const std::string& dir, const std::string& name,
                     std::string& finalPath);
// Removes the part files in dir whose process is no longer running (left by an engine that was
// killed); returns how many.
int sweepPartFiles(const std::string& dir);
// sweepPartFiles at the first transfer into dir in this process, with a line on stderr when it
// removed any.
void sweepPartFilesOnce(const std::string& dir);
// The user's download folder: $XDG_DOWNLOAD_DIR, else ~/Downloads.
std::string downloadDir();

// Opens path for reading if it is a regular file, without blocking on the open (a FIFO cannot stall
// the caller). Returns the descriptor, blocking again, and its size; -1 when it cannot be opened
// (notRegular tells a file that is not regular from one that could not be opened).
int openRegularFile(const std::string& path, std::uint64_t& size, bool& notRegular);

class PeerLink;
// Sends total bytes of fd to the peer as messages of the given type carrying the transfer ID, in
// chunks, waiting while the link's queue is full. Stops early when stop() turns true or the link
// closes; afterChunk(sent) runs after each chunk. Returns the bytes sent.
std::uint64_t sendFileChunks(PeerLink& link, int fd, std::uint64_t total, const char* chunkType,
                             const std::string& transferId, const std::function<bool()>& stop,
                             const std::function<void(std::uint64_t)>& afterChunk = {});

}  // namespace tessaly::sim
