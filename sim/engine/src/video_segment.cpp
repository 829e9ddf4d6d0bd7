#include "video_segment.h"

#include <atomic>
#include <cctype>
#include <unistd.h>

namespace tessaly::sim {
namespace {

std::atomic<long> g_segmentCount{0};
constexpr int kTimeoutsBeforeNewSegment = 5;

}  // namespace

VideoSegment::VideoSegment(const std::string& connectionId) {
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
    if (!writer->ok()) return {};
    m_writer = std::move(writer);
  }
  const bool written = planes ? m_writer->writeFrame(h, planes, planeBytes) : m_writer->writePattern(h);
  if (!written) {
    ++m_timeoutsInRow;
    ++m_skipped;
    return {};
  }
  m_timeoutsInRow = 0;
  return m_writer->name();
}

}  // namespace tessaly::sim
