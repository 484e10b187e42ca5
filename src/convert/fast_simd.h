// Vector building blocks of the fast converters, written once for 128-bit
// (SSE2) and 256-bit (AVX2) registers.  Included by the *_fast.cpp files and
// their *_avx2.cpp twins; everything here has internal linkage so that code
// compiled for AVX2 never stands in for the SSE2 copy.
//
// Lane order: a 256-bit register works as two 128-bit halves.  Luma bytes are
// widened in-lane (low half pixels 0-7 and 16-23, high half 8-15 and 24-31)
// and chroma is widened across the whole register, which the in-lane
// duplication then brings to the same pixel order.  Stores put the halves
// back in memory order (storeChunks).
//
// The arithmetic is the MMX arithmetic of the colour tables:
//   Y' = floor(max(Y - 16, 0) * 4 * 19077 / 65536)   (no 235 limit)
//   component = clamp(Y' + contribution, 0, 255) in 16-bit lanes,
// where each contribution equals its table entry exactly:
//   RedFromCr    = sign(d) * floor(2|d| * 52299 / 65536)
//   GreenFromCr  = -sign(d) * floor(2|d| * 26639 / 65536)
//   GreenFromCb  = -sign(e) * floor(2|e| * 12837 / 65536)
//   BlueFromCb   = sign(e) * (2|e| + floor(2|e| * 565 / 65536))
// with d = Cr - 128 and e = Cb - 128 (the tables round toward zero).
#pragma once
#include "cpu/features.h"
#if VEXA_X86
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "convert/conversion_state.h"

namespace vexa {
namespace {

struct Sse2 {
  using V = __m128i;
  static constexpr uint32_t kPixels = 16;  // pixels per chunk
  static V loadPixels(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  // kPixels / 2 chroma samples as 16-bit lanes.
  static V loadChroma16(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(p)), _mm_setzero_si128());
  }
  // kPixels / 2 samples of each plane interleaved (cb, cr) in pixel order.
  static V loadChromaPairs(const uint8_t* cb, const uint8_t* cr) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(cb)),
                             _mm_loadl_epi64(reinterpret_cast<const V*>(cr)));
  }
  static V zero() { return _mm_setzero_si128(); }
  static V set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static V set8(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static V add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V mulhiu16(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static V mulhi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
  static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  template <int N> static V slli16(V a) { return _mm_slli_epi16(a, N); }
  template <int N> static V srai16(V a) { return _mm_srai_epi16(a, N); }
  static V srl16(V a, __m128i count) { return _mm_srl_epi16(a, count); }
  static V sll16(V a, __m128i count) { return _mm_sll_epi16(a, count); }
  static V bitXor(V a, V b) { return _mm_xor_si128(a, b); }
  static V bitOr(V a, V b) { return _mm_or_si128(a, b); }
  static V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
  static V max16(V a, V b) { return _mm_max_epi16(a, b); }
  static V min16(V a, V b) { return _mm_min_epi16(a, b); }
  static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V subsu8(V a, V b) { return _mm_subs_epu8(a, b); }
  static V minu8(V a, V b) { return _mm_min_epu8(a, b); }
  static V lo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V hi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V lo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V hi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V lo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V hi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static void store(uint8_t* d, V v) { _mm_storeu_si128(reinterpret_cast<V*>(d), v); }
  // Registers of 16 bytes in order.
  static void storeChunks(uint8_t* d, V a, V b) {
    store(d, a);
    store(d + 16, b);
  }
  static void storeChunks(uint8_t* d, V a, V b, V c, V e) {
    storeChunks(d, a, b);
    storeChunks(d + 32, c, e);
  }
  // The dword-interleaved order (see Avx2) is the plain order at 128 bits.
  static V loadPixelsInterleaved(const uint8_t* p) { return loadPixels(p); }
  static V loadChroma16Interleaved(const uint8_t* p) { return loadChroma16(p); }
  static void storeInterleaved(uint8_t* d, V a, V b, V c, V e) { storeChunks(d, a, b, c, e); }
};

#if defined(__AVX2__)
struct Avx2 {
  using V = __m256i;
  static constexpr uint32_t kPixels = 32;
  static V loadPixels(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
  }
  static V loadChroma16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static V loadChromaPairs(const uint8_t* cb, const uint8_t* cr) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
    return _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
  }
  static V zero() { return _mm256_setzero_si256(); }
  static V set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static V set8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V mulhiu16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  static V mulhi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
  static V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  template <int N> static V slli16(V a) { return _mm256_slli_epi16(a, N); }
  template <int N> static V srai16(V a) { return _mm256_srai_epi16(a, N); }
  static V srl16(V a, __m128i count) { return _mm256_srl_epi16(a, count); }
  static V sll16(V a, __m128i count) { return _mm256_sll_epi16(a, count); }
  static V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
  static V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
  static V max16(V a, V b) { return _mm256_max_epi16(a, b); }
  static V min16(V a, V b) { return _mm256_min_epi16(a, b); }
  static V packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V subsu8(V a, V b) { return _mm256_subs_epu8(a, b); }
  static V minu8(V a, V b) { return _mm256_min_epu8(a, b); }
  static V lo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V hi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V lo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V hi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V lo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static V hi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  static void store(uint8_t* d, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(d), v); }
  // Register i holds 16-byte chunk i in its low half and chunk m + i in its
  // high half (the in-lane order, m registers); put them in memory order.
  static void storeChunks(uint8_t* d, V a, V b) {
    store(d, _mm256_permute2x128_si256(a, b, 0x20));
    store(d + 32, _mm256_permute2x128_si256(a, b, 0x31));
  }
  static void storeChunks(uint8_t* d, V a, V b, V c, V e) {
    store(d, _mm256_permute2x128_si256(a, b, 0x20));
    store(d + 32, _mm256_permute2x128_si256(c, e, 0x20));
    store(d + 64, _mm256_permute2x128_si256(a, b, 0x31));
    store(d + 96, _mm256_permute2x128_si256(c, e, 0x31));
  }
  // Dword-interleaved order: the 4-pixel groups 0, 2, 4, 6 in the low half
  // and 1, 3, 5, 7 in the high one (chroma: pairs of samples likewise).  The
  // in-lane unpacks of 32-bit pixels then yield 8 consecutive pixels per
  // register, stored without a lane fix-up.
  static V interleave(V v) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  }
  static V loadPixelsInterleaved(const uint8_t* p) { return interleave(loadPixels(p)); }
  static V loadChroma16Interleaved(const uint8_t* p) { return interleave(loadChroma16(p)); }
  static void storeInterleaved(uint8_t* d, V a, V b, V c, V e) {
    store(d, a);
    store(d + 32, b);
    store(d + 64, c);
    store(d + 96, e);
  }
};
#endif

