// Planes whose bits are laid out here by hand, field by field, from the
// format description alone: neither the encoder's writers nor the test
// builder make them, so a layout mistake that both share cannot hide.  One
// stream (or more) per block type, decoded and checked against the pixels
// the description gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "video/frame_decode.h"
#include "video/plane_decode.h"
#include "video/quantiser_tables.h"
#include "video/transform.h"

namespace vexa {
namespace {

// Bits in stream order: 32-bit little-endian words, each field least
// significant bit first.
class Bits {
 public:
  Bits& put(uint32_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
      if (count_ % 32 == 0) words_.push_back(0);
      words_.back() |= ((value >> i) & 1u) << (count_ % 32);
      ++count_;
    }
    return *this;
  }
  Bits& bit(bool set) { return put(set ? 1 : 0, 1); }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(4 * words_.size() + 8, 0);
    for (size_t i = 0; i < words_.size(); ++i)
      for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(words_[i] >> (8 * b));
    return out;
  }
  size_t wordsUsed() const { return words_.size(); }

 private:
  std::vector<uint32_t> words_;
  unsigned count_ = 0;
};

// The 23 tree headers of a plane, every one codebook 0 (four zero bits):
// every symbol is then a plain 4-bit field and maps to itself.
void plainTreeHeaders(Bits& b) {
  for (int i = 0; i < 23; ++i) b.put(0, 4);
}

// Chunk length widths (bits): 512 + values per block * W/8 - 1, in binary
// digits, with W the width rounded up to 8 and halved for sub-block types.
// Order: block types, sub-block types, colours, patterns, x offsets,
// y offsets, intra DC, inter DC, runs.
enum Bundle { kTypes, kSubTypes, kColors, kPatterns, kX, kY, kIntraDc, kInterDc, kRuns };
constexpr unsigned kWidths8[9] = {10, 9, 10, 10, 10, 10, 10, 10, 10};    // W = 8
constexpr unsigned kWidths16[9] = {10, 10, 10, 10, 10, 10, 10, 10, 10};  // W = 16

// A luma plane of size x size pixels (8 or 16) with a reference of its own.
struct HandPlane {
  uint32_t size;
  std::vector<uint8_t> destination, reference, map;
  std::vector<std::vector<uint8_t>> bundles;

  explicit HandPlane(uint32_t s) : size(s), destination(s * s, 0xEE), reference(s * s), map(4, 0) {
    for (uint32_t p = 0; p < s * s; ++p) reference[p] = uint8_t(p * 7 + 3);
    uint32_t sizes[kVideoBundleCount];
    videoBundleBufferSizes(16, sizes);
    for (uint32_t bytes : sizes) bundles.emplace_back(bytes, 0);
  }
  const unsigned* widths() const { return size == 8 ? kWidths8 : kWidths16; }
  // The chunk length of one bundle; 0 ends the bundle for the plane.
  void length(Bits& b, Bundle kind, uint32_t n) const { b.put(n, widths()[kind]); }
  // Lengths of 0 for the bundles from `from` on, in bundle order.
  void endFrom(Bits& b, Bundle from) const {
    for (int k = from; k <= kRuns; ++k) b.put(0, widths()[k]);
  }
  size_t decode(const Bits& bits) {
    std::vector<uint8_t*> buffers;
    for (auto& v : bundles) buffers.push_back(v.data());
    PlaneParams p{};
    p.destination = destination.data();
    p.reference = reference.data();
    p.width = p.height = p.stride = p.rows = size;
    p.mapStep = 1;
    p.changedBlockMap = map.data();
    p.mapColumns = p.mapRows = 1;
    p.planeWidth = 16;
    p.bundleBuffers = buffers.data();
    const std::vector<uint8_t> data = bits.bytes();
    return decodePlane(p, data.data(), data.size(), 0);
  }
  uint8_t at(uint32_t row, uint32_t column) const { return destination[row * size + column]; }
  uint8_t ref(uint32_t row, uint32_t column) const { return reference[row * size + column]; }
};

