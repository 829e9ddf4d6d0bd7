#pragma once
// The client stand-in's video segment of one connection. Every frame is written under the
// segment's lock, waited for at most 100 ms: a reader that holds it longer (or died holding it)
// costs that frame, not the stand-in. After five such frames in a row, or when the frame size
// changes, the frames move to a new segment under a new name, which the application follows.

#include <memory>
#include <string>

#include "tyfv_writer.h"

namespace tessaly::sim {

// Removes the segments and frame locks of this naming that a killed stand-in left in /dev/shm:
// those owned by this user whose writer (the process id in the name) no longer runs. Returns
// the number of objects removed.
int removeOrphanSegments();

class VideoSegment {
public:
  explicit VideoSegment(const std::string& connectionId);

  // Writes one frame (planes == nullptr: the test pattern); the segment's name, or the empty
  // text when the frame was skipped or no segment could be made.
  std::string write(TyfvHeader header, const unsigned char* planes, std::size_t planeBytes);
  // For scripted faults: the current writer, or null.
  TyfvSegmentWriter* writer() { return m_writer.get(); }
  long skippedFrames() const { return m_skipped; }

private:
  std::string m_safeId;
  std::unique_ptr<TyfvSegmentWriter> m_writer;
  int m_timeoutsInRow = 0;
  long m_skipped = 0;
};

}  // namespace tessaly::sim
