// Plain converters of the 16-bit layouts.  The shared descriptor names no bit
// position: the field tables of the current surface code place the fields,
// and they saturate by themselves, so no separate clamp is needed.
#include "convert/descriptors.h"
#include "convert/plain_converters.h"

namespace vexa {

namespace {

struct Rgb16Layout {
  static constexpr uint32_t kBytes = 2;
  static constexpr bool kAlpha = false;
  static uint32_t colour(int32_t luma, const plain::Contributions& ch, uint32_t) {
    const int32_t base = luma + kSumOffset;
    return RedField[base + ch.red] | GreenField[base + ch.green] | BlueField[base + ch.blue];
  }
  static uint32_t grey(uint32_t y, uint32_t) { return GreyPixel16[y]; }
  static void store(uint8_t* d, uint32_t v) { plain::store16(d, v); }
};

struct Argb4444Layout {
  static constexpr uint32_t kBytes = 2;
  static constexpr bool kAlpha = true;
  static uint32_t colour(int32_t luma, const plain::Contributions& ch, uint32_t a) {
    return AlphaNibble[a] | (plain::clampedRed(luma, ch) >> 4) << 8 |
           (plain::clampedGreen(luma, ch) >> 4) << 4 | plain::clampedBlue(luma, ch) >> 4;
  }
  // The shared grey pixel of code 7, whose fields are these.
  static uint32_t grey(uint32_t y, uint32_t a) { return GreyPixel16[y] | AlphaNibble[a]; }
  static void store(uint8_t* d, uint32_t v) { plain::store16(d, v); }
};

struct Argb1555Layout {
  static constexpr uint32_t kBytes = 2;
  static constexpr bool kAlpha = true;
  static uint32_t colour(int32_t luma, const plain::Contributions& ch, uint32_t a) {
    return (a & 0x80) << 8 | (plain::clampedRed(luma, ch) >> 3) << 10 |
           (plain::clampedGreen(luma, ch) >> 3) << 5 | plain::clampedBlue(luma, ch) >> 3;
  }
  static uint32_t grey(uint32_t y, uint32_t a) { return GreyPixel16[y] | (a & 0x80) << 8; }
  static void store(uint8_t* d, uint32_t v) { plain::store16(d, v); }
};

}  // namespace

FormatDescriptor rgb16Descriptor = plain::makeDescriptor<Rgb16Layout>();
FormatDescriptor argb4444Descriptor = plain::makeDescriptor<Argb4444Layout>();
FormatDescriptor argb1555Descriptor = plain::makeDescriptor<Argb1555Layout>();

}  // namespace vexa