// A colour of the colour bundle: high nibble (colour-high tree), low nibble.
void colour(Bits& b, uint8_t c) { b.put(c >> 4, 4).put(c & 15, 4); }

TEST(HandStreams, FillBlockIsOneColourAndMarksTheMap) {
  HandPlane plane(8);
  Bits b;
  plainTreeHeaders(b);
  plane.length(b, kTypes, 1);
  b.bit(true).put(6, 4);  // filled chunk: n copies of type 6 (Fill)
  plane.length(b, kSubTypes, 0);
  plane.length(b, kColors, 1);
  b.bit(true);  // one colour for the whole chunk
  colour(b, 0xA5);
  plane.endFrom(b, kPatterns);
  EXPECT_EQ(b.wordsUsed() * 4, plane.decode(b));
  for (uint32_t p = 0; p < 64; ++p) ASSERT_EQ(0xA5, plane.destination[p]) << p;
  EXPECT_EQ(1, plane.map[0]);
}

TEST(HandStreams, RawBlockTakesSixtyFourColoursInRowOrder) {
  HandPlane plane(8);
  Bits b;
  plainTreeHeaders(b);
  plane.length(b, kTypes, 1);
  b.bit(false).put(9, 4);  // one symbol: type 9 (Raw)
  plane.length(b, kSubTypes, 0);
  plane.length(b, kColors, 64);
  b.bit(false);
  for (uint32_t i = 0; i < 64; ++i) colour(b, uint8_t(i * 3 + 7));
  plane.endFrom(b, kPatterns);
  plane.decode(b);
  for (uint32_t p = 0; p < 64; ++p) ASSERT_EQ(uint8_t(p * 3 + 7), plane.destination[p]) << p;
}

TEST(HandStreams, PatternBlockPicksTheSecondColourForSetBitsFromTheLeft) {
  HandPlane plane(8);
  const uint8_t rows[8] = {0x01, 0x80, 0xFF, 0x00, 0x0F, 0xF0, 0x55, 0xAA};
  Bits b;
  plainTreeHeaders(b);
  plane.length(b, kTypes, 1);
  b.bit(false).put(8, 4);  // Pattern
  plane.length(b, kSubTypes, 0);
  plane.length(b, kColors, 2);
  b.bit(false);
  colour(b, 0x10);  // c0
  colour(b, 0xE0);  // c1
  plane.length(b, kPatterns, 8);
  for (uint8_t m : rows) b.put(m & 15, 4).put(m >> 4, 4);  // low nibble first
  plane.endFrom(b, kX);
  plane.decode(b);
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t j = 0; j < 8; ++j)
      ASSERT_EQ((rows[r] >> j) & 1 ? 0xE0 : 0x10, plane.at(r, j)) << r << "," << j;
}

