#include "convert/convert_frame.h"

#include <cstring>

#include "convert/descriptors.h"
#include "convert/frame_copy.h"
#include "vexa/surface.h"

namespace vexa {

namespace {

// Every map entry nonzero: the length up to the first zero byte reaches
// blockCount (the map carries a zero after its last entry; the search stops
// at blockCount either way).
bool everyBlockChanged(const FrameSource& frame) {
  const uint8_t* map = frame.changedBlockMap;
  if (!map) return true;
  return strnlen(reinterpret_cast<const char*>(map), frame.blockCount) >= frame.blockCount;
}

void convertYv12(const FrameSource& frame, const CopyTarget& target, uint8_t* dest, uint32_t y,
                 uint32_t flags) {
  const ptrdiff_t pitch = target.pitch;
  if (pitch >= 0) {
    CopyYv12(dest, target.x, y, pitch, target.height, frame.planes, 0, 0, frame.width, frame.height,
             frame.planeWidth, frame.planeHeight, flags);
    return;
  }
  // A bottom-up planar buffer: each plane lies where it would in a top-down
  // one and is written from its last row upwards.
  const ptrdiff_t magnitude = -pitch;
  const ptrdiff_t chromaPitch = magnitude / 2;
  uint8_t* const bufferStart = static_cast<uint8_t*>(target.destination);
  uint8_t* crPlane = bufferStart + magnitude * ptrdiff_t(target.height);
  uint8_t* cbPlane = crPlane + chromaPitch * ptrdiff_t(target.height) / 2;
  const ptrdiff_t chromaRows = ptrdiff_t(target.height / 2);
  uint8_t* crTop = crPlane + (chromaRows > 0 ? chromaRows - 1 : 0) * chromaPitch;
  uint8_t* cbTop = cbPlane + (chromaRows > 0 ? chromaRows - 1 : 0) * chromaPitch;
  CopyYv12Planes(dest, pitch, crTop, cbTop, -chromaPitch, target.x, y, frame.planes, 0, 0,
                 frame.width, frame.height, frame.planeWidth, frame.planeHeight, flags);
}

}  // namespace

void convertFrame(const FrameSource& frame, const CopyTarget& target, uint32_t flags,
                  ConversionContext& context) {
  const uint32_t code = flags & copyflags::surfaceMask;
  uint8_t* dest = static_cast<uint8_t*>(target.destination);
  uint32_t y = target.y;
  const ptrdiff_t pitch = target.pitch;
  if (pitch < 0) {
    // Address row y counted from the top of a bottom-up buffer.
    dest += (ptrdiff_t(target.height) - ptrdiff_t(y) - 1) * -pitch;
    y = 0;
  }
  if (code == kYv12) {
    convertYv12(frame, target, dest, y, flags);
    return;
  }
  Layout layout;
  if (!layoutForSurface(code, frame.alpha != nullptr, &layout)) return;
  const FormatDescriptor* descriptor = &formatDescriptor(layout, context.level);

  // Packed 4:2:2 at an odd x goes through the full-frame entry, which moves
  // to the next whole pair; the changed-block strips would write a pair past
  // the right edge of the destination.
  const bool packed = code == kYuy2 || code == kUyvy;
  const uint32_t x = target.x;
  const bool fullFrame = (flags & copyflags::copyAllBlocks) || everyBlockChanged(frame) ||
                         (packed && (x & 1));
  if (!fullFrame) {
    CopyChangedBlocks(context, dest, x, y, pitch, frame.changedBlockMap, frame.blockColumns,
                      frame.planes, frame.width, frame.height, frame.planeWidth, frame.planeHeight,
                      flags, frame.alpha, descriptor);
  } else if (packed) {
    CopyPackedFullFrame(context, dest, x, y, pitch, frame.planes, 0, 0, frame.width, frame.height,
                        frame.planeWidth, frame.planeHeight, flags, descriptor);
  } else {
    CopyFullFrame(context, dest, x, y, pitch, frame.planes, 0, 0, frame.width, frame.height,
                  frame.planeWidth, frame.planeHeight, flags, frame.alpha, descriptor);
  }
}

}  // namespace vexa
