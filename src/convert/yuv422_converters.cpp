// Plain converters of the packed 4:2:2 layouts (Y0,Cb,Y1,Cr and Cb,Y0,Cr,Y1).
// Nothing is converted: luma and chroma bytes are rearranged.  Pixels are
// written in whole pairs; at doubled width every source pixel is one pair.
#include <cstring>

#include "convert/descriptors.h"
#include "convert/plain_converters.h"

namespace vexa {

namespace {

template <bool ChromaFirst>
inline uint32_t pairValue(uint32_t y0, uint32_t y1, uint32_t cb, uint32_t cr) {
  if constexpr (ChromaFirst) return cb | y0 << 8 | cr << 16 | y1 << 24;
  return y0 | cb << 8 | y1 << 16 | cr << 24;
}

template <bool LineDoubled>
inline void putPair(uint8_t* d, uint32_t value, ptrdiff_t linePitch) {
  std::memcpy(d, &value, 4);
  if constexpr (LineDoubled) std::memcpy(d + linePitch, &value, 4);
}

template <bool ChromaFirst, int K, bool Grey>
void rowPair(ConversionCursor& c, uint32_t groups) {
  uint8_t* d0 = c.dest0;
  uint8_t* d1 = c.dest1;
  const uint8_t* y0 = c.luma0;
  const uint8_t* y1 = c.luma1;
  const uint8_t* cb = c.cb;
  const uint8_t* cr = c.cr;
  const uint32_t samples = groups * 2;
  if constexpr (K == 1) {
    // Two pairs (two chroma samples) per 8-byte store on each row; the
    // chroma bytes are shared by both rows.
    auto lumaBits = [](const uint8_t* y) {
      return uint64_t(pairValue<ChromaFirst>(y[0], y[1], 0, 0)) |
             uint64_t(pairValue<ChromaFirst>(y[2], y[3], 0, 0)) << 32;
    };
    for (uint32_t s = 0; s < samples; s += 2) {
      const uint64_t chroma =
          uint64_t(pairValue<ChromaFirst>(0, 0, Grey ? 128 : cb[s], Grey ? 128 : cr[s])) |
          uint64_t(pairValue<ChromaFirst>(0, 0, Grey ? 128 : cb[s + 1], Grey ? 128 : cr[s + 1])) << 32;
      const uint64_t row0 = chroma | lumaBits(y0 + 2 * s);
      const uint64_t row1 = chroma | lumaBits(y1 + 2 * s);
      std::memcpy(d0 + 4 * s, &row0, 8);
      std::memcpy(d1 + 4 * s, &row1, 8);
    }
  } else {
    for (uint32_t s = 0; s < samples; ++s) {
      const uint32_t u = Grey ? 128 : cb[s];
      const uint32_t v = Grey ? 128 : cr[s];
      putPair<false>(d0 + 8 * s, pairValue<ChromaFirst>(y0[2 * s], y0[2 * s], u, v), 0);
      putPair<false>(d0 + 8 * s + 4, pairValue<ChromaFirst>(y0[2 * s + 1], y0[2 * s + 1], u, v), 0);
      putPair<false>(d1 + 8 * s, pairValue<ChromaFirst>(y1[2 * s], y1[2 * s], u, v), 0);
      putPair<false>(d1 + 8 * s + 4, pairValue<ChromaFirst>(y1[2 * s + 1], y1[2 * s + 1], u, v), 0);
    }
  }
  c.dest0 = d0 + samples * 4 * K;
  c.dest1 = d1 + samples * 4 * K;
  c.luma0 = y0 + 2 * samples;
  c.luma1 = y1 + 2 * samples;
  c.cb = cb + samples;
  c.cr = cr + samples;
}

// At single width: `pairs` output pairs from 2 * pairs source pixels.  At
// doubled width: one output pair per source pixel, `pixels` of them.
template <bool ChromaFirst, int K, bool Grey, bool LineDoubled, int Rows>
inline void pairRun(ConversionCursor& c, uint32_t sourceX, uint32_t pixels) {
  uint8_t* d0 = c.dest0;
  uint8_t* d1 = c.dest1;
  const uint8_t* y0 = c.luma0;
  const uint8_t* y1 = c.luma1;
  const uint8_t* cb = c.cb;
  const uint8_t* cr = c.cr;
  const ptrdiff_t line = c.linePitch;
  uint32_t column = sourceX;
  auto advance = [&] {
    if (column & 1) {
      ++cb;
      ++cr;
    }
    ++column;
  };
  if constexpr (K == 1) {
    for (uint32_t i = 0; i < pixels; i += 2) {
      const uint32_t u = Grey ? 128 : *cb;
      const uint32_t v = Grey ? 128 : *cr;
      putPair<LineDoubled>(d0, pairValue<ChromaFirst>(y0[i], y0[i + 1], u, v), line);
      if constexpr (Rows == 2) putPair<LineDoubled>(d1, pairValue<ChromaFirst>(y1[i], y1[i + 1], u, v), line);
      d0 += 4;
      d1 += 4;
      advance();
      advance();
    }
    const uint32_t consumed = (pixels + 1) & ~1u;
    y0 += consumed;
    y1 += consumed;
  } else {
    for (uint32_t i = 0; i < pixels; ++i) {
      const uint32_t u = Grey ? 128 : *cb;
      const uint32_t v = Grey ? 128 : *cr;
      putPair<LineDoubled>(d0, pairValue<ChromaFirst>(y0[i], y0[i], u, v), line);
      if constexpr (Rows == 2) putPair<LineDoubled>(d1, pairValue<ChromaFirst>(y1[i], y1[i], u, v), line);
      d0 += 4;
      d1 += 4;
      advance();
    }
    y0 += pixels;
    y1 += pixels;
  }
  c.dest0 = d0;
  c.luma0 = y0;
  if constexpr (Rows == 2) {
    c.dest1 = d1;
    c.luma1 = y1;
  }
  c.cb = cb;
  c.cr = cr;
}

// A single row writes whole source pairs only: a trailing odd pixel is left.
template <bool ChromaFirst, int K, bool Grey, bool LineDoubled>
void row(ConversionCursor& c, uint32_t sourceX, uint32_t count) {
  pairRun<ChromaFirst, K, Grey, LineDoubled, 1>(c, sourceX, count & ~1u);
}

// Both rows: at single width the pair that holds an odd last pixel is written
// whole; at doubled width exactly the pairs of the count's pixels.
template <bool ChromaFirst, int K, bool Grey, bool LineDoubled>
uint32_t edge(ConversionCursor& c, uint32_t count, uint32_t sourceX) {
  pairRun<ChromaFirst, K, Grey, LineDoubled, 2>(c, sourceX, count);
  return sourceX + count;
}

// One converter serves both source-column phases: the packed layouts are
// written in whole pairs from where the cursor stands.
template <bool ChromaFirst>
struct PackedFamily {
  template <int K, bool Grey, int>
  static constexpr RowPairConverter rowPair = ::vexa::rowPair<ChromaFirst, K, Grey>;
  template <int K, bool Grey, bool LineDoubled>
  static constexpr RowConverter row = ::vexa::row<ChromaFirst, K, Grey, LineDoubled>;
  template <int K, bool Grey, bool LineDoubled>
  static constexpr EdgeConverter edge = ::vexa::edge<ChromaFirst, K, Grey, LineDoubled>;
};

}  // namespace

constinit const FormatDescriptor kYuy2Plain = describeFamily<PackedFamily<false>>(Layout::kYuy2, 2);
constinit const FormatDescriptor kUyvyPlain = describeFamily<PackedFamily<true>>(Layout::kUyvy, 2);

}  // namespace vexa
