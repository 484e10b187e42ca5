#include "encoder/coefficient_writer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <stdexcept>

#include "cpu/features.h"
#include "cpu/kernel_choice.h"

#if VEXA_X86
#define VEXA_COUNT_AVX2 1
#include <immintrin.h>
#endif

namespace vexa {

namespace {

enum : uint8_t { kModeGroups = 0, kModeSpawn = 1, kModeGroup = 2, kModeSingle = 3 };

struct EntryList {
  uint8_t entries[80];
  unsigned head = 64, tail = 64;
  void append(unsigned k, unsigned mode) { entries[tail++] = uint8_t(k * 4 + mode); }
  void insertFront(unsigned k, unsigned mode) { entries[--head] = uint8_t(k * 4 + mode); }
  // Entries used up in earlier passes (zero) cost nothing: dropped before
  // a walk, which then visits only live ones.
  void dropUsed() {
    unsigned live = head;
    for (unsigned i = head; i < tail; ++i) {
      entries[live] = entries[i];
      live += entries[i] != 0;
    }
    tail = live;
  }
};

// The residue walk's list at its start: the three runs of five groups and
// the group of values 0 to 3.
EntryList residueEntries() {
  EntryList list;
  list.append(4, kModeGroups);
  list.append(24, kModeGroups);
  list.append(44, kModeGroups);
  list.append(0, kModeGroup);
  return list;
}

// Counts bits instead of writing them, for rate estimates.
struct BitCounter {
  unsigned bits = 0;
  void putBit(bool) { ++bits; }
  void putBits(uint32_t, unsigned n) { bits += n; }
};

// Whether any coefficient an entry stands for is significant (bit k of the
// mask): mode 0 covers its five groups, mode 1 the four groups it will hold,
// mode 2 one group, mode 3 one number.
bool anySignificant(uint8_t entry, uint64_t significant) {
  static constexpr unsigned kSpan[4] = {20, 16, 4, 1};
  unsigned k = entry >> 2, span = kSpan[entry & 3];
  uint64_t covered = span >= 64 ? ~0ull : ((1ull << span) - 1) << k;
  return (significant & covered) != 0;
}

// The reader's walk, with each bit chosen from `significant` (a coefficient
// read at this pass or a later one is significant now).  `single(k)` writes
// what follows a coefficient read; it returns false to stop.
template <typename Out, typename Single>
bool walkEntries(Out& out, EntryList& list, uint64_t significant, Single&& single) {
  auto group = [&](unsigned k) {
    for (unsigned j = 0; j < 4; ++j) {
      bool defer = !((significant >> (k + j)) & 1);
      out.putBit(defer);
      if (defer)
        list.insertFront(k + j, kModeSingle);
      else if (!single(k + j))
        return false;
    }
    return true;
  };
  for (unsigned i = list.head; i < list.tail;) {
    uint8_t entry = list.entries[i];
    if (entry == 0) {
      ++i;
      continue;
    }
    bool bit = anySignificant(entry, significant);
    out.putBit(bit);
    if (!bit) {
      ++i;
      continue;
    }
    unsigned k = entry >> 2;
    switch (entry & 3) {
      case kModeGroups:
        list.entries[i] = uint8_t((k + 4) * 4 + kModeSpawn);
        if (!group(k)) return false;
        break;
      case kModeSpawn:
        list.entries[i] = uint8_t(k * 4 + kModeGroup);
        list.append(k + 4, kModeGroup);
        list.append(k + 8, kModeGroup);
        list.append(k + 12, kModeGroup);
        break;
      case kModeGroup:
        list.entries[i++] = 0;
        if (!group(k)) return false;
        break;
      case kModeSingle:
        list.entries[i++] = 0;
        if (!single(k)) return false;
        break;
    }
  }
  return true;
}

template <typename Out>
void putCoefficients(Out& out, const int16_t coefficients[64], unsigned n) {
  out.putBits(n, 4);
  if (n == 0) return;
  EntryList list;
  list.append(4, kModeGroups);
  list.append(24, kModeGroups);
  list.append(44, kModeGroups);
  list.append(1, kModeSingle);
  list.append(2, kModeSingle);
  list.append(3, kModeSingle);
  // significantAt[L]: the coefficients whose magnitude reaches 2^L.
  unsigned magnitudes[64];
  uint64_t significantAt[16] = {};
  for (int k = 1; k < 64; ++k) {
    magnitudes[k] = unsigned(std::abs(int(coefficients[k])));
    for (unsigned m = magnitudes[k], level = 0; m; m >>= 1, ++level) significantAt[level] |= 1ull << k;
  }
  for (unsigned level = n; level-- > 0;) {
    const uint64_t significant = significantAt[level];
    list.dropUsed();
    walkEntries(out, list, significant, [&](unsigned k) {
      if (level) out.putBits(magnitudes[k] - (1u << level), level);
      out.putBit(coefficients[k] < 0);
      return true;
    });
  }
}

}  // namespace

unsigned coefficientLevels(const int16_t coefficients[64]) {
  unsigned levels = 0;
  for (int k = 1; k < 64; ++k)
    levels = std::max(levels, unsigned(std::bit_width(unsigned(std::abs(int(coefficients[k]))))));
  return levels;
}

void writeCoefficients(BitWriter& out, const int16_t coefficients[64], int levels) {
  unsigned needed = coefficientLevels(coefficients);
  if (needed > 15) throw std::invalid_argument("coefficient magnitude above 32767");
  unsigned n = levels < 0 ? needed : unsigned(levels);
  if (n < needed || n > 15) throw std::invalid_argument("bad level count");
  putCoefficients(out, coefficients, n);
}

namespace {

// significantAt[L], bit k: coefficient k (1 to 63) has a magnitude of at
// least 2^L.  Returns the level count (the bit width of the largest
// magnitude, at most 15); only the masks below it are filled.
unsigned coefficientMasksPlain(const int16_t coefficients[64], uint64_t significantAt[16]) {
  // Each coefficient marked once, by its bit width; the significance mask
  // of a level is then every width above it.
  uint64_t byWidth[17] = {};
  unsigned all = 0;
  for (int k = 1; k < 64; ++k) {
    const unsigned m = unsigned(std::abs(int(coefficients[k])));
    all |= m;
    byWidth[std::bit_width(m)] |= 1ull << k;
  }
  uint64_t above = byWidth[16];
  for (int level = 15; level >= 0; --level) {
    above |= byWidth[level + 1];
    significantAt[level] = above;
  }
  return std::min(unsigned(std::bit_width(all)), 15u);
}

// Bit masks of residue values: atLeast[L], magnitude at least 2^L; bitSet[b],
// bit b of the magnitude set (values -127..127).
void residueMasksPlain(const int8_t residue[64], ResidueMasks& m) {
  m = ResidueMasks{};
  for (int k = 0; k < 64; ++k) {
    const unsigned v = unsigned(std::abs(int(residue[k])));
    for (unsigned b = 0; b < 7; ++b) {
      m.bitSet[b] |= uint64_t((v >> b) & 1) << k;
      m.atLeast[b] |= uint64_t(v >= (1u << b)) << k;
    }
  }
}

template <unsigned (*Masks)(const int16_t*, uint64_t*)>
[[gnu::always_inline]] inline unsigned countCoefficientBits(const int16_t coefficients[64]) {
  // The writer's walk counted by sets: every entry costs a bit per pass
  // whatever order the walk visits it in, so each pass is a few population
  // counts over significance masks.  Pending single coefficients and
  // groups of four are masks (bit k: the entry that starts at k); each of
  // the three runs of five groups is still whole (0), spawning (1), or
  // spread into groups (2).
  uint64_t significantAt[16];
  const unsigned n = Masks(coefficients, significantAt);
  unsigned bits = 4;
  uint64_t singles = 0xe, groups = 0;
  static constexpr unsigned kRunStart[3] = {4, 24, 44};
  int runState[3] = {0, 0, 0};
  for (unsigned level = n; level-- > 0;) {
    const uint64_t s = significantAt[level];
    const unsigned found = level + 1;  // magnitude bits and sign of a coefficient found now
    uint64_t newSingles = 0;
    auto open = [&](unsigned k) {
      const uint64_t quad = (s >> k) & 15;
      bits += 4 + unsigned(std::popcount(quad)) * found;
      newSingles |= (~quad & 15) << k;
    };
    bits += unsigned(std::popcount(singles)) + unsigned(std::popcount(singles & s)) * found;
    singles &= ~s;
    for (int r = 0; r < 3; ++r) {
      const unsigned k = kRunStart[r];
      if (runState[r] == 0) {
        ++bits;
        if (!(s & (0xfffffull << k))) continue;
        open(k);
        runState[r] = 1;
      }
      if (runState[r] == 1) {
        ++bits;
        if (s & (0xffffull << (k + 4))) {
          runState[r] = 2;
          groups |= (1ull << (k + 4)) | (1ull << (k + 8)) | (1ull << (k + 12)) | (1ull << (k + 16));
        }
      }
    }
    bits += unsigned(std::popcount(groups));
    for (uint64_t g = groups; g; g &= g - 1) {
      const unsigned k = unsigned(std::countr_zero(g));
      if ((s >> k) & 15) {
        open(k);
        groups &= ~(1ull << k);
      }
    }
    singles |= newSingles;
  }
  return bits;
}


// The residue walk counted: the significance of each pass and its
// refinement changes come from the masks; the entry list is still walked,
// since where the change limit stops depends on its order.
[[gnu::always_inline]] inline unsigned countResidueBits(const ResidueMasks& m, unsigned exponent,
                                                        unsigned changeLimit) {
  BitCounter out;
  out.bits = 3;
  unsigned changes = 0;
  uint8_t nonzero[64];
  unsigned known = 0;
  uint64_t knownMask = 0;
  EntryList list = residueEntries();
  for (unsigned pass = 0; pass <= exponent; ++pass) {
    const unsigned level = exponent - pass;
    // A refinement bit per value found before; the set ones are changes.
    const uint64_t refined = m.bitSet[level] & knownMask;
    const unsigned refinedChanges = unsigned(std::popcount(refined));
    if (changes + refinedChanges > changeLimit) {
      // The reader stops at the change past the limit.
      unsigned left = changeLimit - changes + 1;
      for (unsigned i = 0;; ++i) {
        ++out.bits;
        if (((refined >> nonzero[i]) & 1) && --left == 0) return out.bits;
      }
    }
    out.bits += known;
    changes += refinedChanges;
    const uint64_t significant = m.atLeast[level];
    list.dropUsed();
    bool more = walkEntries(out, list, significant, [&](unsigned k) {
      nonzero[known++] = uint8_t(k);
      ++out.bits;  // the sign
      if (changes == changeLimit) return false;
      ++changes;
      return true;
    });
    if (!more) break;
    knownMask = significant;
  }
  return out.bits;
}

unsigned coefficientBitCountPlain(const int16_t coefficients[64]) {
  return countCoefficientBits<coefficientMasksPlain>(coefficients);
}

unsigned residueBitCountPlain(const ResidueMasks& m, unsigned exponent, unsigned changeLimit) {
  return countResidueBits(m, exponent, changeLimit);
}

constexpr CountKernels kPlainCounts{"plain", coefficientBitCountPlain, residueMasksPlain, residueBitCountPlain};

#ifdef VEXA_COUNT_AVX2

// Sixteen magnitudes at a time against each power of two; the comparisons
// packed to bytes give the masks.
__attribute__((target("avx2"))) inline uint32_t byteMask(__m256i a, __m256i b) {
  return uint32_t(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8)));
}

