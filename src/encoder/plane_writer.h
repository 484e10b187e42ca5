// Writes one compressed plane from the blocks the video encoder chose: the
// 23 code-tree headers (codebook and permutation picked from the plane's own
// symbol counts), then per row of blocks the bundle chunks the decoder will
// refill there, followed by the row's in-block fields.  The bits themselves
// go through the shared bitstream writer (bit, tree, bundle and coefficient
// writers); this file decides what to write.
#pragma once
#include <cstdint>
#include <vector>

#include "encoder/bit_writer.h"

namespace vexa::enc {

// Bundle order, as the decoder refills them at a row start.
enum BundleIndex : int {
  kBundleBlockTypes = 0,
  kBundleSubBlockTypes,
  kBundleColors,
  kBundlePatterns,
  kBundleXOffsets,
  kBundleYOffsets,
  kBundleIntraDc,
  kBundleInterDc,
  kBundleRuns,
  kBundleKinds
};

// What one row of blocks takes from each bundle, in order, and the bits its
// blocks read themselves.
struct RowContent {
  std::vector<int> values[kBundleKinds];
  BitWriter fields;
};

struct PlaneContent {
  uint32_t width = 0;        // decode width, multiple of 8
  uint32_t lumaStride = 0;   // the movie's luma plane width (sets bundle capacities)
  bool oldRevision = false;  // revisions f, g, h store colours offset by 128
  std::vector<RowContent> rows;
};

// Returns the plane's bytes, a whole number of words.
std::vector<uint8_t> writePlane(const PlaneContent& plane);

}  // namespace vexa::enc
