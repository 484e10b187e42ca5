// AVX2 + FMA inverse real DFT: the same untangling and radix-4 Stockham
// stages as the plain code in transform.cpp, eight lanes at a time.  The
// first two stages have strides 1 and 4, shorter than a vector, so they run
// across butterflies and transpose their outputs into place.
#include "audio/transform.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include <utility>

namespace vexa::detail {
namespace {

struct Quad {
  __m256 r0, i0, r1, i1, r2, i2, r3, i3;
};

// Radix-4 forward butterfly without twiddles: inputs a, b, c, d (positions
// p, p + n/4, p + n/2, p + 3n/4), outputs 0 … 3 of the DFT of four points.
inline Quad butterfly(__m256 ar, __m256 ai, __m256 br, __m256 bi, __m256 cr, __m256 ci, __m256 dr,
                      __m256 di) {
  const __m256 apcr = _mm256_add_ps(ar, cr), apci = _mm256_add_ps(ai, ci);
  const __m256 amcr = _mm256_sub_ps(ar, cr), amci = _mm256_sub_ps(ai, ci);
  const __m256 bpdr = _mm256_add_ps(br, dr), bpdi = _mm256_add_ps(bi, di);
  const __m256 bmdr = _mm256_sub_ps(br, dr), bmdi = _mm256_sub_ps(bi, di);
  Quad o;
  o.r0 = _mm256_add_ps(apcr, bpdr);
  o.i0 = _mm256_add_ps(apci, bpdi);
  o.r1 = _mm256_add_ps(amcr, bmdi);
  o.i1 = _mm256_sub_ps(amci, bmdr);
  o.r2 = _mm256_sub_ps(apcr, bpdr);
  o.i2 = _mm256_sub_ps(apci, bpdi);
  o.r3 = _mm256_sub_ps(amcr, bmdi);
  o.i3 = _mm256_add_ps(amci, bmdr);
  return o;
}

inline void twiddle(__m256& r, __m256& i, __m256 wr, __m256 wi) {
  const __m256 nr = _mm256_fmsub_ps(wr, r, _mm256_mul_ps(wi, i));
  const __m256 ni = _mm256_fmadd_ps(wr, i, _mm256_mul_ps(wi, r));
  r = nr;
  i = ni;
}

inline void applyTwiddles(Quad& o, const float* w, uint32_t rowStride, uint32_t at) {
  twiddle(o.r1, o.i1, _mm256_loadu_ps(w + at), _mm256_loadu_ps(w + rowStride + at));
  twiddle(o.r2, o.i2, _mm256_loadu_ps(w + 2 * rowStride + at), _mm256_loadu_ps(w + 3 * rowStride + at));
  twiddle(o.r3, o.i3, _mm256_loadu_ps(w + 4 * rowStride + at), _mm256_loadu_ps(w + 5 * rowStride + at));
}

// De-interleaves 8 complex values (16 floats) into real and imaginary parts.
inline void loadComplex(const float* p, __m256& re, __m256& im) {
  const __m256 lo = _mm256_loadu_ps(p), hi = _mm256_loadu_ps(p + 8);
  const __m256 r = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 i = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0)));
  im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(i), _MM_SHUFFLE(3, 1, 2, 0)));
}