// Y' of kPixels luma bytes, as two registers of 16-bit lanes (in-lane order).
// With the luma limit, Y is first limited to 235: Y' is then LumaScale[Y]
// for every byte (both are floor(clamp(Y - 16, 0, 219) * 38154 / 32768)),
// and the kernel writes exactly what the plain colour tables give.
template <class S, bool Interleaved = false, bool LumaLimit = false>
inline void fastLuma(const uint8_t* y, typename S::V& lo, typename S::V& hi) {
  using V = typename S::V;
  V pixels = Interleaved ? S::loadPixelsInterleaved(y) : S::loadPixels(y);
  if constexpr (LumaLimit) pixels = S::minu8(pixels, S::set8(235));
  const V m = S::subsu8(pixels, S::set8(16));
  const V scale = S::set16(19077);
  lo = S::mulhiu16(S::template slli16<2>(S::lo8(m, S::zero())), scale);
  hi = S::mulhiu16(S::template slli16<2>(S::hi8(m, S::zero())), scale);
}

template <class S>
struct Contributions {
  // One lane per chroma sample.  Green is kept negated: both green tables
  // have the sign opposite to their chroma difference.
  typename S::V red, negatedGreen, blue;
};

template <class S, bool Interleaved = false>
inline Contributions<S> fastContributions(const uint8_t* cr, const uint8_t* cb) {
  using V = typename S::V;
  const V crs = Interleaved ? S::loadChroma16Interleaved(cr) : S::loadChroma16(cr);
  const V cbs = Interleaved ? S::loadChroma16Interleaved(cb) : S::loadChroma16(cb);
  const V d = S::sub16(crs, S::set16(128));
  const V e = S::sub16(cbs, S::set16(128));
  // Rounding toward zero as flooring plus one for a negative difference: a
  // coefficient is odd and |d| <= 128, so d * coefficient / 32768 is never a
  // whole number for d < 0.  The sign masks are -1 there, so subtracting
  // them adds the one.  Coefficients above 32767 are split into whole
  // multiples of d plus a signed high product of 2d.
  const V sd = S::template srai16<15>(d);
  const V se = S::template srai16<15>(e);
  const V d2 = S::template slli16<1>(d);
  const V e2 = S::template slli16<1>(e);
  Contributions<S> c;
  c.red = S::sub16(S::add16(d, S::mulhi16(d2, S::set16(52299 - 32768))), sd);
  c.blue = S::sub16(S::add16(e2, S::mulhi16(e2, S::set16(66101 - 65536))), se);
  c.negatedGreen = S::sub16(S::add16(S::mulhi16(d2, S::set16(26639)), S::mulhi16(e2, S::set16(12837))),
                            S::add16(sd, se));
  return c;
}

// Per-pixel lanes of one contribution: each sample serves two pixels; at the
// odd phase the first pixel takes sample 0 and every later pair the next.
template <class S, int Phase>
inline void spread(typename S::V c, typename S::V next, typename S::V& lo, typename S::V& hi) {
  if constexpr (Phase == 0) {
    lo = S::lo16(c, c);
    hi = S::hi16(c, c);
  } else {
    lo = S::lo16(c, next);
    hi = S::hi16(c, next);
  }
}

