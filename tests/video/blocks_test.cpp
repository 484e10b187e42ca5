// Block types through whole planes: the test states the blocks, the plane
// builder writes the stream, the frame decoder rebuilds the pixels.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "support/video_builder.h"
#include "video/blocks.h"
#include "video/coefficients.h"
#include "video/quantiser_tables.h"
#include "video/transform.h"

namespace vexa {
namespace {

using test::BlockPlan;
using test::FramePlan;
using test::PlanePlan;
using test::RunPlan;
using test::VideoHarness;

FramePlan frameFor(const VideoHarness& h) {
  FramePlan f;
  f.luma = PlanePlan(h.lumaWidth(), h.lumaHeight());
  f.first = PlanePlan(h.chromaWidth, h.chromaHeight);
  f.second = PlanePlan(h.chromaWidth, h.chromaHeight);
  for (PlanePlan* p : {&f.luma, &f.first, &f.second}) p->planeWidth = h.planeWidth;
  return f;
}

void decode(VideoHarness& h, const FramePlan& f) {
  h.clearMap();
  h.decode(test::buildVideoData(f), test::revisionFlags(f.revision), 0);
}

std::vector<uint8_t> randomColors(std::mt19937& rng, size_t n = 64) {
  std::vector<uint8_t> c(n);
  for (auto& v : c) v = uint8_t(rng());
  return c;
}

// A first frame of raw random blocks to serve as reference.
std::vector<uint8_t> decodeRandomReference(VideoHarness& h, std::mt19937& rng) {
  FramePlan f = frameFor(h);
  for (auto& b : f.luma.blocks) b = BlockPlan::raw(randomColors(rng));
  decode(h, f);
  return std::vector<uint8_t>(h.newest(), h.newest() + h.planeWidth * h.planeHeight);
}

TEST(Blocks, FillRawAndPattern) {
  VideoHarness h(24, 8);
  std::mt19937 rng(1);
  FramePlan f = frameFor(h);
  auto raw = randomColors(rng);
  f.luma.at(0, 0) = BlockPlan::fill(201);
  f.luma.at(1, 0) = BlockPlan::raw(raw);
  f.luma.at(2, 0) = BlockPlan::pattern(0, 255, {1, 1, 1, 1, 1, 1, 1, 1});
  decode(h, f);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(h.luma(x, y), 201);
      EXPECT_EQ(h.luma(8 + x, y), raw[y * 8 + x]);
      EXPECT_EQ(h.luma(16 + x, y), x == 0 ? 255 : 0) << "bit 0 is the leftmost pixel";
    }
}

TEST(Blocks, PatternRowsTakeOneValuePerRow) {
  VideoHarness h(8, 8);
  FramePlan f = frameFor(h);
  std::vector<uint8_t> rows = {0x01, 0x80, 0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x00};
  f.luma.at(0, 0) = BlockPlan::pattern(10, 20, rows);
  decode(h, f);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(h.luma(x, y), (rows[y] >> x & 1) ? 20 : 10);
}

BlockPlan runBlock(unsigned scan, std::vector<RunPlan> runs, std::optional<uint8_t> last = {}) {
  BlockPlan b;
  b.type = 3;
  b.scan = scan;
  b.runs = std::move(runs);
  b.lastColor = last;
  return b;
}

TEST(Blocks, RunOfOneColourFillsTheBlockWithoutAFinalColour) {
  VideoHarness h(16, 8);
  FramePlan f = frameFor(h);
  f.luma.at(0, 0) = runBlock(5, {{16, true, {33}}, {16, true, {33}}, {16, true, {33}}, {16, true, {33}}});
  f.luma.at(1, 0) = BlockPlan::fill(9);  // would take the wrong colour if the run block took one more
  decode(h, f);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(h.luma(x, y), 33);
      EXPECT_EQ(h.luma(8 + x, y), 9);
    }
}

