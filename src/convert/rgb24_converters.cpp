// Plain converters of the 24-bit layouts: B,G,R and R,G,B.
#include "convert/descriptors.h"
#include "convert/plain_converters.h"

namespace vexa {

namespace {

// Layout for plain::makeDescriptor: three bytes per pixel and no alpha; RedFirst swaps the
// clampTable arguments of red and blue (0 and 16), while green keeps 8.
template <bool RedFirst>
struct Rgb24Layout {
  static constexpr uint32_t kBytes = 3;
  static constexpr bool kAlpha = false;
  static const uint32_t* redTable(const plain::Surface&) { return plain::clampTable(RedFirst ? 0 : 16); }
  static const uint32_t* greenTable(const plain::Surface&) { return plain::clampTable(8); }
  static const uint32_t* blueTable(const plain::Surface&) { return plain::clampTable(RedFirst ? 16 : 0); }
  static uint32_t alphaBits(const plain::Surface&, uint32_t) { return 0; }
  // Grey comes from the 32-bit grey pixel table and is written through store24; the alpha argument
  // is unused.
  static uint32_t grey(const plain::Surface& s, uint32_t y, uint32_t) { return s.greyPixel32[y]; }
  static void store(uint8_t* d, uint32_t v) { plain::store24(d, v); }
};

}  // namespace

// B,G,R takes RedFirst false, R,G,B takes true.
constinit const FormatDescriptor kBgr24Plain = plain::makeDescriptor<Rgb24Layout<false>>(Layout::kBgr24);
constinit const FormatDescriptor kRgb24Plain = plain::makeDescriptor<Rgb24Layout<true>>(Layout::kRgb24);

}  // namespace vexa
