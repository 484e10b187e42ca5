// Direct per-pixel models of the conversion, written from the definitions
// (no tables shared with the library), and a random frame fixture.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace vexa::test {

// Clamps v into the byte range 0..255.
inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Plain luma: floor(clamp(Y - 16, 0, 219) * 255/219) with the 16.15 factor.
inline int plainLuma(int y) { return std::clamp(y - 16, 0, 219) * 38154 / 32768; }
// Fast luma: no 235 limit, the 4 * 19077 / 65536 factor.
inline int fastLuma(int y) { return (std::max(y - 16, 0) * 4 * 19077) >> 16; }
// C++ division truncates toward zero, as the tables do.
inline int redFromCr(int cr) { return (cr - 128) * 52299 / 32768; }
inline int greenFromCr(int cr) { return (128 - cr) * 26639 / 32768; }
inline int greenFromCb(int cb) { return (128 - cb) * 12837 / 32768; }
inline int blueFromCb(int cb) { return (cb - 128) * 66101 / 32768; }
// Integer scaling with exact ends at 16 and 235. For example, Y = 200 gives 46920/219 = 214.
inline int greyLevel(int y) { return y <= 16 ? 0 : (y >= 235 ? 255 : 255 * (y - 16) / 219); }

struct Rgb {
  int r, g, b;
};

// first/second: the bytes of the first and second chroma plane.
inline Rgb modelColour(int y, int first, int second, bool fast, bool oldChromaOrder) {
  // The first plane acts as Cr and the second as Cb. With oldChromaOrder, the finished red and
  // blue are swapped.
  const int l = fast ? fastLuma(y) : plainLuma(y);
  Rgb c{clamp255(l + redFromCr(first)), clamp255(l + greenFromCb(second) + greenFromCr(first)),
        clamp255(l + blueFromCb(second))};
  if (oldChromaOrder) std::swap(c.r, c.b);
  return c;
}

struct Fields {
  int blueBits, greenBits, greenShift, redBits, redShift, greyBits;
  uint32_t greyMultiplier;
};
// The fields are, in order: blue bits, green bits and shift, red bits and shift, and grey bits.
// greyMultiplier copies one grey value into every field. For code 10, 0x0841 puts a 5-bit grey g
// at bits 0, 6 and 11, so the 6-bit green field holds 2g. Unknown codes get all zeros.
inline Fields fieldsFor(int code) {
  switch (code) {
    case 7: return {4, 4, 4, 4, 8, 4, 0x0111};
    case 8:
    case 9: return {5, 5, 5, 5, 10, 5, 0x0421};
    case 10: return {5, 6, 5, 5, 11, 5, 0x0841};
    case 11: return {6, 5, 6, 5, 11, 5, 0x0842};
    case 12: return {6, 6, 6, 4, 12, 4, 0x1104};
  }
  return {0, 0, 0, 0, 0, 0, 0};
}
inline uint32_t encode16(int code, int r, int g, int b) {
  Fields f = fieldsFor(code);
  // Keeps the top bits of each channel, with blue at bit 0. With all-zero fields, every channel
  // shifts right by 8, so codes without a layout encode to 0.
  return uint32_t(b >> (8 - f.blueBits)) | uint32_t(g >> (8 - f.greenBits)) << f.greenShift |
         uint32_t(r >> (8 - f.redBits)) << f.redShift;
}
// Code 7 puts the alpha's top nibble in bits 12-15; code 8 sets bit 15 when alpha ≥ 128; other
// codes carry no alpha bits.
inline uint32_t alphaBits16(int code, bool hasAlpha, int a) {
  if (!hasAlpha) return 0;
  if (code == 7) return uint32_t(a >> 4) << 12;
  if (code == 8) return a >= 128 ? 0x8000u : 0u;
  return 0;
}
// Codes up to 2 use three bytes, 3 to 6 use four, and the rest use two.
inline int bytesPerPixel(int code) {
  if (code <= 2) return 3;
  if (code <= 6) return 4;
  return 2;
}

