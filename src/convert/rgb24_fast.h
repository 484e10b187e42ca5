// Fast row-pair converters of the 24-bit layouts: the 32-bit kernel's pixels,
// packed four at a time into three 32-bit words.
#pragma once
#include "convert/rgb32_fast.h"

namespace vexa {
namespace {

// 32-bit pixels whose fourth byte is zero, four at a time into 12 bytes
// (built in registers: one 8-byte and one 4-byte store).
inline void pack24(uint8_t* d, const uint8_t* pixels32, uint32_t count) {
  uint32_t i = 0;
#if defined(__AVX2__)
  // One byte shuffle per four pixels; each 16-byte store runs 4 bytes past
  // its 12, which the next store covers, so the last four pixels go out
  // through the scalar code and nothing past the row is written.
  const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (; i + 4 < count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels32 + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm_shuffle_epi8(v, squeeze));
  }
#endif
  for (; i < count; i += 4) {
    uint64_t pair0, pair1;
    std::memcpy(&pair0, pixels32 + 4 * i, 8);
    std::memcpy(&pair1, pixels32 + 4 * i + 8, 8);
    const uint64_t low = (pair0 & 0xffffff) | (pair0 >> 32) << 24 | (pair1 & 0xffff) << 48;
    const uint32_t high = static_cast<uint32_t>((pair1 >> 16) & 0xff) | static_cast<uint32_t>(pair1 >> 32) << 8;
    std::memcpy(d + 3 * i, &low, 8);
    std::memcpy(d + 3 * i + 8, &high, 4);
  }
}

template <bool RedFirst, int K, bool Grey, bool LumaLimit = false>
struct Rgb24Kernel {
  static constexpr uint32_t kOutBytes = 3 * K;
  static constexpr bool kAlpha = false;

  template <class S, int Phase>
  static void chunk(const ChunkPointers& p) {
    alignas(32) uint8_t row0[S::kPixels * 4 * K], row1[S::kPixels * 4 * K];
    ChunkPointers local = p;
    local.d0 = row0;
    local.d1 = row1;
    Rgb32Kernel<RedFirst, false, K, Grey, LumaLimit>::template chunk<S, Phase>(local);
    pack24(p.d0, row0, S::kPixels * K);
    pack24(p.d1, row1, S::kPixels * K);
  }
};

template <class S, bool RedFirst, int K, bool Grey, int Phase, bool LumaLimit = false>
void rgb24RowPair(ConversionCursor& c, uint32_t groups) {
  if (!Grey && c.chromaExchanged) {
    runRowPair<S, Rgb24Kernel<!RedFirst, K, Grey, LumaLimit>, Phase>(cursorPointers(c, true), groups);
  } else {
    runRowPair<S, Rgb24Kernel<RedFirst, K, Grey, LumaLimit>, Phase>(cursorPointers(c, false), groups);
  }
  advanceCursor(c, groups, 3 * K, false);
}

template <class S, bool RedFirst>
constexpr ConverterEntry kRgb24Fast[6] = {
    {2, rgb24RowPair<S, RedFirst, 1, false, 0>}, {2, rgb24RowPair<S, RedFirst, 1, false, 1>},
    {3, rgb24RowPair<S, RedFirst, 1, true, 0>},  {2, rgb24RowPair<S, RedFirst, 2, false, 0>},
    {2, rgb24RowPair<S, RedFirst, 2, false, 1>}, {3, rgb24RowPair<S, RedFirst, 2, true, 0>},
};

// Entries 1-6 with the luma limit: the plain colour converters in vectors
// (grey stays with the scalar grey tables).
template <class S, bool RedFirst>
constexpr ConverterEntry kRgb24ExactPlain[6] = {
    {2, rgb24RowPair<S, RedFirst, 1, false, 0, true>}, {2, rgb24RowPair<S, RedFirst, 1, false, 1, true>},
    {0, nullptr},
    {2, rgb24RowPair<S, RedFirst, 2, false, 0, true>}, {2, rgb24RowPair<S, RedFirst, 2, false, 1, true>},
    {0, nullptr},
};

}  // namespace
}  // namespace vexa
