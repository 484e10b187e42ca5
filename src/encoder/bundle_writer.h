// Writing the value bundles of a plane: the 23 tree headers and the chunks,
// coded the way the plane decoder reads them back.
#pragma once
#include <cstdint>
#include <vector>

#include "encoder/bit_writer.h"
#include "encoder/tree_writer.h"
#include "video/bundles.h"

namespace vexa {

struct BundleTrees {
  TreeCode blockTypes, subBlockTypes;
  TreeCode colorHigh[16];
  TreeCode colors, patterns, xOffsets, yOffsets, runs;
};

// In reading order.
void writeBundleTreeHeaders(BitWriter& out, const BundleTrees& trees);

struct ChunkOptions {
  bool allowFill = true;       // n copies of one value coded once
  bool allowTypeRuns = true;   // block-type run symbols 12 to 15
};

// Writes chunks for one plane; keeps the colour context across chunks as
// the decoder does.
class BundleChunkWriter {
 public:
  BundleChunkWriter(const BundleTrees& trees, uint32_t decodeWidth, bool oldColors)
      : trees_(trees), decodeWidth_(decodeWidth), oldColors_(oldColors) {}

  // A chunk of values.size() values; an empty list writes the zero length
  // that ends the bundle for the plane.  Values are what the decoder stores:
  // bytes 0-255 (colours as stored, so the old revisions' signed storage is
  // undone here), offsets -15..15, DC values as signed 16-bit numbers.
  // Throws std::invalid_argument for values the chunk cannot code.
  void writeChunk(BitWriter& out, BundleKind kind, const std::vector<int>& values,
                  const ChunkOptions& options = {});

  unsigned lengthWidth(BundleKind kind) const { return bundleLengthWidth(kind, decodeWidth_); }
  unsigned colorContext() const { return colorContext_; }

 private:
  void writeColor(BitWriter& out, int stored);

  BundleTrees trees_;
  uint32_t decodeWidth_;
  bool oldColors_;
  unsigned colorContext_ = 0;
};

// The colour value v (high nibble * 16 + low nibble) whose stored byte is
// `stored`; the old revisions cannot store 0.
int colorCodeForStored(int stored, bool oldColors);

}  // namespace vexa