// The bytes of one pixel of codes 1-12.
inline void modelPixel(uint8_t* out, int code, bool hasAlpha, bool grey, bool fast, int y,
                       int first, int second, int a, bool oldChromaOrder) {
  // For 24/32-bit codes, blue comes first except in codes 2, 4 and 6. A fourth byte is written
  // from code 3 up, and it holds alpha only for codes 5 and 6 when hasAlpha is set.
  if (code <= 6) {
    Rgb c;
    if (grey) {
      // The fast grey is capped at 255 because fastLuma can exceed it.
      int v = fast ? std::min(fastLuma(y), 255) : greyLevel(y);
      c = {v, v, v};
    } else {
      c = modelColour(y, first, second, fast, oldChromaOrder);
    }
    const bool redFirst = code == 2 || code == 4 || code == 6;
    out[0] = uint8_t(redFirst ? c.r : c.b);
    out[1] = uint8_t(c.g);
    out[2] = uint8_t(redFirst ? c.b : c.r);
    if (code >= 3) out[3] = uint8_t((code >= 5 && hasAlpha) ? a : 0);
    return;
  }
  uint32_t v;
  if (grey) {
    if (fast) {
      Fields f = fieldsFor(code);
      // The result is capped at the field maximum. For example, with 5 bits, Y = 235 gives
      // 219*9538>>16 = 31.
      int scale = f.greyBits == 5 ? 9538 : 4769;
      int g = std::min((std::max(y - 16, 0) * scale) >> 16, (1 << f.greyBits) - 1);
      v = uint32_t(g) * f.greyMultiplier;
    } else {
      int l = greyLevel(y);
      v = encode16(code, l, l, l);
    }
  } else {
    Rgb c = modelColour(y, first, second, fast, oldChromaOrder);
    v = encode16(code, c.r, c.g, c.b);
  }
  v |= alphaBits16(code, hasAlpha, a);
  // The 16-bit value is written low byte first.
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
}

// A random frame: planes in the FramePlanes layout and an alpha plane.
struct Frame {
  uint32_t width, height, planeWidth, planeHeight;
  std::vector<uint8_t> planes;
  std::vector<uint8_t> alpha;

  // Plane sizes are rounded up to a multiple of 16 (a width of 17 becomes 32). The planes hold the
  // luma, then two quarter-size chroma planes, 3/2 of the luma size in all. Only luma is limited
  // to [lumaLow, lumaHigh].
  Frame(uint32_t w, uint32_t h, uint32_t seed, int lumaLow = 0, int lumaHigh = 255)
      : width(w), height(h), planeWidth((w + 15) & ~15u), planeHeight((h + 15) & ~15u) {
    std::mt19937 rng(seed);
    planes.resize(size_t(planeWidth) * planeHeight * 3 / 2);
    alpha.resize(size_t(planeWidth) * planeHeight);
    std::uniform_int_distribution<int> luma(lumaLow, lumaHigh), any(0, 255);
    const size_t lumaBytes = size_t(planeWidth) * planeHeight;
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = uint8_t(i < lumaBytes ? luma(rng) : any(rng));
    for (auto& v : alpha) v = uint8_t(any(rng));
  }
  uint8_t luma(uint32_t r, uint32_t c) const { return planes[size_t(r) * planeWidth + c]; }
  uint8_t first(uint32_t chromaRow, uint32_t cc) const {
    // The first chroma plane starts right after the luma, and the second at 5/4 of the luma size.
    // Each chroma row is planeWidth/2 bytes.
    return planes[size_t(planeWidth) * planeHeight + size_t(chromaRow) * (planeWidth / 2) + cc];
  }
  uint8_t second(uint32_t chromaRow, uint32_t cc) const {
    return planes[size_t(planeWidth) * planeHeight * 5 / 4 + size_t(chromaRow) * (planeWidth / 2) + cc];
  }
  uint8_t alphaAt(uint32_t r, uint32_t c) const { return alpha[size_t(r) * planeWidth + c]; }
};

