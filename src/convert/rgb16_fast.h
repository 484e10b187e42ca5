// Fast row-pair converters of the 16-bit layouts (MMX arithmetic).  The
// shared layout shifts each clamped component by the field shifts of the
// current surface code; 4-4-4-4 and 1-5-5-5 with alpha use fixed fields.
#pragma once
#include "convert/colour_tables.h"
#include "convert/fast_simd.h"

namespace vexa {
namespace {

enum Rgb16Kind { kSharedFields = 0, kFields4444 = 1, kFields1555 = 2 };

// Shift counts and grey constants of the copy's surface code, loaded by the
// converter before its chunks run.
struct Rgb16Setup {
  __m128i blueRight, greenRight, greenLeft, redRight, redLeft;
  int greyScale, greyMax, greyMultiplier;
};

inline Rgb16Setup rgb16SetupFor(const SurfaceColourTables& surface) {
  const FieldParameters& f = surface.fields;
  const FastGreyConstants& grey = surface.fastGrey;
  auto count = [](uint32_t v) { return _mm_cvtsi32_si128(static_cast<int>(v)); };
  Rgb16Setup setup;
  setup.blueRight = count(8 - f.blueBits);
  setup.greenRight = count(8 - f.greenBits);
  setup.greenLeft = count(f.greenShift);
  setup.redRight = count(8 - f.redBits);
  setup.redLeft = count(f.redShift);
  setup.greyScale = static_cast<int>(grey.scale);
  setup.greyMax = (1 << grey.bits) - 1;
  setup.greyMultiplier = static_cast<int>(grey.multiplier);
  return setup;
}

template <class S, int Kind>
inline typename S::V alphaBits(typename S::V alpha16) {
  if constexpr (Kind == kFields4444)
    return S::template slli16<8>(S::bitAnd(alpha16, S::set16(0xf0)));
  else if constexpr (Kind == kFields1555)
    return S::template slli16<8>(S::bitAnd(alpha16, S::set16(0x80)));
  else
    return S::zero();
}

template <class S, int Kind>
inline typename S::V packFields(const Rgb16Setup& s, typename S::V r, typename S::V g, typename S::V b) {
  if constexpr (Kind == kFields4444) {
    return S::bitOr(S::bitOr(S::template slli16<8>(S::template srai16<4>(r)),
                             S::template slli16<4>(S::template srai16<4>(g))),
                    S::template srai16<4>(b));
  } else if constexpr (Kind == kFields1555) {
    return S::bitOr(S::bitOr(S::template slli16<10>(S::template srai16<3>(r)),
                             S::template slli16<5>(S::template srai16<3>(g))),
                    S::template srai16<3>(b));
  } else {
    return S::bitOr(S::bitOr(S::sll16(S::srl16(r, s.redRight), s.redLeft),
                             S::sll16(S::srl16(g, s.greenRight), s.greenLeft)),
                    S::srl16(b, s.blueRight));
  }
}

template <int Kind, int K, bool Grey, bool Swap, bool LumaLimit = false>
struct Rgb16Kernel {
  static constexpr uint32_t kOutBytes = 2 * K;
  static constexpr bool kAlpha = Kind != kSharedFields;

  template <class S>
  static void store(uint8_t* d, typename S::V lo, typename S::V hi) {
    if constexpr (K == 1) {
      S::storeChunks(d, lo, hi);
    } else {
      S::storeChunks(d, S::lo16(lo, lo), S::hi16(lo, lo), S::lo16(hi, hi), S::hi16(hi, hi));
    }
  }

