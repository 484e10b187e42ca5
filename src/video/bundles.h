// Value bundles: the nine per-plane value streams (block types, sub-block
// types, colours, patterns, x and y offsets, intra and inter DC, runs).  Each
// is delivered in chunks, read at the start of a block row when the bundle
// has run dry, and handed out to the blocks in order.
#pragma once
#include <cstdint>
#include <cstring>

#include "video/bit_reader.h"
#include "video/code_trees.h"

namespace vexa {

enum class BundleKind : uint8_t {
  BlockTypes,
  SubBlockTypes,
  Colors,
  Patterns,
  XOffsets,
  YOffsets,
  IntraBlockDc,
  InterBlockDc,
  Runs,
};
constexpr int kBundleKindCount = 9;

// Buffer size in bytes of a bundle for a movie whose luma plane is
// `planeWidth` bytes wide.
uint32_t bundleBufferBytes(BundleKind kind, uint32_t planeWidth);
// Width in bits of a chunk's length field for a plane decoded `decodeWidth`
// pixels wide.
unsigned bundleLengthWidth(BundleKind kind, uint32_t decodeWidth);
// Values one block takes at most (64 for colours...), used for the length
// width.
unsigned bundleValuesPerBlock(BundleKind kind);

struct ValueBundle {
  uint8_t* buffer;
  uint32_t capacity;  // in values
  uint32_t readPosition;
  uint32_t endPosition;
  bool ended;  // a zero-length chunk closed it for the rest of the plane
  bool isSigned;
  uint8_t valueWidth;
  uint8_t lengthWidth;
  CodeTree tree;
};

class PlaneBundles {
 public:
  // `buffers` are the nine bundle buffers sized for `planeWidth`;
  // `decodeWidth` is this plane's width; `oldColors` selects the signed
  // colour storage of the old revisions.
  void setup(uint8_t* const* buffers, uint32_t planeWidth, uint32_t decodeWidth, bool oldColors);
  // The 23 tree headers, in stream order.
  void readTreeHeaders(BitReader& reader);
  // At the start of every block row: one chunk for each bundle that is empty.
  void refill(BitReader& reader);

  // Taking values.  A bundle that is empty or ended hands out zeros and stays
  // where it is: a valid stream never asks for them, and zeros keep a damaged
  // one deterministic without reading past the chunk.
  uint8_t takeByte(BundleKind kind) {
    ValueBundle& b = bundles_[int(kind)];
    if (b.readPosition < b.endPosition) return b.buffer[b.readPosition++];
    return 0;
  }
  int takeOffset(BundleKind kind) { return int8_t(takeByte(kind)); }
  int takeDc(BundleKind kind) {
    ValueBundle& b = bundles_[int(kind)];
    if (b.readPosition < b.endPosition) {
      int16_t v;
      std::memcpy(&v, b.buffer + 2 * b.readPosition++, 2);
      return v;
    }
    return 0;
  }
  // `count` bytes; points into the buffer when the chunk holds them all,
  // otherwise into `scratch` with what is left followed by zeros.
  const uint8_t* takeBytes(BundleKind kind, unsigned count, uint8_t* scratch) {
    ValueBundle& b = bundles_[int(kind)];
    if (b.endPosition - b.readPosition >= count) {  // readPosition never passes endPosition
      const uint8_t* p = b.buffer + b.readPosition;
      b.readPosition += count;
      return p;
    }
    unsigned have = b.endPosition - b.readPosition;
    std::memcpy(scratch, b.buffer + b.readPosition, have);
    std::memset(scratch + have, 0, count - have);
    b.readPosition += have;
    return scratch;
  }

  // Takes up to `limit` further values while they are 0 and returns how many
  // it took (past the end of the chunk every value counts as 0, as above).
  unsigned takeZeros(BundleKind kind, unsigned limit) {
    ValueBundle& b = bundles_[int(kind)];
    unsigned n = 0;
    while (n < limit && b.readPosition < b.endPosition && b.buffer[b.readPosition] == 0) {
      ++b.readPosition;
      ++n;
    }
    return b.readPosition == b.endPosition ? limit : n;
  }

  const ValueBundle& bundle(BundleKind kind) const { return bundles_[int(kind)]; }
  const CodeTree& colorHighTree(int i) const { return colorHigh_[i]; }
  unsigned colorContext() const { return colorContext_; }

 private:
  void readChunk(BitReader& reader, ValueBundle& b, BundleKind kind);
  uint8_t readColor(BitReader& reader, const CodeTree& lowTree);

  ValueBundle bundles_[kBundleKindCount];
  CodeTree colorHigh_[16];
  unsigned colorContext_ = 0;
  bool oldColors_ = false;
};

}  // namespace vexa
