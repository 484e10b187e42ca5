#include "encoder/plane_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "encoder/bundle_writer.h"
#include "encoder/parallel.h"
#include "encoder/tree_writer.h"
#include "video/bundles.h"
#include "video/code_trees.h"

namespace vexa::enc {

namespace {

// Code lengths of every codebook slot, built once (the codebooks are
// constant), looked up in the planner's inner loops.
const std::array<std::array<uint8_t, 16>, 16> kCodeLengths = [] {
  std::array<std::array<uint8_t, 16>, 16> l{};
  for (int b = 0; b < 16; ++b)
    for (int s = 0; s < 16; ++s) {
      uint8_t n = 0;
      while (kCodebookCodes[b][s][n]) ++n;
      l[b][s] = n;
    }
  return l;
}();

inline uint8_t codeLength(int codebook, int slot) { return kCodeLengths[size_t(codebook)][size_t(slot)]; }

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

unsigned bitsOf(const TreeCode& tree, unsigned value) { return codeLength(tree.codebook, tree.slotOf[value]); }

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

// Bits of the DC values of one chunk: the first in full, the rest as steps
// in groups of eight with a common width.
uint64_t dcChunkBits(const int* v, uint32_t n, bool intra) {
  uint64_t bits = intra ? 11 : 10 + (v[0] != 0);
  for (uint32_t i = 1; i < n;) {
    uint32_t group = std::min(8u, n - i);
    unsigned width = 0, nonzero = 0;
    for (uint32_t j = 0; j < group; ++j) {
      int step = std::abs(int(int16_t(uint16_t(v[i + j]) - uint16_t(v[i + j - 1]))));
      width = std::max(width, unsigned(std::bit_width(unsigned(step))));
      nonzero += step != 0;
    }
    bits += 4 + (width ? group * width + nonzero : 0);
    i += group;
  }
  return bits;
}

int colourCode(int stored, bool oldRevision) { return colorCodeForStored(stored, oldRevision); }

// Everything the chunk planner needs to know about one bundle's values.
class BundlePlanner {
 public:
  BundlePlanner(int kind, const std::vector<int>& seq, const std::vector<uint32_t>& rowStart, uint32_t limit,
                unsigned lengthWidth, bool oldRevision)
      : kind_(kind), seq_(seq), rowStart_(rowStart), limit_(limit), lengthWidth_(lengthWidth), old_(oldRevision) {
    const uint32_t n = uint32_t(seq.size());
    sameUntil_.resize(n);
    for (uint32_t i = n; i-- > 0;) sameUntil_[i] = i + 1 < n && seq[i + 1] == seq[i] ? sameUntil_[i + 1] : i + 1;
  }

  // The longest chunks that fit, as the decoder needs them: the start.
  std::vector<Chunk> greedy() const {
    std::vector<Chunk> chunks;
    const uint32_t rows = uint32_t(rowStart_.size() - 1);
    uint32_t end = 0;
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t consumed = rowStart_[r];
      if (consumed < end) continue;
      if (rowStart_[rows] == consumed) {
        chunks.push_back(Chunk{r, consumed, 0});  // nothing more in this plane
        break;
      }
      uint32_t r2 = r;
      while (r2 < rows && rowStart_[r2 + 1] - consumed <= limit_) ++r2;
      Chunk c{r, consumed, rowStart_[r2] - consumed};
      // A zero length would end the bundle with values still to come.
      if (c.count == 0) throw std::length_error("a row of blocks needs more values than one chunk holds");
      c.fill = isFill(c.first, c.count);
      end = consumed + c.count;
      chunks.push_back(c);
    }
    return chunks;
  }

  // The chunks of least cost under the given trees.  A chunk is read when
  // the bundle has run dry at a row start, and must serve that row; it
  // holds the values of whole rows, ends with a row that takes values (the
  // decoder reads the next chunk at the first row start after its last
  // value), holds at least one value unless it ends the bundle, and fits
  // the buffer and the length field.
  std::vector<Chunk> cheapest(const TreeCode* trees) {
    prices(trees);
    const uint32_t rows = uint32_t(rowStart_.size() - 1);
    std::vector<double> best(rows + 1, 0);
    std::vector<uint32_t> next(rows + 1, rows);
    for (uint32_t r = rows; r-- > 0;) {
      const uint32_t first = rowStart_[r];
      if (rowStart_[rows] == first) {
        best[r] = lengthWidth_;  // the zero length that ends the bundle
        next[r] = rows;
        continue;
      }
      best[r] = 1e300;
      for (uint32_t r2 = r + 1; r2 <= rows; ++r2) {
        const uint32_t count = rowStart_[r2] - first;
        if (count > limit_) break;
        if (rowStart_[r2] == rowStart_[r2 - 1]) continue;
        double cost = chunkBits(first, count, trees) + best[r2];
        if (cost < best[r]) {
          best[r] = cost;
          next[r] = r2;
        }
      }
      if (best[r] > 1e299) throw std::length_error("a row of blocks needs more values than one chunk holds");
    }
    std::vector<Chunk> chunks;
    for (uint32_t r = 0; r < rows;) {
      Chunk c{r, rowStart_[r], rowStart_[next[r]] - rowStart_[r]};
      c.fill = c.count && isFill(c.first, c.count);
      chunks.push_back(c);
      if (c.count == 0) break;
      r = next[r];
    }
    return chunks;
  }

