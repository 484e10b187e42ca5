#include "player/stretch.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

constexpr uint32_t W = 0x10000000;  // width kind unit

TEST(Stretch, OneDimension) {
  struct Case {
    int32_t num, den;
    uint32_t movie, screen;
    uint32_t target, kind;
  } cases[] = {
      {0, 0, 320, 1024, 320, 0},         // no request
      {640, 0, 320, 1024, 320, 0},       // no denominator: no stretch
      {640, 1, 320, 1024, 640, W * 8},   // whole-factor stretch
      {-2, 1, 320, 1024, 640, W * 8},    // scale factor
      {-3, 2, 320, 1024, 480, W * 4},    // any stretch
      {-1, 1, 320, 1024, 1024, W * 4},   // the screen
      {-1, 1, 256, 1024, 1024, W * 8},   // the screen, a whole multiple
      {320, 1, 320, 1024, 320, 0},       // same size
      {160, 1, 320, 1024, 160, W * 2},   // whole-factor shrink
      {200, 1, 320, 1024, 200, W},       // any shrink
      {1280, 3, 320, 1024, 426, W * 4},  // n / d in integer division
  };
  for (const Case& c : cases) {
    StretchResult r = resolveStretch(c.num, c.den, c.movie, c.screen, W);
    EXPECT_EQ(r.target, c.target) << c.num << "/" << c.den << " on " << c.movie;
    EXPECT_EQ(r.kind, c.kind) << c.num << "/" << c.den << " on " << c.movie;
  }
  EXPECT_EQ(resolveStretch(-2, 1, 240, 768, 0x1000000).kind, 0x8000000u);
}

TEST(Stretch, ExactDoublingsBecomeCopyModes) {
  EXPECT_EQ(doublingCopyMode(320, 240, 640, 480), 4u);
  EXPECT_EQ(doublingCopyMode(320, 240, 640, 240), 3u);
  EXPECT_EQ(doublingCopyMode(320, 240, 320, 480), 1u);
  EXPECT_EQ(doublingCopyMode(320, 240, 320, 240), 0u);
  EXPECT_EQ(doublingCopyMode(320, 240, 640, 481), 0u);
  EXPECT_EQ(doublingCopyMode(320, 240, 960, 480), 0u);
}

}  // namespace
}  // namespace vexa
