// The block types of a plane: how each 8x8 block (or 16x16 scaled area) is
// produced from the bundles, the bit stream and the reference plane.
#pragma once
#include <cstddef>
#include <cstdint>

#include "video/bit_reader.h"
#include "video/bundles.h"

namespace vexa {

enum BlockType : uint8_t {
  kSkip = 0,
  kScaled = 1,
  kMotion = 2,
  kRun = 3,
  kResidue = 4,
  kIntraTransform = 5,
  kFill = 6,
  kInterTransform = 7,
  kPattern = 8,
  kRaw = 9,
};

// The 16 scan orders of run blocks: positions (row * 8 + column) in the order
// the runs fill them.
extern const uint8_t kRunScans[16][64];

struct BlockContext {
  uint8_t* destination;      // top-left pixel of the plane
  const uint8_t* reference;  // same plane in the reference frame
  ptrdiff_t stride;
  uint32_t width, height;  // decode size, multiples of 8
  uint32_t rows;           // rows of the plane in its buffer: motion may read the margin
  bool sameBuffer;         // one-buffer movies: reference == destination
  BitReader* reader;
  PlaneBundles* bundles;
};

// Decodes the 8x8 block of type `type` (anything but Scaled) at (x, y).
// Returns whether the block marks the changed-block map.
bool decodeBlock(BlockContext& context, unsigned type, uint32_t x, uint32_t y);

// A Scaled block in an even block row: the 16x16 area at (x, y).
void decodeScaledBlock(BlockContext& context, uint32_t x, uint32_t y);

}  // namespace vexa
