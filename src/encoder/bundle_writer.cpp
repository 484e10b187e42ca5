/*
 * Codes a plane's value bundles: the tree headers, then chunks that each open with a length field
 * and continue in a coding chosen by bundle kind. BundleChunkWriter keeps its own copy of the
 * trees and a colour context that carries from one colour to the next across chunks, so a plane's
 * chunks must go through one writer in decoding order. Failed checks throw std::invalid_argument,
 * some after part of a chunk is already written.
 */
#include "encoder/bundle_writer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <stdexcept>

namespace vexa {

void writeBundleTreeHeaders(BitWriter& out, const BundleTrees& trees) {
  writeTreeHeader(out, trees.blockTypes);
  writeTreeHeader(out, trees.subBlockTypes);
  for (const auto& tree : trees.colorHigh) writeTreeHeader(out, tree);
  writeTreeHeader(out, trees.colors);
  writeTreeHeader(out, trees.patterns);
  writeTreeHeader(out, trees.xOffsets);
  writeTreeHeader(out, trees.yOffsets);
  writeTreeHeader(out, trees.runs);
}

// Old revisions store 128 plus a signed value; a negative value becomes sign bit 128 plus its
// magnitude, so stored 120 (value -8) gives 136 and stored 200 gives 72.
int colorCodeForStored(int stored, bool oldColors) {
  if (stored < 0 || stored > 255) throw std::invalid_argument("colour out of range");
  if (!oldColors) return stored;
  // Stored = 128 + signed value, the value kept as sign and magnitude.
  if (stored >= 128) return stored - 128;
  // Stored 0 is value -128, whose magnitude does not fit beside the sign bit.
  if (stored == 0) throw std::invalid_argument("colour 0 cannot be stored in the old revisions");
  return 128 | (128 - stored);
}

// The high nibble's tree is picked by the previous colour's high nibble: after a colour with high
// nibble 3, code 0x5A writes 5 with colorHigh[3] and 10 with the colour tree.
void BundleChunkWriter::writeColor(BitWriter& out, int stored) {
  int v = colorCodeForStored(stored, oldColors_);
  writeSymbol(out, trees_.colorHigh[colorContext_], unsigned(v >> 4));
  writeSymbol(out, trees_.colors, unsigned(v & 15));
  colorContext_ = unsigned(v >> 4);
}

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

// Magnitude as a tree symbol, or as 4 raw bits when there is no tree, then a sign bit only if
// nonzero: -5 writes 5 then 1.
void writeSignedMagnitude(BitWriter& out, const TreeCode* tree, int v) {
  unsigned m = unsigned(std::abs(v));
  if (tree)
    writeSymbol(out, *tree, m);
  else
    out.putBits(m, 4);
  if (m != 0) out.putBit(v < 0);
}

}  // namespace