__attribute__((target("avx2"))) inline unsigned coefficientMasksAvx2(const int16_t coefficients[64],
                                                                     uint64_t significantAt[16]) {
  __m256i magnitude[4];
  for (int i = 0; i < 4; ++i)
    magnitude[i] = _mm256_abs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 16 * i)));
  unsigned level = 0;
  for (; level < 16; ++level) {
    // Unsigned: the magnitude of -32768 is 32768.
    const __m256i power = _mm256_set1_epi16(int16_t(uint16_t(1u << level)));
    __m256i atLeast[4];
    for (int i = 0; i < 4; ++i)
      atLeast[i] = _mm256_cmpeq_epi16(_mm256_max_epu16(magnitude[i], power), magnitude[i]);
    const uint64_t mask =
        (uint64_t(byteMask(atLeast[0], atLeast[1])) | uint64_t(byteMask(atLeast[2], atLeast[3])) << 32) & ~1ull;
    if (!mask) break;
    significantAt[level] = mask;
  }
  return std::min(level, 15u);
}

// The top bits of 64 bytes.
__attribute__((target("avx2"))) inline uint64_t topBits(__m256i low, __m256i high) {
  return uint64_t(uint32_t(_mm256_movemask_epi8(low))) | uint64_t(uint32_t(_mm256_movemask_epi8(high))) << 32;
}

