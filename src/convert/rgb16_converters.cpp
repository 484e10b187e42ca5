// Plain converters of the 16-bit layouts.  None names a bit position: the
// field tables of the current surface code place the fields, and they
// saturate by themselves, so no separate clamp is needed.  The alpha layouts
// are only used for codes 7 and 8, whose field tables are their fixed fields.
#include "convert/descriptors.h"
#include "convert/plain_converters.h"

namespace vexa {

namespace {

template <int AlphaKind>  // 0 none, 1 the top nibble, 2 the top bit
struct Rgb16Layout {
  static constexpr uint32_t kBytes = 2;
  static constexpr bool kAlpha = AlphaKind != 0;
  static const uint32_t* redTable(const plain::Surface& s) { return s.redField + kSumOffset; }
  static const uint32_t* greenTable(const plain::Surface& s) { return s.greenField + kSumOffset; }
  static const uint32_t* blueTable(const plain::Surface& s) { return s.blueField + kSumOffset; }
  static uint32_t alphaBits(const plain::Surface& s, uint32_t a) {
    if constexpr (AlphaKind == 1) return s.alphaNibble[a];
    if constexpr (AlphaKind == 2) return (a & 0x80) << 8;
    return 0;
  }
  static uint32_t grey(const plain::Surface& s, uint32_t y, uint32_t a) {
    return s.greyPixel16[y] | alphaBits(s, a);
  }
  static void store(uint8_t* d, uint32_t v) { plain::store16(d, v); }
};

}  // namespace

constinit const FormatDescriptor kRgb16Plain = plain::makeDescriptor<Rgb16Layout<0>>(Layout::kRgb16);
constinit const FormatDescriptor kArgb4444Plain = plain::makeDescriptor<Rgb16Layout<1>>(Layout::kArgb4444);
constinit const FormatDescriptor kArgb1555Plain = plain::makeDescriptor<Rgb16Layout<2>>(Layout::kArgb1555);

}  // namespace vexa
