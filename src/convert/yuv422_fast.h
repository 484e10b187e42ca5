// Fast row-pair converters of the packed 4:2:2 layouts: byte interleaving
// only, 8 pixels per step for colour and 4 for grey.
#pragma once
#include "convert/fast_simd.h"

namespace vexa {
namespace {

template <bool ChromaFirst, int K, bool Grey>
struct Packed422Kernel {
  static constexpr uint32_t kOutBytes = 2 * K;
  static constexpr bool kAlpha = false;

  template <class S, int Phase>
  static void chunk(const ChunkPointers& p) {
    using V = typename S::V;
    const V uv = Grey ? S::set16(0x8080) : S::loadChromaPairs(p.cb, p.cr);
    auto row = [&](const uint8_t* luma, uint8_t* d) {
      const V y = S::loadPixels(luma);
      if constexpr (K == 1) {
        S::storeChunks(d, ChromaFirst ? S::lo8(uv, y) : S::lo8(y, uv),
                       ChromaFirst ? S::hi8(uv, y) : S::hi8(y, uv));
      } else {
        // Every source pixel becomes a whole pair with its own luma twice.
        const V yl = S::lo8(y, y), yh = S::hi8(y, y);
        const V cl = S::lo16(uv, uv), ch = S::hi16(uv, uv);
        S::storeChunks(d, ChromaFirst ? S::lo8(cl, yl) : S::lo8(yl, cl),
                       ChromaFirst ? S::hi8(cl, yl) : S::hi8(yl, cl),
                       ChromaFirst ? S::lo8(ch, yh) : S::lo8(yh, ch),
                       ChromaFirst ? S::hi8(ch, yh) : S::hi8(yh, ch));
      }
    };
    row(p.y0, p.d0);
    row(p.y1, p.d1);
  }
};

template <class S, bool ChromaFirst, int K, bool Grey>
void packedRowPair(ConversionCursor& c, uint32_t groups) {
  runRowPair<S, Packed422Kernel<ChromaFirst, K, Grey>, 0>(cursorPointers(c, false), groups);
  advanceCursor(c, groups, 2 * K, false);
}

// Even and odd phase name the same converter: pixels go in whole pairs.
template <class S, bool ChromaFirst>
constexpr ConverterEntry kPacked422Fast[6] = {
    {3, packedRowPair<S, ChromaFirst, 1, false>}, {3, packedRowPair<S, ChromaFirst, 1, false>},
    {2, packedRowPair<S, ChromaFirst, 1, true>},  {3, packedRowPair<S, ChromaFirst, 2, false>},
    {3, packedRowPair<S, ChromaFirst, 2, false>}, {2, packedRowPair<S, ChromaFirst, 2, true>},
};

}  // namespace
}  // namespace vexa
