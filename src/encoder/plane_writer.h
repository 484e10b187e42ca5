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

// The code trees a written plane used, as code lengths per value: the price
// list for the next plane of the same kind.
enum TreeIndex : int {
  kTreeBlockTypes = 0,
  kTreeSubBlockTypes = 1,
  kTreeColourHigh = 2,  // 16 trees, by the high nibble of the colour before
  kTreeColours = 18,
  kTreePatterns = 19,
  kTreeXOffsets = 20,
  kTreeYOffsets = 21,
  kTreeRuns = 22,
  kTreeCount = 23
};
struct PlaneCodeLengths {
  uint8_t bits[kTreeCount][16];
};

// Where a written plane's bits went: each bundle's chunks (their length
// fields included), the fields the blocks read themselves (coefficients,
// residues, quantisers, scans, run flags), the 23 tree headers and the zero
// bits up to the plane's last word.  They add up to the plane's size.
struct PlaneBitCounts {
  uint64_t bundles[kBundleKinds] = {};
  uint64_t fields = 0, trees = 0, padding = 0;
  void add(const PlaneBitCounts& o) {
    for (int k = 0; k < kBundleKinds; ++k) bundles[k] += o.bundles[k];
    fields += o.fields;
    trees += o.trees;
    padding += o.padding;
  }
};

// Bits of the symbols that code these block types as one chunk that is not
// a fill (runs of a repeated type take run symbols), with the given code
// lengths of the block-type tree.
double blockTypeChunkBits(const int* types, uint32_t count, const uint8_t lengths[16]);

// Returns the plane's bytes, a whole number of words.  Chunks are placed
// where they cost the fewest bits (a chunk of equal values is coded once).
// The bundles' chunks are planned on up to `threads` threads.  `bitCounts`,
// when given, receives where the bits went.
std::vector<uint8_t> writePlane(const PlaneContent& plane, PlaneCodeLengths* lengths = nullptr, int threads = 1,
                                PlaneBitCounts* bitCounts = nullptr);

}  // namespace vexa::enc
