// The plain converters of the layouts that store one value per pixel (32-,
// 24- and 16-bit), written once over a small layout policy.  Every component
// is one lookup of LumaScale[Y] plus a chroma contribution in a clamping
// table whose entries already sit at the component's bit position, so a
// pixel is three lookups ORed together.
//
// A layout policy provides:
//   kBytes, kAlpha
//   redTable(s), greenTable(s), blueTable(s): tables indexed by a sum from
//       -258 on (kSumOffset already added), s the copy's surface tables
//   uint32_t alphaBits(s, uint32_t alpha)
//   uint32_t grey(s, uint32_t y, uint32_t alpha)
//   void store(uint8_t* d, uint32_t value)
#pragma once
#include <cstdint>
#include <cstring>

#include "convert/colour_tables.h"
#include "convert/conversion_state.h"

namespace vexa::plain {

inline const uint32_t* clampTable(int shift) {
  const BaseColourTables& t = baseColourTables;
  if (shift == 16) return t.clampShifted16 + kSumOffset;
  if (shift == 8) return t.clampShifted8 + kSumOffset;
  return reinterpret_cast<const uint32_t*>(t.clamp) + kSumOffset;
}

using Surface = SurfaceColourTables;

// The three component tables moved by one chroma sample's contributions.
struct Bases {
  const uint32_t* red;
  const uint32_t* green;
  const uint32_t* blue;
};

// k and s are the copy's tables, taken out of the cursor once per call: the
// destination stores could alias the cursor, and would make every lookup
// load the table addresses again.
template <class Lay>
inline Bases basesAt(const ChromaContributions& k, const Surface& s, const uint8_t* cb,
                     const uint8_t* cr) {
  const uint32_t u = *cb, v = *cr;
  return {Lay::redTable(s) + k.redFromCr[v], Lay::greenTable(s) + k.greenFromCb[u] + k.greenFromCr[v],
          Lay::blueTable(s) + k.blueFromCb[u]};
}

template <class Lay, bool Grey>
inline uint32_t pixelValue(const Surface& s, const Bases& t, uint32_t y, uint32_t a) {
  if constexpr (Grey) {
    return Lay::grey(s, y, a);
  } else {
    const int32_t l = baseColourTables.lumaScale[y];
    return t.red[l] | t.green[l] | t.blue[l] | Lay::alphaBits(s, a);
  }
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
  if constexpr (Lay::kBytes == 2 && K == 2) {
    // A 16-bit pixel twice is one 32-bit word.
    store32(d, value * 0x10001u);
    if constexpr (LineDoubled) store32(d + linePitch, value * 0x10001u);
  } else {
    Lay::store(d, value);
    if constexpr (K == 2) Lay::store(d + Lay::kBytes, value);
    if constexpr (LineDoubled) {
      Lay::store(d + linePitch, value);
      if constexpr (K == 2) Lay::store(d + linePitch + Lay::kBytes, value);
    }
  }
}

// Two horizontally adjacent pixels; 16-bit pixels go out as one 32-bit word.
template <class Lay, int K>
inline void putTwo(uint8_t* d, uint32_t first, uint32_t second) {
  if constexpr (Lay::kBytes == 2 && K == 1) {
    store32(d, first | second << 16);
  } else if constexpr (Lay::kBytes == 4 && K == 1) {
    const uint64_t both = first | uint64_t(second) << 32;
    std::memcpy(d, &both, 8);
  } else if constexpr (Lay::kBytes == 3 && K == 1) {
    // Two 24-bit pixels (fourth bytes zero) as one 4-byte and one 2-byte store.
    store32(d, first | second << 24);
    const uint16_t rest = static_cast<uint16_t>(second >> 8);
    std::memcpy(d + 4, &rest, 2);
  } else {
    put<Lay, K, false>(d, first, 0);
    put<Lay, K, false>(d + Lay::kBytes * K, second, 0);
  }
}

template <class Lay>
inline uint32_t alphaAt(const uint8_t* alpha, uint32_t i) {
  if constexpr (Lay::kAlpha) return alpha[i];
  return 0;
}

// Row pair, starting at an even (Phase 0) or odd (Phase 1) source column.
template <class Lay, int K, bool Grey, int Phase>
void rowPair(ConversionCursor& c, uint32_t groups) {
  const Surface& s = *c.surface;
  const ChromaContributions& k = *c.chroma;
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
  Bases t{};
  // Pixels i and i + 1 of both rows with the same chroma sample.
  auto two = [&](uint32_t i) {
    putTwo<Lay, K>(d0 + i * step, pixelValue<Lay, Grey>(s, t, y0[i], alphaAt<Lay>(a0, i)),
                   pixelValue<Lay, Grey>(s, t, y0[i + 1], alphaAt<Lay>(a0, i + 1)));
    putTwo<Lay, K>(d1 + i * step, pixelValue<Lay, Grey>(s, t, y1[i], alphaAt<Lay>(a1, i)),
                   pixelValue<Lay, Grey>(s, t, y1[i + 1], alphaAt<Lay>(a1, i + 1)));
  };
  auto one = [&](uint32_t i) {
    put<Lay, K, false>(d0 + i * step, pixelValue<Lay, Grey>(s, t, y0[i], alphaAt<Lay>(a0, i)), 0);
    put<Lay, K, false>(d1 + i * step, pixelValue<Lay, Grey>(s, t, y1[i], alphaAt<Lay>(a1, i)), 0);
  };
  if constexpr (Phase == 0 && !Grey) {
    // Two passes over blocks of samples: first the three table positions of
    // each sample, then the pixels, which then need few registers.
    constexpr uint32_t kBlock = 32;
    Bases block[kBlock];
    const int32_t* const lumaScale = baseColourTables.lumaScale;
    for (uint32_t first = 0; first < pixels / 2; first += kBlock) {
      const uint32_t samples = pixels / 2 - first < kBlock ? pixels / 2 - first : kBlock;
      for (uint32_t n = 0; n < samples; ++n) block[n] = basesAt<Lay>(k, s, cb + first + n, cr + first + n);
      for (uint32_t n = 0; n < samples; ++n) {
        const Bases b = block[n];
        const uint32_t i = 2 * (first + n);
        auto value = [&](const uint8_t* y, const uint8_t* a, uint32_t at) {
          const int32_t l = lumaScale[y[at]];
          return b.red[l] | b.green[l] | b.blue[l] | Lay::alphaBits(s, alphaAt<Lay>(a, at));
        };
        putTwo<Lay, K>(d0 + i * step, value(y0, a0, i), value(y0, a0, i + 1));
        putTwo<Lay, K>(d1 + i * step, value(y1, a1, i), value(y1, a1, i + 1));
      }
    }
  } else if constexpr (Phase == 0) {
    for (uint32_t n = 0; n < pixels / 2; ++n) two(2 * n);
  } else {
    // The first pixel shares the current sample with the column before it;
    // every later (even, odd) pair shares the next one.
    if constexpr (!Grey) t = basesAt<Lay>(k, s, cb, cr);
    one(0);
    for (uint32_t n = 1; n < pixels / 2; ++n) {
      if constexpr (!Grey) t = basesAt<Lay>(k, s, cb + n, cr + n);
      one(2 * n - 1);
      one(2 * n);
    }
    if constexpr (!Grey) t = basesAt<Lay>(k, s, cb + pixels / 2, cr + pixels / 2);
    one(pixels - 1);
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
inline void pixelRun(ConversionCursor& c, uint32_t sourceX, uint32_t count) {
  const Surface& s = *c.surface;
  const ChromaContributions& k = *c.chroma;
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
    Bases t{};
    if constexpr (!Grey) t = basesAt<Lay>(k, s, cb, cr);
    put<Lay, K, LineDoubled>(d0 + i * step, pixelValue<Lay, Grey>(s, t, y0[i], alphaAt<Lay>(a0, i)),
                             line);
    if constexpr (Rows == 2)
      put<Lay, K, LineDoubled>(d1 + i * step, pixelValue<Lay, Grey>(s, t, y1[i], alphaAt<Lay>(a1, i)),
                               line);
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
void row(ConversionCursor& c, uint32_t sourceX, uint32_t count) {
  pixelRun<Lay, K, Grey, LineDoubled, 1>(c, sourceX, count);
}

template <class Lay, int K, bool Grey, bool LineDoubled>
uint32_t edge(ConversionCursor& c, uint32_t count, uint32_t sourceX) {
  pixelRun<Lay, K, Grey, LineDoubled, 2>(c, sourceX, count);
  return sourceX + count;
}

template <class Lay>
struct Family {
  template <int K, bool Grey, int Phase>
  static constexpr RowPairConverter rowPair = plain::rowPair<Lay, K, Grey, Phase>;
  template <int K, bool Grey, bool LineDoubled>
  static constexpr RowConverter row = plain::row<Lay, K, Grey, LineDoubled>;
  template <int K, bool Grey, bool LineDoubled>
  static constexpr EdgeConverter edge = plain::edge<Lay, K, Grey, LineDoubled>;
};

template <class Lay>
constexpr FormatDescriptor makeDescriptor(Layout layout) {
  return describeFamily<Family<Lay>>(layout, Lay::kBytes);
}

}  // namespace vexa::plain
