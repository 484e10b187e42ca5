#include "encoder/plane_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <stdexcept>

#include "encoder/bundle_writer.h"
#include "encoder/tree_writer.h"
#include "video/bundles.h"
#include "video/code_trees.h"

namespace vexa::enc {

namespace {

uint8_t codeLength(int codebook, int slot) {
  static const auto lengths = [] {
    std::array<std::array<uint8_t, 16>, 16> l{};
    for (int b = 0; b < 16; ++b)
      for (int s = 0; s < 16; ++s) {
        uint8_t n = 0;
        while (kCodebookCodes[b][s][n]) ++n;
        l[b][s] = n;
      }
    return l;
  }();
  return lengths[codebook][slot];
}

// Picks the codebook and the explicit list (up to 8 values in front, the rest
// in ascending order as the decoder fills them) that code the counted
// symbols in the fewest bits, header included.
TreeCode chooseTree(const uint64_t counts[16]) {
  std::array<int, 16> order;
  for (int i = 0; i < 16; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[a] > counts[b]; });
  uint64_t total = 0;
  for (int i = 0; i < 16; ++i) total += counts[i];
  uint8_t bestSymbols[16];
  for (int i = 0; i < 16; ++i) bestSymbols[i] = uint8_t(i);
  int bestBook = 0;
  uint64_t bestBits = 4 + 4 * total;
  for (int listed = 1; listed <= 8; ++listed) {
    uint8_t symbols[16];
    bool used[16] = {};
    for (int i = 0; i < listed; ++i) {
      symbols[i] = uint8_t(order[i]);
      used[order[i]] = true;
    }
    int slot = listed;
    for (int v = 0; v < 16; ++v)
      if (!used[v]) symbols[slot++] = uint8_t(v);
    for (int book = 1; book < 16; ++book) {
      uint64_t bits = 8 + 4 * uint64_t(listed);
      for (int s = 0; s < 16; ++s) bits += counts[symbols[s]] * codeLength(book, s);
      if (bits < bestBits) {
        bestBits = bits;
        bestBook = book;
        std::copy(symbols, symbols + 16, bestSymbols);
      }
    }
  }
  // The fully sorted order needs a merge-shuffle header (up to about 56
  // bits); it pays on planes with many symbols.
  if (total > 64) {
    uint8_t sorted[16];
    for (int i = 0; i < 16; ++i) sorted[i] = uint8_t(order[i]);
    for (int book = 1; book < 16; ++book) {
      uint64_t bits = 0;
      for (int s = 0; s < 16; ++s) bits += counts[sorted[s]] * codeLength(book, s);
      if (bits + 8 >= bestBits) continue;
      BitWriter header;
      writeTreeHeader(header, makeTreeCode(unsigned(book), sorted));
      bits += header.bitCount();
      if (bits < bestBits) {
        bestBits = bits;
        bestBook = book;
        std::copy(sorted, sorted + 16, bestSymbols);
      }
    }
  }
  return makeTreeCode(unsigned(bestBook), bestSymbols);
}

uint32_t capacityValues(int kind, uint32_t lumaStride) {
  uint32_t bytes = bundleBufferBytes(BundleKind(kind), lumaStride);
  return kind == kBundleIntraDc || kind == kBundleInterDc ? bytes / 2 : bytes;
}

struct Chunk {
  uint32_t row;        // the row at whose start the decoder reads it
  uint32_t first;      // index of its first value in the plane's sequence of this kind
  uint32_t count;      // 0 ends the bundle
  bool fill = false;
};

// Symbols of a block-type chunk: literal values, and 12..15 for 4, 8, 12 or
// 32 repeats of the last value (which starts at 0 in every chunk).
template <typename Emit>
void blockTypeSymbols(const int* v, uint32_t n, Emit emit) {
  int last = 0;
  uint32_t i = 0;
  while (i < n) {
    if (v[i] == last) {
      uint32_t run = 0;
      while (i + run < n && v[i + run] == last) ++run;
      uint32_t done = 0;
      while (run - done >= 4) {
        uint32_t left = run - done;
        if (left >= 32) {
          emit(15);
          done += 32;
        } else if (left >= 12) {
          emit(14);
          done += 12;
        } else if (left >= 8) {
          emit(13);
          done += 8;
        } else {
          emit(12);
          done += 4;
        }
      }
      for (; done < run; ++done) emit(uint32_t(last));
      i += run;
    } else {
      last = v[i];
      emit(uint32_t(last));
      ++i;
    }
  }
}

}  // namespace