__attribute__((target("avx2"))) void residueMasksAvx2(const int8_t residue[64], ResidueMasks& m) {
  const __m256i low = _mm256_abs_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(residue)));
  const __m256i high = _mm256_abs_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(residue + 32)));
  for (unsigned b = 0; b < 7; ++b) {
    const __m256i below = _mm256_set1_epi8(char((1 << b) - 1));
    m.atLeast[b] = topBits(_mm256_cmpgt_epi8(low, below), _mm256_cmpgt_epi8(high, below));
    // Bit b moved to the top of its byte (a 16-bit shift by at most 7
    // keeps each byte's top bit its own).
    const __m128i shift = _mm_cvtsi32_si128(int(7 - b));
    m.bitSet[b] = topBits(_mm256_sll_epi16(low, shift), _mm256_sll_epi16(high, shift));
  }
}

__attribute__((target("avx2,popcnt"))) unsigned coefficientBitCountAvx2(const int16_t coefficients[64]) {
  return countCoefficientBits<coefficientMasksAvx2>(coefficients);
}

__attribute__((target("avx2,popcnt"))) unsigned residueBitCountAvx2(const ResidueMasks& m, unsigned exponent,
                                                                    unsigned changeLimit) {
  return countResidueBits(m, exponent, changeLimit);
}

