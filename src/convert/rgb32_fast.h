// Fast row-pair converters of the 32-bit layouts (MMX arithmetic), for the
// register width of the including file.
#pragma once
#include "convert/colour_tables.h"
#include "convert/fast_simd.h"

namespace vexa {
namespace {

// One row of kPixels pixels from component bytes: first/third are B and R
// (or R and B), alpha the fourth byte.
template <class S, int K>
inline void storeRgb32Row(uint8_t* d, typename S::V first, typename S::V green,
                          typename S::V third, typename S::V alpha) {
  using V = typename S::V;
  const V fgLo = S::lo8(first, green), fgHi = S::hi8(first, green);
  const V taLo = S::lo8(third, alpha), taHi = S::hi8(third, alpha);
  const V p0 = S::lo16(fgLo, taLo), p1 = S::hi16(fgLo, taLo);
  const V p2 = S::lo16(fgHi, taHi), p3 = S::hi16(fgHi, taHi);
  if constexpr (K == 1) {
    S::storeInterleaved(d, p0, p1, p2, p3);
  } else {
    // Each register holds consecutive pixels; doubling them splits each
    // into two in-lane halves.
    constexpr size_t kStep = 2 * sizeof(V);
    S::storeChunks(d, S::lo32(p0, p0), S::hi32(p0, p0));
    S::storeChunks(d + kStep, S::lo32(p1, p1), S::hi32(p1, p1));
    S::storeChunks(d + 2 * kStep, S::lo32(p2, p2), S::hi32(p2, p2));
    S::storeChunks(d + 3 * kStep, S::lo32(p3, p3), S::hi32(p3, p3));
  }
}

template <bool RedFirst, bool Alpha, int K, bool Grey, bool LumaLimit = false>
struct Rgb32Kernel {
  static constexpr uint32_t kOutBytes = 4 * K;
  static constexpr bool kAlpha = Alpha;

  // One row of kPixels pixels with given per-pixel contributions.
  template <class S>
  static void rowChunk(const uint8_t* y, const uint8_t* alpha, uint8_t* d,
                       const PixelContributions<S>& c) {
    using V = typename S::V;
    const V a = Alpha ? S::loadPixelsInterleaved(alpha) : S::zero();
    V lo, hi;
    fastLuma<S, true, LumaLimit>(y, lo, hi);
    const V r = S::packus16(S::add16(lo, c.redLo), S::add16(hi, c.redHi));
    const V g = S::packus16(S::sub16(lo, c.greenLo), S::sub16(hi, c.greenHi));
    const V b = S::packus16(S::add16(lo, c.blueLo), S::add16(hi, c.blueHi));
    if constexpr (RedFirst)
      storeRgb32Row<S, K>(d, r, g, b, a);
    else
      storeRgb32Row<S, K>(d, b, g, r, a);
  }

