// inverseRealDft: the unnormalised inverse real DFT that turns one audio
// block's spectrum into time samples, in place on 32-bit floats.
//
// Input packing (N floats): a[0] = R[0], a[1] = R[N/2], and for 1 <= k < N/2
// a[2k] = R[k], a[2k+1] = I[k].  Output a[t], 0 <= t < N:
//
//   a[t] = (R[0] + R[N/2]·cos(πt)) / 2 + Σ_{k=1}^{N/2-1} R[k]·cos(2πkt/N) + I[k]·sin(2πkt/N)
//
// No 1/N factor.  The sine sign matters: the opposite sign plays every block
// backwards.
//
// Method: the N/2 complex values z[s] = x[2s] + i·x[2s+1] are the forward
// DFT (size N/2) of an untangled spectrum Z, so one pass forms Z and a
// radix-4 Stockham FFT (split real/imaginary buffers, self-sorting, no bit
// reversal) produces the samples in natural order.
#pragma once
#include <cstdint>

namespace vexa {

constexpr uint32_t kMaxTransformLength = 4096;

// Per-decoder transform state: twiddles built on first use for the block
// length in use, and the FFT's work buffers, so a call allocates nothing.
struct TransformTables {
  int32_t twiddleCount;  // 0 until built; N/4 afterwards
  int32_t cosineCount;   // N/4 once built (kept for the table-size contract)
  uint32_t builtLength;  // N the tables were built for
  uint32_t buildCount;   // how many times they were (re)built
  // 0.5·e^(-2πiu/N) for u = 0 … N/4 + 8 (real parts, then imaginary parts).
  alignas(32) float untangle[2 * (kMaxTransformLength / 4 + 16)];
  // Per radix-4 stage: w^p, w^2p, w^3p (re, im each) for p < n/4; the
  // stride-4 stage also gets each value repeated four times for SIMD.
  alignas(32) float stage[8192];
  // Two split complex buffers of N/2 values each (re, im): the FFT ping-pongs.
  alignas(32) float work[4 * (kMaxTransformLength / 2)];
};

// Marks the tables empty (they are built by the first transform).
void clearTransformTables(TransformTables* tables);

// N a power of two from 2 to kMaxTransformLength.
void inverseRealDft(uint32_t n, float* a, TransformTables* tables);

// Same result through the portable code only (no SIMD); for tests and as the
// fallback on processors without AVX2.
void inverseRealDftPlain(uint32_t n, float* a, TransformTables* tables);

// The defining sum evaluated directly in double precision, O(N²); the
// reference the fast paths are checked against.
void inverseRealDftDirect(uint32_t n, float* a);

namespace detail {

// Builds the twiddles for N when they are not built for it yet.
void prepareTransformTables(uint32_t n, TransformTables* tables);

// Offsets into TransformTables::stage for the stage whose sequence length is
// `length` (a power of two >= 4) when the complex size is m.
struct StageLayout {
  uint32_t offset;         // compact w1re, w1im, w2re, w2im, w3re, w3im, each length/4
  uint32_t expandedOffset; // stride-4 stage only: each value x4; else 0
};
StageLayout stageLayout(uint32_t m, uint32_t length);

// AVX2 + FMA complex-FFT driver (transform_avx2.cpp); m >= 32.
void inverseRealDftAvx2(uint32_t n, float* a, TransformTables* tables);
bool haveAvx2();

}  // namespace detail
}  // namespace vexa