TEST(Blocks, RunsFollowEachScanOrderAndEndingAt63TakesTheLastColour) {
  std::mt19937 rng(2);
  for (unsigned scan = 0; scan < 16; ++scan) {
    VideoHarness h(16, 8);
    FramePlan f = frameFor(h);
    // Colour i at scan step i: runs of distinct colours and of one colour
    // mixed, ending at 63 so that the last position takes one more colour.
    std::vector<RunPlan> runs;
    std::vector<uint8_t> byStep(64);
    unsigned i = 0;
    while (i < 63) {
      unsigned length = std::min(1 + unsigned(rng() % 16), 63 - i);
      bool same = rng() % 2;
      RunPlan run{length, same, {}};
      if (same) {
        run.colors = {uint8_t(rng())};
        for (unsigned t = 0; t < length; ++t) byStep[i + t] = run.colors[0];
      } else {
        for (unsigned t = 0; t < length; ++t) run.colors.push_back(byStep[i + t] = uint8_t(rng()));
      }
      runs.push_back(run);
      i += length;
    }
    byStep[63] = 0xEE;
    f.luma.at(0, 0) = runBlock(scan, runs, uint8_t(0xEE));
    f.luma.at(1, 0) = BlockPlan::fill(3);
    decode(h, f);
    for (unsigned step = 0; step < 64; ++step) {
      unsigned p = kRunScans[scan][step];
      ASSERT_EQ(h.luma(p % 8, p / 8), byStep[step]) << "scan " << scan << " step " << step;
    }
    EXPECT_EQ(h.luma(8, 0), 3);
  }
}

TEST(Blocks, RunScansArePermutations) {
  for (const auto& scan : kRunScans) {
    bool seen[64] = {};
    for (uint8_t p : scan) seen[p] = true;
    EXPECT_EQ(std::count(seen, seen + 64, true), 64);
  }
  EXPECT_EQ(kRunScans[1][0], 59);
  EXPECT_EQ(kRunScans[15][63], 7);
}

TEST(Blocks, MotionSkipAndTheTypesWithoutMeaning) {
  std::mt19937 rng(3);
  VideoHarness h(40, 40);
  auto ref = decodeRandomReference(h, rng);
  auto refAt = [&](int x, int y) { return ref[y * h.planeWidth + x]; };
  struct Case {
    int dx, dy;
  } cases[] = {{0, 0}, {-15, 15}, {15, -15}, {3, -7}, {-1, 1}};
  for (const auto& c : cases) {
    FramePlan f = frameFor(h);
    f.luma.at(2, 2) = BlockPlan::motion(c.dx, c.dy);
    decode(h, f);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(h.luma(16 + x, 16 + y), refAt(16 + x + c.dx, 16 + y + c.dy)) << c.dx << "," << c.dy;
    // Skip blocks copy the reference in place; only the motion block marks.
    EXPECT_EQ(h.luma(0, 0), refAt(0, 0));
    EXPECT_EQ(h.luma(39, 39), refAt(39, 39));
    EXPECT_EQ(h.mapAt(1, 1), 1);
    EXPECT_EQ(h.mapAt(0, 0), 0);
    // The next frame copies this one: decode it as all-skip to restore the reference.
    decode(h, frameFor(h));
    ref.assign(h.newest(), h.newest() + h.planeWidth * h.planeHeight);
  }
}

TEST(Blocks, TypesTenToFifteenWriteNothingAndDoNotMark) {
  VideoHarness h(16, 8);
  FramePlan one = frameFor(h), two = frameFor(h);
  one.luma.at(0, 0) = one.luma.at(1, 0) = BlockPlan::fill(10);
  two.luma.at(0, 0) = two.luma.at(1, 0) = BlockPlan::fill(20);
  decode(h, one);
  decode(h, two);
  // 10 and 11 come as symbols; 12 to 15 only in a filled chunk.
  for (unsigned a : {10u, 11u, 12u, 13u, 14u, 15u}) {
    FramePlan f = frameFor(h);
    f.luma.at(0, 0).type = a;
    f.luma.at(1, 0).type = a < 12 ? 11 - (a - 10) : a;
    decode(h, f);
    // The destination held the frame before last.
    EXPECT_EQ(h.luma(0, 0), a % 2 == 0 ? 10 : 20) << a;
    EXPECT_EQ(h.luma(15, 7), a % 2 == 0 ? 10 : 20) << a;
    EXPECT_EQ(h.mapAt(0, 0), 0);
  }
}

TEST(Blocks, ResidueAddsToTheDisplacedBlock) {
  std::mt19937 rng(4);
  VideoHarness h(24, 24);
  auto ref = decodeRandomReference(h, rng);
  for (int trial = 0; trial < 20; ++trial) {
    FramePlan f = frameFor(h);
    BlockPlan b;
    b.type = 4;
    b.dx = int(rng() % 17) - 8;
    b.dy = int(rng() % 17) - 8;
    int range = 1 << (rng() % 7);
    for (int i = 0; i < 10; ++i) b.residue[rng() % 64] = int8_t(int(rng() % (2 * range)) - range + 1);
    f.luma.at(1, 1) = b;
    f.luma.at(2, 1) = BlockPlan::fill(7);  // stream stays in step after the residue
    decode(h, f);
    for (int k = 0; k < 64; ++k) {
      int p = kCoefficientPosition[k], x = p % 8, y = p / 8;
      ASSERT_EQ(h.luma(8 + x, 8 + y), uint8_t(ref[(8 + y + b.dy) * h.planeWidth + 8 + x + b.dx] + b.residue[k]));
    }
    EXPECT_EQ(h.luma(16, 8), 7);
    decode(h, frameFor(h));  // all skip: the next trial's reference
    ref.assign(h.newest(), h.newest() + h.planeWidth * h.planeHeight);
  }
}