  template <class S, int Phase>
  static void chunk(const ChunkPointers& p) {
    using V = typename S::V;
    // Pixels travel in the dword-interleaved order (see fast_simd.h).
    const V a0 = Alpha ? S::loadPixelsInterleaved(p.a0) : S::zero();
    const V a1 = Alpha ? S::loadPixelsInterleaved(p.a1) : S::zero();
    V l0, h0, l1, h1;
    fastLuma<S, true, LumaLimit>(p.y0, l0, h0);
    fastLuma<S, true, LumaLimit>(p.y1, l1, h1);
    if constexpr (Grey) {
      const V v0 = S::packus16(l0, h0);  // min(Y', 255)
      const V v1 = S::packus16(l1, h1);
      storeRgb32Row<S, K>(p.d0, v0, v0, v0, a0);
      storeRgb32Row<S, K>(p.d1, v1, v1, v1, a1);
    } else {
      const PixelContributions<S> c = pixelContributions<S, Phase, true>(p.cr, p.cb);
      auto row = [&](uint8_t* d, V lo, V hi, V a) {
        const V r = S::packus16(S::add16(lo, c.redLo), S::add16(hi, c.redHi));
        const V g = S::packus16(S::sub16(lo, c.greenLo), S::sub16(hi, c.greenHi));
        const V b = S::packus16(S::add16(lo, c.blueLo), S::add16(hi, c.blueHi));
        if constexpr (RedFirst)
          storeRgb32Row<S, K>(d, r, g, b, a);
        else
          storeRgb32Row<S, K>(d, b, g, r, a);
      };
      row(p.d0, l0, h0, a0);
      row(p.d1, l1, h1, a1);
    }
  }
};

// Colour row pairs one row at a time over blocks of chunks: the chroma
// contributions of a block are computed once and kept, so that each pass
// streams through one luma row and one destination row.
template <class S, class Kernel, int Phase>
inline void runRowsInBlocks(ChunkPointers p, uint32_t groups) {
  constexpr uint32_t kBlockChunks = 4;
  PixelContributions<S> saved[kBlockChunks];
  uint32_t chunks = groups * 4 / S::kPixels;
  while (chunks) {
    const uint32_t n = chunks < kBlockChunks ? chunks : kBlockChunks;
    for (uint32_t i = 0; i < n; ++i) {
      saved[i] = pixelContributions<S, Phase, true>(p.cr + i * S::kPixels / 2,
                                                    p.cb + i * S::kPixels / 2);
      Kernel::template rowChunk<S>(p.y0 + i * S::kPixels, p.a0 + (Kernel::kAlpha ? i * S::kPixels : 0),
                                   p.d0 + i * S::kPixels * Kernel::kOutBytes, saved[i]);
    }
    for (uint32_t i = 0; i < n; ++i)
      Kernel::template rowChunk<S>(p.y1 + i * S::kPixels, p.a1 + (Kernel::kAlpha ? i * S::kPixels : 0),
                                   p.d1 + i * S::kPixels * Kernel::kOutBytes, saved[i]);
    p.advance(n * S::kPixels, Kernel::kOutBytes, Kernel::kAlpha);
    chunks -= n;
  }
  const uint32_t rest = groups * 4 % S::kPixels;
  if (rest) runRowPair<S, Kernel, Phase>(p, rest / 4);
}

template <class S, class Kernel, int Phase, bool Grey>
inline void runRgb32(ChunkPointers p, uint32_t groups) {
  if constexpr (Grey)
    runRowPair<S, Kernel, Phase>(p, groups);
  else
    runRowsInBlocks<S, Kernel, Phase>(p, groups);
}

// The converter: with the chroma tables exchanged, red and blue trade both
// their chroma sources and their places.
template <class S, bool RedFirst, bool Alpha, int K, bool Grey, int Phase, bool LumaLimit = false>
void rgb32RowPair(ConversionCursor& c, uint32_t groups) {
  if (!Grey && c.chromaExchanged) {
    runRgb32<S, Rgb32Kernel<!RedFirst, Alpha, K, Grey, LumaLimit>, Phase, Grey>(cursorPointers(c, true),
                                                                               groups);
  } else {
    runRgb32<S, Rgb32Kernel<RedFirst, Alpha, K, Grey, LumaLimit>, Phase, Grey>(cursorPointers(c, false),
                                                                              groups);
  }
  advanceCursor(c, groups, 4 * K, Alpha);
}

// Entries 7-12 of a 32-bit descriptor: step 4 pixels for colour, 8 for grey.
template <class S, bool RedFirst, bool Alpha>
constexpr ConverterEntry kRgb32Fast[6] = {
    {2, rgb32RowPair<S, RedFirst, Alpha, 1, false, 0>},
    {2, rgb32RowPair<S, RedFirst, Alpha, 1, false, 1>},
    {3, rgb32RowPair<S, RedFirst, Alpha, 1, true, 0>},
    {2, rgb32RowPair<S, RedFirst, Alpha, 2, false, 0>},
    {2, rgb32RowPair<S, RedFirst, Alpha, 2, false, 1>},
    {3, rgb32RowPair<S, RedFirst, Alpha, 2, true, 0>},
};

// Entries 1-6 with the luma limit: the plain colour converters in vectors
// (grey stays with the scalar grey tables, whose levels differ).
template <class S, bool RedFirst, bool Alpha>
constexpr ConverterEntry kRgb32ExactPlain[6] = {
    {2, rgb32RowPair<S, RedFirst, Alpha, 1, false, 0, true>},
    {2, rgb32RowPair<S, RedFirst, Alpha, 1, false, 1, true>},
    {0, nullptr},
    {2, rgb32RowPair<S, RedFirst, Alpha, 2, false, 0, true>},
    {2, rgb32RowPair<S, RedFirst, Alpha, 2, false, 1, true>},
    {0, nullptr},
};

}  // namespace
}  // namespace vexa
