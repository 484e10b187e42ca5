/*
 * Computes, for an 8x8 block, the window of sums of absolute differences at every displacement in
 * -15..15 and picks the cheapest vector once each vector's price is added. Plain kernels always
 * exist, and on x86 builds SSE4.1 and AVX2 kernels are gated by CPU feature tests. The kernels are
 * bundled in SearchKernels tables that choice() registers in the order plain, SSE4.1, AVX2.
 * searchKernels() keeps whatever choice().best() returns on its first call. cheapestDisplacement
 * hands a full-range search to the chosen kernel and scans a narrower rectangle itself.
 */
#include "encoder/motion_search.h"

#include <algorithm>
#include <cstdlib>

#include "cpu/features.h"
#include "cpu/kernel_choice.h"

#if VEXA_X86
#define VEXA_SEARCH_SSE41 1
#include <immintrin.h>
#endif

namespace vexa::enc {

namespace {

// Entry dy * 32 + dx holds the sum for displacement (dx - 15, dy - 15). A sum is at most 64 * 255
// = 16320, so it fits in 16 bits.
void sadWindowPlain(const uint8_t* block, ptrdiff_t bs, const uint8_t* window, ptrdiff_t ws,
                    uint16_t out[kSearchSide * kWindowStride]) {
  for (int dy = 0; dy < kSearchSide; ++dy)
    for (int dx = 0; dx < kWindowStride; ++dx) {
      uint32_t sum = 0;
      // The 32nd column is stored as zero instead of being read. Its price of 65535 saturates the
      // cost, so it never beats an earlier entry of equal cost.
      if (dx < kSearchSide)
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) sum += uint32_t(std::abs(int(block[r * bs + c]) - int(window[(dy + r) * ws + dx + c])));
      out[dy * kWindowStride + dx] = uint16_t(sum);
    }
}

// Scans all 31 * 32 entries. The strict less-than keeps the first minimum in row order, and
// capping at 65535 matches the SSE4.1 kernel's saturating adds.
uint32_t cheapestInWindowPlain(const uint16_t sums[kSearchSide * kWindowStride], const VectorPrices& prices,
                               int& index) {
  uint32_t best = UINT32_MAX;
  index = 0;
  for (int i = 0; i < kSearchSide * kWindowStride; ++i) {
    uint32_t cost = std::min(65535u, uint32_t(sums[i]) + prices.price[i]);
    if (cost < best) {
      best = cost;
      index = i;
    }
  }
  return best;
}

uint16_t addSaturated(uint32_t a, uint32_t b) { return uint16_t(std::min(65535u, a + b)); }

// Only the 31 real columns are visited, so column[31] keeps its initial 65535 and no row minimum
// sees the unused column.
void lineMinimaPlain(const uint16_t sums[kSearchSide * kWindowStride], const uint16_t priceX[kWindowStride],
                     const uint16_t priceY[kSearchSide], uint16_t column[kWindowStride], uint16_t row[kSearchSide]) {
  std::fill(column, column + kWindowStride, uint16_t(65535));
  for (int dy = 0; dy < kSearchSide; ++dy) {
    uint16_t least = 65535;
    for (int dx = 0; dx < kSearchSide; ++dx) {
      const uint16_t sum = sums[dy * kWindowStride + dx];
      column[dx] = std::min(column[dx], addSaturated(sum, priceY[dy]));
      least = std::min(least, addSaturated(sum, priceX[dx]));
    }
    row[dy] = least;
  }
}

// Always present, so a kernel exists even with no SIMD support.
constexpr SearchKernels kPlain{"plain", sadWindowPlain, cheapestInWindowPlain, lineMinimaPlain};

#ifdef VEXA_SEARCH_SSE41

// Eight displacements at a time: for a block row, one multiple-SAD of its
// left four pixels and one of its right four against the reference row
// give the row's sums at eight consecutive horizontal displacements.  The
// 32nd column (displacement +16) is computed too and left unused.
__attribute__((target("sse4.1"))) void sadWindowSse41(const uint8_t* block, ptrdiff_t bs, const uint8_t* window,
                                                       ptrdiff_t ws, uint16_t out[kSearchSide * kWindowStride]) {
  __m128i rows[8];
  // Each block row is loaded once as eight bytes and reused for all 31 * 4 groups.
  for (int r = 0; r < 8; ++r) rows[r] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + r * bs));
  for (int dy = 0; dy < kSearchSide; ++dy)
    for (int group = 0; group < kWindowStride; group += 8) {
      __m128i sum = _mm_setzero_si128();
      // Each load reads 16 bytes, so the last group (24) touches columns 24..39. That is why 40
      // bytes per window row must be readable.
      const uint8_t* ref = window + dy * ws + group;
      for (int r = 0; r < 8; ++r) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + r * ws));
        // Selector 0 compares block pixels 0..3 with a[k..k+3]. Selector 5 compares block pixels
        // 4..7 with a[4+k..7+k]. Their total is the 8-pixel sum at horizontal offset k, for k =
        // 0..7.
        sum = _mm_add_epi16(sum, _mm_mpsadbw_epu8(a, rows[r], 0));
        sum = _mm_add_epi16(sum, _mm_mpsadbw_epu8(a, rows[r], 5));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + dy * kWindowStride + group), sum);
    }
}

