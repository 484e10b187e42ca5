// Resolving the /W and /H stretch requests against one movie, and turning
// exact doublings into copy modes instead of display-buffer stretching.
#pragma once
#include <cstdint>

namespace vexa {

struct StretchResult {
  uint32_t target = 0;  // size in pixels the image is shown at
  uint32_t kind = 0;    // scaling class bits for the display flags (0 = none)
};

// One dimension: request num/den (0/0 = none; positive = pixels; -1/1 = the
// screen; other negatives = a scale factor), movie size, screen size, and
// the dimension's kind unit (width 0x10000000, height 0x1000000).  The kind is
// unit x8 for a whole-factor stretch, x4 any stretch, x2 whole-factor shrink,
// x1 any shrink.
StretchResult resolveStretch(int32_t num, int32_t den, uint32_t movieSize, uint32_t screenSize, uint32_t kindUnit);

// The copy mode that replaces an exact doubling (1 height, 3 width, 4 both),
// or 0 when the targets are no exact doubling.
uint32_t doublingCopyMode(uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight);

}  // namespace vexa
