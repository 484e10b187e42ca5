#include "video/blocks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "video/coefficients.h"
#include "video/quantiser_tables.h"
#include "video/transform.h"

namespace vexa {

const uint8_t kRunScans[16][64] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 57, 49, 41, 33, 25, 17, 9, 1, 2, 10, 18, 26, 34, 42, 50, 58, 59, 51, 43, 35, 27, 19, 11, 3, 4, 12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 37, 29, 21, 13, 5, 6, 14, 22, 30, 38, 46, 54, 62, 63, 55, 47, 39, 31, 23, 15, 7},
    {59, 58, 57, 56, 48, 49, 50, 51, 43, 42, 41, 40, 32, 33, 34, 35, 27, 26, 25, 24, 16, 17, 18, 19, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 20, 21, 22, 23, 31, 30, 29, 28, 36, 37, 38, 39, 47, 46, 45, 44, 52, 53, 54, 55, 63, 62, 61, 60},
    {25, 17, 18, 26, 27, 19, 11, 3, 2, 10, 9, 1, 0, 8, 16, 24, 32, 40, 48, 56, 57, 49, 41, 42, 50, 58, 59, 51, 43, 35, 34, 33, 29, 21, 22, 30, 31, 23, 15, 7, 6, 14, 13, 5, 4, 12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 46, 54, 62, 63, 55, 47, 39, 38, 37},
    {3, 11, 2, 10, 1, 9, 0, 8, 16, 24, 17, 25, 18, 26, 19, 27, 35, 43, 34, 42, 33, 41, 32, 40, 48, 56, 49, 57, 50, 58, 51, 59, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38, 45, 37, 44, 36, 28, 20, 29, 21, 30, 22, 31, 23, 15, 7, 14, 6, 13, 5, 12, 4},
    {24, 25, 16, 17, 8, 9, 0, 1, 2, 3, 10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13, 4, 5, 6, 7, 14, 15, 22, 23, 30, 31, 39, 38, 47, 46, 55, 54, 63, 62, 61, 60, 53, 52, 45, 44, 37, 36, 35, 34, 43, 42, 51, 50, 59, 58, 57, 56, 49, 48, 41, 40, 33, 32},
    {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27, 32, 33, 34, 35, 40, 41, 42, 43, 48, 49, 50, 51, 56, 57, 58, 59, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31, 36, 37, 38, 39, 44, 45, 46, 47, 52, 53, 54, 55, 60, 61, 62, 63},
    {6, 7, 15, 14, 13, 5, 12, 4, 3, 11, 2, 10, 9, 1, 0, 8, 16, 24, 17, 25, 18, 26, 19, 27, 20, 28, 21, 29, 22, 30, 23, 31, 39, 47, 38, 46, 37, 45, 36, 44, 35, 43, 34, 42, 33, 41, 32, 40, 49, 48, 56, 57, 58, 50, 59, 51, 60, 52, 61, 53, 54, 55, 63, 62},
    {0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8, 16, 17, 18, 19, 20, 21, 22, 23, 31, 30, 29, 28, 27, 26, 25, 24, 32, 33, 34, 35, 36, 37, 38, 39, 47, 46, 45, 44, 43, 42, 41, 40, 48, 49, 50, 51, 52, 53, 54, 55, 63, 62, 61, 60, 59, 58, 57, 56},
    {0, 8, 9, 1, 2, 3, 11, 10, 18, 19, 27, 26, 25, 17, 16, 24, 32, 40, 41, 33, 34, 35, 43, 42, 50, 49, 48, 56, 57, 58, 59, 51, 52, 60, 61, 62, 63, 55, 54, 53, 45, 44, 36, 37, 38, 46, 47, 39, 31, 23, 22, 30, 29, 28, 20, 21, 13, 12, 4, 5, 6, 14, 15, 7},
    {24, 25, 16, 17, 8, 9, 0, 1, 2, 3, 10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13, 4, 5, 6, 7, 14, 15, 22, 23, 30, 31, 38, 39, 46, 47, 54, 55, 62, 63, 60, 61, 52, 53, 44, 45, 36, 37, 34, 35, 42, 43, 50, 51, 58, 59, 56, 57, 48, 49, 40, 41, 32, 33},
    {0, 8, 1, 9, 2, 10, 3, 11, 19, 27, 18, 26, 17, 25, 16, 24, 32, 40, 33, 41, 34, 42, 35, 43, 51, 59, 50, 58, 49, 57, 48, 56, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38, 45, 37, 44, 36, 31, 23, 30, 22, 29, 21, 28, 20, 12, 4, 13, 5, 14, 6, 15, 7},
    {0, 8, 16, 24, 25, 26, 27, 19, 11, 3, 2, 1, 9, 17, 18, 10, 4, 12, 20, 28, 29, 30, 31, 23, 15, 7, 6, 5, 13, 21, 22, 14, 36, 44, 52, 60, 61, 62, 63, 55, 47, 39, 38, 37, 45, 53, 54, 46, 32, 40, 48, 56, 57, 58, 59, 51, 43, 35, 34, 33, 41, 49, 50, 42},
    {0, 8, 9, 1, 2, 3, 11, 10, 19, 27, 26, 18, 17, 16, 24, 25, 33, 32, 40, 41, 42, 34, 35, 43, 51, 59, 58, 50, 49, 57, 56, 48, 52, 60, 61, 53, 54, 62, 63, 55, 47, 39, 38, 46, 45, 44, 36, 37, 29, 28, 20, 21, 22, 30, 31, 23, 14, 15, 7, 6, 5, 13, 12, 4},
    {24, 16, 8, 0, 1, 2, 3, 11, 19, 27, 26, 25, 17, 10, 9, 18, 28, 20, 12, 4, 5, 6, 7, 15, 23, 31, 30, 29, 21, 14, 13, 22, 60, 52, 44, 36, 37, 38, 39, 47, 55, 63, 62, 61, 53, 46, 45, 54, 56, 48, 40, 32, 33, 34, 35, 43, 51, 59, 58, 57, 49, 42, 41, 50},
    {0, 8, 9, 1, 2, 10, 18, 17, 16, 24, 25, 26, 27, 19, 11, 3, 7, 6, 14, 15, 23, 22, 21, 13, 5, 4, 12, 20, 28, 29, 30, 31, 63, 62, 54, 55, 47, 46, 45, 53, 61, 60, 52, 44, 36, 37, 38, 39, 56, 48, 49, 57, 58, 50, 42, 41, 40, 32, 33, 34, 35, 43, 51, 59},
    {0, 1, 8, 9, 16, 17, 24, 25, 32, 33, 40, 41, 48, 49, 56, 57, 58, 59, 50, 51, 42, 43, 34, 35, 26, 27, 18, 19, 10, 11, 2, 3, 4, 5, 12, 13, 20, 21, 28, 29, 36, 37, 44, 45, 52, 53, 60, 61, 62, 63, 54, 55, 46, 47, 38, 39, 30, 31, 22, 23, 14, 15, 6, 7},
};