// Eight costs at a time (saturating adds), the least of each eight with its
// place by one minimum-position instruction.
__attribute__((target("sse4.1"))) uint32_t cheapestInWindowSse41(const uint16_t sums[kSearchSide * kWindowStride],
                                                                  const VectorPrices& prices, int& index) {
  uint32_t best = UINT32_MAX;
  index = 0;
  for (int i = 0; i < kSearchSide * kWindowStride; i += 8) {
    // The 32 * 31 layout splits into 124 groups of eight, and a row never straddles two groups.
    __m128i cost = _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(prices.price + i)));
    // Lane 0 holds the least cost and lane 1 its position, with the lowest position on ties.
    // Together with the strict less-than this keeps the first-in-row-order rule of the plain
    // kernel.
    __m128i least = _mm_minpos_epu16(cost);
    const uint32_t value = uint32_t(_mm_extract_epi16(least, 0));
    if (value < best) {
      best = value;
      index = i + _mm_extract_epi16(least, 1);
    }
  }
  return best;
}

// A row of the window is four vectors of eight sums: the column minima
// gather across rows, and each row's least comes from one minimum-position
// instruction over the four vectors' minimum.
__attribute__((target("sse4.1"))) void lineMinimaSse41(const uint16_t sums[kSearchSide * kWindowStride],
                                                        const uint16_t priceX[kWindowStride],
                                                        const uint16_t priceY[kSearchSide],
                                                        uint16_t column[kWindowStride], uint16_t row[kSearchSide]) {
  __m128i px[4], col[4];
  for (int g = 0; g < 4; ++g) {
    px[g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(priceX + 8 * g));
    // All bits set is 65535, the neutral start for unsigned minima.
    col[g] = _mm_set1_epi16(-1);
  }
  for (int dy = 0; dy < kSearchSide; ++dy) {
    const __m128i py = _mm_set1_epi16(short(priceY[dy]));
    __m128i least = _mm_set1_epi16(-1);
    for (int g = 0; g < 4; ++g) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + dy * kWindowStride + 8 * g));
      col[g] = _mm_min_epu16(col[g], _mm_adds_epu16(s, py));
      least = _mm_min_epu16(least, _mm_adds_epu16(s, px[g]));
    }
    // Column 31 takes part here, but priceX[31] = 65535 saturates its cost, so the result equals
    // the plain kernel's.
    row[dy] = uint16_t(_mm_extract_epi16(_mm_minpos_epu16(least), 0));
  }
  for (int g = 0; g < 4; ++g) _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 8 * g), col[g]);
}

constexpr SearchKernels kSse41{"sse4.1", sadWindowSse41, cheapestInWindowSse41, lineMinimaSse41};