void BundleChunkWriter::writeChunk(BitWriter& out, BundleKind kind, const std::vector<int>& values,
                                   const ChunkOptions& options) {
  const uint32_t n = uint32_t(values.size());
  check(n < (1u << lengthWidth(kind)), "chunk too long for its length field");
  out.putBits(n, lengthWidth(kind));
  // A zero length ends the plane's bundle and has no body.
  if (n == 0) return;
  const bool allSame =
      options.allowFill && std::all_of(values.begin(), values.end(), [&](int v) { return v == values[0]; });

  switch (kind) {
    case BundleKind::BlockTypes:
    case BundleKind::SubBlockTypes: {
      const TreeCode& tree = kind == BundleKind::BlockTypes ? trees_.blockTypes : trees_.subBlockTypes;
      for (int v : values) check(v >= 0 && v < 16, "type out of range");
      out.putBit(allSame);
      if (allSame) {
        out.putBits(unsigned(values[0]), 4);
        break;
      }
      // A run repeats the previous literal, and each chunk starts from 0. With last 3, five more
      // 3s give symbol 12 for four of them and a literal 3; 40 repeats give symbol 15, then 13.
      int last = 0;  // every chunk starts from 0
      for (uint32_t i = 0; i < n;) {
        uint32_t same = 0;
        while (i + same < n && values[i + same] == last) ++same;
        static const struct { unsigned length, symbol; } kRuns[] = {{32, 15}, {12, 14}, {8, 13}, {4, 12}};
        bool ran = false;
        if (options.allowTypeRuns)
          for (auto run : kRuns)
            if (same >= run.length) {
              writeSymbol(out, tree, run.symbol);
              i += run.length;
              ran = true;
              break;
            }
        if (ran) continue;
        // Symbols 12 to 15 mean runs, so those types fit only a filled chunk.
        check(values[i] < 12, "types 12 to 15 only as a filled chunk");
        writeSymbol(out, tree, unsigned(values[i]));
        last = values[i++];
      }
      break;
    }
    case BundleKind::Colors:
      out.putBit(allSame);
      if (allSame)
        writeColor(out, values[0]);
      else
        for (int v : values) writeColor(out, v);
      break;
    case BundleKind::Patterns:
      for (int v : values) {
        check(v >= 0 && v < 256, "pattern out of range");
        // There is no fill bit: the low nibble comes first, both from the one tree, so 0xA3 writes
        // 3 then 10.
        writeSymbol(out, trees_.patterns, unsigned(v & 15));
        writeSymbol(out, trees_.patterns, unsigned(v >> 4));
      }
      break;
    case BundleKind::XOffsets:
    case BundleKind::YOffsets: {
      const TreeCode& tree = kind == BundleKind::XOffsets ? trees_.xOffsets : trees_.yOffsets;
      for (int v : values) check(v >= -15 && v <= 15, "offset out of range");
      out.putBit(allSame);
      if (allSame)
        writeSignedMagnitude(out, nullptr, values[0]);
      else
        for (int v : values) writeSignedMagnitude(out, &tree, v);
      break;
    }
    case BundleKind::IntraBlockDc:
    case BundleKind::InterBlockDc: {
      uint16_t running = uint16_t(values[0]);
      if (kind == BundleKind::IntraBlockDc) {
        check(running < 2048, "first intra DC must be 0..2047");
        out.putBits(running, 11);
      } else {
        check(values[0] >= -1023 && values[0] <= 1023, "first inter DC must be -1023..1023");
        out.putBits(unsigned(std::abs(values[0])), 10);
        if (values[0] != 0) out.putBit(values[0] < 0);
      }
      for (uint32_t i = 1; i < n;) {
        uint32_t group = std::min(8u, n - i);
        int deltas[8];
        unsigned bits = 0;
        for (uint32_t j = 0; j < group; ++j) {
          // Steps wrap modulo 2^16, so 32767 to -32768 is +1. A step of -32768 would need 16 bits,
          // beyond what the 4-bit width field can express.
          deltas[j] = int16_t(uint16_t(values[i + j]) - uint16_t(j ? values[i + j - 1] : running));
          check(deltas[j] != -32768, "DC step of 32768 cannot be coded");
          bits = std::max(bits, unsigned(std::bit_width(unsigned(std::abs(deltas[j])))));
        }
        // One width per group of up to eight: deltas 3 and -4 give width 3, then 3 with sign 0 and
        // 4 with sign 1. Width 0 ends the group here.
        out.putBits(bits, 4);
        if (bits != 0)
          for (uint32_t j = 0; j < group; ++j) {
            out.putBits(unsigned(std::abs(deltas[j])), bits);
            if (deltas[j] != 0) out.putBit(deltas[j] < 0);
          }
        // The next group's first step is taken from this group's last value.
        running = uint16_t(values[i + group - 1]);
        i += group;
      }
      break;
    }
    case BundleKind::Runs:
      for (int v : values) check(v >= 0 && v < 16, "run out of range");
      out.putBit(allSame);
      if (allSame)
        out.putBits(unsigned(values[0]), 4);
      else
        for (int v : values) writeSymbol(out, trees_.runs, unsigned(v));
      break;
  }
}

}  // namespace vexa
