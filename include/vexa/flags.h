// OpenFlags: the 32-bit flag word of openMovie.  The copy flags of
// CopyToBuffer share these bit positions.
#pragma once
#include <cstdint>

namespace vexa {

using OpenFlags = uint32_t;

namespace flags {
constexpr OpenFlags frameRateGiven = 0x1000;
constexpr OpenFlags preload = 0x2000;
constexpr OpenFlags tracksGiven = 0x4000;
constexpr OpenFlags oldLumaLayout = 0x8000;
constexpr OpenFlags oldChromaOrder = 0x10000;
constexpr OpenFlags grayscale = 0x20000;
constexpr OpenFlags noMmx = 0x40000;
constexpr OpenFlags neverSkip = 0x80000;
constexpr OpenFlags decodeAlpha = 0x100000;
constexpr OpenFlags noInitialFill = 0x200000;
constexpr OpenFlags readSpeedGiven = 0x400000;
constexpr OpenFlags fromHandle = 0x800000;
constexpr OpenFlags bufferSizeGiven = 0x1000000;
constexpr OpenFlags fromMemory = 0x4000000;
constexpr OpenFlags noReadThread = 0x8000000;
constexpr OpenFlags copyModeMask = 0x70000000;
constexpr uint32_t copyModeShift = 28;
// What open adds for the older file revisions: 'f' and 'g' both bits, 'h'
// only the luma layout.
constexpr OpenFlags oldRevisionBits = oldLumaLayout | oldChromaOrder;
}  // namespace flags

// Header video flags: the bits they share with the OpenFlags.
namespace videoflags {
constexpr uint32_t grayscale = flags::grayscale;
constexpr uint32_t hasAlpha = flags::decodeAlpha;  // the packets carry an alpha plane
constexpr uint32_t copyModeMask = flags::copyModeMask;
}  // namespace videoflags

}  // namespace vexa