TEST(HandStreams, RunBlockLaysColoursAlongItsScan) {
  // Scan 5 of the format: the left half column by column of 4, then the right.
  const uint8_t scan5[64] = {0,  1,  2,  3,  8,  9,  10, 11, 16, 17, 18, 19, 24, 25, 26, 27,
                             32, 33, 34, 35, 40, 41, 42, 43, 48, 49, 50, 51, 56, 57, 58, 59,
                             4,  5,  6,  7,  12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31,
                             36, 37, 38, 39, 44, 45, 46, 47, 52, 53, 54, 55, 60, 61, 62, 63};
  // Runs: one colour over 16, four single colours, one colour over 16 twice,
  // eleven single colours: i ends at 63 and a last colour fills position 63.
  std::vector<uint8_t> colours = {0x30, 0x41, 0x42, 0x43, 0x44, 0x50, 0x60};
  for (uint8_t c = 0x71; c <= 0x7B; ++c) colours.push_back(c);
  colours.push_back(0x80);
  const uint8_t runs[5] = {15, 3, 15, 15, 10};  // run length minus 1
  HandPlane plane(8);
  Bits b;
  plainTreeHeaders(b);
  plane.length(b, kTypes, 1);
  b.bit(false).put(3, 4);  // Run
  plane.length(b, kSubTypes, 0);
  plane.length(b, kColors, uint32_t(colours.size()));
  b.bit(false);
  for (uint8_t c : colours) colour(b, c);
  plane.length(b, kPatterns, 0);
  plane.length(b, kX, 0);
  plane.length(b, kY, 0);
  plane.length(b, kIntraDc, 0);
  plane.length(b, kInterDc, 0);
  plane.length(b, kRuns, 5);
  b.bit(false);
  for (uint8_t r : runs) b.put(r, 4);
  // The block's own fields: scan number, then one bit per run.
  b.put(5, 4);
  for (bool oneColour : {true, false, true, true, false}) b.bit(oneColour);
  plane.decode(b);
  uint8_t want[64];
  uint32_t i = 0;
  for (uint32_t n = 0; n < 16; ++n) want[scan5[i++]] = 0x30;
  for (uint32_t n = 0; n < 4; ++n) want[scan5[i++]] = uint8_t(0x41 + n);
  for (uint32_t n = 0; n < 16; ++n) want[scan5[i++]] = 0x50;
  for (uint32_t n = 0; n < 16; ++n) want[scan5[i++]] = 0x60;
  for (uint32_t n = 0; n < 11; ++n) want[scan5[i++]] = uint8_t(0x71 + n);
  want[scan5[63]] = 0x80;
  for (uint32_t p = 0; p < 64; ++p) ASSERT_EQ(want[p], plane.destination[p]) << p;
}

TEST(HandStreams, SkipCopiesAndMotionDisplacesTheReference) {
  // Two rows of two blocks: Motion (+3, +5), Skip; then Skip, Motion (-6, -2).
  HandPlane plane(16);
  Bits b;
  plainTreeHeaders(b);
  // Row 0.
  plane.length(b, kTypes, 2);
  b.bit(false).put(2, 4).put(0, 4);
  plane.length(b, kSubTypes, 0);
  plane.length(b, kColors, 0);
  plane.length(b, kPatterns, 0);
  plane.length(b, kX, 1);
  b.bit(false).put(3, 4).bit(false);  // symbol 3, sign clear: +3
  plane.length(b, kY, 1);
  b.bit(true).put(5, 4).bit(false);  // filled chunk: 5, sign clear
  plane.endFrom(b, kIntraDc);
  // Row 1: the used-up bundles read a new chunk, the ended ones nothing.
  plane.length(b, kTypes, 2);
  b.bit(false).put(0, 4).put(2, 4);
  plane.length(b, kX, 1);
  b.bit(false).put(6, 4).bit(true);  // -6
  plane.length(b, kY, 1);
  b.bit(true).put(2, 4).bit(true);  // filled chunk: -2
  plane.decode(b);
  for (uint32_t r = 0; r < 8; ++r) {
    for (uint32_t c = 0; c < 8; ++c) {
      ASSERT_EQ(plane.ref(r + 5, c + 3), plane.at(r, c)) << r << "," << c;
      ASSERT_EQ(plane.ref(r, c + 8), plane.at(r, c + 8));
      ASSERT_EQ(plane.ref(r + 8, c), plane.at(r + 8, c));
      ASSERT_EQ(plane.ref(r + 6, c + 2), plane.at(r + 8, c + 8)) << r << "," << c;
    }
  }
  EXPECT_EQ(1, plane.map[0]);

  // Skip alone copies without marking the map.
  HandPlane skipOnly(8);
  Bits s;
  plainTreeHeaders(s);
  skipOnly.length(s, kTypes, 1);
  s.bit(true).put(0, 4);
  skipOnly.endFrom(s, kSubTypes);
  skipOnly.decode(s);
  EXPECT_EQ(skipOnly.reference, skipOnly.destination);
  EXPECT_EQ(0, skipOnly.map[0]);
}

