#pragma once
// Splits a grey image into the regions that hold its text, so that they can be recognised apart:
// a recursive cut along runs of uniform rows and columns (flat backgrounds between blocks of
// text). Regions keep part of the gap around them as margin; blank regions are dropped.

#include <cstdint>
#include <vector>

namespace tessaly::ocr {

struct Region {
  int x = 0, y = 0, w = 0, h = 0;
};

struct SplitOptions {
  int uniformTolerance = 24;  // a line is uniform when its grey values span at most this
  int minRowGap = 6;          // uniform rows needed to cut between two text lines
  int minColumnGap = 40;      // uniform columns needed to cut side by side (wider than word spaces)
  int minSize = 6;            // pieces smaller both ways hold no text and are dropped
  int frameWidth = 3;         // pixels at each end of a line that a panel's frame may cover
  int minWidth = 40;          // narrower regions widen to this where there is room
  int margin = 6;             // kept around a region when the gap allows
};

std::vector<Region> splitIntoRegions(const std::uint8_t* grey, int stride, int width, int height,
                                     const SplitOptions& options = {});

}  // namespace tessaly::ocr
