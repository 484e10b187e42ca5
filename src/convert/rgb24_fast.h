// Fast row-pair converters of the 24-bit layouts: the 32-bit kernel's pixels,
// packed four at a time into three 32-bit words.
#pragma once
#include "convert/rgb32_fast.h"

namespace vexa {
namespace {

// 4 pixels of 0x00RRGGBB-ordered words (any byte order) into 12 bytes.
inline void pack24(uint8_t* d, const uint8_t* pixels32, uint32_t count) {
  for (uint32_t i = 0; i < count; i += 4) {
    uint32_t p[4];
    std::memcpy(p, pixels32 + 4 * i, 16);
    const uint32_t w[3] = {p[0] | p[1] << 24, p[1] >> 8 | p[2] << 16, p[2] >> 16 | p[3] << 8};
    std::memcpy(d + 3 * i, w, 12);
  }
}

template <bool RedFirst, int K, bool Grey>
struct Rgb24Kernel {
  static constexpr uint32_t kOutBytes = 3 * K;
  static constexpr bool kAlpha = false;

  template <class S, int Phase>
  static void chunk(const ChunkPointers& p) {
    alignas(32) uint8_t row0[S::kPixels * 4 * K], row1[S::kPixels * 4 * K];
    ChunkPointers local = p;
    local.d0 = row0;
    local.d1 = row1;
    Rgb32Kernel<RedFirst, false, K, Grey>::template chunk<S, Phase>(local);
    pack24(p.d0, row0, S::kPixels * K);
    pack24(p.d1, row1, S::kPixels * K);
  }
};

template <class S, bool RedFirst, int K, bool Grey, int Phase>
void rgb24RowPair(uint32_t groups) {
  if (!Grey && chromaTablesExchanged()) {
    runRowPair<S, Rgb24Kernel<!RedFirst, K, Grey>, Phase>(cursorPointers(true), groups);
  } else {
    runRowPair<S, Rgb24Kernel<RedFirst, K, Grey>, Phase>(cursorPointers(false), groups);
  }
  advanceCursor(groups, 3 * K, false);
}

template <class S, bool RedFirst>
constexpr ConverterEntry kRgb24Fast[6] = {
    {2, rgb24RowPair<S, RedFirst, 1, false, 0>}, {2, rgb24RowPair<S, RedFirst, 1, false, 1>},
    {3, rgb24RowPair<S, RedFirst, 1, true, 0>},  {2, rgb24RowPair<S, RedFirst, 2, false, 0>},
    {2, rgb24RowPair<S, RedFirst, 2, false, 1>}, {3, rgb24RowPair<S, RedFirst, 2, true, 0>},
};

}  // namespace
}  // namespace vexa