inline void storeComplex(float* p, __m256 re, __m256 im) {
  const __m256 lo = _mm256_unpacklo_ps(re, im);  // r0 i0 r1 i1 | r4 i4 r5 i5
  const __m256 hi = _mm256_unpackhi_ps(re, im);  // r2 i2 r3 i3 | r6 i6 r7 i7
  _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

inline __m256 reverse(__m256 v) {
  return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// Writes A, B, C, D (lanes = eight consecutive p) as y[4p + k].
inline void storeTransposed4(float* y, __m256 a, __m256 b, __m256 c, __m256 d) {
  const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
  const __m256 t2 = _mm256_unpacklo_ps(c, d), t3 = _mm256_unpackhi_ps(c, d);
  const __m256 u0 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
  const __m256 u1 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
  const __m256 u2 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
  const __m256 u3 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
  _mm256_storeu_ps(y, _mm256_permute2f128_ps(u0, u1, 0x20));
  _mm256_storeu_ps(y + 8, _mm256_permute2f128_ps(u2, u3, 0x20));
  _mm256_storeu_ps(y + 16, _mm256_permute2f128_ps(u0, u1, 0x31));
  _mm256_storeu_ps(y + 24, _mm256_permute2f128_ps(u2, u3, 0x31));
}

void untangle(uint32_t m, const float* a, float* zr, float* zi, const TransformTables* t) {
  const float* hwr = t->untangle;
  const float* hwi = t->untangle + kMaxTransformLength / 4 + 16;
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 signFlip = _mm256_set1_ps(-0.0f);
  for (uint32_t u = 1; u <= m / 2; u += 8) {
    const uint32_t vLow = m - u - 7;  // mirror block v = m − u − 7 … m − u
    __m256 ar, ai, br, bi;
    loadComplex(a + 2 * u, ar, ai);
    loadComplex(a + 2 * vLow, br, bi);
    br = reverse(br);
    bi = _mm256_xor_ps(reverse(bi), signFlip);  // B = conj(X[m − u])
    const __m256 dr = _mm256_sub_ps(ar, br), di = _mm256_sub_ps(ai, bi);
    const __m256 sr = _mm256_mul_ps(half, _mm256_add_ps(ar, br));
    const __m256 si = _mm256_mul_ps(half, _mm256_add_ps(ai, bi));
    const __m256 wr = _mm256_loadu_ps(hwr + u), wi = _mm256_loadu_ps(hwi + u);
    // P = (w/2)·D; Z[u] = S/2 + i·P; Z[m − u] = conj(S)/2 + i·conj(P).
    const __m256 pr = _mm256_fmsub_ps(wr, dr, _mm256_mul_ps(wi, di));
    const __m256 pi = _mm256_fmadd_ps(wr, di, _mm256_mul_ps(wi, dr));
    _mm256_storeu_ps(zr + vLow, reverse(_mm256_add_ps(sr, pi)));
    _mm256_storeu_ps(zi + vLow, reverse(_mm256_sub_ps(pr, si)));
    _mm256_storeu_ps(zr + u, _mm256_sub_ps(sr, pi));
    _mm256_storeu_ps(zi + u, _mm256_add_ps(si, pr));
  }
  zr[0] = 0.5f * (a[0] + a[1]);
  zi[0] = 0.5f * (a[0] - a[1]);
}

// Stride 1: lanes run over p; the four outputs of each p land side by side.
void firstStage(uint32_t m, const float* xr, const float* xi, float* yr, float* yi, const float* w) {
  const uint32_t quarter = m / 4;
  for (uint32_t p = 0; p < quarter; p += 8) {
    Quad o = butterfly(_mm256_loadu_ps(xr + p), _mm256_loadu_ps(xi + p),
                       _mm256_loadu_ps(xr + p + quarter), _mm256_loadu_ps(xi + p + quarter),
                       _mm256_loadu_ps(xr + p + 2 * quarter), _mm256_loadu_ps(xi + p + 2 * quarter),
                       _mm256_loadu_ps(xr + p + 3 * quarter), _mm256_loadu_ps(xi + p + 3 * quarter));
    applyTwiddles(o, w, quarter, p);
    storeTransposed4(yr + 4 * p, o.r0, o.r1, o.r2, o.r3);
    storeTransposed4(yi + 4 * p, o.i0, o.i1, o.i2, o.i3);
  }
}

// Stride 4: each vector holds q = 0 … 3 for two neighbouring p.
void secondStage(uint32_t length, const float* xr, const float* xi, float* yr, float* yi,
                 const float* expanded) {
  const uint32_t quarter = length / 4;
  const uint32_t span = 4 * quarter;  // distance between the four inputs
  const uint32_t row = 4 * quarter;   // expanded twiddle row length
  for (uint32_t p = 0; p < quarter; p += 2) {
    const uint32_t i = 4 * p;
    Quad o = butterfly(_mm256_loadu_ps(xr + i), _mm256_loadu_ps(xi + i),
                       _mm256_loadu_ps(xr + i + span), _mm256_loadu_ps(xi + i + span),
                       _mm256_loadu_ps(xr + i + 2 * span), _mm256_loadu_ps(xi + i + 2 * span),
                       _mm256_loadu_ps(xr + i + 3 * span), _mm256_loadu_ps(xi + i + 3 * span));
    applyTwiddles(o, expanded, row, i);
    float* outR = yr + 16 * p;
    float* outI = yi + 16 * p;
    _mm256_storeu_ps(outR, _mm256_permute2f128_ps(o.r0, o.r1, 0x20));
    _mm256_storeu_ps(outR + 8, _mm256_permute2f128_ps(o.r2, o.r3, 0x20));
    _mm256_storeu_ps(outR + 16, _mm256_permute2f128_ps(o.r0, o.r1, 0x31));
    _mm256_storeu_ps(outR + 24, _mm256_permute2f128_ps(o.r2, o.r3, 0x31));
    _mm256_storeu_ps(outI, _mm256_permute2f128_ps(o.i0, o.i1, 0x20));
    _mm256_storeu_ps(outI + 8, _mm256_permute2f128_ps(o.i2, o.i3, 0x20));
    _mm256_storeu_ps(outI + 16, _mm256_permute2f128_ps(o.i0, o.i1, 0x31));
    _mm256_storeu_ps(outI + 24, _mm256_permute2f128_ps(o.i2, o.i3, 0x31));
  }
}

// Stride of 16 or more: lanes run over q, one twiddle per p.
void wideStage(uint32_t length, uint32_t s, const float* xr, const float* xi, float* yr, float* yi,
               const float* w) {
  const uint32_t quarter = length / 4;
  const uint32_t span = s * quarter;
  for (uint32_t p = 0; p < quarter; ++p) {
    const __m256 w1r = _mm256_broadcast_ss(w + p), w1i = _mm256_broadcast_ss(w + quarter + p);
    const __m256 w2r = _mm256_broadcast_ss(w + 2 * quarter + p);
    const __m256 w2i = _mm256_broadcast_ss(w + 3 * quarter + p);
    const __m256 w3r = _mm256_broadcast_ss(w + 4 * quarter + p);
    const __m256 w3i = _mm256_broadcast_ss(w + 5 * quarter + p);
    const float* ar = xr + s * p;
    const float* ai = xi + s * p;
    float* outR = yr + 4 * s * p;
    float* outI = yi + 4 * s * p;
    for (uint32_t q = 0; q < s; q += 8) {
      Quad o = butterfly(_mm256_loadu_ps(ar + q), _mm256_loadu_ps(ai + q),
                         _mm256_loadu_ps(ar + q + span), _mm256_loadu_ps(ai + q + span),
                         _mm256_loadu_ps(ar + q + 2 * span), _mm256_loadu_ps(ai + q + 2 * span),
                         _mm256_loadu_ps(ar + q + 3 * span), _mm256_loadu_ps(ai + q + 3 * span));
      if (p != 0) {
        twiddle(o.r1, o.i1, w1r, w1i);
        twiddle(o.r2, o.i2, w2r, w2i);
        twiddle(o.r3, o.i3, w3r, w3i);
      }
      _mm256_storeu_ps(outR + q, o.r0);
      _mm256_storeu_ps(outI + q, o.i0);
      _mm256_storeu_ps(outR + q + s, o.r1);
      _mm256_storeu_ps(outI + q + s, o.i1);
      _mm256_storeu_ps(outR + q + 2 * s, o.r2);
      _mm256_storeu_ps(outI + q + 2 * s, o.i2);
      _mm256_storeu_ps(outR + q + 3 * s, o.r3);
      _mm256_storeu_ps(outI + q + 3 * s, o.i3);
    }
  }
}

// The last stage, length 4 (all twiddles 1), written straight into the
// caller's array as interleaved samples.
void lastStage4(uint32_t s, const float* xr, const float* xi, float* a) {
  for (uint32_t q = 0; q < s; q += 8) {
    Quad o = butterfly(_mm256_loadu_ps(xr + q), _mm256_loadu_ps(xi + q),
                       _mm256_loadu_ps(xr + q + s), _mm256_loadu_ps(xi + q + s),
                       _mm256_loadu_ps(xr + q + 2 * s), _mm256_loadu_ps(xi + q + 2 * s),
                       _mm256_loadu_ps(xr + q + 3 * s), _mm256_loadu_ps(xi + q + 3 * s));
    storeComplex(a + 2 * q, o.r0, o.i0);
    storeComplex(a + 2 * (q + s), o.r1, o.i1);
    storeComplex(a + 2 * (q + 2 * s), o.r2, o.i2);
    storeComplex(a + 2 * (q + 3 * s), o.r3, o.i3);
  }
}

// The last stage when log2 of the complex size is odd: length 2.
void lastStage2(uint32_t s, const float* xr, const float* xi, float* a) {
  for (uint32_t q = 0; q < s; q += 8) {
    const __m256 ar = _mm256_loadu_ps(xr + q), ai = _mm256_loadu_ps(xi + q);
    const __m256 br = _mm256_loadu_ps(xr + q + s), bi = _mm256_loadu_ps(xi + q + s);
    storeComplex(a + 2 * q, _mm256_add_ps(ar, br), _mm256_add_ps(ai, bi));
    storeComplex(a + 2 * (q + s), _mm256_sub_ps(ar, br), _mm256_sub_ps(ai, bi));
  }
}

}  // namespace

void inverseRealDftAvx2(uint32_t n, float* a, TransformTables* t) {
  prepareTransformTables(n, t);
  const uint32_t m = n / 2;  // complex size, >= 32
  float* xr = t->work;
  float* xi = t->work + m;
  float* yr = t->work + 2 * m;
  float* yi = t->work + 3 * m;

  untangle(m, a, xr, xi, t);
  firstStage(m, xr, xi, yr, yi, t->stage + stageLayout(m, m).offset);
  std::swap(xr, yr);
  std::swap(xi, yi);
  uint32_t length = m / 4, stride = 4;
  if (length > 4) {
    secondStage(length, xr, xi, yr, yi, t->stage + stageLayout(m, length).expandedOffset);
    std::swap(xr, yr);
    std::swap(xi, yi);
    length /= 4;
    stride *= 4;
    for (; length > 4; length /= 4, stride *= 4) {
      wideStage(length, stride, xr, xi, yr, yi, t->stage + stageLayout(m, length).offset);
      std::swap(xr, yr);
      std::swap(xi, yi);
    }
  }
  if (length == 4) {
    lastStage4(stride, xr, xi, a);
  } else {
    lastStage2(stride, xr, xi, a);
  }
}

}  // namespace vexa::detail

#else  // built without AVX2: haveAvx2() is false there, so this is never reached

namespace vexa::detail {
void inverseRealDftAvx2(uint32_t n, float* a, TransformTables* t) { inverseRealDftPlain(n, a, t); }
}  // namespace vexa::detail

#endif
