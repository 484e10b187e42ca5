// The frame copy drivers on the plain path against the per-pixel model, for
// every layout, copy mode, position, alignment and phase.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "convert/colour_tables.h"
#include "convert/descriptors.h"
#include "convert/frame_copy.h"
#include "convert/timed_choice.h"
#include "convert_reference.h"

namespace vexa {
namespace {

using test::CopyModel;
using test::Frame;

// The copies' lasting state: fresh for every test, with an unreadable
// counter unless a test installs one.
ConversionContext context{};
// The tests use two counters: one that cannot be read and one that reads 0 every time.
const CycleCounter kUnreadableCounter{false, nullptr};
uint64_t stillCounter() { return 0; }
const CycleCounter kStillCounter{true, stillCounter};

// kRgb16 is used if layoutForSurface leaves the layout unchanged. The descriptor follows the
// context's current level.
const FormatDescriptor* descriptorFor(int code, bool alpha) {
  Layout layout = Layout::kRgb16;
  layoutForSurface(uint32_t(code), alpha, &layout);
  return &formatDescriptor(layout, context.level);
}

// Modes 3, 4 and 5 double the width, and modes 1, 2, 4 and 5 double the height.
uint32_t widthFactor(uint32_t mode) { return (mode == 3 || mode == 4 || mode == 5) ? 2 : 1; }
uint32_t heightFactor(uint32_t mode) { return (mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 : 1; }

// A destination with a random fill and a chosen misalignment of its start.
struct Destination {
  // Two Destinations built with the same sizes and seed start byte for byte equal. Comparing whole
  // buffers therefore also checks the 32 bytes before the start and the slack after the rows.
  std::vector<uint8_t> bytes;
  uint32_t misalign;
  ptrdiff_t pitch;
  uint8_t* start() { return bytes.data() + 32 + misalign; }
  Destination(size_t pitchBytes, uint32_t rows, uint32_t misalignment, uint32_t seed)
      : bytes(pitchBytes * rows + 96), misalign(misalignment), pitch(ptrdiff_t(pitchBytes)) {
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = uint8_t(rng());
  }
};

class DriverTest : public ::testing::Test {
 protected:
  // Resets the shared context before each test, so timed choices settled by one test don't steer
  // the next.
  void SetUp() override {
    context = ConversionContext{};
    context.counter = &kUnreadableCounter;
  }
};

struct Case {
  CopyModel model;
  uint32_t x, y, sourceX, sourceY, width, height;
  uint32_t misalign;
};

std::string describe(const Case& c) {
  char text[200];
  std::snprintf(text, sizeof text,
                "code %d alpha %d grey %d fast %d old %d mode %u x %u y %u sx %u sy %u w %u h %u mis %u",
                c.model.code, c.model.hasAlpha, c.model.grey, c.model.fast, c.model.oldChromaOrder,
                c.model.mode, c.x, c.y, c.sourceX, c.sourceY, c.width, c.height, c.misalign);
  return text;
}

// Runs one full-frame copy and compares every byte of the destination with
// the model.
void checkFullFrame(const Frame& frame, const Case& c) {
  const CopyModel& m = c.model;
  const bool packed = m.code >= 13;
  const int bpp = packed ? 2 : test::bytesPerPixel(m.code);
  const uint32_t k = widthFactor(m.mode);
  const size_t pitch = size_t(c.x + k * c.width + 5) * bpp + (c.misalign & 1);
  const uint32_t rows = c.y + heightFactor(m.mode) * c.height + 2;
  Destination actual(pitch, rows, c.misalign, 99);
  Destination expected(pitch, rows, c.misalign, 99);
  // The flags come from the model, so the copy and the model read the same layout, mode and
  // options.
  const uint32_t flags = test::copyFlags(m);
  if (packed) {
    CopyPackedFullFrame(context, actual.start(), c.x, c.y, actual.pitch, frame.planes.data(), c.sourceX,
                        c.sourceY, c.width, c.height, frame.planeWidth, frame.planeHeight, flags,
                        descriptorFor(m.code, false));
    test::modelPackedFrame(frame, m, expected.start(), expected.pitch, c.x, c.y, c.sourceX,
                           c.sourceY, c.width, c.height);
  } else {
    CopyFullFrame(context, actual.start(), c.x, c.y, actual.pitch, frame.planes.data(), c.sourceX,
                  c.sourceY, c.width, c.height, frame.planeWidth, frame.planeHeight, flags,
                  m.hasAlpha ? frame.alpha.data() : nullptr, descriptorFor(m.code, m.hasAlpha));
    test::modelFullFrame(frame, m, expected.start(), expected.pitch, c.x, c.y, c.sourceX,
                         c.sourceY, c.width, c.height);
  }
  ASSERT_EQ(actual.bytes, expected.bytes) << describe(c);
}

// Settles every timed choice on the other methods: ConvertTwice for line
// doubling and P for the lead-in (words 1 and 3 stay decided for 2048 rows).
void decideTwiceAndP() {
  for (auto& words : context.lineDoublingChoice)
    for (uint32_t& w : words) w = 1;
  for (auto& words : context.leadInChoice)
    for (uint32_t& w : words) w = 3;
}

// The first pass keeps the unreadable counter and fresh choices. The second installs the still
// counter and settles the choices before every case, because a copy may change them.
TEST_F(DriverTest, PlainFullFrameMatchesModelForEveryLayoutModeAndPhase) {
  const Frame frame(72, 50, 7);
  std::mt19937 rng(1234);
  const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (bool otherMethods : {false, true}) {
  SCOPED_TRACE(otherMethods ? "ConvertTwice and P" : "ConvertAndDuplicate and L");
  // SetUp runs once per test, so the still counter stays for the rest of the second pass.
  if (otherMethods) context.counter = &kStillCounter;
  for (int code : codes) {
    for (uint32_t mode = 0; mode < 8; ++mode) {
      for (int variant = 0; variant < 24; ++variant) {
        Case c{};
        c.model.code = code;
        // Alpha is tried only for codes 5 to 8, on odd variants.
        c.model.hasAlpha = (code >= 5 && code <= 8) && (variant & 1);
        c.model.grey = (variant & 2) != 0;
        c.model.oldChromaOrder = (variant & 4) != 0;
        c.model.mode = mode;
        c.x = rng() % 7;
        c.y = rng() % 3;
        c.sourceX = rng() % 9;
        c.sourceY = rng() % 5;
        // Widths 1 to 40 and a few larger ones.
        c.width = variant < 20 ? 1 + (variant * 2 + rng() % 2) % 40 : 41 + rng() % 23;
        c.width = std::min(c.width, frame.width - c.sourceX);
        // The height stays between 1 and 13 and always fits the frame below sourceY.
        c.height = 1 + rng() % std::min<uint32_t>(frame.height - c.sourceY, 13);
        c.misalign = rng() % 4;
        if (otherMethods) decideTwiceAndP();
        checkFullFrame(frame, c);
        // Stops at the first failing case instead of reporting every later one.
        if (HasFatalFailure()) return;
      }
    }
  }
  }
}

TEST_F(DriverTest, PlainPackedFullFrameMatchesModel) {
  const Frame frame(64, 40, 8);
  std::mt19937 rng(99);
  for (int code : {13, 14}) {
    for (uint32_t mode = 0; mode < 8; ++mode) {
      for (int variant = 0; variant < 16; ++variant) {
        Case c{};
        c.model.code = code;
        c.model.grey = (variant & 1) != 0;
        c.model.oldChromaOrder = (variant & 2) != 0;
        c.model.mode = mode;
        // Positions, source columns and widths are even here, because packed output is written in
        // whole pairs.
        c.x = 2 * (rng() % 4);
        c.y = rng() % 3;
        c.sourceX = 2 * (rng() % 4);
        c.sourceY = rng() % 5;
        c.width = 2 + 2 * (rng() % 24);
        c.height = 1 + rng() % 12;
        c.misalign = 0;
        checkFullFrame(frame, c);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(DriverTest, PackedEntryMovesOntoWholePairs) {
  // x = 1: the first written pair starts at column 2 and the width loses one
  // pixel, then one more to become even.
  const Frame frame(32, 4, 3);
  const size_t pitch = 64 * 2;
  Destination actual(pitch, 4, 0, 5), expected(pitch, 4, 0, 5);
  // The copy is asked for x 1 and width 9. The model expects the same bytes as a copy at column 2
  // with width 8.
  CopyPackedFullFrame(context, actual.start(), 1, 0, actual.pitch, frame.planes.data(), 0, 0, 9, 2,
                      frame.planeWidth, frame.planeHeight, 13 | 0x40000, &formatDescriptor(Layout::kYuy2, context.level));
  CopyModel m;
  m.code = 13;
  test::modelPackedFrame(frame, m, expected.start(), expected.pitch, 2, 0, 0, 0, 8, 2);
  EXPECT_EQ(actual.bytes, expected.bytes);
}

// In copy mode 3 each luma sample is written twice, and each pair shares the pixel's Cb and Cr.
// The expected bytes are therefore 10 100 10 200, then 20 100 20 200, and byte 8 must stay 0.
TEST_F(DriverTest, PackedDoubleWidthWritesEachPixelAsAPair) {
  // Luma 10, 20 with Cb 100 and Cr 200 in copy mode 3.
  Frame frame(16, 2, 1);
  std::fill(frame.planes.begin(), frame.planes.end(), 0);
  frame.planes[0] = 10;
  frame.planes[1] = 20;
  // Cr sits at the start of the first chroma plane, right after the luma plane. Cb sits a
  // quarter-plane further on.
  frame.planes[size_t(frame.planeWidth) * frame.planeHeight] = 200;             // first plane: Cr
  frame.planes[size_t(frame.planeWidth) * frame.planeHeight * 5 / 4] = 100;     // second: Cb
  std::vector<uint8_t> out(64 * 2, 0);
  CopyPackedFullFrame(context, out.data(), 0, 0, 64, frame.planes.data(), 0, 0, 2, 1, frame.planeWidth,
                      frame.planeHeight, 13 | 0x40000 | (3u << 28), &formatDescriptor(Layout::kYuy2, context.level));
  const uint8_t want[] = {10, 100, 10, 200, 20, 100, 20, 200};
  EXPECT_EQ(0, std::memcmp(out.data(), want, 8));
  EXPECT_EQ(0, out[8]);
}

TEST_F(DriverTest, HalfLinesModeReadsEvenRowsWithPairedChromaRows) {
  // Mode 6, height 10: rows 0, 2, 4, 6, 8 from source rows 0..8 with chroma
  // rows 0, 0, 2, 2, 4; odd rows untouched.
  Frame frame(8, 10, 2);
  const size_t pitch = 8 * 4;
  Destination actual(pitch, 10, 0, 3), expected(pitch, 10, 0, 3);
  CopyModel m;
  m.code = 3;
  m.mode = 6;
  // The expected buffer gets only even rows from the model. Odd rows keep their random fill, so
  // any write to them shows up as a difference.
  CopyFullFrame(context, actual.start(), 0, 0, actual.pitch, frame.planes.data(), 0, 0, 8, 10,
                frame.planeWidth, frame.planeHeight, test::copyFlags(m), nullptr, &formatDescriptor(Layout::kBgrx32, context.level));
  for (uint32_t j = 0; j < 5; ++j) {
    const uint32_t chromaRows[] = {0, 0, 2, 2, 4};
    for (uint32_t col = 0; col < 8; ++col) {
      uint8_t* p = expected.start() + ptrdiff_t(2 * j) * expected.pitch + col * 4;
      test::modelPixel(p, 3, false, false, false, frame.luma(2 * j, col),
                       frame.first(chromaRows[j], col / 2), frame.second(chromaRows[j], col / 2), 0,
                       false);
    }
  }
  EXPECT_EQ(actual.bytes, expected.bytes);
}

// For each misalignment, 7 pixels of BGR24 fill exactly 21 bytes. Every byte outside that range
// must keep its random value.
TEST_F(DriverTest, Bgr24OddWidthWritesExactlyItsBytes) {
  const Frame frame(16, 2, 4);
  for (uint32_t misalign = 0; misalign < 4; ++misalign) {
    Destination d(64, 3, misalign, 8);
    const std::vector<uint8_t> before = d.bytes;
    CopyFullFrame(context, d.start(), 0, 0, d.pitch, frame.planes.data(), 0, 0, 7, 1, frame.planeWidth,
                  frame.planeHeight, 1 | 0x40000, nullptr, &formatDescriptor(Layout::kBgr24, context.level));
    const size_t first = 32 + misalign;
    for (size_t i = 0; i < d.bytes.size(); ++i) {
      if (i < first || i >= first + 21) {
        EXPECT_EQ(before[i], d.bytes[i]) << i;
      }
    }
  }
}

// The changed-block driver writes what the full-frame driver writes, but only
// in flagged blocks and the right and bottom strips.
void checkChangedBlocks(const Frame& frame, const CopyModel& m, const std::vector<uint8_t>& map,
                        uint32_t mapStride, uint32_t x, uint32_t y, uint32_t misalign) {
  const bool packed = m.code >= 13;
  const int bpp = packed ? 2 : test::bytesPerPixel(m.code);
  const uint32_t k = widthFactor(m.mode);
  // Three spare pixels per row and one spare row catch writes past the frame.
  const size_t pitch = size_t(x + k * frame.width + 3) * bpp;
  const uint32_t rows = y + heightFactor(m.mode) * frame.height + 1;
  Destination actual(pitch, rows, misalign, 11), expected(pitch, rows, misalign, 11);
  CopyChangedBlocks(context, actual.start(), x, y, actual.pitch, map.data(), mapStride, frame.planes.data(),
                    frame.width, frame.height, frame.planeWidth, frame.planeHeight,
                    test::copyFlags(m), m.hasAlpha ? frame.alpha.data() : nullptr,
                    descriptorFor(m.code, m.hasAlpha));
  const uint32_t w = frame.width, h = frame.height;
  const uint32_t adjusted = m.mode == 6 ? h / 2 : h;
  const uint32_t bands = adjusted / 16;
  const uint32_t bottom = adjusted % 16 ? bands * 16 * h / adjusted : h;
  auto written = [&](uint32_t r, uint32_t c) {
    if (c >= w - w % 16 || r >= bottom) return true;
    if (m.mode == 6) {
      const uint32_t band = r / 32;
      return map[2 * band * mapStride + c / 16] || map[(2 * band + 1) * mapStride + c / 16];
    }
    return map[(r / 16) * mapStride + c / 16] != 0;
  };
  if (packed)
    test::modelPackedFrame(frame, m, expected.start(), expected.pitch, x, y, 0, 0, w, h, written);
  else
    test::modelFullFrame(frame, m, expected.start(), expected.pitch, x, y, 0, 0, w, h, written);
  ASSERT_EQ(actual.bytes, expected.bytes)
      << "code " << m.code << " mode " << m.mode << " grey " << m.grey << " w " << w << " h " << h;
}

// The sizes include widths and heights that are not multiples of 16, so both strips are exercised.
// Map values run from 1 to 255 to show that any nonzero entry counts. The map's last byte stays
// zero.
TEST_F(DriverTest, ChangedBlocksMatchFullFrameWhereTheMapIsSet) {
  std::mt19937 rng(77);
  const uint32_t sizes[][2] = {{40, 40}, {64, 48}, {48, 37}, {33, 70}};
  for (auto& size : sizes) {
    const Frame frame(size[0], size[1], size[0] * 131 + size[1]);
    const uint32_t mapStride = frame.planeWidth / 16;
    // The map has two spare rows beyond the plane's block rows.
    std::vector<uint8_t> map(size_t(mapStride) * (frame.planeHeight / 16 + 2) + 1, 0);
    for (int code : {1, 3, 6, 7, 10, 13, 14}) {
      for (uint32_t mode = 0; mode < 8; ++mode) {
        // Odd widths are skipped for the packed codes.
        if (code >= 13 && (size[0] & 1)) continue;
        for (auto& b : map) b = (rng() % 3) ? 0 : uint8_t(1 + rng() % 255);
        map.back() = 0;
        CopyModel m;
        m.code = code;
        m.hasAlpha = code == 6 || code == 7;
        m.grey = rng() & 1;
        m.oldChromaOrder = rng() & 1;
        m.mode = mode;
        checkChangedBlocks(frame, m, map, mapStride, 0, 0, 0);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(DriverTest, ChangedBlocksOfAFortySquareFrameCoverBandsAndStrips) {
  // Two bands with one block pair each (columns 0-31), then the right strip
  // of columns 32-39 and the bottom strip of rows 32-39 whatever the map says.
  const Frame frame(40, 40, 5);
  const uint32_t mapStride = frame.planeWidth / 16;
  std::vector<uint8_t> map(size_t(mapStride) * 3 + 1, 0);
  map[0] = 1;              // band 0, left block
  map[mapStride + 1] = 1;  // band 1, right block
  CopyModel m;
  m.code = 3;
  checkChangedBlocks(frame, m, map, mapStride, 0, 0, 0);
}

// With bufferHeight 4 and pitch 16, the first chroma plane follows the 64 luma bytes and has pitch
// 8. The second follows after 16 more bytes. The old chroma order swaps which source plane lands
// in each.
TEST_F(DriverTest, YuvPlaneCopyRoundsOntoChromaSamples) {
  // Width 7 copies 6 luma bytes and 3 chroma bytes per row; grey fills the
  // chroma planes with 128.
  const Frame frame(16, 4, 6);
  for (bool grey : {false, true}) {
    for (bool old : {false, true}) {
      const uint32_t pitch = 16, bufferHeight = 4;
      std::vector<uint8_t> out(pitch * bufferHeight * 3 / 2, 0xee);
      const uint32_t flags = 15 | (grey ? 0x20000u : 0u) | (old ? 0x10000u : 0u);
      CopyYv12(out.data(), 0, 0, pitch, bufferHeight, frame.planes.data(), 0, 0, 7, 4,
               frame.planeWidth, frame.planeHeight, flags);
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 16; ++c)
          EXPECT_EQ(c < 6 ? frame.luma(r, c) : 0xee, out[r * pitch + c]);
      const uint8_t* cr = out.data() + pitch * bufferHeight;
      const uint8_t* cb = cr + (pitch / 2) * bufferHeight / 2;
      for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 8; ++c) {
          uint8_t wantCr = old ? frame.second(r, c) : frame.first(r, c);
          uint8_t wantCb = old ? frame.first(r, c) : frame.second(r, c);
          if (grey) wantCr = wantCb = 128;
          EXPECT_EQ(c < 3 ? wantCr : 0xee, cr[r * 8 + c]);
          EXPECT_EQ(c < 3 ? wantCb : 0xee, cb[r * 8 + c]);
        }
      }
    }
  }
}

TEST_F(DriverTest, YuvPlaneCopyMovesOddPositionsToEvenOnes) {
  const Frame frame(16, 6, 9);
  const uint32_t pitch = 16, bufferHeight = 8;
  std::vector<uint8_t> out(pitch * bufferHeight * 3 / 2, 0);
  CopyYv12(out.data(), 1, 1, pitch, bufferHeight, frame.planes.data(), 0, 0, 8, 5,
           frame.planeWidth, frame.planeHeight, 15);
  // x, y become 2; width 8 - 1 -> 6; height 5 - 1 -> 4.
  for (uint32_t r = 0; r < bufferHeight; ++r)
    for (uint32_t c = 0; c < pitch; ++c) {
      const bool inside = r >= 2 && r < 6 && c >= 2 && c < 8;
      EXPECT_EQ(inside ? frame.luma(r - 2, c - 2) : 0, out[r * pitch + c]) << r << "," << c;
    }
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// Packed 4:2:2 in the changed-block driver's strips of an odd-width frame:
// a row pair's edge writes whole pairs (at single width the pair that holds
// the last pixel, at doubled width exactly the pairs of its pixels), while a
// single row drops a trailing odd pixel.
TEST_F(DriverTest, PackedStripsOfAnOddWidth) {
  // No block is flagged, so only the strips are written: columns 16-20 on rows 0-15, and row 16,
  // the last row.
  const Frame frame(21, 17, 12);
  const uint32_t mapStride = frame.planeWidth / 16;
  const std::vector<uint8_t> map(size_t(mapStride) * 3 + 1, 0);  // no block changed
  struct Case {
    uint32_t mode;
    uint32_t pairRowsFrom, pairRowsTo;  // output pixels written on rows 0-15
    uint32_t lastRowTo;                 // output pixels 0 .. lastRowTo - 1 on row 16
  } cases[] = {{0, 16, 22, 20}, {3, 32, 42, 40}};
  for (bool fast : {false, true}) {
    for (const Case& c : cases) {
      const size_t pitch = 44 * 2;
      std::vector<uint8_t> out(pitch * 17, 0xee);
      CopyChangedBlocks(context, out.data(), 0, 0, ptrdiff_t(pitch), map.data(), mapStride,
                        frame.planes.data(), 21, 17, frame.planeWidth, frame.planeHeight,
                        13 | (fast ? 0u : 0x40000u) | (c.mode << 28), nullptr, &formatDescriptor(Layout::kYuy2, context.level));
      for (uint32_t r = 0; r < 17; ++r) {
        for (uint32_t px = 0; px < 44; ++px) {
          const bool written = r < 16 ? (px >= c.pairRowsFrom && px < c.pairRowsTo) : px < c.lastRowTo;
          const bool untouched = out[r * pitch + 2 * px] == 0xee && out[r * pitch + 2 * px + 1] == 0xee;
          EXPECT_EQ(!written, untouched) << "mode " << c.mode << " fast " << fast << " row " << r
                                         << " pixel " << px;
        }
      }
      // The pair that holds the last pixel at single width takes the plane's
      // next column as its second luma.
      if (c.mode == 0) {
        // Byte 42 is the luma of output pixel 21, one column past the 21-pixel width. It comes
        // from the plane, which is wider than the frame.
        EXPECT_EQ(frame.luma(0, 21), out[21 * 2]);
      }
    }
  }
}

}  // namespace
}  // namespace vexa
