// The inverse transform with AVX2: the column pass runs all eight columns
// at once (a row of the block per vector), the row pass all eight rows after
// a transpose.  Same 32-bit wrapping arithmetic as the plain version; the
// column shortcut needs no branch here, since the butterfly of a column
// without AC coefficients gives its DC term on every row.
#include "video/transform.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace vexa {

namespace {

struct V8 {
  __m256i v[8];
};

inline __m256i mulShift(__m256i a, int constant) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(constant)), 11);
}

inline void butterfly(V8& x) {
  const __m256i* d = x.v;
  __m256i s04 = _mm256_add_epi32(d[0], d[4]), d04 = _mm256_sub_epi32(d[0], d[4]);
  __m256i s26 = _mm256_add_epi32(d[2], d[6]);
  __m256i e0 = _mm256_add_epi32(s04, s26), e3 = _mm256_sub_epi32(s04, s26);
  __m256i t = _mm256_sub_epi32(mulShift(_mm256_sub_epi32(d[2], d[6]), 2896), s26);
  __m256i e1 = _mm256_add_epi32(d04, t), e2 = _mm256_sub_epi32(d04, t);
  __m256i s17 = _mm256_add_epi32(d[1], d[7]), d17 = _mm256_sub_epi32(d[1], d[7]);
  __m256i s35 = _mm256_add_epi32(d[3], d[5]), d53 = _mm256_sub_epi32(d[5], d[3]);
  __m256i o0 = _mm256_add_epi32(s17, s35);
  __m256i z = mulShift(_mm256_add_epi32(d17, d53), 3784);
  __m256i o1 = _mm256_add_epi32(_mm256_sub_epi32(mulShift(d53, -5352), o0), z);
  __m256i o2 = _mm256_sub_epi32(mulShift(_mm256_sub_epi32(s17, s35), 2896), o1);
  __m256i o3 = _mm256_add_epi32(_mm256_sub_epi32(mulShift(d17, 2217), z), o2);
  x.v[0] = _mm256_add_epi32(e0, o0);
  x.v[1] = _mm256_add_epi32(e1, o1);
  x.v[2] = _mm256_add_epi32(e2, o2);
  x.v[3] = _mm256_sub_epi32(e3, o3);
  x.v[4] = _mm256_add_epi32(e3, o3);
  x.v[5] = _mm256_sub_epi32(e2, o2);
  x.v[6] = _mm256_sub_epi32(e1, o1);
  x.v[7] = _mm256_sub_epi32(e0, o0);
}

inline void transpose(V8& m) {
  __m256i* r = m.v;
  __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Four rows of 32-bit values to 32 bytes (their low 8 bits), rows in order.
inline __m256i packRows(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  __m256i ab = _mm256_packus_epi32(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
  __m256i cd = _mm256_packus_epi32(_mm256_and_si256(c, low), _mm256_and_si256(d, low));
  __m256i bytes = _mm256_packus_epi16(ab, cd);
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

}  // namespace

void inverseTransformAvx2(const int16_t block[64], const int32_t quantiser[64], uint8_t pixels[64]) {
  V8 m;
  for (int r = 0; r < 8; ++r) {
    __m256i coefficients = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8)));
    __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quantiser + r * 8));
    m.v[r] = _mm256_srai_epi32(_mm256_mullo_epi32(coefficients, q), 11);
  }
  butterfly(m);  // columns: vector r is row r of the work matrix
  transpose(m);  // vector j is column j
  butterfly(m);  // rows: vector j holds out_j of every row
  const __m256i bias = _mm256_set1_epi32(127);
  for (auto& v : m.v) v = _mm256_srai_epi32(_mm256_add_epi32(v, bias), 8);
  transpose(m);  // back to rows
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), packRows(m.v[0], m.v[1], m.v[2], m.v[3]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 32), packRows(m.v[4], m.v[5], m.v[6], m.v[7]));
}

}  // namespace vexa

#else  // built without AVX2 (not x86): transformHasAvx2() is false, so this is never chosen

namespace vexa {

void inverseTransformAvx2(const int16_t block[64], const int32_t quantiser[64], uint8_t pixels[64]) {
  inverseTransformScalar(block, quantiser, pixels);
}

}  // namespace vexa

#endif
