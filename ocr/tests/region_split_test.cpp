#include "region_split.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tessaly::ocr::Region;
using tessaly::ocr::splitIntoRegions;

struct Canvas {
  int w, h;
  std::vector<std::uint8_t> px;
  Canvas(int width, int height, std::uint8_t bg) : w(width), h(height), px(std::size_t(width) * height, bg) {}
  void fill(int x, int y, int rw, int rh, std::uint8_t v) {
    for (int yy = y; yy < y + rh; ++yy)
      for (int xx = x; xx < x + rw; ++xx) px[std::size_t(yy) * w + xx] = v;
  }
  // Stripes of ink like glyphs of one line of text.
  void text(int x, int y, int rw, int rh) {
    for (int xx = x; xx < x + rw; xx += 4) fill(xx, y, 2, rh, 10);
  }
};

bool inside(const Region& outer, int x, int y, int w, int h) {
  return x >= outer.x && y >= outer.y && x + w <= outer.x + outer.w && y + h <= outer.y + outer.h;
}

TEST(RegionSplit, BlankImageHasNoRegions) {
  Canvas c(200, 100, 140);
  EXPECT_TRUE(splitIntoRegions(c.px.data(), c.w, c.w, c.h).empty());
  EXPECT_TRUE(splitIntoRegions(c.px.data(), c.w, 0, 0).empty());
}

// Two lines stacked, a block beside them, a panel of another colour with its own line: every
// piece of ink lies inside exactly one region, and side-by-side blocks are apart.
TEST(RegionSplit, EveryInkBlockLiesInOneRegion) {
  Canvas c(800, 400, 140);
  c.fill(50, 40, 500, 300, 240);  // a window on the desktop
  struct Ink {
    int x, y, w, h;
  } inks[] = {{70, 60, 300, 20}, {70, 100, 200, 20}, {420, 60, 100, 60}, {70, 200, 120, 30}, {600, 350, 150, 20}};
  for (const Ink& i : inks) c.text(i.x, i.y, i.w, i.h);
  const auto regions = splitIntoRegions(c.px.data(), c.w, c.w, c.h);
  for (const Ink& i : inks) {
    int holders = 0;
    for (const Region& r : regions) holders += inside(r, i.x, i.y, i.w, i.h);
    EXPECT_EQ(holders, 1) << "ink at " << i.x << "," << i.y;
  }
  for (const Region& r : regions) {
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.w, c.w);
    EXPECT_LE(r.y + r.h, c.h);
  }
  // The two stacked lines and the block beside them are three regions, not one.
  int first = -1, beside = -1;
  for (std::size_t k = 0; k < regions.size(); ++k) {
    if (inside(regions[k], 70, 60, 300, 20)) first = int(k);
    if (inside(regions[k], 420, 60, 100, 60)) beside = int(k);
  }
  EXPECT_NE(first, beside);
  EXPECT_FALSE(inside(regions[std::size_t(first)], 70, 100, 200, 20));
}

// Spaces between words are narrower than a column cut: a line stays whole.
TEST(RegionSplit, WordSpacesDoNotCutALine) {
  Canvas c(600, 80, 255);
  c.text(20, 30, 100, 20);
  c.text(140, 30, 100, 20);  // 20 px apart
  const auto regions = splitIntoRegions(c.px.data(), c.w, c.w, c.h);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_TRUE(inside(regions[0], 20, 30, 220, 20));
}

}  // namespace