// Two rows of displacements at once: the two 128-bit halves take the
// reference rows of dy and dy + 1 against the same block row.
__attribute__((target("avx2"))) void sadWindowAvx2(const uint8_t* block, ptrdiff_t bs, const uint8_t* window,
                                                    ptrdiff_t ws, uint16_t out[kSearchSide * kWindowStride]) {
  __m256i rows[8];
  // The block row is copied into both 128-bit halves so that each half can be compared with a
  // different reference row.
  for (int r = 0; r < 8; ++r) rows[r] = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + r * bs)));
  int dy = 0;
  // The 31 rows go in pairs 0..29, which leaves dy = 30 for the loop below.
  for (; dy + 1 < kSearchSide; dy += 2)
    for (int group = 0; group < kWindowStride; group += 8) {
      __m256i sum = _mm256_setzero_si256();
      const uint8_t* ref = window + dy * ws + group;
      for (int r = 0; r < 8; ++r) {
        // The low half holds reference row dy + r and the high half row dy + 1 + r.
        __m256i a = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + r * ws))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + (r + 1) * ws)), 1);
        sum = _mm256_add_epi16(sum, _mm256_mpsadbw_epu8(a, rows[r], 0));
        // The 256-bit form takes the low half's selector from bits 0..2 and the high half's from
        // bits 3..5. This repeats selector 5 in both halves.
        sum = _mm256_add_epi16(sum, _mm256_mpsadbw_epu8(a, rows[r], 5 | (5 << 3)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + dy * kWindowStride + group), _mm256_castsi256_si128(sum));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (dy + 1) * kWindowStride + group),
                       _mm256_extracti128_si256(sum, 1));
    }
  // The last row alone.
  for (int group = 0; group < kWindowStride; group += 8) {
    __m128i sum = _mm_setzero_si128();
    const uint8_t* ref = window + dy * ws + group;
    for (int r = 0; r < 8; ++r) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + r * ws));
      __m128i b = _mm256_castsi256_si128(rows[r]);
      sum = _mm_add_epi16(sum, _mm_mpsadbw_epu8(a, b, 0));
      sum = _mm_add_epi16(sum, _mm_mpsadbw_epu8(a, b, 5));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + dy * kWindowStride + group), sum);
  }
}

constexpr SearchKernels kAvx2{"avx2", sadWindowAvx2, cheapestInWindowSse41, lineMinimaSse41};

bool haveSse41() { return cpuFeatures().sse41; }
bool haveAvx2() { return cpuFeatures().avx2; }

#endif

// The AVX2 table also takes the SSE4.1 one's cheapest-vector and line
// kernels, so it comes after it.
const KernelChoice<SearchKernels>& choice() {
  // A function-local static, so the table is built once, on first use.
  static const KernelChoice<SearchKernels> kernels(kPlain, {
#ifdef VEXA_SEARCH_SSE41
                                                               {&kSse41, haveSse41},
                                                               {&kAvx2, haveAvx2},
#endif
                                                           });
  return kernels;
}

}  // namespace

int searchKernelsCount() { return choice().count(); }
const SearchKernels& searchKernelsAt(int index) { return choice().at(index); }

const SearchKernels& searchKernels() {
  // Fixed at the first call, so every later search uses the same kernels.
  static const SearchKernels& chosen = choice().best();
  return chosen;
}

uint32_t cheapestDisplacement(const uint16_t sums[kSearchSide * kWindowStride], const VectorPrices& prices,
                              int minDx, int maxDx, int minDy, int maxDy, int& bestDx, int& bestDy) {
  if (minDx == -kSearchRange && maxDx == kSearchRange && minDy == -kSearchRange && maxDy == kSearchRange) {
    int index;
    const uint32_t cost = searchKernels().cheapestInWindow(sums, prices, index);
    // For example, index 500 gives 500 % 32 = 20, so dx = 5, and 500 / 32 = 15, so dy = 0.
    bestDx = index % kWindowStride - kSearchRange;
    bestDy = index / kWindowStride - kSearchRange;
    return cost;
  }
  uint32_t best = UINT32_MAX;
  // If a range is empty (min greater than max), the result is UINT32_MAX with the vector (0, 0).
  bestDx = bestDy = 0;
  for (int dy = minDy; dy <= maxDy; ++dy) {
    // Points at displacement dx = 0 of row dy. For dy = -15 this gives 15, so dx = -15 lands on
    // index 0.
    const int row = (dy + kSearchRange) * kWindowStride + kSearchRange;
    for (int dx = minDx; dx <= maxDx; ++dx) {
      uint32_t cost = uint32_t(sums[row + dx]) + prices.price[row + dx];
      // Saturates in the same way as the whole-window kernels, so both paths rank ties alike.
      if (cost > 65535) cost = 65535;
      if (cost < best) {
        best = cost;
        bestDx = dx;
        bestDy = dy;
      }
    }
  }
  return best;
}

}  // namespace vexa::enc