TEST(HandStreams, ScaledRawBlockDoublesEveryPixelAndIsTakenInBothRows) {
  HandPlane plane(16);
  Bits b;
  plainTreeHeaders(b);
  plane.length(b, kTypes, 1);  // one block type covers both columns
  b.bit(true).put(1, 4);       // Scaled
  plane.length(b, kSubTypes, 1);
  b.bit(true).put(9, 4);  // raw 8x8 work area
  plane.length(b, kColors, 64);
  b.bit(false);
  for (uint32_t i = 0; i < 64; ++i) colour(b, uint8_t(255 - 2 * i));
  plane.endFrom(b, kPatterns);
  // Row 1: Scaled again at x = 0, and nothing else is read for it; the
  // used-up sub-block types and colours end.
  plane.length(b, kTypes, 1);
  b.bit(true).put(1, 4);
  plane.length(b, kSubTypes, 0);
  plane.length(b, kColors, 0);
  EXPECT_EQ(b.wordsUsed() * 4, plane.decode(b));
  for (uint32_t r = 0; r < 16; ++r)
    for (uint32_t c = 0; c < 16; ++c)
      ASSERT_EQ(uint8_t(255 - 2 * ((r / 2) * 8 + c / 2)), plane.at(r, c)) << r << "," << c;
}

// The 8x8 result of the inverse transform of one coefficient set.
std::vector<uint8_t> transformed(const int16_t coefficients[64], const int32_t* quantiser) {
  std::vector<uint8_t> out(64);
  inverseTransformStore(coefficients, quantiser, out.data(), 8);
  return out;
}

// A plane of one IntraTransform block up to its coefficient data: every
// bundle but the block types and the intra DC (one value, 11 bits) ends.
Bits intraBlockUpToCoefficients(const HandPlane& plane, uint32_t dc) {
  Bits c;
  plainTreeHeaders(c);
  plane.length(c, kTypes, 1);
  c.bit(true).put(5, 4);  // IntraTransform
  plane.length(c, kSubTypes, 0);
  plane.length(c, kColors, 0);
  plane.length(c, kPatterns, 0);
  plane.length(c, kX, 0);
  plane.length(c, kY, 0);
  plane.length(c, kIntraDc, 1);
  c.put(dc, 11);
  plane.length(c, kInterDc, 0);
  plane.length(c, kRuns, 0);
  return c;
}

TEST(HandStreams, IntraTransformBlocksFlatAndWithOneCoefficient) {
  {
    // No magnitude levels: a flat block of (32 * dc + 127) >> 8 at q = 0.
    HandPlane plane(8);
    Bits c = intraBlockUpToCoefficients(plane, 1000);
    c.put(0, 4);  // magnitude levels
    c.put(0, 4);  // quantiser number
    plane.decode(c);
    for (uint32_t p = 0; p < 64; ++p) ASSERT_EQ((32 * 1000 + 127) >> 8, plane.destination[p]);
  }
  {
    // One level (magnitudes 1): the entry list's first three group entries
    // pass (bit 0), the single-coefficient entry (1, 3) takes a magnitude
    // with a sign bit set, the other two pass.  Coefficient 1 sits at block
    // position 1.
    HandPlane plane(8);
    Bits c = intraBlockUpToCoefficients(plane, 300);
    c.put(1, 4);                         // one level
    c.bit(false).bit(false).bit(false);  // (4,0) (24,0) (44,0)
    c.bit(true).bit(true);               // (1,3): magnitude 1, sign set
    c.bit(false).bit(false);             // (2,3) (3,3)
    c.put(7, 4);                         // quantiser number
    plane.decode(c);
    int16_t coefficients[64] = {};
    coefficients[0] = 300;
    coefficients[1] = -1;
    EXPECT_EQ(transformed(coefficients, kIntraQuantiser[7]), plane.destination);
  }
}