  template <class S, int Phase>
  static void chunk(const ChunkPointers& p) {
    using V = typename S::V;
    const V zero = S::zero();
    auto row = [&](const uint8_t* y, const uint8_t* a, uint8_t* d, const PixelContributions<S>* c) {
      V lo, hi;
      if constexpr (Grey) {
        // g = min(floor(max(Y - 16, 0) * scale / 65536), 2^bits - 1), times
        // the multiplier that repeats it into every field.
        const V m = S::subsu8(S::loadPixels(y), S::set8(16));
        const V scale = S::set16(p.rgb16->greyScale), top = S::set16(p.rgb16->greyMax);
        const V mult = S::set16(p.rgb16->greyMultiplier);
        lo = S::mullo16(S::min16(S::mulhiu16(S::lo8(m, zero), scale), top), mult);
        hi = S::mullo16(S::min16(S::mulhiu16(S::hi8(m, zero), scale), top), mult);
      } else {
        V l, h;
        fastLuma<S, false, LumaLimit>(y, l, h);
        const V max = S::set16(255);
        auto clamp = [&](V v) { return S::min16(S::max16(v, zero), max); };
        V rl = clamp(S::add16(l, c->redLo)), rh = clamp(S::add16(h, c->redHi));
        V gl = clamp(S::sub16(l, c->greenLo)), gh = clamp(S::sub16(h, c->greenHi));
        V bl = clamp(S::add16(l, c->blueLo)), bh = clamp(S::add16(h, c->blueHi));
        if constexpr (Swap) {
          // By hand: a library template instantiated here could stand in
          // for the one in code built without AVX2.
          const V tl = rl, th = rh;
          rl = bl;
          rh = bh;
          bl = tl;
          bh = th;
        }
        lo = packFields<S, Kind>(*p.rgb16, rl, gl, bl);
        hi = packFields<S, Kind>(*p.rgb16, rh, gh, bh);
      }
      if constexpr (Kind != kSharedFields) {
        const V alpha = S::loadPixels(a);
        lo = S::bitOr(lo, alphaBits<S, Kind>(S::lo8(alpha, zero)));
        hi = S::bitOr(hi, alphaBits<S, Kind>(S::hi8(alpha, zero)));
      }
      store<S>(d, lo, hi);
    };
    if constexpr (Grey) {
      row(p.y0, p.a0, p.d0, nullptr);
      row(p.y1, p.a1, p.d1, nullptr);
    } else {
      const PixelContributions<S> c = pixelContributions<S, Phase>(p.cr, p.cb);
      row(p.y0, p.a0, p.d0, &c);
      row(p.y1, p.a1, p.d1, &c);
    }
  }
};

template <class S, int Kind, int K, bool Grey, int Phase, bool LumaLimit = false>
void rgb16RowPair(ConversionCursor& c, uint32_t groups) {
  const Rgb16Setup setup = rgb16SetupFor(*c.surface);
  ChunkPointers p = cursorPointers(c, !Grey && c.chromaExchanged);
  p.rgb16 = &setup;
  if (!Grey && c.chromaExchanged) {
    runRowPair<S, Rgb16Kernel<Kind, K, Grey, true, LumaLimit>, Phase>(p, groups);
  } else {
    runRowPair<S, Rgb16Kernel<Kind, K, Grey, false, LumaLimit>, Phase>(p, groups);
  }
  advanceCursor(c, groups, 2 * K, Kind != kSharedFields);
}

template <class S, int Kind>
constexpr ConverterEntry kRgb16Fast[6] = {
    {2, rgb16RowPair<S, Kind, 1, false, 0>}, {2, rgb16RowPair<S, Kind, 1, false, 1>},
    {3, rgb16RowPair<S, Kind, 1, true, 0>},  {2, rgb16RowPair<S, Kind, 2, false, 0>},
    {2, rgb16RowPair<S, Kind, 2, false, 1>}, {3, rgb16RowPair<S, Kind, 2, true, 0>},
};

// Entries 1-6 with the luma limit: the plain colour converters in vectors.
// The field shifts are those the field tables are built with, so they give
// the tables' fields, saturation included (grey stays with the tables).
template <class S, int Kind>
constexpr ConverterEntry kRgb16ExactPlain[6] = {
    {2, rgb16RowPair<S, Kind, 1, false, 0, true>}, {2, rgb16RowPair<S, Kind, 1, false, 1, true>},
    {0, nullptr},
    {2, rgb16RowPair<S, Kind, 2, false, 0, true>}, {2, rgb16RowPair<S, Kind, 2, false, 1, true>},
    {0, nullptr},
};

}  // namespace
}  // namespace vexa
