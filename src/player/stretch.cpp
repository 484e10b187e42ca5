/*
 * Resolves one dimension of a stretch request into a target size and a scaling-class value, and
 * maps exact doublings to copy modes.
 */
#include "player/stretch.h"

namespace vexa {

StretchResult resolveStretch(int32_t num, int32_t den, uint32_t m, uint32_t screen, uint32_t unit) {
  StretchResult r;
  if (num >= 0) {
    // A zero numerator or a zero denominator means no request: the movie size is kept and the kind
    // stays 0.
    if (num == 0 || den == 0) {
      r.target = m;
      return r;
    }
    r.target = static_cast<uint32_t>(num / den);
  } else if (num == -1 && den == 1) {
    r.target = screen;
  } else {
    // The value is widened before negation so the lowest int32 cannot overflow, and a denominator
    // of 0 or below is treated as 1; for example, -2/1 with m 320 gives 640.
    uint64_t factor = static_cast<uint64_t>(-static_cast<int64_t>(num));
    uint64_t divisor = den > 0 ? static_cast<uint64_t>(den) : 1;
    r.target = static_cast<uint32_t>(uint64_t{m} * factor / divisor);
  }
  uint32_t t = r.target;
  // The order of the checks decides the class: with m 320, a target of 640 gives unit x8, 480
  // gives x4, 160 gives x2 and 200 gives x1.
  if (m != 0 && t != m && t % m == 0) {
    r.kind = unit * 8;
  } else if (t != 0 && t == m) {
    r.kind = 0;
  } else if (t != 0 && m % t == 0) {
    r.kind = unit * 2;
  } else if (t > m) {
    r.kind = unit * 4;
  } else if (t < m) {
    r.kind = unit;
  }
  return r;
}

uint32_t doublingCopyMode(uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight) {
  bool wideDoubled = uint64_t{targetWidth} == uint64_t{width} * 2;
  bool tallDoubled = uint64_t{targetHeight} == uint64_t{height} * 2;
  if (wideDoubled && tallDoubled) return 4;
  if (targetWidth == width && tallDoubled) return 1;
  if (wideDoubled && targetHeight == height) return 3;
  return 0;
}

}  // namespace vexa