struct CopyModel {
  int code = 3;
  bool hasAlpha = false;
  bool grey = false;
  bool fast = false;
  bool oldChromaOrder = false;
  uint32_t mode = 0;
};

// Where source row r of the frame (rect row index i from sourceY) lands:
// returns the destination rows (up to two) and whether the row is written.
inline int destinationRows(uint32_t mode, uint32_t sourceRow, uint32_t sourceY, uint32_t height,
                           uint32_t y, uint32_t rows[2]) {
  // Modes 1 and 4 write each source row to rows 2i and 2i+1. Modes 2 and 5 write only row 2i,
  // leaving the odd rows untouched. Other modes map rows one to one.
  const uint32_t i = sourceRow - sourceY;
  switch (mode) {
    case 1:
    case 4: rows[0] = y + 2 * i; rows[1] = y + 2 * i + 1; return 2;
    case 2:
    case 5: rows[0] = y + 2 * i; return 1;
    default: rows[0] = y + i; return 1;
  }
}

// Renders the model of a full-frame copy of codes 1-12 into `out` (pitch
// bytes per row), leaving every byte outside the written pixels alone.
using SourceMask = std::function<bool(uint32_t row, uint32_t column)>;

inline void modelFullFrame(const Frame& f, const CopyModel& m, uint8_t* out, ptrdiff_t pitch,
                           uint32_t x, uint32_t y, uint32_t sourceX, uint32_t sourceY,
                           uint32_t width, uint32_t height, const SourceMask& mask = nullptr) {
  const int bpp = bytesPerPixel(m.code);
  // k is the horizontal repeat: modes 3, 4 and 5 write each pixel twice, side by side.
  const uint32_t k = (m.mode == 3 || m.mode == 4 || m.mode == 5) ? 2 : 1;
  std::vector<std::pair<uint32_t, uint32_t>> sourceRows;  // (luma row, chroma row), dest row index
  // Mode 6 takes every other source row: destination row y+2j reads luma row 2a, where a =
  // sourceY/2 + j, and chroma row a rounded down to even. For example, a = 3 reads luma row 6 and
  // chroma row 2.
  if (m.mode == 6) {
    const uint32_t h = height / 2, sy = sourceY / 2;
    for (uint32_t j = 0; j < h; ++j) {
      const uint32_t a = sy + j;
      const uint32_t lumaRow = 2 * a, chromaRow = 2 * (a / 2);
      for (uint32_t c = 0; c < width; ++c) {
        uint8_t* p = out + ptrdiff_t(y + 2 * j) * pitch + ptrdiff_t(x + c) * bpp;
        const uint32_t sc = sourceX + c;
        // A masked-out pixel is skipped, so its destination bytes keep their earlier contents.
        if (mask && !mask(lumaRow, sc)) continue;
        modelPixel(p, m.code, m.hasAlpha, m.grey, m.fast, f.luma(lumaRow, sc),
                   f.first(chromaRow, sc / 2), f.second(chromaRow, sc / 2), f.alphaAt(lumaRow, sc),
                   m.oldChromaOrder);
      }
    }
    return;
  }
  for (uint32_t r = sourceY; r < sourceY + height; ++r) {
    uint32_t rows[2];
    const int n = destinationRows(m.mode, r, sourceY, height, y, rows);
    for (uint32_t c = 0; c < width; ++c) {
      const uint32_t sc = sourceX + c;
      if (mask && !mask(r, sc)) continue;
      uint8_t px[4];
      // Chroma has half resolution in both directions, so it is read at row r/2 and column sc/2.
      modelPixel(px, m.code, m.hasAlpha, m.grey, m.fast, f.luma(r, sc), f.first(r / 2, sc / 2),
                 f.second(r / 2, sc / 2), f.alphaAt(r, sc), m.oldChromaOrder);
      // The pixel is copied to every destination row and to k adjacent columns.
      for (int i = 0; i < n; ++i)
        for (uint32_t d = 0; d < k; ++d)
          std::memcpy(out + ptrdiff_t(rows[i]) * pitch + ptrdiff_t(x + k * c + d) * bpp, px, bpp);
    }
  }
}

