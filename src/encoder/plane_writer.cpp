#include "encoder/plane_writer.h"

#include <algorithm>
#include <array>
#include <bit>

namespace vexa::enc {

namespace {

// The 16 codebooks, codes in stream order (first bit on the left).
const char* const kCodes[16][16] = {
    {"0000", "1000", "0100", "1100", "0010", "1010", "0110", "1110", "0001", "1001", "0101", "1101", "0011", "1011", "0111", "1111"},
    {"0", "1000", "11000", "10100", "11100", "10010", "11010", "10110", "11110", "11001", "10101", "11101", "10011", "11011", "10111", "11111"},
    {"00", "01", "1000", "1001", "10100", "10101", "10110", "10111", "11000", "11001", "11010", "11011", "11100", "11101", "11110", "11111"},
    {"00", "010", "011", "1000", "1001", "1010", "10110", "10111", "11000", "11001", "11010", "11011", "11100", "11101", "11110", "11111"},
    {"000", "001", "010", "011", "1000", "1001", "1010", "1011", "11000", "11001", "11010", "11011", "11100", "11101", "11110", "11111"},
    {"000", "001", "0100", "0101", "0110", "0111", "1000", "1001", "1010", "1011", "1100", "1101", "11100", "11101", "11110", "11111"},
    {"00", "0100", "0101", "0110", "0111", "1000", "1001", "1010", "1011", "1100", "11010", "11011", "11100", "11101", "11110", "11111"},
    {"0", "100", "101", "11000", "11001", "11010", "110110", "110111", "111000", "111001", "111010", "111011", "111100", "111101", "111110", "111111"},
    {"0", "10", "11000", "11001", "110100", "110101", "110110", "110111", "111000", "111001", "111010", "111011", "111100", "111101", "111110", "111111"},
    {"0", "100", "1010", "1011", "11000", "11001", "11010", "11011", "111000", "111001", "111010", "111011", "111100", "111101", "111110", "111111"},
    {"00", "01", "100", "1010", "1011", "11000", "11001", "11010", "11011", "11100", "111010", "111011", "111100", "111101", "111110", "111111"},
    {"0", "1000", "1001", "1010", "1011", "11000", "11001", "11010", "11011", "11100", "111010", "111011", "111100", "111101", "111110", "111111"},
    {"00", "01", "10", "11000", "11001", "11010", "110110", "110111", "111000", "111001", "111010", "111011", "111100", "111101", "111110", "111111"},
    {"0", "100", "101", "110", "111000", "111001", "111010", "111011", "1111000", "1111001", "1111010", "1111011", "1111100", "1111101", "1111110", "1111111"},
    {"0", "100", "101", "110", "11100", "111010", "1110110", "1110111", "1111000", "1111001", "1111010", "1111011", "1111100", "1111101", "1111110", "1111111"},
    {"00", "01", "100", "101", "110", "111000", "111001", "111010", "111011", "111100", "1111010", "1111011", "1111100", "1111101", "1111110", "1111111"},
};

struct Code {
  uint8_t bits;    // stream order, first bit in bit 0
  uint8_t length;
};

struct CodeTable {
  Code code[16][16];
  uint8_t length[16][16];
  CodeTable() {
    for (int b = 0; b < 16; ++b)
      for (int s = 0; s < 16; ++s) {
        const char* c = kCodes[b][s];
        uint8_t v = 0, n = 0;
        for (; c[n]; ++n) v |= uint8_t((c[n] == '1') << n);
        code[b][s] = {v, n};
        length[b][s] = n;
      }
  }
};

const CodeTable& codeTable() {
  static const CodeTable t;
  return t;
}

}  // namespace

const uint8_t kCodeLengths[16][16] = {
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {1, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    {2, 2, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    {3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5}, {3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5},
    {2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5}, {1, 3, 3, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {1, 2, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, {1, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6},
    {2, 2, 3, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6}, {1, 4, 4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6},
    {2, 2, 2, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, {1, 3, 3, 3, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
    {1, 3, 3, 3, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, {2, 2, 3, 3, 3, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7}};

void BitWriter::append(const BitWriter& other) {
  for (uint32_t w : other.words_) put(w, 32);
  if (other.count_) put(uint32_t(other.acc_), other.count_);
}

std::vector<uint8_t> BitWriter::bytes() const {
  std::vector<uint8_t> out;
  out.reserve(words_.size() * 4 + 4);
  auto push = [&](uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  };
  for (uint32_t w : words_) push(w);
  if (count_) push(uint32_t(acc_));
  return out;
}

namespace {

// A code tree as the encoder uses it: which codebook, and the slot of each
// symbol value.
struct TreeChoice {
  int codebook = 0;
  int listed = 0;          // k + 1 explicitly listed symbols (0: identity of codebook 0)
  uint8_t symbols[16];     // slot -> value
  uint8_t slotOf[16];      // value -> slot

  void writeHeader(BitWriter& w) const {
    w.put(uint32_t(codebook), 4);
    if (codebook == 0) return;
    w.put(1, 1);  // explicit list
    w.put(uint32_t(listed - 1), 3);
    for (int i = 0; i < listed; ++i) w.put(symbols[i], 4);
  }
  void writeSymbol(BitWriter& w, uint32_t value) const {
    const Code& c = codeTable().code[codebook][slotOf[value & 15]];
    w.put(c.bits, c.length);
  }
};

// Picks the codebook and the explicit list (up to 8 values in front, the rest
// in ascending order as the decoder fills them) that code the counted
// symbols in the fewest bits, header included.
TreeChoice chooseTree(const uint64_t counts[16]) {
  std::array<int, 16> order;
  for (int i = 0; i < 16; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[a] > counts[b]; });
  uint64_t total = 0;
  for (int i = 0; i < 16; ++i) total += counts[i];
  TreeChoice best;
  for (int i = 0; i < 16; ++i) best.symbols[i] = best.slotOf[i] = uint8_t(i);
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
      for (int s = 0; s < 16; ++s) bits += counts[symbols[s]] * kCodeLengths[book][s];
      if (bits < bestBits) {
        bestBits = bits;
        best.codebook = book;
        best.listed = listed;
        for (int s = 0; s < 16; ++s) {
          best.symbols[s] = symbols[s];
          best.slotOf[symbols[s]] = uint8_t(s);
        }
      }
    }
  }
  return best;
}

constexpr uint32_t kValuesPerBlock[kBundleKinds] = {1, 1, 64, 8, 1, 1, 1, 1, 48};

uint32_t lengthWidth(int kind, uint32_t planeWidth) {
  uint32_t w = kind == kBundleSubBlockTypes ? planeWidth / 2 : planeWidth;
  uint32_t m = 512 + kValuesPerBlock[kind] * (w / 8) - 1;
  return std::min<uint32_t>(15, uint32_t(std::bit_width(m)));
}

uint32_t capacityValues(int kind, uint32_t s) {
  switch (kind) {
    case kBundleBlockTypes:
    case kBundleXOffsets:
    case kBundleYOffsets:
      return (s / 8 + 515) & ~3u;
    case kBundleSubBlockTypes:
      return (s / 16 + 515) & ~3u;
    case kBundleColors:
      return (s / 8) * 64 + 512;
    case kBundlePatterns:
      return (s / 8) * 8 + 512;
    case kBundleIntraDc:
    case kBundleInterDc:
      return (((s / 8) * 2 + 1027) & ~3u) / 2;
    case kBundleRuns:
      return (s / 8) * 48 + 512;
  }
  return 0;
}

struct Chunk {
  uint32_t row;        // the row at whose start the decoder reads it
  uint32_t first;      // index of its first value in the plane's sequence of this kind
  uint32_t count;      // 0 ends the bundle
  bool fill = false;
};

// Colour bytes as the stream codes them: revisions f, g, h store
// 128 + (signed value), so a byte b comes from b - 128 or 256 - b (byte 0
// cannot be made there and is written as 1).
uint32_t codedColour(int32_t byte, bool oldRevision) {
  uint32_t b = uint32_t(byte) & 255;
  if (!oldRevision) return b;
  if (b >= 128) return b - 128;
  if (b == 0) b = 1;
  return 256 - b;
}

// Symbols of a block-type chunk: literal values, and 12..15 for 4, 8, 12 or
// 32 repeats of the last value (which starts at 0 in every chunk).
template <typename Emit>
void blockTypeSymbols(const int32_t* v, uint32_t n, Emit emit) {
  int32_t last = 0;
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
  std::vector<int32_t> seq[kBundleKinds];
  std::vector<uint32_t> rowStart[kBundleKinds];
  for (int k = 0; k < kBundleKinds; ++k) {
    rowStart[k].resize(rows + 1);
    for (uint32_t r = 0; r < rows; ++r) {
      rowStart[k][r] = uint32_t(seq[k].size());
      const std::vector<int32_t>& v = plane.rows[r].values[k];
      seq[k].insert(seq[k].end(), v.begin(), v.end());
    }
    rowStart[k][rows] = uint32_t(seq[k].size());
  }

  // Where the decoder will read chunks: at a row start with its chunk used up.
  std::vector<Chunk> chunks[kBundleKinds];
  for (int k = 0; k < kBundleKinds; ++k) {
    const uint32_t limit = std::min(capacityValues(k, plane.lumaStride), (1u << lengthWidth(k, plane.width)) - 1);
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
        end = consumed + c.count;
      }
      if (c.count > 1) {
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
        uint32_t v = codedColour(seq[kBundleColors][c.first + i], plane.oldRevision);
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
  TreeChoice trees[23];
  for (int t = 0; t < 23; ++t) trees[t] = chooseTree(counts[t]);

  BitWriter w;
  for (int t = 0; t < 23; ++t) trees[t].writeHeader(w);
  uint32_t context = 0;
  size_t next[kBundleKinds] = {};
  for (uint32_t r = 0; r < rows; ++r) {
    for (int k = 0; k < kBundleKinds; ++k) {
      if (next[k] >= chunks[k].size() || chunks[k][next[k]].row != r) continue;
      const Chunk& c = chunks[k][next[k]++];
      w.put(c.count, lengthWidth(k, plane.width));
      if (!c.count) continue;
      const int32_t* v = &seq[k][c.first];
      switch (k) {
        case kBundleBlockTypes:
        case kBundleSubBlockTypes: {
          w.putBit(c.fill);
          if (c.fill) {
            w.put(uint32_t(v[0]), 4);
          } else {
            const TreeChoice& t = trees[k == kBundleBlockTypes ? kTreeBlockTypes : kTreeSubBlockTypes];
            blockTypeSymbols(v, c.count, [&](uint32_t s) { t.writeSymbol(w, s); });
          }
          break;
        }
        case kBundleColors: {
          w.putBit(c.fill);
          for (uint32_t i = 0; i < (c.fill ? 1 : c.count); ++i) {
            uint32_t cv = codedColour(v[i], plane.oldRevision);
            trees[kTreeColourHigh + context].writeSymbol(w, cv >> 4);
            trees[kTreeColours].writeSymbol(w, cv & 15);
            context = cv >> 4;
          }
          break;
        }
        case kBundlePatterns:
          for (uint32_t i = 0; i < c.count; ++i) {
            trees[kTreePatterns].writeSymbol(w, uint32_t(v[i]) & 15);
            trees[kTreePatterns].writeSymbol(w, (uint32_t(v[i]) >> 4) & 15);
          }
          break;
        case kBundleXOffsets:
        case kBundleYOffsets: {
          w.putBit(c.fill);
          const TreeChoice& t = trees[k == kBundleXOffsets ? kTreeX : kTreeY];
          for (uint32_t i = 0; i < (c.fill ? 1 : c.count); ++i) {
            uint32_t m = uint32_t(std::abs(v[i]));
            if (c.fill)
              w.put(m, 4);
            else
              t.writeSymbol(w, m);
            if (m) w.putBit(v[i] < 0);
          }
          break;
        }
        case kBundleIntraDc:
        case kBundleInterDc: {
          if (k == kBundleIntraDc) {
            w.put(uint32_t(v[0]) & 0x7FF, 11);
          } else {
            w.put(uint32_t(std::abs(v[0])), 10);
            if (v[0]) w.putBit(v[0] < 0);
          }
          int32_t running = v[0];
          for (uint32_t i = 1; i < c.count; i += 8) {
            uint32_t group = std::min<uint32_t>(8, c.count - i);
            uint32_t widest = 0;
            for (uint32_t j = 0; j < group; ++j)
              widest = std::max(widest, uint32_t(std::bit_width(uint32_t(std::abs(v[i + j] - (j ? v[i + j - 1] : running))))));
            w.put(widest, 4);
            for (uint32_t j = 0; j < group; ++j) {
              int32_t d = v[i + j] - (j ? v[i + j - 1] : running);
              if (widest) {
                w.put(uint32_t(std::abs(d)), widest);
                if (d) w.putBit(d < 0);
              }
            }
            running = v[i + group - 1];
          }
          break;
        }
        case kBundleRuns:
          w.putBit(c.fill);
          if (c.fill) {
            w.put(uint32_t(v[0]), 4);
          } else {
            for (uint32_t i = 0; i < c.count; ++i) trees[kTreeRuns].writeSymbol(w, uint32_t(v[i]));
          }
          break;
      }
    }
    w.append(plane.rows[r].fields);
  }
  return w.bytes();
}

namespace {

// The coefficient and residue lists: an entry is a coefficient number k and
// a mode.  Mode 0 covers k .. k+19 (a group, then a mode-1 entry for the
// rest), mode 1 covers k .. k+15 (four groups), mode 2 a group k .. k+3,
// mode 3 the single coefficient k.
struct EntryList {
  uint8_t entries[160];
  int head = 80, tail = 80;
  void append(int k, int mode) { entries[tail++] = uint8_t(k * 4 + mode); }
  void prepend(int k, int mode) { entries[--head] = uint8_t(k * 4 + mode); }
};

constexpr int kCoverage[4] = {20, 16, 4, 1};

int maxMagnitude(const int32_t* mags, int k, int mode) {
  int m = 0;
  for (int i = k; i < k + kCoverage[mode] && i < 64; ++i) m = std::max(m, mags[i]);
  return m;
}

}  // namespace

template <typename Writer>
void coefficientWalk(Writer& w, const int16_t c[64]) {
  int32_t mags[64];
  int maxMag = 0;
  for (int i = 0; i < 64; ++i) {
    mags[i] = i ? std::abs(int32_t(c[i])) : 0;
    maxMag = std::max(maxMag, mags[i]);
  }
  const int levels = maxMag ? int(std::bit_width(uint32_t(maxMag))) : 0;
  w.put(uint32_t(levels), 4);
  if (!levels) return;
  EntryList list;
  list.append(4, 0);
  list.append(24, 0);
  list.append(44, 0);
  list.append(1, 3);
  list.append(2, 3);
  list.append(3, 3);
  for (int level = levels - 1; level >= 0; --level) {
    const int top = 1 << level;
    auto magnitude = [&](int k) {
      w.put(uint32_t(mags[k] - top), uint32_t(level));
      w.putBit(c[k] < 0);
    };
    auto group = [&](int k) {
      for (int j = 0; j < 4; ++j) {
        bool significant = mags[k + j] >= top;
        w.putBit(!significant);
        if (significant)
          magnitude(k + j);
        else
          list.prepend(k + j, 3);
      }
    };
    for (int i = list.head; i < list.tail;) {
      uint8_t e = list.entries[i];
      if (!e) {
        ++i;
        continue;
      }
      int k = e >> 2, mode = e & 3;
      bool significant = maxMagnitude(mags, k, mode) >= top;
      w.putBit(significant);
      if (!significant) {
        ++i;
        continue;
      }
      switch (mode) {
        case 0:
          list.entries[i] = uint8_t((k + 4) * 4 + 1);
          group(k);
          break;
        case 1:
          list.entries[i] = uint8_t(k * 4 + 2);
          list.append(k + 4, 2);
          list.append(k + 8, 2);
          list.append(k + 12, 2);
          break;
        case 2:
          list.entries[i] = 0;
          ++i;
          group(k);
          break;
        case 3:
          magnitude(k);
          list.entries[i] = 0;
          ++i;
          break;
      }
    }
  }
}

void writeCoefficients(BitWriter& w, const int16_t c[64]) { coefficientWalk(w, c); }

uint32_t coefficientBits(const int16_t c[64]) {
  BitCounter w;
  coefficientWalk(w, c);
  return uint32_t(w.bitCount());
}

int countResidueChanges(const int8_t r[64]) {
  int n = 0;
  for (int i = 0; i < 64; ++i) n += std::popcount(uint32_t(std::abs(int32_t(r[i]))));
  return n;
}

template <typename Writer>
void residueWalk(Writer& w, const int8_t r[64], int changeLimit, int8_t coded[64]) {
  int32_t mags[64];
  int maxMag = 0;
  for (int i = 0; i < 64; ++i) {
    mags[i] = std::abs(int32_t(r[i]));
    maxMag = std::max(maxMag, mags[i]);
    coded[i] = 0;
  }
  // Magnitudes above 127 are not coded by this writer (the v = 7 form).
  const int v = maxMag ? std::min(6, int(std::bit_width(uint32_t(maxMag))) - 1) : 0;
  w.put(uint32_t(v), 3);
  int changes = 0;
  bool stopped = false;
  // True when the decoder stops reading after this change.
  auto change = [&]() {
    if (changes == changeLimit) {
      stopped = true;
      return true;
    }
    ++changes;
    return false;
  };
  uint8_t nonzero[64];
  int nonzeroCount = 0;
  EntryList list;
  list.append(4, 0);
  list.append(24, 0);
  list.append(44, 0);
  list.append(0, 2);
  for (int pass = 0; pass <= v && !stopped; ++pass) {
    const int mask = 1 << (v - pass);
    const int known = nonzeroCount;
    for (int i = 0; i < known && !stopped; ++i) {
      int k = nonzero[i];
      bool bit = (mags[k] & mask) != 0;
      w.putBit(bit);
      if (bit) {
        coded[k] = int8_t(coded[k] < 0 ? coded[k] - mask : coded[k] + mask);
        change();
      }
    }
    if (stopped) break;
    auto setNew = [&](int k) {
      nonzero[nonzeroCount++] = uint8_t(k);
      w.putBit(r[k] < 0);
      coded[k] = int8_t(r[k] < 0 ? -mask : mask);
      return change();
    };
    auto group = [&](int k) {
      for (int j = 0; j < 4; ++j) {
        bool significant = mags[k + j] >= mask;
        w.putBit(!significant);
        if (significant) {
          if (setNew(k + j)) return true;
        } else {
          list.prepend(k + j, 3);
        }
      }
      return false;
    };
    for (int i = list.head; i < list.tail && !stopped;) {
      uint8_t e = list.entries[i];
      if (!e) {  // (0, mode 0) never occurs, so 0 only means empty
        ++i;
        continue;
      }
      int k = e >> 2, mode = e & 3;
      bool significant = maxMagnitude(mags, k, mode) >= mask;
      w.putBit(significant);
      if (!significant) {
        ++i;
        continue;
      }
      switch (mode) {
        case 0:
          list.entries[i] = uint8_t((k + 4) * 4 + 1);
          group(k);
          break;
        case 1:
          list.entries[i] = uint8_t(k * 4 + 2);
          list.append(k + 4, 2);
          list.append(k + 8, 2);
          list.append(k + 12, 2);
          break;
        case 2:
          list.entries[i] = 0;
          ++i;
          group(k);
          break;
        case 3:
          list.entries[i] = 0;
          ++i;
          setNew(k);
          break;
      }
    }
  }
}

void writeResidue(BitWriter& w, const int8_t r[64], int changeLimit, int8_t coded[64]) {
  residueWalk(w, r, changeLimit, coded);
}
void writeResidue(BitCounter& w, const int8_t r[64], int changeLimit, int8_t coded[64]) {
  residueWalk(w, r, changeLimit, coded);
}

}  // namespace vexa::enc