TEST(Blocks, TransformBlocksPlaceCoefficientsAndReadTheQuantiserAfterThem) {
  std::mt19937 rng(5);
  VideoHarness h(24, 24);
  auto ref = decodeRandomReference(h, rng);
  for (int trial = 0; trial < 20; ++trial) {
    bool intra = trial % 2 == 0;
    FramePlan f = frameFor(h);
    BlockPlan b;
    b.type = intra ? 5 : 7;
    b.dx = intra ? 0 : int(rng() % 17) - 8;
    b.dy = intra ? 0 : int(rng() % 17) - 8;
    b.dc = intra ? int(rng() % 2048) : int(rng() % 401) - 200;
    b.q = rng() % 16;
    for (int i = 0; i < 6; ++i) b.coefficients[1 + rng() % 63] = int16_t(int(rng() % 61) - 30);
    f.luma.at(1, 1) = b;
    f.luma.at(2, 1) = BlockPlan::fill(7);
    decode(h, f);
    int16_t block[64] = {};
    block[0] = int16_t(b.dc);
    for (int k = 1; k < 64; ++k) block[kCoefficientPosition[k]] = b.coefficients[k];
    uint8_t pixels[64];
    inverseTransform(block, (intra ? kIntraQuantiser : kInterQuantiser)[b.q], pixels);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        uint8_t prediction = intra ? 0 : ref[(8 + y + b.dy) * h.planeWidth + 8 + x + b.dx];
        ASSERT_EQ(h.luma(8 + x, 8 + y), uint8_t(prediction + pixels[y * 8 + x])) << trial;
      }
    EXPECT_EQ(h.luma(16, 8), 7);
    decode(h, frameFor(h));
    ref.assign(h.newest(), h.newest() + h.planeWidth * h.planeHeight);
  }
}

TEST(Blocks, IntraBlockWithoutLevelsIsFlat) {
  VideoHarness h(8, 8);
  FramePlan f = frameFor(h);
  BlockPlan b;
  b.type = 5;
  b.dc = 100;
  f.luma.at(0, 0) = b;
  decode(h, f);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(h.luma(x, y), (32 * 100 + 127) >> 8);
}

// Scaled: the area's 8x8 work pixels as 2x2 squares.
TEST(Blocks, ScaledSubBlocksDrawTwoByTwoSquares) {
  std::mt19937 rng(6);
  for (unsigned sub : {3u, 5u, 6u, 8u, 9u, 0u, 7u, 15u}) {
    VideoHarness h(32, 16);
    FramePlan f = frameFor(h);
    // Background of the frame before last (the destination's old content).
    FramePlan background = frameFor(h);
    for (auto& b : background.luma.blocks) b = BlockPlan::fill(44);
    decode(h, background);
    decode(h, background);
    BlockPlan s;
    s.type = 1;
    s.subType = sub;
    std::vector<uint8_t> work(64);
    switch (sub) {
      case 3: {
        s.scan = 7;
        for (int i = 0; i < 4; ++i) s.runs.push_back({16, false, randomColors(rng, 16)});
        for (int step = 0; step < 64; ++step) work[kRunScans[7][step]] = s.runs[step / 16].colors[step % 16];
        break;
      }
      case 5: {
        s.dc = 700;
        s.q = 2;
        s.coefficients[5] = -9;
        s.coefficients[40] = 4;
        int16_t block[64] = {};
        block[0] = 700;
        block[kCoefficientPosition[5]] = -9;
        block[kCoefficientPosition[40]] = 4;
        inverseTransform(block, kIntraQuantiser[2], work.data());
        break;
      }
      case 6:
        s.colors = {123};
        work.assign(64, 123);
        break;
      case 8:
        s.colors = {1, 2};
        s.patterns = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
        for (int p = 0; p < 64; ++p) work[p] = (s.patterns[p / 8] >> (p % 8) & 1) ? 2 : 1;
        break;
      case 9:
        s.colors = randomColors(rng);
        work = s.colors;
        break;
      default:
        break;
    }
    f.luma.at(0, 0) = f.luma.at(0, 1) = s;
    f.luma.at(1, 0) = f.luma.at(1, 1) = BlockPlan::fill(99);  // never taken: Scaled spans two columns
    f.luma.at(2, 0) = BlockPlan::fill(61);
    f.luma.at(3, 0) = BlockPlan::fill(62);
    f.luma.at(2, 1) = BlockPlan::fill(63);
    f.luma.at(3, 1) = BlockPlan::fill(64);
    decode(h, f);
    bool writes = sub == 3 || sub == 5 || sub == 6 || sub == 8 || sub == 9;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x)
        ASSERT_EQ(h.luma(x, y), writes ? work[(y / 2) * 8 + x / 2] : 44) << "sub " << sub << " at " << x << "," << y;
    EXPECT_EQ(h.luma(16, 0), 61);
    EXPECT_EQ(h.luma(24, 0), 62);
    EXPECT_EQ(h.luma(16, 8), 63);
    EXPECT_EQ(h.luma(31, 15), 64);
    EXPECT_EQ(h.mapAt(0, 0), 1) << "Scaled marks whatever its sub-block type";
  }
}