 private:
  bool isFill(uint32_t first, uint32_t count) const {
    return kind_ != kBundlePatterns && kind_ != kBundleIntraDc && kind_ != kBundleInterDc &&
           sameUntil_[first] >= first + count;
  }

  // Per-value bits in a chunk that is not a fill, as prefix sums, for the
  // kinds whose values cost the same in any chunk.
  void prices(const TreeCode* trees) {
    const uint32_t n = uint32_t(seq_.size());
    prefix_.assign(n + 1, 0);
    fillBits_.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
      double bits = 0, fill = 0;
      const int v = seq_[i];
      switch (kind_) {
        case kBundleColors: {
          int context = i ? colourCode(seq_[i - 1], old_) >> 4 : 0;
          int code = colourCode(v, old_);
          bits = bitsOf(trees[kTreeColourHigh + context], unsigned(code >> 4)) +
                 bitsOf(trees[kTreeColours], unsigned(code & 15));
          fill = bits;
          break;
        }
        case kBundlePatterns:
          bits = bitsOf(trees[kTreePatterns], unsigned(v & 15)) + bitsOf(trees[kTreePatterns], unsigned(v >> 4));
          break;
        case kBundleXOffsets:
        case kBundleYOffsets:
          bits = bitsOf(trees[kind_ == kBundleXOffsets ? kTreeXOffsets : kTreeYOffsets], unsigned(std::abs(v))) +
                 (v != 0);
          fill = 4 + (v != 0);
          break;
        case kBundleRuns:
          bits = bitsOf(trees[kTreeRuns], unsigned(v));
          fill = 4;
          break;
        default:
          fill = 4;
          break;
      }
      prefix_[i + 1] = prefix_[i] + bits;
      fillBits_[i] = fill;
    }
  }

  double chunkBits(uint32_t first, uint32_t count, const TreeCode* trees) const {
    double bits = lengthWidth_;
    if (kind_ == kBundleIntraDc || kind_ == kBundleInterDc)
      return bits + double(dcChunkBits(&seq_[first], count, kind_ == kBundleIntraDc));
    if (kind_ != kBundlePatterns) bits += 1;  // the fill bit
    if (isFill(first, count)) return bits + fillBits_[first];
    if (kind_ == kBundleBlockTypes || kind_ == kBundleSubBlockTypes) {
      const TreeCode& tree = trees[kind_ == kBundleBlockTypes ? kTreeBlockTypes : kTreeSubBlockTypes];
      blockTypeSymbols(&seq_[first], count, [&](uint32_t s) { bits += bitsOf(tree, s); });
      return bits;
    }
    return bits + prefix_[first + count] - prefix_[first];
  }

  int kind_;
  const std::vector<int>& seq_;
  const std::vector<uint32_t>& rowStart_;
  uint32_t limit_;
  unsigned lengthWidth_;
  bool old_;
  std::vector<uint32_t> sameUntil_;
  std::vector<double> prefix_, fillBits_;
};