namespace {

constexpr uint64_t kBytesOf(uint8_t v) { return 0x0101010101010101ull * v; }

// Pattern row masks: byte j is 0xFF when bit j of the pattern value is set
// (bit 0 is the leftmost pixel).
constexpr std::array<uint64_t, 256> makePatternMasks() {
  std::array<uint64_t, 256> masks{};
  for (unsigned m = 0; m < 256; ++m)
    for (unsigned j = 0; j < 8; ++j)
      if (m >> j & 1) masks[m] |= 0xFFull << (8 * j);
  return masks;
}
constexpr auto kPatternMasks = makePatternMasks();

inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

inline uint8_t* blockAt(BlockContext& c, uint32_t x, uint32_t y) { return c.destination + y * c.stride + x; }

// The reference block displaced by (dx, dy), read whole into `out` before
// anything is written (destination and reference may be one buffer).
// Offsets apply unchanged anywhere inside the plane's buffer, its margin
// past the decode size included (that margin is never written, so it reads
// as zeros).  A source that reaches outside the buffer is clamped into it:
// valid streams never do that, and clamping keeps every read in bounds.
void loadPrediction(BlockContext& c, uint32_t x, uint32_t y, uint8_t out[64]) {
  int dx = c.bundles->takeOffset(BundleKind::XOffsets);
  int dy = c.bundles->takeOffset(BundleKind::YOffsets);
  int sx = std::clamp(int(x) + dx, 0, int(c.stride) - 8);
  int sy = std::clamp(int(y) + dy, 0, int(c.rows) - 8);
  const uint8_t* src = c.reference + sy * c.stride + sx;
  for (int r = 0; r < 8; ++r) std::memcpy(out + r * 8, src + r * c.stride, 8);
}

void storeBlock(BlockContext& c, uint32_t x, uint32_t y, const uint8_t pixels[64]) {
  uint8_t* dst = blockAt(c, x, y);
  for (int r = 0; r < 8; ++r) std::memcpy(dst + r * c.stride, pixels + r * 8, 8);
}

// Runs of colours along a scan order.  A run that passes position 63 still
// takes its colours from the bundles, but only positions up to 63 are
// written.  The loop always covers position 0 onwards without gaps, so every
// position of `work` is written.
void decodeRun(BlockContext& c, uint8_t work[64]) {
  BitReader& reader = *c.reader;
  PlaneBundles& bundles = *c.bundles;
  const uint8_t* scan = kRunScans[reader.readBits(4)];
  unsigned i = 0;
  uint8_t scratch[16];
  while (i < 63) {
    if (reader.readBit()) {
      uint8_t color = bundles.takeByte(BundleKind::Colors);
      unsigned run = bundles.takeByte(BundleKind::Runs) + 1u;
      unsigned end = std::min(i + run, 64u);
      for (unsigned t = i; t < end; ++t) work[scan[t]] = color;
      i += run;
    } else {
      unsigned run = bundles.takeByte(BundleKind::Runs) + 1u;
      const uint8_t* colors = bundles.takeBytes(BundleKind::Colors, run, scratch);
      unsigned end = std::min(i + run, 64u);
      for (unsigned t = i; t < end; ++t) work[scan[t]] = colors[t - i];
      i += run;
    }
  }
  if (i == 63) work[scan[63]] = bundles.takeByte(BundleKind::Colors);
}

void decodePattern(BlockContext& c, uint8_t work[64]) {
  PlaneBundles& bundles = *c.bundles;
  uint64_t c0 = kBytesOf(bundles.takeByte(BundleKind::Colors));
  uint64_t c1 = kBytesOf(bundles.takeByte(BundleKind::Colors));
  uint8_t scratch[8];
  const uint8_t* rows = bundles.takeBytes(BundleKind::Patterns, 8, scratch);
  for (int r = 0; r < 8; ++r) {
    uint64_t mask = kPatternMasks[rows[r]];
    store64(work + r * 8, (c1 & mask) | (c0 & ~mask));
  }
}

void decodeIntra(BlockContext& c, uint8_t pixels[64]) {
  int16_t block[64];
  int dc = c.bundles->takeDc(BundleKind::IntraBlockDc);
  readCoefficients(*c.reader, dc, block);
  unsigned q = c.reader->readBits(4);
  inverseTransform(block, kIntraQuantiser[q], pixels);
}

// Every work pixel becomes a 2x2 square of the 16x16 area at (x, y).  An area
// that would reach past the plane's right or bottom edge (a Scaled block in
// the last block column, or in the last block row of an odd row count) is
// cut at the edge.
void storeScaled(BlockContext& c, uint32_t x, uint32_t y, const uint8_t work[64]) {
  unsigned columns = std::min(16u, c.width - x);
  unsigned rows = std::min(16u, c.height - y);
  uint8_t* dst = blockAt(c, x, y);
  for (unsigned r = 0; r < rows; ++r) {
    const uint8_t* src = work + (r / 2) * 8;
    uint8_t wide[16];
    for (int j = 0; j < 8; ++j) wide[2 * j] = wide[2 * j + 1] = src[j];
    std::memcpy(dst + r * c.stride, wide, columns);
  }
}

}  // namespace