constexpr CountKernels kAvx2Counts{"avx2", coefficientBitCountAvx2, residueMasksAvx2, residueBitCountAvx2};

bool haveAvx2() { return cpuFeatures().avx2 && cpuFeatures().popcnt; }

#endif

const KernelChoice<CountKernels>& choice() {
  static const KernelChoice<CountKernels> kernels(kPlainCounts, {
#ifdef VEXA_COUNT_AVX2
                                                                    {&kAvx2Counts, haveAvx2},
#endif
                                                                });
  return kernels;
}

}  // namespace

int countKernelsCount() { return choice().count(); }
const CountKernels& countKernelsAt(int index) { return choice().at(index); }

const CountKernels& countKernels() {
  static const CountKernels& chosen = choice().best();
  return chosen;
}

unsigned coefficientBitCount(const int16_t coefficients[64]) { return countKernels().coefficientBits(coefficients); }

ResiduePlan planResidue(const int8_t residue[64]) {
  unsigned top = 0, changes = 0;
  for (int k = 0; k < 64; ++k) {
    unsigned m = unsigned(std::abs(int(residue[k])));
    if (m > 127) throw std::invalid_argument("residue -128 cannot be planned");
    top = std::max(top, m);
    // One change when the value appears, one per further set bit.
    for (; m; m &= m - 1) ++changes;
  }
  return {top ? unsigned(std::bit_width(top)) - 1 : 0, changes};
}

namespace {

template <typename Out>
void putResidue(Out& out, const int8_t residue[64], unsigned exponent, unsigned changeLimit) {
  out.putBits(exponent, 3);
  unsigned changes = 0;
  auto counted = [&] {
    if (changes == changeLimit) return false;
    ++changes;
    return true;
  };
  uint8_t nonzero[64];
  unsigned nonzeroCount = 0;
  EntryList list = residueEntries();
  for (unsigned pass = 0; pass <= exponent; ++pass) {
    const unsigned mask = 1u << (exponent - pass);
    for (unsigned i = 0, known = nonzeroCount; i < known; ++i) {
      bool bit = (unsigned(std::abs(int(residue[nonzero[i]]))) & mask) != 0;
      out.putBit(bit);
      if (bit && !counted()) return;
    }
    uint64_t significant = 0;
    for (int k = 0; k < 64; ++k)
      if (unsigned(std::abs(int(residue[k]))) >= mask) significant |= 1ull << k;
    bool more = walkEntries(out, list, significant, [&](unsigned k) {
      nonzero[nonzeroCount++] = uint8_t(k);
      out.putBit(residue[k] < 0);
      return counted();
    });
    if (!more) return;
  }
}

}  // namespace

void writeResidue(BitWriter& out, const int8_t residue[64], unsigned exponent, unsigned changeLimit) {
  if (exponent > 6) throw std::invalid_argument("residue exponent above 6");
  for (int k = 0; k < 64; ++k)
    if (std::abs(int(residue[k])) >= (2 << exponent)) throw std::invalid_argument("residue too large for exponent");
  putResidue(out, residue, exponent, changeLimit);
}

ResidueMasks residueMasks(const int8_t residue[64]) {
  ResidueMasks m;
  countKernels().residueMasks(residue, m);
  return m;
}

ResiduePlan planResidue(const ResidueMasks& m) {
  unsigned exponent = 0, changes = 0;
  for (unsigned b = 0; b < 7; ++b) {
    if (m.atLeast[b]) exponent = b;
    changes += unsigned(std::popcount(m.bitSet[b]));
  }
  return {exponent, changes};
}

unsigned residueBitCount(const ResidueMasks& m, unsigned exponent, unsigned changeLimit) {
  return countKernels().residueBits(m, exponent, changeLimit);
}

unsigned residueBitCount(const int8_t residue[64], unsigned exponent, unsigned changeLimit) {
  return residueBitCount(residueMasks(residue), exponent, changeLimit);
}

}  // namespace vexa