TEST(ChangedBlockMap, LumaAndChromaStepsAndScaledBlocks) {
  // 64x64 movie: luma 8x8 blocks, map 4x4, chroma planes 32x32 (4x4 blocks).
  VideoHarness h(64, 64);
  FramePlan f = frameFor(h);
  f.luma.at(3, 0) = BlockPlan::fill(1);  // map (1, 0)
  f.luma.at(4, 3) = BlockPlan::fill(1);  // map (2, 1): odd block row 3 is map row 1
  BlockPlan scaled;
  scaled.type = 1;
  scaled.subType = 6;
  scaled.colors = {5};
  f.luma.at(5, 4) = f.luma.at(5, 5) = scaled;  // columns 5 and 6: map entries 2 and 3, row 2
  f.second.at(0, 3) = BlockPlan::fill(1);       // chroma block (0, 3): map (0, 3)
  f.first.at(2, 1) = scaled;                    // chroma columns 2, 3 of row 1: map (2, 1) (3, 1)
  f.first.at(2, 2) = scaled;                    // ... and the odd row below marks map row 2
  f.first.at(0, 2) = BlockPlan::skip();
  decode(h, f);
  const char* expected =
      "0100"
      "0011"
      "0011"
      "1000";
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(h.mapAt(c, r), expected[r * 4 + c] - '0') << c << "," << r;
}

TEST(OneBuffer, BlocksReadTheirWholeSourceBeforeWriting) {
  std::mt19937 rng(7);
  for (auto [dx, dy] : {std::pair{0, -1}, {-1, 0}, {0, 1}, {1, 1}, {-3, -5}}) {
    VideoHarness h(24, 24, false, true);
    auto ref = decodeRandomReference(h, rng);
    FramePlan f = frameFor(h);
    f.luma.at(1, 1) = BlockPlan::motion(dx, dy);
    decode(h, f);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(h.luma(8 + x, 8 + y), ref[(8 + y + dy) * h.planeWidth + 8 + x + dx]);
    EXPECT_EQ(h.luma(0, 0), ref[0]) << "Skip leaves one-buffer frames unchanged";
  }
}

// Chunks that last for several block rows, rows that take no values of a
// kind, and bundles that end early: the blocks still get their values in
// order.
TEST(Planes, ChunksSpanningRowsDeliverValuesInOrder) {
  std::mt19937 rng(9);
  for (unsigned rowsPerChunk : {1u, 2u, 5u})
    for (bool allowFill : {true, false}) {
      VideoHarness h(64, 48);
      FramePlan f = frameFor(h);
      f.luma.rowsPerChunk = rowsPerChunk;
      f.luma.chunkOptions.allowFill = allowFill;
      f.luma.chunkOptions.allowTypeRuns = allowFill;
      for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 8; ++c) {
          unsigned pick = r == 2 ? 0 : rng() % 5;  // row 2 takes no colours
          BlockPlan& b = f.luma.at(c, r);
          if (pick == 1) b = BlockPlan::fill(uint8_t(1 + rng() % 255));
          if (pick == 2) b = BlockPlan::raw(randomColors(rng));
          if (pick == 3) b = BlockPlan::pattern(uint8_t(rng()), uint8_t(rng()), randomColors(rng, 8));
          if (pick == 4) b = BlockPlan::motion(0, 0);
        }
      decode(h, f);
      for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
          const BlockPlan& b = f.luma.at(x / 8, y / 8);
          unsigned p = (y % 8) * 8 + x % 8;
          uint8_t expected = b.type == 6   ? b.colors[0]
                             : b.type == 9 ? b.colors[p]
                             : b.type == 8 ? b.colors[(b.patterns[y % 8] >> (x % 8)) & 1]
                                           : 0;
          ASSERT_EQ(h.luma(x, y), expected) << x << "," << y << " rows per chunk " << rowsPerChunk;
        }
    }
}