// Symbol counts of every tree for the given chunks, following the
// decoder's order.
void countSymbols(const std::vector<int>* seq, const std::vector<Chunk>* chunks, bool oldRevision,
                  uint64_t counts[kTreeCount][16]) {
  std::memset(counts, 0, sizeof(uint64_t) * kTreeCount * 16);
  for (int k : {kBundleBlockTypes, kBundleSubBlockTypes}) {
    int tree = k == kBundleBlockTypes ? kTreeBlockTypes : kTreeSubBlockTypes;
    for (const Chunk& c : chunks[k])
      if (c.count && !c.fill) blockTypeSymbols(&seq[k][c.first], c.count, [&](uint32_t s) { ++counts[tree][s]; });
  }
  uint32_t context = 0;
  for (const Chunk& c : chunks[kBundleColors]) {
    if (!c.count) continue;
    for (uint32_t i = 0; i < (c.fill ? 1 : c.count); ++i) {
      uint32_t v = uint32_t(colourCode(seq[kBundleColors][c.first + i], oldRevision));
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
          ++counts[k == kBundleXOffsets ? kTreeXOffsets : kTreeYOffsets][std::abs(seq[k][c.first + i]) & 15];
  for (const Chunk& c : chunks[kBundleRuns])
    if (c.count && !c.fill)
      for (uint32_t i = 0; i < c.count; ++i) ++counts[kTreeRuns][seq[kBundleRuns][c.first + i] & 15];
}

void chooseTrees(const uint64_t counts[kTreeCount][16], TreeCode trees[kTreeCount]) {
  for (int t = 0; t < kTreeCount; ++t) trees[t] = chooseTree(counts[t]);
}

}  // namespace

double blockTypeChunkBits(const int* types, uint32_t count, const uint8_t lengths[16]) {
  double bits = 0;
  blockTypeSymbols(types, count, [&](uint32_t s) { bits += lengths[s]; });
  return bits;
}

std::vector<uint8_t> writePlane(const PlaneContent& plane, PlaneCodeLengths* lengths, int threads,
                                PlaneBitCounts* bitCounts) {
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

  // Chunks first as long as they fit, trees for those; then the cheapest
  // chunks under those trees, and the trees once more for the final chunks.
  std::vector<BundlePlanner> planners;
  planners.reserve(kBundleKinds);
  std::vector<Chunk> chunks[kBundleKinds];
  for (int k = 0; k < kBundleKinds; ++k) {
    const unsigned width = bundleLengthWidth(BundleKind(k), plane.width);
    const uint32_t limit = std::min(capacityValues(k, plane.lumaStride), (1u << width) - 1);
    planners.emplace_back(k, seq[k], rowStart[k], limit, width, plane.oldRevision);
    chunks[k] = planners[size_t(k)].greedy();
  }
  uint64_t counts[kTreeCount][16];
  TreeCode trees[kTreeCount];
  countSymbols(seq, chunks, plane.oldRevision, counts);
  chooseTrees(counts, trees);
  // The block types and the two DC bundles take most of the planning, so
  // the bundles are planned side by side.
  parallelItems(kBundleKinds, threads, [&](int k) { chunks[k] = planners[size_t(k)].cheapest(trees); });
  countSymbols(seq, chunks, plane.oldRevision, counts);
  chooseTrees(counts, trees);

  BundleTrees bundleTrees;
  bundleTrees.blockTypes = trees[kTreeBlockTypes];
  bundleTrees.subBlockTypes = trees[kTreeSubBlockTypes];
  for (int h = 0; h < 16; ++h) bundleTrees.colorHigh[h] = trees[kTreeColourHigh + h];
  bundleTrees.colors = trees[kTreeColours];
  bundleTrees.patterns = trees[kTreePatterns];
  bundleTrees.xOffsets = trees[kTreeXOffsets];
  bundleTrees.yOffsets = trees[kTreeYOffsets];
  bundleTrees.runs = trees[kTreeRuns];

  BitWriter w;
  PlaneBitCounts written;
  writeBundleTreeHeaders(w, bundleTrees);
  written.trees = w.bitCount();
  BundleChunkWriter chunkWriter(bundleTrees, plane.width, plane.oldRevision);
  size_t next[kBundleKinds] = {};
  std::vector<int> values;
  for (uint32_t r = 0; r < rows; ++r) {
    for (int k = 0; k < kBundleKinds; ++k) {
      if (next[k] >= chunks[k].size() || chunks[k][next[k]].row != r) continue;
      const Chunk& c = chunks[k][next[k]++];
      values.assign(seq[k].begin() + c.first, seq[k].begin() + c.first + c.count);
      const size_t before = w.bitCount();
      chunkWriter.writeChunk(w, BundleKind(k), values);
      written.bundles[k] += w.bitCount() - before;
    }
    written.fields += plane.rows[r].fields.bitCount();
    w.append(plane.rows[r].fields);
  }
  const size_t beforePadding = w.bitCount();
  w.alignToWord();
  written.padding = w.bitCount() - beforePadding;
  if (bitCounts) *bitCounts = written;
  if (lengths) {
    for (int t = 0; t < kTreeCount; ++t)
      for (unsigned v = 0; v < 16; ++v) lengths->bits[t][v] = uint8_t(bitsOf(trees[t], v));
  }
  return w.bytes();
}

}  // namespace vexa::enc
