/*
 * Gives the quantiser step for each quantiser and block position, and the forward 8x8 orthonormal
 * transform of a block. The transform is two float matrix products against a basis built once, on
 * first use. There is a plain kernel and, on x86 builds, an AVX2 kernel that does the same
 * multiplies and adds in the same order. Both are registered with a KernelChoice. forwardDct fixes
 * on the choice's best kernel at its first call, and the count and index accessors reach every
 * registered kernel.
 */
#include "encoder/block_model.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "cpu/features.h"
#include "cpu/kernel_choice.h"

#if VEXA_X86
#include <immintrin.h>
#endif

namespace vexa::enc {

namespace {

// Scale per quantiser, multiplied by a matrix entry over 16; every matrix starts at 16, so the DC
// step is kScale[q] itself (q 3 gives 2, twice the step of q 0).
constexpr double kScale[16] = {1, 4.0 / 3, 5.0 / 3, 2, 8.0 / 3, 3.5, 4, 5, 6, 8, 12, 17, 22, 28, 34, 44};

constexpr uint8_t kIntraM[64] = {16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27,
                                 27, 27, 26, 26, 26, 29, 29, 29, 27, 27, 27, 26, 34, 34, 34, 29,
                                 29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38, 37, 35, 35, 34,
                                 35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83};
constexpr uint8_t kInterM[64] = {16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21,
                                 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
                                 23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25, 26, 26, 26, 26,
                                 25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33};

}  // namespace

// q must lie in 0 to 15 and position in 0 to 63, as both index fixed arrays unchecked; for example
// intra q 15 at position 63 gives 44 * 83 / 16 = 228.25.
double quantStep(bool intra, int q, int position) {
  return kScale[q] * (intra ? kIntraM[position] : kInterM[position]) / 16.0;
}

namespace {

// The basis B[u][x] and its transpose, in floats.
struct DctBasis {
  std::array<float, 64> basis, transposed;
};

const DctBasis& dctBasis() {
  static const DctBasis b = [] {
    DctBasis r{};
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) {
        // Orthonormal scaling: sqrt(1/8) on the constant row, 1/2 on the others, so the DC output
        // is the pixel sum divided by 8.
        r.basis[u * 8 + x] = float((u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16));
        r.transposed[x * 8 + u] = r.basis[u * 8 + x];
      }
    return r;
  }();
  return b;
}

void forwardDctPlain(const double in[64], double out[64]) {
  // out = B S B^T with B the 8x8 orthonormal basis (B[u][x]), as two
  // products whose inner loops run along a row of eight, which the
  // compiler turns into vector operations.
  const std::array<float, 64>& basis = dctBasis().basis;
  const std::array<float, 64>& transposed = dctBasis().transposed;
  // The intermediate is kept in float, matching the AVX2 kernel lane for lane, so both kernels
  // give the same output.
  float rows[64];  // S B^T: rows[r][u] = sum over x of S[r][x] B[u][x]
  for (int r = 0; r < 8; ++r) {
    float acc[8] = {};
    for (int x = 0; x < 8; ++x) {
      const float v = float(in[r * 8 + x]);
      for (int u = 0; u < 8; ++u) acc[u] += v * transposed[x * 8 + u];
    }
    for (int u = 0; u < 8; ++u) rows[r * 8 + u] = acc[u];
  }
  for (int v = 0; v < 8; ++v) {
    float acc[8] = {};
    for (int r = 0; r < 8; ++r) {
      const float b = basis[v * 8 + r];
      for (int u = 0; u < 8; ++u) acc[u] += b * rows[r * 8 + u];
    }
    for (int u = 0; u < 8; ++u) out[v * 8 + u] = acc[u];
  }
}

constexpr ForwardDctKernel kPlainDct{"plain", forwardDctPlain};

#if VEXA_X86
// The same products a row of eight floats at a time: each lane does the
// same operations in the same order (no fused multiply-add), so the results
// are identical.
__attribute__((target("avx2"))) void forwardDctAvx2(const double in[64], double out[64]) {
  const float* basis = dctBasis().basis.data();
  const float* transposed = dctBasis().transposed.data();
  __m256 rows[8];
  for (int r = 0; r < 8; ++r) {
    __m256 acc = _mm256_setzero_ps();
    for (int x = 0; x < 8; ++x)
      acc = _mm256_add_ps(acc,
                          _mm256_mul_ps(_mm256_set1_ps(float(in[r * 8 + x])), _mm256_loadu_ps(transposed + x * 8)));
    rows[r] = acc;
  }
  for (int v = 0; v < 8; ++v) {
    __m256 acc = _mm256_setzero_ps();
    for (int r = 0; r < 8; ++r) acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(basis[v * 8 + r]), rows[r]));
    // The eight float lanes are widened to doubles in two halves of four, the low 128 bits first.
    _mm256_storeu_pd(out + v * 8, _mm256_cvtps_pd(_mm256_castps256_ps128(acc)));
    _mm256_storeu_pd(out + v * 8 + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(acc, 1)));
  }
}

constexpr ForwardDctKernel kAvx2Dct{"avx2", forwardDctAvx2};
bool haveAvx2() { return cpuFeatures().avx2; }
#endif

const KernelChoice<ForwardDctKernel>& choice() {
  static const KernelChoice<ForwardDctKernel> kernels(kPlainDct, {
#if VEXA_X86
                                                                     {&kAvx2Dct, haveAvx2},
#endif
                                                                 });
  return kernels;
}

}  // namespace

int forwardDctKernelCount() { return choice().count(); }
const ForwardDctKernel& forwardDctKernelAt(int index) { return choice().at(index); }

void forwardDct(const double in[64], double out[64]) {
  // Chosen once in a function-local static: later calls reuse that kernel without asking the
  // choice again.
  static const auto chosen = choice().best().transform;
  chosen(in, out);
}

}  // namespace vexa::enc