// The packed 4:2:2 model for an even rectangle at an even position.
inline void modelPackedFrame(const Frame& f, const CopyModel& m, uint8_t* out, ptrdiff_t pitch,
                             uint32_t x, uint32_t y, uint32_t sourceX, uint32_t sourceY,
                             uint32_t width, uint32_t height, const SourceMask& mask = nullptr) {
  // Code 14 orders each pair as Cb Y0 Cr Y1; other codes use Y0 Cb Y1 Cr.
  const bool uyvy = m.code == 14;
  const uint32_t k = (m.mode == 3 || m.mode == 4 || m.mode == 5) ? 2 : 1;
  auto put = [&](uint8_t* p, int y0, int y1, int cb, int cr) {
    if (uyvy) {
      p[0] = uint8_t(cb); p[1] = uint8_t(y0); p[2] = uint8_t(cr); p[3] = uint8_t(y1);
    } else {
      p[0] = uint8_t(y0); p[1] = uint8_t(cb); p[2] = uint8_t(y1); p[3] = uint8_t(cr);
    }
  };
  auto writeRow = [&](uint32_t lumaRow, uint32_t chromaRow, uint32_t destRow) {
    // Two luma samples share one chroma pair, so the loop steps by two, and the mask is checked
    // only at the pair's first column.
    for (uint32_t c = 0; c < width; c += 2) {
      const uint32_t sc = sourceX + c;
      if (mask && !mask(lumaRow, sc)) continue;
      int cr = f.first(chromaRow, sc / 2), cb = f.second(chromaRow, sc / 2);
      if (m.oldChromaOrder) std::swap(cr, cb);
      // Grey keeps the luma and sets both chroma bytes to the neutral 128.
      if (m.grey) cr = cb = 128;
      uint8_t* p = out + ptrdiff_t(destRow) * pitch + ptrdiff_t(x + k * c) * 2;
      // When k is 2, each luma sample is doubled, so every source pair fills two four-byte groups.
      if (k == 1) {
        put(p, f.luma(lumaRow, sc), f.luma(lumaRow, sc + 1), cb, cr);
      } else {
        put(p, f.luma(lumaRow, sc), f.luma(lumaRow, sc), cb, cr);
        put(p + 4, f.luma(lumaRow, sc + 1), f.luma(lumaRow, sc + 1), cb, cr);
      }
    }
  };
  if (m.mode == 6) {
    for (uint32_t j = 0; j < height / 2; ++j) {
      const uint32_t a = sourceY / 2 + j;
      writeRow(2 * a, 2 * (a / 2), y + 2 * j);
    }
    return;
  }
  for (uint32_t r = sourceY; r < sourceY + height; ++r) {
    uint32_t rows[2];
    const int n = destinationRows(m.mode, r, sourceY, height, y, rows);
    for (int i = 0; i < n; ++i) writeRow(r, r / 2, rows[i]);
  }
}

// Flags of a copy for the model's settings.
inline uint32_t copyFlags(const CopyModel& m) {
  // The code sits in the low bits, bit 16 is old chroma order, bit 17 is grey, bit 18 is set when
  // not fast, and the mode is at bit 28. For example, code 10 with grey, fast and mode 1 gives
  // 0x1002000A.
  return uint32_t(m.code) | (m.oldChromaOrder ? 0x10000u : 0u) | (m.grey ? 0x20000u : 0u) |
         (m.fast ? 0u : 0x40000u) | (m.mode << 28);
}

}  // namespace vexa::test
