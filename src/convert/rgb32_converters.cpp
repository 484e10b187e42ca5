// Plain converters of the 32-bit layouts: B,G,R,0 / R,G,B,0 / B,G,R,A / R,G,B,A.
#include "convert/descriptors.h"
#include "convert/plain_converters.h"

namespace vexa {

namespace {

// Layout for plain::makeDescriptor: four bytes per pixel; RedFirst swaps the clampTable arguments
// of red and blue (0 and 16) while green keeps 8, and Alpha only sets kAlpha.
template <bool RedFirst, bool Alpha>
struct Rgb32Layout {
  static constexpr uint32_t kBytes = 4;
  static constexpr bool kAlpha = Alpha;
  static const uint32_t* redTable(const plain::Surface&) { return plain::clampTable(RedFirst ? 0 : 16); }
  static const uint32_t* greenTable(const plain::Surface&) { return plain::clampTable(8); }
  static const uint32_t* blueTable(const plain::Surface&) { return plain::clampTable(RedFirst ? 16 : 0); }
  // alphaBits and grey put a in the fourth byte whatever Alpha is; for example a = 0x80 adds
  // 0x80000000 to a grey pixel.
  static uint32_t alphaBits(const plain::Surface&, uint32_t a) { return a << 24; }
  static uint32_t grey(const plain::Surface& s, uint32_t y, uint32_t a) { return s.greyPixel32[y] | a << 24; }
  static void store(uint8_t* d, uint32_t v) { plain::store32(d, v); }
};

}  // namespace

// The x layouts take Alpha false, the a layouts true.
constinit const FormatDescriptor kBgrx32Plain = plain::makeDescriptor<Rgb32Layout<false, false>>(Layout::kBgrx32);
constinit const FormatDescriptor kRgbx32Plain = plain::makeDescriptor<Rgb32Layout<true, false>>(Layout::kRgbx32);
constinit const FormatDescriptor kBgra32Plain = plain::makeDescriptor<Rgb32Layout<false, true>>(Layout::kBgra32);
constinit const FormatDescriptor kRgba32Plain = plain::makeDescriptor<Rgb32Layout<true, true>>(Layout::kRgba32);

}  // namespace vexa
