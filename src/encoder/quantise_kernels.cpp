/*
 * Picks quantised levels for the 63 AC coefficients of an 8x8 transform block, weighing each
 * coefficient's squared error against lambda times estimated bits. A scalar kernel does the work
 * one coefficient at a time; on x86 an AVX2 kernel repeats the same steps four lanes at a time and
 * narrows its masks to 32-bit lanes to build the levels. Both kernels are registered in a
 * KernelChoice, which exposes them by index for comparison and yields the one in use.
 */
#include "encoder/quantise_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "cpu/features.h"
#include "cpu/kernel_choice.h"

#if VEXA_X86
#define VEXA_QUANTISE_AVX2 1
#include <immintrin.h>
#endif

namespace vexa::enc {

namespace {

void chooseLevelsPlain(const double transform[64], const double inverse[64], const double steps[64], double lambda,
                       int16_t levels[64], double costs[64]) {
  for (int k = 1; k < 64; ++k) {
    const double v = transform[k] * inverse[k];
    const double a = std::fabs(v);
    // Level zero leaves the whole coefficient as error and is priced with no bits.
    if (a < 0.5) {  // nearest is zero
      levels[k] = 0;
      costs[k] = transform[k] * transform[k];
      continue;
    }
    const double step = steps[k];
    const double weight = step * step;  // squared error per squared level unit
    int best = 0;
    double bestCost = a * a * weight;
    // Rounds to nearest, capped so the level fits int16_t; zero (cost a*a*weight, no bits) is the
    // starting best, then nearest-1 (never below 1) and nearest are tried. Example: a = 2.6 tries
    // 2 and 3; a = 0.7 tries only 1.
    const int nearest = int(std::min(a + 0.5, 32767.0));
    for (int m = std::max(1, nearest - 1); m <= nearest; ++m) {
      double d = (a - m) * (a - m) * weight;
      // Bits grow with the level's binary width: m = 3 has width 2, so it is priced at lambda *
      // (1.6 + 2 * 1.15) = lambda * 3.9.
      double cost = d + lambda * (kNonzeroBits + kDigitBits * std::bit_width(unsigned(m)));
      // Strict comparison keeps the earlier candidate on a tie, so zero beats an equal-cost level
      // and nearest-1 beats nearest.
      if (cost < bestCost) {
        bestCost = cost;
        best = m;
      }
    }
    levels[k] = int16_t(v < 0 ? -best : best);
    costs[k] = bestCost;
  }
}

constexpr QuantiseKernels kPlain{"plain", chooseLevelsPlain};

#ifdef VEXA_QUANTISE_AVX2

// The same arithmetic four coefficients at a time, each operation rounded
// as the plain one rounds it (no fused multiply-add), the choices made by
// masks in the same order; coefficients 0 to 63 (the results of 0 unused).
__attribute__((target("avx2"))) inline __m256d bitWidthOf(__m128i m) {
  // The exponent of m as a double is its bit width less one; the width
  // made a double through the exact 2^52 trick.
  const __m256i bits = _mm256_castpd_si256(_mm256_cvtepi32_pd(m));
  // A double's biased exponent is 1023 plus floor(log2 m), so subtracting 1022 leaves the bit
  // width; OR-ing it into the mantissa of 2^52 and subtracting 2^52 turns that integer into a
  // double exactly.
  const __m256i width = _mm256_sub_epi64(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(1022));
  const __m256d magic = _mm256_set1_pd(4503599627370496.0);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(width, _mm256_castpd_si256(magic))), magic);
}

