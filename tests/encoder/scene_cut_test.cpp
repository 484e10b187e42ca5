// Scene cuts start key frames, so a false cut costs a whole intra frame: a
// picture that drifts away from its predecessor a little more each frame
// (a fast zoom over fine detail) is no cut, a sudden new picture is.
#include <gtest/gtest.h>

#include <random>

#include "encoder/scene_cut.h"

namespace vexa {
namespace {

Picture noise(std::mt19937& random) {
  Picture p;
  p.allocate(320, 240);
  for (uint8_t& v : p.y) v = uint8_t(random() & 255);
  return p;
}

// `share` of each pixel is replaced by fresh noise.
Picture drift(const Picture& from, double share, std::mt19937& random) {
  Picture p = from;
  for (uint8_t& v : p.y) v = uint8_t((1 - share) * v + share * double(random() & 255));
  return p;
}

TEST(SceneCuts, GrowingMismatchIsNoCutButASuddenPictureIs) {
  std::mt19937 random(5);
  enc::SceneCutDetector cuts;
  Picture p = noise(random);
  EXPECT_FALSE(cuts.next(p));
  // The mismatch grows by a few percent a frame, past the level of a cut.
  for (int frame = 1; frame <= 30; ++frame) {
    p = drift(p, 0.1 + 0.03 * frame, random);
    EXPECT_FALSE(cuts.next(p)) << "frame " << frame;
  }
  // Still pictures, then one unrelated to them, then still again.
  EXPECT_FALSE(cuts.next(p));
  EXPECT_FALSE(cuts.next(p));
  Picture other = noise(random);
  EXPECT_TRUE(cuts.next(other));
  EXPECT_FALSE(cuts.next(other));
  // Two cuts in a row are both seen.
  EXPECT_TRUE(cuts.next(p));
  EXPECT_TRUE(cuts.next(noise(random)));
}

}  // namespace
}  // namespace vexa
