// The changed-rectangle search on hand-filled movie records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display_buffer.h"
#include "movie/movie.h"
#include "vexa/flags.h"
#include "vexa/surface.h"

namespace vexa {

// Rectangles compare and print as values in these tests.
static bool operator==(const ChangedRect& a, const ChangedRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
[[maybe_unused]] static void PrintTo(const ChangedRect& r, std::ostream* os) {
  *os << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}

namespace {

// A movie record with just what the search reads: sizes and the changed-block map.
struct MapMovie {
  Movie movie{};
  std::vector<uint8_t> map;

  MapMovie(uint32_t width, uint32_t height) {
    movie.width = width;
    movie.height = height;
    movie.planeWidth = (width + 15) & ~15u;
    movie.planeHeight = (height + 15) & ~15u;
    movie.blockColumns = movie.planeWidth / 16;
    movie.blockCount = movie.blockColumns * (movie.planeHeight / 16);
    map.assign(movie.blockCount + 16, 0);
    movie.changedBlockMap = map.data();
    movie.changedRectCount = -1;
  }
  void set(uint32_t column, uint32_t row) { map[row * movie.blockColumns + column] = 1; }
  std::vector<ChangedRect> rects() const {
    return {movie.changedRects, movie.changedRects + std::max(movie.changedRectCount, 0)};
  }
};

TEST(ChangedRects, TwoCornersGiveTwoCellsInOrder) {
  MapMovie m(64, 64);
  m.set(3, 3);
  m.set(0, 0);
  EXPECT_EQ(findChangedRects(&m.movie, 0), 2);
  EXPECT_EQ(m.rects(), (std::vector<ChangedRect>{{0, 0, 16, 16}, {48, 48, 16, 16}}));
}

TEST(ChangedRects, EmptyMapGivesNothing) {
  MapMovie m(64, 64);
  EXPECT_EQ(findChangedRects(&m.movie, 0), 0);
  EXPECT_EQ(m.movie.changedRectCount, 0);
}

TEST(ChangedRects, CopyModeScalesAndMovieSizeClips) {
  struct Case {
    const char* what;
    uint32_t decodedWidth, decodedHeight;  // the map's frame
    uint32_t shownWidth, shownHeight;      // what the movie reports after the copy mode
    uint32_t copyMode, column, row;
    ChangedRect expected;
  };
  const Case cases[] = {
      {"double width", 64, 32, 128, 32, kCopyDoubleWidth, 2, 0, {64, 0, 32, 16}},
      {"double lines", 64, 32, 64, 64, kCopyDoubleLines, 1, 1, {16, 32, 16, 32}},
      {"even lines", 64, 32, 64, 64, kCopyEvenLines, 1, 1, {16, 32, 16, 32}},
      {"double both", 64, 64, 128, 128, kCopyDoubleBoth, 1, 1, {32, 32, 32, 32}},
      {"double width, even lines", 64, 64, 128, 128, kCopyDoubleWidthEvenLines, 1, 2,
       {32, 64, 32, 32}},
      {"half lines left alone", 64, 32, 64, 32, kCopyHalfLines, 1, 1, {16, 16, 16, 16}},
      {"clipped to a 100-wide movie", 100, 32, 100, 32, kCopyPlain, 6, 0, {96, 0, 4, 16}},
      {"clipped to a 20-high movie", 64, 20, 64, 20, kCopyPlain, 0, 1, {0, 16, 16, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapMovie m(c.decodedWidth, c.decodedHeight);
    m.movie.width = c.shownWidth;
    m.movie.height = c.shownHeight;
    m.movie.lastCopyFlags = c.copyMode << flags::copyModeShift;
    m.set(c.column, c.row);
    ASSERT_EQ(findChangedRects(&m.movie, 0), 1);
    EXPECT_EQ(m.movie.changedRects[0], c.expected);
  }
}

TEST(ChangedRects, PaddingCellsOutsideTheShownImageAreDropped) {
  // A movie that reports fewer rows than its planes hold (a copy that
  // halves the lines): a change below the shown image is nothing to blit.
  MapMovie m(64, 64);
  m.movie.height = 32;
  m.set(0, 0);
  m.set(3, 3);
  EXPECT_EQ(findChangedRects(&m.movie, 0), 1);
  EXPECT_EQ(m.movie.changedRects[0], (ChangedRect{0, 0, 16, 16}));
}

TEST(ChangedRects, StretchedBufferGetsOneBoundingBox) {
  MapMovie m(128, 128);
  m.set(0, 0);
  m.set(7, 7);
  m.set(0, 7);
  EXPECT_EQ(findChangedRects(&m.movie, displayflags::stretchedBlit), 1);
  EXPECT_EQ(m.movie.changedRects[0], (ChangedRect{0, 0, 128, 128}));
}

TEST(ChangedRects, ScatteredChangesSplitIntoAtMostEightSortedBoxes) {
  MapMovie m(256, 256);
  for (uint32_t i = 0; i < 16; i += 2) {
    m.set(i, i);
    m.set(15 - i, i);
  }
  const int32_t count = findChangedRects(&m.movie, 0);
  EXPECT_EQ(count, 8);
  auto rects = m.rects();
  int64_t covered = 0;
  for (size_t i = 0; i < rects.size(); ++i) {
    covered += int64_t(rects[i].width) * rects[i].height;
    if (i) {
      uint32_t previous = uint32_t(rects[i - 1].y) * 65536u + uint32_t(rects[i - 1].x);
      EXPECT_LE(previous, uint32_t(rects[i].y) * 65536u + uint32_t(rects[i].x));
    }
  }
  // Every changed cell lies in some rectangle, and splitting beat the one big box.
  for (uint32_t row = 0; row < 16; ++row)
    for (uint32_t col = 0; col < 16; ++col) {
      if (!m.map[row * 16 + col]) continue;
      bool inside = false;
      for (const ChangedRect& r : rects)
        inside |= int32_t(col * 16) >= r.x && int32_t(col * 16) < r.x + r.width &&
                  int32_t(row * 16) >= r.y && int32_t(row * 16) < r.y + r.height;
      EXPECT_TRUE(inside) << col << "," << row;
    }
  EXPECT_LT(covered, 256 * 256);
}

TEST(ChangedRects, SplitPicksTheLargerGainAndStopsWhenNothingIsGained) {
  // Two 2x1-cell strips on the top and bottom rows: a horizontal cut saves
  // the empty middle; the strips themselves are solid and stay whole.
  MapMovie m(64, 64);
  m.set(1, 0), m.set(2, 0);
  m.set(1, 3), m.set(2, 3);
  EXPECT_EQ(findChangedRects(&m.movie, 0), 2);
  EXPECT_EQ(m.rects(), (std::vector<ChangedRect>{{16, 0, 32, 16}, {16, 48, 32, 16}}));
}

TEST(ChangedRects, CountIsCachedUntilTheNextDecode) {
  MapMovie m(64, 64);
  m.set(1, 1);
  EXPECT_EQ(findChangedRects(&m.movie, 0), 1);
  // The map changes without a decode: the cached rectangles stand.
  m.set(3, 3);
  EXPECT_EQ(findChangedRects(&m.movie, 0), 1);
  EXPECT_EQ(m.movie.changedRects[0], (ChangedRect{16, 16, 16, 16}));
  m.movie.changedRectCount = -1;  // what a decode does
  EXPECT_EQ(findChangedRects(&m.movie, 0), 2);
}

TEST(ChangedRects, VisibleSurfacesAndSkippedCopiesNeedNoRectangles) {
  MapMovie m(64, 64);
  m.set(0, 0);
  EXPECT_EQ(findChangedRects(&m.movie, displayflags::writesVisible), 0);
  EXPECT_EQ(m.movie.changedRectCount, -1) << "nothing computed for a visible surface";

  m.movie.keepChangedMap = 1;  // the last copy was skipped
  EXPECT_EQ(findChangedRects(&m.movie, 0), 0);
  // Unless frames are never skipped: then the map is searched as usual.
  EXPECT_EQ(findChangedRects(&m.movie, flags::neverSkip), 1);
  m.movie.changedRectCount = -1;
  m.movie.openFlags = flags::neverSkip;
  EXPECT_EQ(findChangedRects(&m.movie, 0), 1);
}

}  // namespace
}  // namespace vexa