// Red, negated green and blue contributions per pixel (lo and hi halves).
template <class S>
struct PixelContributions {
  typename S::V redLo, redHi, greenLo, greenHi, blueLo, blueHi;
};

template <class S, int Phase, bool Interleaved = false>
inline PixelContributions<S> pixelContributions(const uint8_t* cr, const uint8_t* cb) {
  const Contributions<S> c = fastContributions<S, Interleaved>(cr, cb);
  Contributions<S> n = c;
  if constexpr (Phase == 1) n = fastContributions<S, Interleaved>(cr + 1, cb + 1);
  PixelContributions<S> p;
  spread<S, Phase>(c.red, n.red, p.redLo, p.redHi);
  spread<S, Phase>(c.negatedGreen, n.negatedGreen, p.greenLo, p.greenHi);
  spread<S, Phase>(c.blue, n.blue, p.blueLo, p.blueHi);
  return p;
}

struct Rgb16Setup;  // rgb16_fast.h

// The positions a chunk works on.
struct ChunkPointers {
  const uint8_t* y0;
  const uint8_t* y1;
  const uint8_t* cb;
  const uint8_t* cr;
  const uint8_t* a0;
  const uint8_t* a1;
  uint8_t* d0;
  uint8_t* d1;
  const Rgb16Setup* rgb16;  // the 16-bit kernels' field shifts (null for the others)
  void advance(uint32_t pixels, uint32_t outBytes, bool alpha) {
    y0 += pixels;
    y1 += pixels;
    if (alpha) {
      a0 += pixels;
      a1 += pixels;
    }
    cb += pixels / 2;
    cr += pixels / 2;
    d0 += pixels * outBytes;
    d1 += pixels * outBytes;
  }
};

// The last pixels of a row pair (fewer than a 16-pixel chunk, a multiple of
// 4) go through the 16-pixel chunk on copies padded with zeros, so that
// nothing outside the row is read or written.
template <class Kernel, int Phase>
inline void convertTail(ChunkPointers p, uint32_t pixels) {
  alignas(16) uint8_t y0[16] = {}, y1[16] = {}, a0[16] = {}, a1[16] = {}, cb[16] = {}, cr[16] = {};
  alignas(16) uint8_t out0[16 * 8], out1[16 * 8];
  const uint32_t samples = pixels / 2 + Phase;
  std::memcpy(y0, p.y0, pixels);
  std::memcpy(y1, p.y1, pixels);
  if (Kernel::kAlpha) {
    std::memcpy(a0, p.a0, pixels);
    std::memcpy(a1, p.a1, pixels);
  }
  std::memcpy(cb, p.cb, samples);
  std::memcpy(cr, p.cr, samples);
  ChunkPointers local{y0, y1, cb, cr, a0, a1, out0, out1, p.rgb16};
  Kernel::template chunk<Sse2, Phase>(local);
  std::memcpy(p.d0, out0, pixels * Kernel::kOutBytes);
  std::memcpy(p.d1, out1, pixels * Kernel::kOutBytes);
}

// A row-pair converter over a chunk kernel.  The kernel declares
// kOutBytes (destination bytes per source pixel) and kAlpha, and provides
// template <class S, int Phase> static void chunk(const ChunkPointers&).
template <class S, class Kernel, int Phase>
inline void runRowPair(ChunkPointers p, uint32_t groups) {
  uint32_t pixels = groups * 4;
  while (pixels >= S::kPixels) {
    Kernel::template chunk<S, Phase>(p);
    p.advance(S::kPixels, Kernel::kOutBytes, Kernel::kAlpha);
    pixels -= S::kPixels;
  }
  if constexpr (S::kPixels > 16) {
    if (pixels >= 16) {
      Kernel::template chunk<Sse2, Phase>(p);
      p.advance(16, Kernel::kOutBytes, Kernel::kAlpha);
      pixels -= 16;
    }
  }
  if (pixels) convertTail<Kernel, Phase>(p, pixels);
}

inline ChunkPointers cursorPointers(const ConversionCursor& c, bool exchangeChroma) {
  return {c.luma0, c.luma1, exchangeChroma ? c.cr : c.cb, exchangeChroma ? c.cb : c.cr,
          c.alpha0, c.alpha1, c.dest0, c.dest1, nullptr};
}

// Moves the cursor past a converted row pair.
inline void advanceCursor(ConversionCursor& c, uint32_t groups, uint32_t outBytes, bool alpha) {
  const uint32_t pixels = groups * 4;
  c.luma0 += pixels;
  c.luma1 += pixels;
  if (alpha) {
    c.alpha0 += pixels;
    c.alpha1 += pixels;
  }
  c.cb += pixels / 2;
  c.cr += pixels / 2;
  c.dest0 += pixels * outBytes;
  c.dest1 += pixels * outBytes;
}

}  // namespace
}  // namespace vexa

#endif  // VEXA_X86