TEST(HandStreams, InterTransformAddsAFlatBlockToTheDisplacedCopy) {
  HandPlane plane(16);
  Bits b;
  plainTreeHeaders(b);
  plane.length(b, kTypes, 2);
  b.bit(false).put(7, 4).put(0, 4);  // InterTransform, Skip
  plane.length(b, kSubTypes, 0);
  plane.length(b, kColors, 0);
  plane.length(b, kPatterns, 0);
  plane.length(b, kX, 1);
  b.bit(true).put(4, 4).bit(false);  // +4
  plane.length(b, kY, 1);
  b.bit(true).put(0, 4);  // 0: no sign bit
  plane.length(b, kIntraDc, 0);
  plane.length(b, kInterDc, 1);
  b.put(40, 10).bit(true);  // -40
  plane.length(b, kRuns, 0);
  b.put(0, 4).put(0, 4);  // no levels, q = 0
  // Row 1: two Skip blocks.
  plane.length(b, kTypes, 2);
  b.bit(true).put(0, 4);
  plane.length(b, kX, 0);
  plane.length(b, kY, 0);
  plane.length(b, kInterDc, 0);
  plane.decode(b);
  const int flat = (32 * -40 + 127) >> 8;  // arithmetic shift: -5
  ASSERT_EQ(-5, flat);
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t c = 0; c < 8; ++c)
      ASSERT_EQ(uint8_t(plane.ref(r, c + 4) + flat), plane.at(r, c)) << r << "," << c;
}

TEST(HandStreams, ResidueAddsSignedStepsAtTheCoefficientPositions) {
  HandPlane plane(8);
  Bits b;
  plainTreeHeaders(b);
  plane.length(b, kTypes, 1);
  b.bit(true).put(4, 4);  // Residue
  plane.length(b, kSubTypes, 0);
  plane.length(b, kColors, 0);
  plane.length(b, kPatterns, 0);
  plane.length(b, kX, 1);
  b.bit(true).put(0, 4);  // dx 0
  plane.length(b, kY, 1);
  b.bit(true).put(0, 4);  // dy 0
  plane.endFrom(b, kIntraDc);
  b.put(127, 7);  // change limit
  b.put(1, 3);    // v = 1: mask 2, two passes
  // Pass 1: (4,0) (24,0) (44,0) pass; (0,2) is set and decodes group 0:
  // coefficient 0 gets +2, 1 gets -2, 2 is left for later (bit 1: an entry
  // (2,3) goes to the front), 3 gets +2.
  b.bit(false).bit(false).bit(false).bit(true);
  b.bit(false).bit(false);  // k 0: value, sign clear
  b.bit(false).bit(true);   // k 1: value, sign set
  b.bit(true);              // k 2: deferred
  b.bit(false).bit(false);  // k 3: value, sign clear
  // Pass 2 (mask 1): the nonzero list 0, 1, 3 first: 0 and 1 move by one
  // away from zero, 3 stays; then the list from its front: (2,3) takes -1.
  b.bit(true).bit(true).bit(false);
  b.bit(true).bit(true);  // (2,3): set, sign set
  b.bit(false).bit(false).bit(false);  // (4,0) (24,0) (44,0)
  plane.decode(b);
  int want[64] = {};
  want[0] = 3;    // k 0: +2 then +1
  want[1] = -3;   // k 1: -2 then -1
  want[8] = -1;   // k 2 sits at block position 8
  want[9] = 2;    // k 3 at position 9
  for (uint32_t p = 0; p < 64; ++p)
    ASSERT_EQ(uint8_t(plane.reference[p] + want[p]), plane.destination[p]) << p;
}

}  // namespace
}  // namespace vexa
