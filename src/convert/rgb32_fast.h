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
  const V p[4] = {S::lo16(fgLo, taLo), S::hi16(fgLo, taLo), S::lo16(fgHi, taHi),
                  S::hi16(fgHi, taHi)};
  if constexpr (K == 1) {
    S::storeChunks(d, p, 4);
  } else {
    const V q[8] = {S::lo32(p[0], p[0]), S::hi32(p[0], p[0]), S::lo32(p[1], p[1]),
                    S::hi32(p[1], p[1]), S::lo32(p[2], p[2]), S::hi32(p[2], p[2]),
                    S::lo32(p[3], p[3]), S::hi32(p[3], p[3])};
    S::storeChunks(d, q, 8);
  }
}

template <bool RedFirst, bool Alpha, int K, bool Grey>
struct Rgb32Kernel {
  static constexpr uint32_t kOutBytes = 4 * K;
  static constexpr bool kAlpha = Alpha;

  template <class S, int Phase>
  static void chunk(const ChunkPointers& p) {
    using V = typename S::V;
    const V a0 = Alpha ? S::loadPixels(p.a0) : S::zero();
    const V a1 = Alpha ? S::loadPixels(p.a1) : S::zero();
    V l0, h0, l1, h1;
    fastLuma<S>(p.y0, l0, h0);
    fastLuma<S>(p.y1, l1, h1);
    if constexpr (Grey) {
      const V v0 = S::packus16(l0, h0);  // min(Y', 255)
      const V v1 = S::packus16(l1, h1);
      storeRgb32Row<S, K>(p.d0, v0, v0, v0, a0);
      storeRgb32Row<S, K>(p.d1, v1, v1, v1, a1);
    } else {
      const PixelContributions<S> c = pixelContributions<S, Phase>(p.cr, p.cb);
      auto row = [&](uint8_t* d, V lo, V hi, V a) {
        const V r = S::packus16(S::add16(lo, c.redLo), S::add16(hi, c.redHi));
        const V g = S::packus16(S::add16(lo, c.greenLo), S::add16(hi, c.greenHi));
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

// The converter: with the chroma tables exchanged, red and blue trade both
// their chroma sources and their places.
template <class S, bool RedFirst, bool Alpha, int K, bool Grey, int Phase>
void rgb32RowPair(uint32_t groups) {
  if (!Grey && chromaTablesExchanged()) {
    runRowPair<S, Rgb32Kernel<!RedFirst, Alpha, K, Grey>, Phase>(cursorPointers(true), groups);
  } else {
    runRowPair<S, Rgb32Kernel<RedFirst, Alpha, K, Grey>, Phase>(cursorPointers(false), groups);
  }
  advanceCursor(groups, 4 * K, Alpha);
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

}  // namespace
}  // namespace vexa
