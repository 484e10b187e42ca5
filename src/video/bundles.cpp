/*
 * Sets up the nine value bundles of a plane, reads their code-tree headers, and fills each bundle
 * with one chunk of values from the bit stream whenever a block row finds it drained. The per-kind
 * tables below fix each bundle's values per block, value width and signedness. setup must run
 * before readTreeHeaders, and both before any refill, because readChunk sizes chunks from
 * lengthWidth and decodes through the trees the headers fill. The colour bundle also keeps a
 * context, the high nibble of the last colour, which chooses which of the 16 high-nibble trees
 * decodes the next one.
 */
#include "video/bundles.h"

#include <algorithm>
#include <bit>

namespace vexa {

namespace {

// Indexed by BundleKind in declaration order, so these tables must follow the enum;
// kValuesPerBlock feeds the chunk length width, the other two are only copied into each
// ValueBundle by setup.
constexpr uint8_t kValuesPerBlock[kBundleKindCount] = {1, 1, 64, 8, 1, 1, 1, 1, 48};
constexpr uint8_t kValueWidth[kBundleKindCount] = {4, 4, 8, 8, 5, 5, 11, 11, 4};
constexpr bool kSigned[kBundleKindCount] = {false, false, false, false, true, true, false, true, false};

bool isDc(BundleKind kind) { return kind == BundleKind::IntraBlockDc || kind == BundleKind::InterBlockDc; }

// Block-type runs: symbols 12 to 15 repeat the last value this many times.
constexpr uint8_t kTypeRunLength[4] = {4, 8, 12, 32};

}  // namespace

// Byte counts give room for a row's values plus 512, rounded up to a multiple of 4 where there is
// one byte per value: a 640-wide plane has 80 blocks and gets (80 + 515) & ~3 = 592 bytes for
// block types.
uint32_t bundleBufferBytes(BundleKind kind, uint32_t planeWidth) {
  uint32_t blocks = planeWidth / 8;
  switch (kind) {
    case BundleKind::BlockTypes:
    case BundleKind::XOffsets:
    case BundleKind::YOffsets:
      return (blocks + 515) & ~3u;
    case BundleKind::SubBlockTypes:
      return (planeWidth / 16 + 515) & ~3u;
    case BundleKind::Colors:
      return blocks * 64 + 512;
    case BundleKind::Patterns:
      return blocks * 8 + 512;
    case BundleKind::IntraBlockDc:
    case BundleKind::InterBlockDc:
      // Two bytes per value: 80 blocks give (160 + 1027) & ~3 = 1184 bytes, which setup halves
      // back to a capacity of 592 values.
      return (blocks * 2 + 1027) & ~3u;
    case BundleKind::Runs:
      return blocks * 48 + 512;
  }
  return 0;
}

unsigned bundleValuesPerBlock(BundleKind kind) { return kValuesPerBlock[int(kind)]; }

unsigned bundleLengthWidth(BundleKind kind, uint32_t decodeWidth) {
  uint32_t width = (decodeWidth + 7) & ~7u;
  // Sub-block types count one value per 16 pixels, hence the halved width.
  if (kind == BundleKind::SubBlockTypes) width /= 2;
  // The field must hold 512 more than the values of one row; for colours at width 640, m = 512 +
  // 64 * 80 - 1 = 5631, which needs 13 bits.
  uint32_t m = 512 + kValuesPerBlock[int(kind)] * (width / 8) - 1;
  return std::min(15u, unsigned(std::bit_width(m)));
}

void PlaneBundles::setup(uint8_t* const* buffers, uint32_t planeWidth, uint32_t decodeWidth,
                         bool oldColors) {
  for (int i = 0; i < kBundleKindCount; ++i) {
    auto kind = BundleKind(i);
    ValueBundle& b = bundles_[i];
    b.buffer = buffers[i];
    // capacity counts values, so the 16-bit DC buffers hold half as many as their byte size.
    b.capacity = bundleBufferBytes(kind, planeWidth) / (isDc(kind) ? 2 : 1);
    b.readPosition = b.endPosition = 0;
    b.ended = false;
    b.isSigned = kSigned[i];
    b.valueWidth = kValueWidth[i];
    b.lengthWidth = uint8_t(bundleLengthWidth(kind, decodeWidth));
  }
  colorContext_ = 0;
  oldColors_ = oldColors;
}

void PlaneBundles::readTreeHeaders(BitReader& reader) {
  readTreeHeader(reader, bundles_[int(BundleKind::BlockTypes)].tree);
  readTreeHeader(reader, bundles_[int(BundleKind::SubBlockTypes)].tree);
  // Stream order is block types, sub-block types, the 16 high-nibble colour trees, then the colour
  // low-nibble tree, patterns, both offsets and runs: 23 headers in all.
  for (auto& tree : colorHigh_) readTreeHeader(reader, tree);
  readTreeHeader(reader, bundles_[int(BundleKind::Colors)].tree);
  readTreeHeader(reader, bundles_[int(BundleKind::Patterns)].tree);
  readTreeHeader(reader, bundles_[int(BundleKind::XOffsets)].tree);
  readTreeHeader(reader, bundles_[int(BundleKind::YOffsets)].tree);
  readTreeHeader(reader, bundles_[int(BundleKind::Runs)].tree);
  // The DC bundles are coded without trees; keep theirs defined.
  for (BundleKind kind : {BundleKind::IntraBlockDc, BundleKind::InterBlockDc}) {
    CodeTree& tree = bundles_[int(kind)].tree;
    tree.codebook = 0;
    for (int s = 0; s < 16; ++s) tree.symbols[s] = uint8_t(s);
    finishCodeTree(tree);
  }
  colorContext_ = 0;
}

void PlaneBundles::refill(BitReader& reader) {
  for (int i = 0; i < kBundleKindCount; ++i) {
    ValueBundle& b = bundles_[i];
    // A bundle still holding values, or closed by a zero-length chunk, reads nothing, so how many
    // chunks a row reads depends on what earlier rows consumed.
    if (!b.ended && b.readPosition == b.endPosition) readChunk(reader, b, BundleKind(i));
  }
}

uint8_t PlaneBundles::readColor(BitReader& reader, const CodeTree& lowTree) {
  // The high nibble is decoded with the tree that the previous colour's high nibble selected, and
  // then becomes the context for the next colour.
  uint32_t high = decodeSymbol(reader, colorHigh_[colorContext_]);
  uint32_t low = decodeSymbol(reader, lowTree);
  colorContext_ = high;
  uint32_t v = high * 16 + low;
  // With old colours a set bit 7 counts down from 128 and a clear one counts up: 0x85 gives 128 -
  // 5 = 123, and 0x05 gives 133.
  if (!oldColors_) return uint8_t(v);
  // Old revisions store sign and magnitude around 128.
  return uint8_t((v & 128) ? 128 - (v & 127) : 128 + v);
}

// A chunk longer than the buffer is still read to its end, so the stream
// stays in step, but only the values that fit are kept; the chunk then holds
// `capacity` values.
void PlaneBundles::readChunk(BitReader& reader, ValueBundle& b, BundleKind kind) {
  // The chunk length takes lengthWidth bits; a zero length closes the bundle, and refill skips it
  // for the rest of the plane.
  uint32_t n = reader.readBits(b.lengthWidth);
  b.readPosition = 0;
  if (n == 0) {
    b.endPosition = 0;
    b.ended = true;
    return;
  }
  const uint32_t kept = std::min(n, b.capacity);
  b.endPosition = kept;
  uint8_t* out = b.buffer;
  auto put = [&](uint32_t i, uint8_t v) {
    if (i < kept) out[i] = v;
  };
  auto put16 = [&](uint32_t i, uint16_t v) {
    if (i < kept) std::memcpy(out + 2 * i, &v, 2);
  };

  switch (kind) {
    case BundleKind::BlockTypes:
    case BundleKind::SubBlockTypes: {
      // A set flag bit makes the whole chunk one 4-bit value, with no tree decoding.
      if (reader.readBit()) {
        std::memset(out, int(reader.readBits(4)), kept);
        break;
      }
      // Symbols below 12 are literal types; a run symbol repeats `last`, which starts at 0, so a
      // run before any literal fills zeros. Symbols 3 then 13 give one 3 followed by eight more,
      // nine values.
      uint8_t last = 0;
      for (uint32_t i = 0; i < n;) {
        uint32_t s = decodeSymbol(reader, b.tree);
        if (s < 12) {
          put(i++, uint8_t(s));
          last = uint8_t(s);
        } else {
          // A run that passes n is cut at n.
          uint32_t end = std::min(n, i + kTypeRunLength[s - 12]);
          if (i < kept) std::memset(out + i, last, std::min(end, kept) - i);
          i = end;
        }
      }
      break;
    }
    case BundleKind::Colors:
      if (reader.readBit()) {
        std::memset(out, readColor(reader, b.tree), kept);
      } else {
        for (uint32_t i = 0; i < n; ++i) put(i, readColor(reader, b.tree));
      }
      break;
    case BundleKind::Patterns:
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t low = decodeSymbol(reader, b.tree);
        uint32_t high = decodeSymbol(reader, b.tree);
        put(i, uint8_t(high * 16 + low));
      }
      break;
    case BundleKind::XOffsets:
    case BundleKind::YOffsets:
      if (reader.readBit()) {
        int m = int(reader.readBits(4));
        // The sign bit is read only for a nonzero magnitude; a negative value is stored as its
        // two's complement byte (-3 as 253), which takeOffset turns back through int8_t.
        if (m != 0 && reader.readBit()) m = -m;
        std::memset(out, uint8_t(m), kept);
      } else {
        for (uint32_t i = 0; i < n; ++i) {
          int m = int(decodeSymbol(reader, b.tree));
          if (m != 0 && reader.readBit()) m = -m;
          put(i, uint8_t(m));
        }
      }
      break;
    case BundleKind::IntraBlockDc:
    case BundleKind::InterBlockDc: {
      // The first DC value is absolute (11 unsigned bits for intra, a 10-bit magnitude and sign
      // for inter); the rest are deltas added modulo 2^16, which takeDc reads back as int16_t.
      uint16_t running;
      if (kind == BundleKind::IntraBlockDc) {
        running = uint16_t(reader.readBits(11));
      } else {
        uint32_t m = reader.readBits(10);
        running = uint16_t(m != 0 && reader.readBit() ? 0u - m : m);
      }
      put16(0, running);
      for (uint32_t i = 1; i < n;) {
        // Deltas come in groups of up to eight that share one 4-bit width: with n = 10, the first
        // value is followed by a group of 8 and then a group of 1.
        uint32_t group = std::min(8u, n - i);
        unsigned bits = reader.readBits(4);
        for (uint32_t j = 0; j < group; ++j, ++i) {
          // A width of 0 reads no further bits and repeats the running value across the whole
          // group.
          if (bits != 0) {
            uint32_t d = reader.readBits(bits);
            if (d != 0 && reader.readBit()) d = 0u - d;
            running = uint16_t(running + d);
          }
          put16(i, running);
        }
      }
      break;
    }
    case BundleKind::Runs:
      // Same one-value shortcut as block types; otherwise one tree symbol per value, with no run
      // symbols.
      if (reader.readBit()) {
        std::memset(out, int(reader.readBits(4)), kept);
      } else {
        for (uint32_t i = 0; i < n; ++i) put(i, uint8_t(decodeSymbol(reader, b.tree)));
      }
      break;
  }
}

}  // namespace vexa
