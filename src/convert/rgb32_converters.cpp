// Plain converters of the 32-bit layouts: B,G,R,0 / R,G,B,0 / B,G,R,A / R,G,B,A.
#include "convert/descriptors.h"
#include "convert/plain_converters.h"

namespace vexa {

namespace {

template <bool RedFirst, bool Alpha>
struct Rgb32Layout {
  static constexpr uint32_t kBytes = 4;
  static constexpr bool kAlpha = Alpha;
  static const uint32_t* redTable() { return plain::clampTable(RedFirst ? 0 : 16); }
  static const uint32_t* greenTable() { return plain::clampTable(8); }
  static const uint32_t* blueTable() { return plain::clampTable(RedFirst ? 16 : 0); }
  static uint32_t alphaBits(uint32_t a) { return a << 24; }
  static uint32_t grey(uint32_t y, uint32_t a) { return GreyPixel32[y] | a << 24; }
  static void store(uint8_t* d, uint32_t v) { plain::store32(d, v); }
};

}  // namespace

FormatDescriptor bgrx32Descriptor = plain::makeDescriptor<Rgb32Layout<false, false>>();
FormatDescriptor rgbx32Descriptor = plain::makeDescriptor<Rgb32Layout<true, false>>();
FormatDescriptor bgra32Descriptor = plain::makeDescriptor<Rgb32Layout<false, true>>();
FormatDescriptor rgba32Descriptor = plain::makeDescriptor<Rgb32Layout<true, true>>();

}  // namespace vexa
