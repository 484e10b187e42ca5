/*
 * Block distances in two interchangeable kernel tables: plain loops, and on x86 SSE2 intrinsics
 * that give the same numbers. Both tables go into one KernelChoice, the plain one as its first
 * argument and the SSE2 one paired with a processor check. pixelMetrics() binds the choice's
 * best() at its first call and returns that same table afterwards.
 */
#include "encoder/pixel_metrics.h"

#include <algorithm>
#include <cstdlib>

#include "cpu/features.h"
#include "cpu/kernel_choice.h"

#if VEXA_X86
#define VEXA_ENCODER_SSE2 1
#include <emmintrin.h>
#endif

namespace vexa::enc {

namespace {

// A stride is the byte step from one row to the next. An 8x8 sum reaches at most 64 * 255 = 16320.
template <int N>
uint32_t sadPlain(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs) {
  uint32_t sum = 0;
  for (int r = 0; r < N; ++r, a += as, b += bs)
    for (int c = 0; c < N; ++c) sum += uint32_t(std::abs(int(a[c]) - int(b[c])));
  return sum;
}

// A 16x16 block reaches at most 256 * 255^2 = 16,646,400, which fits in 32 bits.
template <int N>
uint32_t ssePlain(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs) {
  uint32_t sum = 0;
  for (int r = 0; r < N; ++r, a += as, b += bs)
    for (int c = 0; c < N; ++c) {
      int d = int(a[c]) - int(b[c]);
      sum += uint32_t(d * d);
    }
  return sum;
}

uint32_t largestDifferencePlain(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs) {
  int largest = 0;
  for (int r = 0; r < 8; ++r, a += as, b += bs)
    for (int c = 0; c < 8; ++c) largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
  return uint32_t(largest);
}

// The threshold is compared as an int, so a negative one marks all 64 pixels and 255 or more marks
// none.
uint64_t splitAbovePlain(const uint8_t* pixels, int threshold, uint32_t* sumAbove) {
  uint64_t mask = 0;
  uint32_t sum = 0;
  // Without branches: which side a pixel falls is unpredictable.
  for (int i = 0; i < 64; ++i) {
    const uint32_t above = pixels[i] > threshold;
    sum += above * pixels[i];
    mask |= uint64_t(above) << i;
  }
  *sumAbove = sum;
  return mask;
}

constexpr PixelMetrics kPlain{"plain", sadPlain<8>, ssePlain<8>, ssePlain<16>, largestDifferencePlain, splitAbovePlain};

#ifdef VEXA_ENCODER_SSE2

// Two rows of 8 pixels in one register.
__attribute__((target("sse2"))) inline __m128i twoRows(const uint8_t* p, ptrdiff_t stride) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}

// _mm_sad_epu8 leaves one sum per 8-byte half, in bits 0-15 and 64-79. After four row pairs each
// half holds at most 4 * 8 * 255 = 8160, so reading word 4 loses nothing.
__attribute__((target("sse2"))) uint32_t sad8x8Sse2(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) acc = _mm_add_epi64(acc, _mm_sad_epu8(twoRows(a + r * as, as), twoRows(b + r * bs, bs)));
  return uint32_t(_mm_cvtsi128_si32(acc) + _mm_extract_epi16(acc, 4));
}

// Squares of the differences of 8 pixels, pair-added into 4 lanes of 32 bits.
__attribute__((target("sse2"))) inline __m128i squaredDifferences8(const uint8_t* a, const uint8_t* b) {
  const __m128i zero = _mm_setzero_si128();
  __m128i va = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
  __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), zero);
  __m128i d = _mm_sub_epi16(va, vb);
  return _mm_madd_epi16(d, d);
}

__attribute__((target("sse2"))) inline uint32_t horizontalSum(__m128i acc) {
  // 0x4E swaps the 64-bit halves and 0xB1 swaps neighbouring 32-bit lanes, so after both steps
  // every lane holds the total.
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(acc));
}

__attribute__((target("sse2"))) uint32_t sse8x8Sse2(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) acc = _mm_add_epi32(acc, squaredDifferences8(a + r * as, b + r * bs));
  return horizontalSum(acc);
}

__attribute__((target("sse2"))) uint32_t sse16x16Sse2(const uint8_t* a, ptrdiff_t as, const uint8_t* b,
                                                      ptrdiff_t bs) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 16; ++r) {
    acc = _mm_add_epi32(acc, squaredDifferences8(a + r * as, b + r * bs));
    // Each row adds its two 8-pixel halves, and each lane gathers at most 32 * 130050, well within
    // 32 bits.
    acc = _mm_add_epi32(acc, squaredDifferences8(a + r * as + 8, b + r * bs + 8));
  }
  return horizontalSum(acc);
}

__attribute__((target("sse2"))) uint32_t largestDifference8x8Sse2(const uint8_t* a, ptrdiff_t as, const uint8_t* b,
                                                                   ptrdiff_t bs) {
  __m128i largest = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i va = twoRows(a + r * as, as), vb = twoRows(b + r * bs, bs);
    // |a - b| of unsigned bytes: one of the two saturating differences is 0.
    largest = _mm_max_epu8(largest, _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va)));
  }
  // Halving the shift each step folds the 16 bytes until byte 0 holds the largest; the two rows of
  // each register were already merged across the loop.
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 8));
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 4));
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 2));
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 1));
  return uint32_t(_mm_cvtsi128_si32(largest) & 0xFF);
}

__attribute__((target("sse2"))) uint64_t splitAboveSse2(const uint8_t* pixels, int threshold, uint32_t* sumAbove) {
  // floor is threshold + 1 stored as a byte, so only thresholds 0 to 254 fit. At 254 the floor is
  // 255, and only pixels of 255 count as above.
  if (threshold >= 255 || threshold < 0) return splitAbovePlain(pixels, threshold, sumAbove);
  // Unsigned bytes above t are those whose maximum with t + 1 is themselves.
  const __m128i floor = _mm_set1_epi8(char(threshold + 1)), zero = _mm_setzero_si128();
  uint64_t mask = 0;
  __m128i total = zero;
  for (int i = 0; i < 64; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    const __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(v, floor), v);
    // movemask gives one bit per byte of these 16 pixels, shifted to their position in the 64-bit
    // mask.
    mask |= uint64_t(uint32_t(_mm_movemask_epi8(above))) << i;
    // Masking keeps only the pixels above, and a SAD against zero adds them into the two 64-bit
    // halves that are summed after the loop.
    total = _mm_add_epi64(total, _mm_sad_epu8(_mm_and_si128(v, above), zero));
  }
  *sumAbove = uint32_t(_mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(total, total)));
  return mask;
}

constexpr PixelMetrics kSse2{"sse2", sad8x8Sse2, sse8x8Sse2, sse16x16Sse2, largestDifference8x8Sse2, splitAboveSse2};

bool haveSse2() { return cpuFeatures().sse2; }

#endif

const KernelChoice<PixelMetrics>& choice() {
  static const KernelChoice<PixelMetrics> kernels(kPlain, {
#ifdef VEXA_ENCODER_SSE2
                                                              {&kSse2, haveSse2},
#endif
                                                          });
  return kernels;
}

}  // namespace

int pixelMetricsCount() { return choice().count(); }
const PixelMetrics& pixelMetricsAt(int index) { return choice().at(index); }

const PixelMetrics& pixelMetrics() {
  // A function-local static, so best() runs once and every later call returns the same table.
  static const PixelMetrics& chosen = choice().best();
  return chosen;
}

}  // namespace vexa::enc
