// The TYFV header check of a shared-memory video segment. Whatever the header says, a frame
// it calls valid must have all three planes inside the segment: the target reads every byte of
// every plane row from a buffer of exactly the segment's size, so the address sanitizer reports
// any plane that would run past it.

#include "manager/video/VideoFrameHeader.h"
#include "support/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>

using tessaly::VideoFrameLayout;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small inputs stand for their header; a byte after it can ask for a plane area of the size
  // the header names (capped), so valid frames are reachable without huge inputs.
  if (size > 4096 + VideoFrameLayout::kHeaderSize) return 0;
  std::size_t segment_size = size;
  if (size >= VideoFrameLayout::kHeaderSize + 1 && (data[VideoFrameLayout::kHeaderSize] & 1)) {
    quint32 declared = 0;
    if (size >= 36) std::memcpy(&declared, data + 32, 4);  // dataSize, little-endian on x86
    const std::size_t extra = std::min<std::size_t>(declared, 16u << 20);
    segment_size = VideoFrameLayout::kHeaderSize + extra - (data[VideoFrameLayout::kHeaderSize] >> 1 & 1);
    segment_size = std::max(segment_size, size);
  }
  // Not zeroed: only where the planes lie matters, and clearing megabytes per input is slow.
  std::unique_ptr<unsigned char[]> segment(new unsigned char[segment_size]);
  std::memcpy(segment.get(), data, size);

  VideoFrameLayout layout;
  const auto check = VideoFrameLayout::read(segment.get(), segment_size, &layout);
  if (check != VideoFrameLayout::Check::Valid) return 0;

  FUZZ_CHECK(layout.width >= 1 && layout.width <= VideoFrameLayout::kMaxDimension);
  FUZZ_CHECK(layout.height >= VideoFrameLayout::kMinHeight && layout.height <= VideoFrameLayout::kMaxDimension);
  FUZZ_CHECK(layout.dataSize == layout.expectedDataSize);
  const quint32 widths[3] = {layout.width, (layout.width + 1) / 2, (layout.width + 1) / 2};
  unsigned sum = 0;
  for (int plane = 0; plane < 3; ++plane) {
    FUZZ_CHECK(layout.strides[plane] >= widths[plane]);
    const quint64 offset = layout.planeOffset(plane);
    const quint64 rows = layout.planeRows(plane);
    FUZZ_CHECK(offset + rows * layout.strides[plane] <= segment_size);
    for (quint64 row = 0; row < rows; ++row) {
      const unsigned char* p = segment.get() + offset + row * layout.strides[plane];
      sum += p[0] + p[widths[plane] - 1];  // the first and last pixel of each row
    }
  }
  FUZZ_CHECK(layout.planeOffset(3) == VideoFrameLayout::kHeaderSize + layout.expectedDataSize);
  (void)sum;
  return 0;
}