bool decodeBlock(BlockContext& c, unsigned type, uint32_t x, uint32_t y) {
  uint8_t work[64];
  switch (type) {
    case kSkip:
      if (!c.sameBuffer) {
        const uint8_t* src = c.reference + y * c.stride + x;
        uint8_t* dst = blockAt(c, x, y);
        for (int r = 0; r < 8; ++r) std::memcpy(dst + r * c.stride, src + r * c.stride, 8);
      }
      return false;
    case kMotion:
      loadPrediction(c, x, y, work);
      storeBlock(c, x, y, work);
      return true;
    case kRun:
      decodeRun(c, work);
      storeBlock(c, x, y, work);
      return true;
    case kResidue: {
      loadPrediction(c, x, y, work);
      unsigned limit = c.reader->readBits(7);
      int8_t residue[64];
      readResidue(*c.reader, limit, residue);
      addResidue(residue, work, blockAt(c, x, y), c.stride);
      return true;
    }
    case kIntraTransform:
      decodeIntra(c, work);
      storeBlock(c, x, y, work);
      return true;
    case kFill: {
      uint64_t v = kBytesOf(c.bundles->takeByte(BundleKind::Colors));
      uint8_t* dst = blockAt(c, x, y);
      for (int r = 0; r < 8; ++r) store64(dst + r * c.stride, v);
      return true;
    }
    case kInterTransform: {
      loadPrediction(c, x, y, work);
      int16_t block[64];
      int dc = c.bundles->takeDc(BundleKind::InterBlockDc);
      readCoefficients(*c.reader, dc, block);
      unsigned q = c.reader->readBits(4);
      inverseTransformAdd(block, kInterQuantiser[q], work, blockAt(c, x, y), c.stride);
      return true;
    }
    case kPattern:
      decodePattern(c, work);
      storeBlock(c, x, y, work);
      return true;
    case kRaw: {
      const uint8_t* colors = c.bundles->takeBytes(BundleKind::Colors, 64, work);
      storeBlock(c, x, y, colors);
      return true;
    }
    default:
      // 10 to 15 name no type: the area keeps what the destination held.
      return false;
  }
}

void decodeScaledBlock(BlockContext& c, uint32_t x, uint32_t y) {
  uint8_t work[64];
  switch (c.bundles->takeByte(BundleKind::SubBlockTypes)) {
    case kRun:
      decodeRun(c, work);
      break;
    case kIntraTransform:
      decodeIntra(c, work);
      break;
    case kFill:
      std::memset(work, c.bundles->takeByte(BundleKind::Colors), 64);
      break;
    case kPattern:
      decodePattern(c, work);
      break;
    case kRaw: {
      uint8_t scratch[64];
      std::memcpy(work, c.bundles->takeBytes(BundleKind::Colors, 64, scratch), 64);
      break;
    }
    default:
      return;  // other sub-block types write nothing
  }
  storeScaled(c, x, y, work);
}

}  // namespace vexa
