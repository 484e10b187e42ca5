// Plain converters of the 24-bit layouts: B,G,R and R,G,B.
#include "convert/descriptors.h"
#include "convert/plain_converters.h"

namespace vexa {

namespace {

template <bool RedFirst>
struct Rgb24Layout {
  static constexpr uint32_t kBytes = 3;
  static constexpr bool kAlpha = false;
  static uint32_t colour(int32_t luma, const plain::Contributions& ch, uint32_t) {
    uint32_t r = plain::clampedRed(luma, ch);
    uint32_t g = plain::clampedGreen(luma, ch);
    uint32_t b = plain::clampedBlue(luma, ch);
    return (RedFirst ? r | b << 16 : b | r << 16) | g << 8;
  }
  static uint32_t grey(uint32_t y, uint32_t) { return GreyPixel32[y]; }
  static void store(uint8_t* d, uint32_t v) { plain::store24(d, v); }
};

}  // namespace

FormatDescriptor bgr24Descriptor = plain::makeDescriptor<Rgb24Layout<false>>();
FormatDescriptor rgb24Descriptor = plain::makeDescriptor<Rgb24Layout<true>>();

}  // namespace vexa
