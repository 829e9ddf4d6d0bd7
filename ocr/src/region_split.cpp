#include "region_split.h"

#include <algorithm>
#include <cstdlib>

namespace tessaly::ocr {
namespace {

struct Splitter {
  const std::uint8_t* grey;
  int stride;
  int imageW, imageH;
  SplitOptions opt;
  std::vector<Region> out;

  // A frame around a panel crosses every line of it at both ends: the few pixels at each end of
  // a line do not count, so that the cut can see inside framed panels.
  void trimEnds(int& begin, int& end) const {
    if (end - begin > 4 * opt.frameWidth) {
      begin += opt.frameWidth;
      end -= opt.frameWidth;
    }
  }
  // The colour of a uniform line, -1 for a line with content.
  int rowUniform(int y, int x0, int x1) const {
    trimEnds(x0, x1);
    const std::uint8_t* p = grey + std::size_t(y) * stride;
    std::uint8_t lo = p[x0], hi = p[x0];
    for (int x = x0 + 1; x < x1; ++x) {
      lo = std::min(lo, p[x]);
      hi = std::max(hi, p[x]);
      if (hi - lo > opt.uniformTolerance) return -1;
    }
    return lo;
  }
  int columnUniform(int x, int y0, int y1) const {
    trimEnds(y0, y1);
    std::uint8_t lo = grey[std::size_t(y0) * stride + x], hi = lo;
    for (int y = y0 + 1; y < y1; ++y) {
      const std::uint8_t v = grey[std::size_t(y) * stride + x];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      if (hi - lo > opt.uniformTolerance) return -1;
    }
    return lo;
  }

  // Spans [begin, end) of content lines. A line is background when it lies in a run of uniform
  // lines of one colour at least minGap long: a single
  // uniform line (a glyph's stem, a rule) is content.
  std::vector<std::pair<int, int>> spans(const std::vector<int>& colour, int minGap) const {
    const int n = int(colour.size());
    std::vector<char> background(std::size_t(n), 0);
    for (int i = 0; i < n;) {
      if (colour[std::size_t(i)] < 0) {
        ++i;
        continue;
      }
      int j = i + 1;
      while (j < n && colour[std::size_t(j)] >= 0 &&
             std::abs(colour[std::size_t(j)] - colour[std::size_t(i)]) <= opt.uniformTolerance)
        ++j;
      if (j - i >= minGap) std::fill(background.begin() + i, background.begin() + j, 1);
      i = j;
    }
    std::vector<std::pair<int, int>> result;
    for (int i = 0; i < n;) {
      if (background[std::size_t(i)]) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && !background[std::size_t(j)]) ++j;
      result.emplace_back(i, j);
      i = j;
    }
    return result;
  }

  // A finished region: its ink plus up to `margin` around it, within the room it was given
  // (half-way to each neighbour).
  void emit(const Region& r, const Region& room) {
    if (r.w < opt.minSize && r.h < opt.minSize) return;
    // A narrow piece (a lone "|" or "1") gets room to its sides: the recogniser reads nothing in
    // a sliver.
    const int side = std::max(opt.margin, (opt.minWidth - r.w + 1) / 2);
    const int x0 = std::max(r.x - side, room.x), y0 = std::max(r.y - opt.margin, room.y);
    const int x1 = std::min(r.x + r.w + side, room.x + room.w);
    const int y1 = std::min(r.y + r.h + opt.margin, room.y + room.h);
    out.push_back(Region{x0, y0, x1 - x0, y1 - y0});
  }

  // Cuts `r` along rows (horizontal) or columns; a piece that cannot be cut either way is a region.
  // `otherTried`: the other direction already failed to cut exactly this rectangle.
  void split(Region r, Region room, bool horizontal, bool otherTried) {
    if (r.w <= 0 || r.h <= 0) return;
    std::vector<int> uniform(std::size_t(horizontal ? r.h : r.w));
    if (horizontal)
      for (int y = 0; y < r.h; ++y) uniform[std::size_t(y)] = rowUniform(r.y + y, r.x, r.x + r.w);
    else
      for (int x = 0; x < r.w; ++x) uniform[std::size_t(x)] = columnUniform(r.x + x, r.y, r.y + r.h);
    const auto pieces = spans(uniform, horizontal ? opt.minRowGap : opt.minColumnGap);
    if (pieces.empty()) return;  // blank
    const int base = horizontal ? r.y : r.x;
    const int roomBegin = horizontal ? room.y : room.x;
    const int roomEnd = horizontal ? room.y + room.h : room.x + room.w;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const int b = base + pieces[k].first, e = base + pieces[k].second;
      const int lo = k == 0 ? roomBegin : (base + pieces[k - 1].second + b) / 2;
      const int hi = k + 1 == pieces.size() ? roomEnd : (e + base + pieces[k + 1].first) / 2;
      const Region part = horizontal ? Region{r.x, b, r.w, e - b} : Region{b, r.y, e - b, r.h};
      const Region partRoom = horizontal ? Region{room.x, lo, room.w, hi - lo} : Region{lo, room.y, hi - lo, room.h};
      if (pieces.size() == 1) {
        const bool shrunk = part.w != r.w || part.h != r.h;
        if (otherTried && !shrunk) {
          emit(part, partRoom);
          return;
        }
        split(part, partRoom, !horizontal, !shrunk);
        return;
      }
      split(part, partRoom, !horizontal, false);
    }
  }
};

}  // namespace

std::vector<Region> splitIntoRegions(const std::uint8_t* grey, int stride, int width, int height,
                                     const SplitOptions& options) {
  Splitter s{grey, stride, width, height, options, {}};
  if (width <= 0 || height <= 0) return {};
  s.split(Region{0, 0, width, height}, Region{0, 0, width, height}, true, false);
  return s.out;
}

}  // namespace tessaly::ocr