// Streams the format leaves to the encoder: each decodes to a fixed result
// without touching memory outside the plane.
// Luma 24x24 decodes inside a 32x32 buffer: a source in the margin is read
// as it stands; only one past the buffer's edges is clamped.
TEST(DamagedBlocks, MotionSourceOutsideThePlaneIsClampedIntoIt) {
  std::mt19937 rng(8);
  VideoHarness h(24, 24);
  auto ref = decodeRandomReference(h, rng);
  FramePlan f = frameFor(h);
  f.luma.at(0, 0) = BlockPlan::motion(-15, -15);  // source (-15, -15) -> (0, 0)
  f.luma.at(2, 0) = BlockPlan::motion(15, -3);    // source (31, -3) -> (24, 0)
  f.luma.at(1, 2) = BlockPlan::motion(-2, 15);    // source (6, 31) -> (6, 24)
  f.luma.at(2, 2) = BlockPlan::motion(3, 5);      // source (19, 21): margin, unclamped
  decode(h, f);
  auto expectFrom = [&](int x, int y, int sx, int sy) {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) ASSERT_EQ(h.luma(x + c, y + r), ref[(sy + r) * h.planeWidth + sx + c]);
  };
  expectFrom(0, 0, 0, 0);
  expectFrom(16, 0, 24, 0);
  expectFrom(8, 16, 6, 24);
  expectFrom(16, 16, 19, 21);
}

TEST(DamagedBlocks, RunPastPosition63TakesItsColoursButWritesOnlyTheBlock) {
  VideoHarness h(16, 8);
  FramePlan f = frameFor(h);
  std::vector<uint8_t> tail(16);
  std::iota(tail.begin(), tail.end(), 100);
  f.luma.at(0, 0) = runBlock(5, {{15, true, {1}}, {15, true, {2}}, {15, true, {3}}, {15, true, {4}}, {16, false, tail}});
  f.luma.at(1, 0) = BlockPlan::fill(77);  // takes the colour after all sixteen
  decode(h, f);
  for (unsigned step = 0; step < 64; ++step) {
    unsigned p = kRunScans[5][step];
    ASSERT_EQ(h.luma(p % 8, p / 8), step < 60 ? 1 + step / 15 : 100 + (step - 60)) << step;
  }
  EXPECT_EQ(h.luma(8, 0), 77);
}

TEST(DamagedBlocks, ScaledBlocksAtTheRightAndBottomEdgesAreCut) {
  // Luma 24x24 in a 32x32 plane: a Scaled block in the last column and one
  // in the last row of an odd row count.  Chroma 16x16 (stride 16): a Scaled
  // block in the last column would otherwise spill into the next row.
  VideoHarness h(24, 24);
  FramePlan f = frameFor(h);
  BlockPlan scaled;
  scaled.type = 1;
  scaled.subType = 6;
  scaled.colors = {200};
  for (uint32_t r = 0; r < 3; ++r) f.luma.at(0, r) = f.luma.at(1, r) = BlockPlan::fill(uint8_t(10 + r));
  f.luma.at(2, 0) = f.luma.at(2, 1) = scaled;
  f.luma.at(0, 2) = scaled;
  f.luma.at(0, 2).colors = {150};
  f.luma.at(2, 2) = BlockPlan::fill(30);
  f.first.at(0, 0) = f.first.at(0, 1) = BlockPlan::fill(5);
  f.first.at(1, 0) = f.first.at(1, 1) = scaled;
  decode(h, f);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      uint8_t expected = 0;  // margin
      if (x < 24 && y < 16) expected = x >= 16 ? 200 : uint8_t(10 + y / 8);
      if (x < 24 && y >= 16 && y < 24) expected = x < 16 ? 150 : 30;
      ASSERT_EQ(h.luma(x, y), expected) << x << "," << y;
    }
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(h.chroma(0, x, y), x < 8 ? 5 : 200) << x << "," << y;
  EXPECT_EQ(h.chroma(1, 0, 0), 0);
}

}  // namespace
}  // namespace vexa
