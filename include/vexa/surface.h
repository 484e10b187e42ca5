// SurfaceType codes (bits 0-3 of the copy flags) and CopyMode values
// (bits 28-30 of the open and copy flags).
#pragma once
#include <cstdint>

#include "vexa/flags.h"

namespace vexa {

enum SurfaceType : uint32_t {
  kSurfaceNone = 0,
  kBgr24 = 1,
  kRgb24 = 2,
  kBgrx32 = 3,
  kRgbx32 = 4,
  kBgra32 = 5,
  kRgba32 = 6,
  kArgb4444 = 7,
  kArgb1555 = 8,
  kXrgb1555 = 9,
  kRgb565 = 10,
  kRgb16Fields655 = 11,  // blue 6 bits at 0, green 5 at 6, red 5 at 11
  kRgb16Fields664 = 12,  // blue 6 bits at 0, green 6 at 6, red 4 at 12
  kYuy2 = 13,
  kUyvy = 14,
  kYv12 = 15,
};

enum CopyMode : uint32_t {
  kCopyPlain = 0,
  kCopyDoubleLines = 1,
  kCopyEvenLines = 2,
  kCopyDoubleWidth = 3,
  kCopyDoubleBoth = 4,
  kCopyDoubleWidthEvenLines = 5,
  kCopyHalfLines = 6,
  kCopyForceNone = 7,
};

// Bits 28-30 of a flag word.  The movie reports its width and height with
// the doubling of its mode already applied.
constexpr uint32_t kCopyModeShift = flags::copyModeShift;
constexpr CopyMode copyModeOf(uint32_t flags) { return CopyMode((flags >> kCopyModeShift) & 7); }
constexpr uint32_t copyModeFlags(CopyMode mode) { return uint32_t(mode) << kCopyModeShift; }
constexpr bool copyModeDoublesWidth(CopyMode mode) {
  return mode == kCopyDoubleWidth || mode == kCopyDoubleBoth || mode == kCopyDoubleWidthEvenLines;
}
// The destination has twice the rows (written twice, or every other one).
constexpr bool copyModeDoublesHeight(CopyMode mode) {
  return mode == kCopyDoubleLines || mode == kCopyEvenLines || mode == kCopyDoubleBoth ||
         mode == kCopyDoubleWidthEvenLines;
}

// The copy flags share their bit positions with the OpenFlags.
namespace copyflags {
constexpr uint32_t surfaceMask = 0x0000000f;
constexpr uint32_t oldChromaOrder = flags::oldChromaOrder;
constexpr uint32_t grayscale = flags::grayscale;
constexpr uint32_t noMmx = flags::noMmx;
constexpr uint32_t neverSkip = flags::neverSkip;
constexpr uint32_t copyModeMask = flags::copyModeMask;
constexpr uint32_t copyAllBlocks = 0x80000000;
// The bits of the movie's own flags that every copy takes on.
constexpr uint32_t fromMovie = copyModeMask | oldChromaOrder | grayscale;
}  // namespace copyflags

}  // namespace vexa
