// CopyToBuffer: the one way a decoded frame leaves the library.  Converts the
// newest frame into a caller's buffer of any SurfaceType and CopyMode, unless
// playback is so late that the copy is better skipped.
#pragma once
#include <cstdint>

namespace vexa {

struct Movie;

// destination addresses the buffer's first row in memory; pitch is the signed
// distance from one row to the row below it (negative for a bottom-up
// buffer); height is the buffer's row count; (x, y) where the frame's
// top-left pixel goes; flags the SurfaceType, CopyMode and copy flags
// (include/vexa/surface.h).  Returns 1 when the copy was skipped for
// lateness, or was late and drawn only because of neverSkip; else 0.
uint32_t CopyToBuffer(Movie* movie, void* destination, int32_t pitch, uint32_t height, uint32_t x,
                      uint32_t y, uint32_t flags);

}  // namespace vexa