__attribute__((target("avx2"))) void chooseLevelsAvx2(const double transform[64], const double inverse[64],
                                                       const double steps[64], double lambda, int16_t levels[64],
                                                       double costs[64]) {
  const __m256d signBit = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5), largest = _mm256_set1_pd(32767.0);
  const __m256d lambdas = _mm256_set1_pd(lambda), nonzero = _mm256_set1_pd(kNonzeroBits),
                digit = _mm256_set1_pd(kDigitBits);
  const __m128i one = _mm_set1_epi32(1);
  alignas(16) int32_t chosen[64];
  for (int k = 0; k < 64; k += 4) {
    const __m256d t = _mm256_loadu_pd(transform + k);
    const __m256d v = _mm256_mul_pd(t, _mm256_loadu_pd(inverse + k));
    const __m256d a = _mm256_andnot_pd(signBit, v);
    const __m256d zero = _mm256_cmp_pd(a, half, _CMP_LT_OQ);
    if (_mm256_movemask_pd(zero) == 15) {  // all four nearest zero, as most are
      _mm256_storeu_pd(costs + k, _mm256_mul_pd(t, t));
      // chosen is 16-byte aligned and k steps by 4, so the aligned store is valid.
      _mm_store_si128(reinterpret_cast<__m128i*>(chosen + k), _mm_setzero_si128());
      continue;
    }
    const __m256d step = _mm256_loadu_pd(steps + k);
    const __m256d weight = _mm256_mul_pd(step, step);
    const __m128i nearest = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_add_pd(a, half), largest));
    __m256d bestCost = _mm256_mul_pd(_mm256_mul_pd(a, a), weight);
    __m128i best = _mm_setzero_si128();
    // Tries nearest-1 before nearest, the plain kernel's order, so ties pick the same level; when
    // nearest is 1 both passes try 1 and the second cannot win.
    for (int below = 1; below >= 0; --below) {
      const __m128i m = below ? _mm_max_epi32(_mm_sub_epi32(nearest, one), one) : nearest;
      const __m256d off = _mm256_sub_pd(a, _mm256_cvtepi32_pd(m));
      const __m256d d = _mm256_mul_pd(_mm256_mul_pd(off, off), weight);
      const __m256d bits = _mm256_add_pd(nonzero, _mm256_mul_pd(digit, bitWidthOf(m)));
      const __m256d cost = _mm256_add_pd(d, _mm256_mul_pd(lambdas, bits));
      const __m256d better = _mm256_cmp_pd(cost, bestCost, _CMP_LT_OQ);
      bestCost = _mm256_blendv_pd(bestCost, cost, better);
      // The four 64-bit comparison masks narrowed to 32-bit lanes.
      const __m128i better32 = _mm256_castsi256_si128(
          _mm256_permutevar8x32_epi32(_mm256_castpd_si256(better), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
      // The narrowed masks are all-ones or all-zeros per lane, so the byte blend moves whole
      // 32-bit levels.
      best = _mm_blendv_epi8(best, m, better32);
    }
    const __m128i zero32 = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(zero), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    // Lanes whose nearest level is zero are forced to level 0 and cost t*t, as in the plain
    // kernel.
    best = _mm_andnot_si128(zero32, best);
    _mm256_storeu_pd(costs + k, _mm256_blendv_pd(bestCost, _mm256_mul_pd(t, t), zero));
    // The sign of v (a negative zero has level zero either way).
    const __m256d negative = _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LT_OQ);
    const __m128i negative32 = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(negative), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    // Conditional negate: with a mask of -1, (x xor -1) - (-1) equals -x; with 0, x is unchanged.
    best = _mm_sub_epi32(_mm_xor_si128(best, negative32), negative32);
    _mm_store_si128(reinterpret_cast<__m128i*>(chosen + k), best);
  }
  // Entry 0 of levels is not written, as in the plain kernel.
  for (int k = 1; k < 64; ++k) levels[k] = int16_t(chosen[k]);
}

constexpr QuantiseKernels kAvx2{"avx2", chooseLevelsAvx2};

bool haveAvx2() { return cpuFeatures().avx2; }

#endif

// Built once on first call, with the plain kernel as the fallback and AVX2 offered only when its
// CPU test passes.
const KernelChoice<QuantiseKernels>& choice() {
  static const KernelChoice<QuantiseKernels> kernels(kPlain, {
#ifdef VEXA_QUANTISE_AVX2
                                                                 {&kAvx2, haveAvx2},
#endif
                                                             });
  return kernels;
}

}  // namespace

int quantiseKernelsCount() { return choice().count(); }
const QuantiseKernels& quantiseKernelsAt(int index) { return choice().at(index); }

const QuantiseKernels& quantiseKernels() {
  // The chosen kernel is looked up once and its reference kept for every later call.
  static const QuantiseKernels& chosen = choice().best();
  return chosen;
}

}  // namespace vexa::enc