std::vector<uint8_t> writePlane(const PlaneContent& plane) {
  const uint32_t rows = uint32_t(plane.rows.size());
  std::vector<int> seq[kBundleKinds];
  std::vector<uint32_t> rowStart[kBundleKinds];
  for (int k = 0; k < kBundleKinds; ++k) {
    rowStart[k].resize(rows + 1);
    for (uint32_t r = 0; r < rows; ++r) {
      rowStart[k][r] = uint32_t(seq[k].size());
      const std::vector<int>& v = plane.rows[r].values[k];
      seq[k].insert(seq[k].end(), v.begin(), v.end());
    }
    rowStart[k][rows] = uint32_t(seq[k].size());
  }

  // Where the decoder will read chunks: at a row start with its chunk used up.
  std::vector<Chunk> chunks[kBundleKinds];
  for (int k = 0; k < kBundleKinds; ++k) {
    const uint32_t limit = std::min(capacityValues(k, plane.lumaStride), (1u << bundleLengthWidth(BundleKind(k), plane.width)) - 1);
    uint32_t consumed = 0, end = 0;
    bool ended = false;
    for (uint32_t r = 0; r < rows && !ended; ++r) {
      consumed = rowStart[k][r];
      if (consumed < end) continue;
      Chunk c{r, consumed, 0};
      if (rowStart[k][rows] == consumed) {
        ended = true;  // nothing more in this plane
      } else {
        uint32_t r2 = r;
        while (r2 < rows && rowStart[k][r2 + 1] - consumed <= limit) ++r2;
        c.count = rowStart[k][r2] - consumed;
        // A zero length would end the bundle with values still to come.
        if (c.count == 0) throw std::length_error("a row of blocks needs more values than one chunk holds");
        end = consumed + c.count;
      }
      if (c.count > 0) {
        bool same = true;
        for (uint32_t i = 1; i < c.count && same; ++i) same = seq[k][c.first + i] == seq[k][c.first];
        c.fill = same && k != kBundlePatterns && k != kBundleIntraDc && k != kBundleInterDc;
      }
      chunks[k].push_back(c);
    }
  }

  // Symbol counts for the trees, following the decoder's order.
  uint64_t counts[23][16] = {};
  enum { kTreeBlockTypes = 0, kTreeSubBlockTypes = 1, kTreeColourHigh = 2, kTreeColours = 18, kTreePatterns = 19,
         kTreeX = 20, kTreeY = 21, kTreeRuns = 22 };
  {
    for (int k : {kBundleBlockTypes, kBundleSubBlockTypes}) {
      int tree = k == kBundleBlockTypes ? kTreeBlockTypes : kTreeSubBlockTypes;
      for (const Chunk& c : chunks[k])
        if (c.count && !c.fill) blockTypeSymbols(&seq[k][c.first], c.count, [&](uint32_t s) { ++counts[tree][s]; });
    }
    uint32_t context = 0;
    for (const Chunk& c : chunks[kBundleColors]) {
      if (!c.count) continue;
      for (uint32_t i = 0; i < (c.fill ? 1 : c.count); ++i) {
        uint32_t v = uint32_t(colorCodeForStored(seq[kBundleColors][c.first + i], plane.oldRevision));
        ++counts[kTreeColourHigh + context][v >> 4];
        ++counts[kTreeColours][v & 15];
        context = v >> 4;
      }
    }
    for (const Chunk& c : chunks[kBundlePatterns])
      for (uint32_t i = 0; i < c.count; ++i) {
        uint32_t v = uint32_t(seq[kBundlePatterns][c.first + i]);
        ++counts[kTreePatterns][v & 15];
        ++counts[kTreePatterns][(v >> 4) & 15];
      }
    for (int k : {kBundleXOffsets, kBundleYOffsets})
      for (const Chunk& c : chunks[k])
        if (c.count && !c.fill)
          for (uint32_t i = 0; i < c.count; ++i)
            ++counts[k == kBundleXOffsets ? kTreeX : kTreeY][std::abs(seq[k][c.first + i]) & 15];
    for (const Chunk& c : chunks[kBundleRuns])
      if (c.count && !c.fill)
        for (uint32_t i = 0; i < c.count; ++i) ++counts[kTreeRuns][seq[kBundleRuns][c.first + i] & 15];
  }
  TreeCode trees[23];
  for (int t = 0; t < 23; ++t) trees[t] = chooseTree(counts[t]);
  BundleTrees bundleTrees;
  bundleTrees.blockTypes = trees[kTreeBlockTypes];
  bundleTrees.subBlockTypes = trees[kTreeSubBlockTypes];
  for (int h = 0; h < 16; ++h) bundleTrees.colorHigh[h] = trees[kTreeColourHigh + h];
  bundleTrees.colors = trees[kTreeColours];
  bundleTrees.patterns = trees[kTreePatterns];
  bundleTrees.xOffsets = trees[kTreeX];
  bundleTrees.yOffsets = trees[kTreeY];
  bundleTrees.runs = trees[kTreeRuns];

  BitWriter w;
  writeBundleTreeHeaders(w, bundleTrees);
  BundleChunkWriter chunkWriter(bundleTrees, plane.width, plane.oldRevision);
  size_t next[kBundleKinds] = {};
  std::vector<int> values;
  for (uint32_t r = 0; r < rows; ++r) {
    for (int k = 0; k < kBundleKinds; ++k) {
      if (next[k] >= chunks[k].size() || chunks[k][next[k]].row != r) continue;
      const Chunk& c = chunks[k][next[k]++];
      values.assign(seq[k].begin() + c.first, seq[k].begin() + c.first + c.count);
      chunkWriter.writeChunk(w, BundleKind(k), values);
    }
    w.append(plane.rows[r].fields);
  }
  w.alignToWord();
  return w.bytes();
}

}  // namespace vexa::enc
