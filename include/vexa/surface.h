// SurfaceType codes (bits 0-3 of the copy flags) and CopyMode values
// (bits 28-30 of the open and copy flags).
#pragma once
#include <cstdint>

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

namespace copyflags {
constexpr uint32_t surfaceMask = 0x0000000f;
constexpr uint32_t oldChromaOrder = 0x00010000;
constexpr uint32_t grayscale = 0x00020000;
constexpr uint32_t noMmx = 0x00040000;
constexpr uint32_t neverSkip = 0x00080000;
constexpr uint32_t copyModeMask = 0x70000000;
constexpr uint32_t copyAllBlocks = 0x80000000;
}  // namespace copyflags

}  // namespace vexa
