// Pure pixel conversion: the decoded planes of one frame, its changed-block
// map and a destination described by address, pitch and flags in; pixels
// out.  Nothing here knows about movies, timing or reading.
#pragma once
#include <cstddef>
#include <cstdint>

#include "convert/conversion_state.h"

namespace vexa {

// One decoded frame (FramePlanes: luma, then the two chroma planes).
struct FrameSource {
  const uint8_t* planes;
  const uint8_t* alpha;  // null when the movie decodes no alpha
  uint32_t width, height;            // the frame as the file describes it
  uint32_t planeWidth, planeHeight;  // luma stride and row count
  // One byte per 16x16 block, blockColumns a row, blockCount in all, with a
  // zero byte after the last entry.  Null: every block changed.
  const uint8_t* changedBlockMap;
  uint32_t blockColumns, blockCount;
};

// The caller's buffer: destination addresses its first row in memory; pitch
// is the signed distance from one row to the row below it (negative for a
// bottom-up buffer); height is the buffer's row count; (x, y) is where the
// frame's top-left pixel goes.
struct CopyTarget {
  void* destination;
  int32_t pitch;
  uint32_t height;
  uint32_t x, y;
};

// Converts the frame into the target.  flags: the SurfaceType, CopyMode and
// copy flags (include/vexa/surface.h), with the movie's own bits already
// ORed in.  Copies every block when copyAllBlocks is set or the map has no
// unchanged block, else only the changed ones.
void convertFrame(const FrameSource& frame, const CopyTarget& target, uint32_t flags,
                  ConversionContext& context);

}  // namespace vexa
