// The plain converters of the layouts that store one value per pixel (32-,
// 24- and 16-bit), written once over a small layout policy.  Every component
// is one clamp lookup of LumaScale[Y] plus a chroma contribution.
//
// A layout policy provides:
//   kBytes, kAlpha
//   uint32_t colour(int32_t luma, const Contributions& ch, uint32_t alpha)
//   uint32_t grey(uint32_t y, uint32_t alpha)
//   void store(uint8_t* d, uint32_t value)
#pragma once
#include <cstdint>
#include <cstring>

#include "convert/colour_tables.h"
#include "convert/conversion_state.h"

namespace vexa::plain {

struct Contributions {
  int32_t red, green, blue;
};

inline Contributions contributionsAt(const uint8_t* cb, const uint8_t* cr) {
  return {RedFromCr[*cr], GreenFromCb[*cb] + GreenFromCr[*cr], BlueFromCb[*cb]};
}

inline uint32_t clampedRed(int32_t luma, const Contributions& ch) {
  return ClampBytes[luma + ch.red + kSumOffset];
}
inline uint32_t clampedGreen(int32_t luma, const Contributions& ch) {
  return ClampBytes[luma + ch.green + kSumOffset];
}
inline uint32_t clampedBlue(int32_t luma, const Contributions& ch) {
  return ClampBytes[luma + ch.blue + kSumOffset];
}

inline void store16(uint8_t* d, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(d, &w, 2);
}
inline void store24(uint8_t* d, uint32_t v) {
  d[0] = static_cast<uint8_t>(v);
  d[1] = static_cast<uint8_t>(v >> 8);
  d[2] = static_cast<uint8_t>(v >> 16);
}
inline void store32(uint8_t* d, uint32_t v) { std::memcpy(d, &v, 4); }

// One pixel value at a destination, K times side by side, and once more one
// line further down for the line-doubled classes.
template <class Lay, int K, bool LineDoubled>
inline void put(uint8_t* d, uint32_t value, ptrdiff_t linePitch) {
  Lay::store(d, value);
  if constexpr (K == 2) Lay::store(d + Lay::kBytes, value);
  if constexpr (LineDoubled) {
    Lay::store(d + linePitch, value);
    if constexpr (K == 2) Lay::store(d + linePitch + Lay::kBytes, value);
  }
}

template <class Lay, bool Grey>
inline uint32_t pixelValue(const uint8_t* luma, const Contributions& ch, const uint8_t* alpha,
                           uint32_t i) {
  uint32_t a = 0;
  if constexpr (Lay::kAlpha) a = alpha[i];
  if constexpr (Grey) {
    return Lay::grey(luma[i], a);
  } else {
    return Lay::colour(LumaScale[luma[i]], ch, a);
  }
}

// Row pair, starting at an even (Phase 0) or odd (Phase 1) source column.
template <class Lay, int K, bool Grey, int Phase>
void rowPair(uint32_t groups) {
  ConversionCursor& c = conversionCursor;
  uint8_t* d0 = c.dest0;
  uint8_t* d1 = c.dest1;
  const uint8_t* y0 = c.luma0;
  const uint8_t* y1 = c.luma1;
  const uint8_t* a0 = c.alpha0;
  const uint8_t* a1 = c.alpha1;
  const uint8_t* cb = c.cb;
  const uint8_t* cr = c.cr;
  constexpr uint32_t step = Lay::kBytes * K;
  const uint32_t pixels = groups * 4;
  Contributions ch{};
  auto both = [&](uint32_t i) {
    put<Lay, K, false>(d0 + i * step, pixelValue<Lay, Grey>(y0, ch, a0, i), 0);
    put<Lay, K, false>(d1 + i * step, pixelValue<Lay, Grey>(y1, ch, a1, i), 0);
  };
  if constexpr (Phase == 0) {
    for (uint32_t s = 0; s < pixels / 2; ++s) {
      if constexpr (!Grey) ch = contributionsAt(cb + s, cr + s);
      both(2 * s);
      both(2 * s + 1);
    }
  } else {
    // The first pixel shares the current sample with the column before it;
    // every later (even, odd) pair shares the next one.
    if constexpr (!Grey) ch = contributionsAt(cb, cr);
    both(0);
    for (uint32_t s = 1; s < pixels / 2; ++s) {
      if constexpr (!Grey) ch = contributionsAt(cb + s, cr + s);
      both(2 * s - 1);
      both(2 * s);
    }
    if constexpr (!Grey) ch = contributionsAt(cb + pixels / 2, cr + pixels / 2);
    both(pixels - 1);
  }
  c.dest0 = d0 + pixels * step;
  c.dest1 = d1 + pixels * step;
  c.luma0 = y0 + pixels;
  c.luma1 = y1 + pixels;
  if constexpr (Lay::kAlpha) {
    c.alpha0 = a0 + pixels;
    c.alpha1 = a1 + pixels;
  }
  c.cb = cb + pixels / 2;
  c.cr = cr + pixels / 2;
}

// Pixels of one row (Rows = 1) or of both rows (Rows = 2) one by one.
template <class Lay, int K, bool Grey, bool LineDoubled, int Rows>
inline void pixelRun(uint32_t sourceX, uint32_t count) {
  ConversionCursor& c = conversionCursor;
  uint8_t* d0 = c.dest0;
  uint8_t* d1 = c.dest1;
  const uint8_t* y0 = c.luma0;
  const uint8_t* y1 = c.luma1;
  const uint8_t* a0 = c.alpha0;
  const uint8_t* a1 = c.alpha1;
  const uint8_t* cb = c.cb;
  const uint8_t* cr = c.cr;
  const ptrdiff_t line = c.linePitch;
  constexpr uint32_t step = Lay::kBytes * K;
  for (uint32_t i = 0; i < count; ++i) {
    Contributions ch{};
    if constexpr (!Grey) ch = contributionsAt(cb, cr);
    put<Lay, K, LineDoubled>(d0 + i * step, pixelValue<Lay, Grey>(y0, ch, a0, i), line);
    if constexpr (Rows == 2)
      put<Lay, K, LineDoubled>(d1 + i * step, pixelValue<Lay, Grey>(y1, ch, a1, i), line);
    if ((sourceX + i) & 1) {
      ++cb;
      ++cr;
    }
  }
  c.dest0 = d0 + count * step;
  c.luma0 = y0 + count;
  if constexpr (Lay::kAlpha) c.alpha0 = a0 + count;
  if constexpr (Rows == 2) {
    c.dest1 = d1 + count * step;
    c.luma1 = y1 + count;
    if constexpr (Lay::kAlpha) c.alpha1 = a1 + count;
  }
  c.cb = cb;
  c.cr = cr;
}

template <class Lay, int K, bool Grey, bool LineDoubled>
void row(uint32_t sourceX, uint32_t count) {
  pixelRun<Lay, K, Grey, LineDoubled, 1>(sourceX, count);
}

template <class Lay, int K, bool Grey, bool LineDoubled>
uint32_t edge(uint32_t count, uint32_t sourceX) {
  pixelRun<Lay, K, Grey, LineDoubled, 2>(sourceX, count);
  return sourceX + count;
}

// A descriptor with every plain converter of a layout; the fast entries
// start as the plain ones until the fast converters are installed.
template <class Lay>
constexpr FormatDescriptor makeDescriptor() {
  FormatDescriptor d{};
  d.bytesPerPixel = Lay::kBytes;
  const ConverterEntry plainSet[6] = {
      {2, rowPair<Lay, 1, false, 0>}, {2, rowPair<Lay, 1, false, 1>}, {2, rowPair<Lay, 1, true, 0>},
      {2, rowPair<Lay, 2, false, 0>}, {2, rowPair<Lay, 2, false, 1>}, {2, rowPair<Lay, 2, true, 0>},
  };
  for (int i = 0; i < 6; ++i) {
    d.converters[i] = plainSet[i];
    d.converters[6 + i] = plainSet[i];
  }
  d.rowEdge[0] = {row<Lay, 1, false, false>, edge<Lay, 1, false, false>};
  d.rowEdge[1] = {row<Lay, 1, true, false>, edge<Lay, 1, true, false>};
  d.rowEdge[2] = {row<Lay, 2, false, false>, edge<Lay, 2, false, false>};
  d.rowEdge[3] = {row<Lay, 2, true, false>, edge<Lay, 2, true, false>};
  d.rowEdge[4] = {row<Lay, 1, false, true>, edge<Lay, 1, false, true>};
  d.rowEdge[5] = {row<Lay, 1, true, true>, edge<Lay, 1, true, true>};
  d.rowEdge[6] = {row<Lay, 2, false, true>, edge<Lay, 2, false, true>};
  d.rowEdge[7] = {row<Lay, 2, true, true>, edge<Lay, 2, true, true>};
  return d;
}

}  // namespace vexa::plain
