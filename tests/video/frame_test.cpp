// Whole frames: plane placement in the packet and in FramePlanes, every
// revision, alpha, grayscale, geometry, and damaged packets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "support/video_builder.h"
#include "video/frame_decode.h"

// Heap allocations are counted while gCounting is set (allocation_counter.cpp).
extern std::atomic<bool> gCounting;
// Reset to zero before, and read after, the single decode in MakesNoHeapAllocations.
extern std::atomic<long> gAllocations;

namespace vexa {
namespace {

using test::BlockPlan;
using test::FramePlan;
using test::PlanePlan;
using test::VideoHarness;

// Sizes luma from the harness's luma dimensions and both chroma plans from its chroma dimensions.
// All three plans get the harness's planeWidth.
FramePlan frameFor(const VideoHarness& h) {
  FramePlan f;
  f.luma = PlanePlan(h.lumaWidth(), h.lumaHeight());
  f.first = PlanePlan(h.chromaWidth, h.chromaHeight);
  f.second = PlanePlan(h.chromaWidth, h.chromaHeight);
  for (PlanePlan* p : {&f.luma, &f.first, &f.second}) p->planeWidth = h.planeWidth;
  return f;
}

// Every block of a plane filled with one colour, plus a raw block at the
// last position so that the planes' lengths differ and end mid-word.
PlanePlan filledPlane(PlanePlan p, uint8_t color, std::mt19937& rng) {
  // Raw values run from 1 to 255 and are never 0, so a raw block that was not written cannot pass
  // as a zero left in the buffer.
  for (auto& b : p.blocks) b = BlockPlan::fill(color);
  std::vector<uint8_t> raw(64);
  for (auto& v : raw) v = uint8_t(1 + rng() % 255);
  p.blocks.back() = BlockPlan::raw(raw);
  return p;
}

// Compares each pixel of the plan's width by height area with the block covering it, counting
// width / 8 blocks per row. A type 6 block is compared with its single colour; other types are
// compared pixel by pixel. For width 40, pixel (19, 10) lies in block 1 × 5 + 2 = 7, at colour
// index 2 × 8 + 3 = 19.
void expectPlane(const uint8_t* plane, uint32_t stride, const PlanePlan& blocks, const char* name) {
  for (uint32_t y = 0; y < blocks.height; ++y)
    for (uint32_t x = 0; x < blocks.width; ++x) {
      const BlockPlan& b = blocks.blocks[(y / 8) * (blocks.width / 8) + x / 8];
      uint8_t expected = b.type == 6 ? b.colors[0] : b.colors[(y % 8) * 8 + x % 8];
      ASSERT_EQ(plane[y * stride + x], expected) << name << " at " << x << "," << y;
    }
}

// Alpha mode 1 sets both hasAlpha and the decodeAlpha open flag and expects the alpha plane. Mode
// 2 sets hasAlpha only, and the alpha buffer must stay all zero.
TEST(FrameDecode, EveryRevisionWithAndWithoutAlpha) {
  std::mt19937 rng(1);
  for (char revision : {'f', 'g', 'h', 'i'})
    for (int alphaMode = 0; alphaMode < 3; ++alphaMode) {  // none, decoded, skipped
      SCOPED_TRACE(testing::Message() << "revision " << revision << " alpha " << alphaMode);
      VideoHarness h(40, 24, alphaMode != 0);
      FramePlan f = frameFor(h);
      f.revision = revision;
      f.luma = filledPlane(f.luma, 70, rng);
      f.first = filledPlane(f.first, 150, rng);
      f.second = filledPlane(f.second, 230, rng);
      if (alphaMode) f.alpha = filledPlane(PlanePlan(h.lumaWidth(), h.lumaHeight()), 255, rng);
      if (f.alpha) f.alpha->planeWidth = h.planeWidth;
      OpenFlags flags = test::revisionFlags(revision) | (alphaMode == 1 ? flags::decodeAlpha : 0);
      h.decode(test::buildVideoData(f), flags, alphaMode ? videoflags::hasAlpha : 0);
      uint8_t* planes = h.newest();
      expectPlane(planes, h.planeWidth, f.luma, "luma");
      // First chroma starts after the planeWidth × planeHeight luma area and is checked with
      // chromaWidth as its stride. Second chroma starts chromaWidth × chromaHeight further on.
      expectPlane(planes + h.planeWidth * h.planeHeight, h.chromaWidth, f.first, "first chroma");
      expectPlane(planes + h.planeWidth * h.planeHeight + h.chromaWidth * h.chromaHeight, h.chromaWidth, f.second,
                  "second chroma");
      if (alphaMode == 1) expectPlane(h.newestAlpha(), h.planeWidth, *f.alpha, "alpha");
      if (alphaMode == 2) {
        for (uint32_t i = 0; i < h.planeWidth * h.planeHeight; ++i) ASSERT_EQ(h.newestAlpha()[i], 0);
      }
      // Margin columns past the decode width stay untouched.
      EXPECT_EQ(h.luma(40, 0), 0);
    }
}

TEST(FrameDecode, RevisionIStartsChromaAtLumaLength) {
  // Eight bytes of padding between luma and chroma, accounted for by the
  // luma length word; the old revisions would have no such word.
  std::mt19937 rng(2);
  VideoHarness h(16, 16);
  FramePlan f = frameFor(h);
  f.luma = filledPlane(f.luma, 10, rng);
  f.first = filledPlane(f.first, 20, rng);
  f.second = filledPlane(f.second, 30, rng);
  auto luma = test::buildPlane(f.luma), first = test::buildPlane(f.first), second = test::buildPlane(f.second);
  std::vector<uint8_t> data;
  // The little-endian length word counts itself, the luma plane and the eight 0xFF padding bytes,
  // so the chroma start it gives skips the padding. Decoding with open flags 0 uses this layout.
  uint32_t lumaLength = uint32_t(4 + luma.size() + 8);
  for (int i = 0; i < 4; ++i) data.push_back(uint8_t(lumaLength >> (8 * i)));
  data.insert(data.end(), luma.begin(), luma.end());
  data.insert(data.end(), 8, 0xFF);
  data.insert(data.end(), first.begin(), first.end());
  data.insert(data.end(), second.begin(), second.end());
  h.decode(data, 0, 0);
  expectPlane(h.newest(), h.planeWidth, f.luma, "luma");
  expectPlane(h.newest() + h.planeWidth * h.planeHeight, h.chromaWidth, f.first, "first chroma");
}

TEST(FrameDecode, GrayscaleLeavesTheChromaOfTheDestinationAlone) {
  std::mt19937 rng(3);
  VideoHarness h(16, 16);
  FramePlan colour = frameFor(h);
  colour.luma = filledPlane(colour.luma, 10, rng);
  colour.first = filledPlane(colour.first, 20, rng);
  colour.second = filledPlane(colour.second, 30, rng);
  // The first decode puts colour chroma in one buffer, and the gray decode by open flag lands in
  // another whose chroma must stay zero. The third decode, by header flag, must show colour.first
  // as its first chroma, which only the first decode wrote.
  h.decode(test::buildVideoData(colour), 0, 0);
  FramePlan gray = colour;
  gray.omitChroma = true;
  gray.luma = filledPlane(gray.luma, 90, rng);
  h.clearMap();
  // Header flag or open flag: either makes the movie grayscale.
  h.decode(test::buildVideoData(gray), flags::grayscale, 0);
  expectPlane(h.newest(), h.planeWidth, gray.luma, "luma");
  for (uint32_t i = h.planeWidth * h.planeHeight; i < h.frames[0].size(); ++i)
    ASSERT_EQ(h.newest()[i], 0) << "chroma of the buffer's earlier content";
  h.decode(test::buildVideoData(gray), 0, videoflags::grayscale);
  expectPlane(h.newest() + h.planeWidth * h.planeHeight, h.chromaWidth, colour.first, "first chroma");
}

TEST(FrameDecode, Geometry) {
  struct Case {
    uint32_t width, height, planeWidth, planeHeight, chromaWidth, chromaHeight;
  } cases[] = {{224, 252, 224, 256, 112, 128}, {1, 1, 16, 16, 8, 8}, {17, 9, 32, 16, 16, 8}};
  std::mt19937 rng(4);
  for (const auto& c : cases) {
    VideoHarness h(c.width, c.height);
    EXPECT_EQ(h.planeWidth, c.planeWidth);
    EXPECT_EQ(h.planeHeight, c.planeHeight);
    EXPECT_EQ(h.chromaWidth, c.chromaWidth);
    EXPECT_EQ(h.chromaHeight, c.chromaHeight);
    FramePlan f = frameFor(h);
    f.luma = filledPlane(f.luma, 50, rng);
    f.first = filledPlane(f.first, 60, rng);
    f.second = filledPlane(f.second, 70, rng);
    h.decode(test::buildVideoData(f), 0, 0);
    expectPlane(h.newest(), h.planeWidth, f.luma, "luma");
    expectPlane(h.newest() + h.planeWidth * h.planeHeight + h.chromaWidth * h.chromaHeight, h.chromaWidth, f.second,
                "second chroma");
    // Every map entry is marked, and nothing past the map.
    uint32_t entries = (c.planeWidth / 16) * (c.planeHeight / 16);
    // One map entry per 16 × 16 area: 224 × 256 gives 14 × 16 = 224 entries set to 1, and every
    // later entry stays 0.
    for (uint32_t i = 0; i < entries; ++i) EXPECT_EQ(h.map[i], 1);
    for (uint32_t i = entries; i < h.map.size(); ++i) EXPECT_EQ(h.map[i], 0);
  }
}

TEST(FrameDecode, MakesNoHeapAllocations) {
  std::mt19937 rng(5);
  VideoHarness h(64, 48, true);
  FramePlan f = frameFor(h);
  f.luma = filledPlane(f.luma, 1, rng);
  f.first = filledPlane(f.first, 2, rng);
  f.second = filledPlane(f.second, 3, rng);
  f.alpha = filledPlane(PlanePlan(h.lumaWidth(), h.lumaHeight()), 4, rng);
  f.alpha->planeWidth = h.planeWidth;
  // Building the packet allocates, so it happens before counting starts and only the decode call
  // is measured.
  auto data = test::buildVideoData(f);
  gAllocations = 0;
  gCounting = true;
  h.decode(data, flags::decodeAlpha, videoflags::hasAlpha);
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
}

// Damaged packets: the decoder stays inside its buffers and gives the same
// result every time.
TEST(DamagedFrames, LengthWordsPointingOutsideTheData) {
  std::mt19937 rng(6);
  VideoHarness h(16, 16, true);
  FramePlan f = frameFor(h);
  f.luma = filledPlane(f.luma, 11, rng);
  f.first = filledPlane(f.first, 22, rng);
  f.second = filledPlane(f.second, 33, rng);
  auto data = test::buildVideoData(f);
  // lumaLength far past the end: the chroma planes decode from zero bits,
  // which is all trees of codebook 0 and every bundle ended: Skip blocks.
  for (uint32_t bad : {0xFFFFFFFCu, 0x7FFFFFFFu, uint32_t(data.size() + 4)}) {
    auto damaged = data;
    for (int i = 0; i < 4; ++i) damaged[i] = uint8_t(bad >> (8 * i));
    VideoHarness g(16, 16);
    g.decode(damaged, 0, 0);
    expectPlane(g.newest(), g.planeWidth, f.luma, "luma");
    for (uint32_t i = g.planeWidth * g.planeHeight; i < g.frames[0].size(); ++i) ASSERT_EQ(g.newest()[i], 0);
  }
  // An alpha length past the end: luma and chroma read zeros likewise.
  std::vector<uint8_t> withAlpha = {0xF0, 0xFF, 0xFF, 0xFF};
  withAlpha.insert(withAlpha.end(), data.begin(), data.end());
  h.decode(withAlpha, 0, videoflags::hasAlpha);
  for (uint32_t i = 0; i < h.frames[0].size(); ++i) ASSERT_EQ(h.newest()[i], 0);
}

TEST(DamagedFrames, TruncatedAndRandomDataDecodeDeterministically) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    // Sizes run from 8 to 97 by 8 to 77, with up to 599 random bytes. Odd trials use the old luma
    // layout and every third trial adds alpha. Two fresh harnesses given the same input must
    // produce the same frame and map.
    uint32_t width = 8 + rng() % 90, height = 8 + rng() % 70;
    std::vector<uint8_t> data(rng() % 600);
    for (auto& b : data) b = uint8_t(rng());
    OpenFlags flags = (trial % 2 ? flags::oldLumaLayout : 0) | (trial % 3 == 0 ? flags::decodeAlpha : 0);
    uint32_t videoFlags = trial % 3 == 0 ? videoflags::hasAlpha : 0;
    VideoHarness a(width, height, true, trial % 5 == 0), b(width, height, true, trial % 5 == 0);
    a.decode(data, flags, videoFlags);
    b.decode(data, flags, videoFlags);
    ASSERT_EQ(a.frames[a.toggle], b.frames[b.toggle]) << trial;
    ASSERT_EQ(a.map, b.map);
    // Map entries past the plane's count of 16 × 16 areas stay zero even for random data.
    for (uint32_t i = (a.planeWidth / 16) * (a.planeHeight / 16); i < a.map.size(); ++i) ASSERT_EQ(a.map[i], 0);
  }
}

}  // namespace
}  // namespace vexa
