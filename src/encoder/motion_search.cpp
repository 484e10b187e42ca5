#include "encoder/motion_search.h"

#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#define VEXA_SEARCH_SSE41 1
#include <smmintrin.h>
#endif

namespace vexa::enc {

namespace {

void sadWindowPlain(const uint8_t* block, ptrdiff_t bs, const uint8_t* window, ptrdiff_t ws,
                    uint16_t out[kSearchSide * kWindowStride]) {
  for (int dy = 0; dy < kSearchSide; ++dy)
    for (int dx = 0; dx < kWindowStride; ++dx) {
      uint32_t sum = 0;
      if (dx < kSearchSide)
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) sum += uint32_t(std::abs(int(block[r * bs + c]) - int(window[(dy + r) * ws + dx + c])));
      out[dy * kWindowStride + dx] = uint16_t(sum);
    }
}

constexpr SearchKernels kPlain{"plain", sadWindowPlain};

#ifdef VEXA_SEARCH_SSE41

// Eight displacements at a time: for a block row, one multiple-SAD of its
// left four pixels and one of its right four against the reference row
// give the row's sums at eight consecutive horizontal displacements.  The
// 32nd column (displacement +16) is computed too and left unused.
__attribute__((target("sse4.1"))) void sadWindowSse41(const uint8_t* block, ptrdiff_t bs, const uint8_t* window,
                                                       ptrdiff_t ws, uint16_t out[kSearchSide * kWindowStride]) {
  __m128i rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + r * bs));
  for (int dy = 0; dy < kSearchSide; ++dy)
    for (int group = 0; group < kWindowStride; group += 8) {
      __m128i sum = _mm_setzero_si128();
      const uint8_t* ref = window + dy * ws + group;
      for (int r = 0; r < 8; ++r) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + r * ws));
        sum = _mm_add_epi16(sum, _mm_mpsadbw_epu8(a, rows[r], 0));
        sum = _mm_add_epi16(sum, _mm_mpsadbw_epu8(a, rows[r], 5));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + dy * kWindowStride + group), sum);
    }
}

constexpr SearchKernels kSse41{"sse4.1", sadWindowSse41};

bool haveSse41() { return __builtin_cpu_supports("sse4.1"); }

#endif

}  // namespace

int searchKernelsCount() {
#ifdef VEXA_SEARCH_SSE41
  if (haveSse41()) return 2;
#endif
  return 1;
}

const SearchKernels& searchKernelsAt(int index) {
#ifdef VEXA_SEARCH_SSE41
  if (index == 1 && haveSse41()) return kSse41;
#endif
  return kPlain;
}

const SearchKernels& searchKernels() {
  static const SearchKernels& chosen = searchKernelsAt(searchKernelsCount() - 1);
  return chosen;
}

uint32_t cheapestDisplacement(const uint16_t sums[kSearchSide * kWindowStride], const VectorPrices& prices,
                              int minDx, int maxDx, int minDy, int maxDy, int& bestDx, int& bestDy) {
  uint32_t best = UINT32_MAX;
  bestDx = bestDy = 0;
  for (int dy = minDy; dy <= maxDy; ++dy) {
    const int row = (dy + kSearchRange) * kWindowStride + kSearchRange;
    for (int dx = minDx; dx <= maxDx; ++dx) {
      uint32_t cost = uint32_t(sums[row + dx]) + prices.price[row + dx];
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
