// Planar YV12 destination: a plane copy outside the row converters.  The copy
// mode is not applied; positions and sizes are moved onto whole chroma
// samples.
#include <cstring>
#include <utility>

#include "convert/frame_copy.h"
#include "vexa/surface.h"

namespace vexa {

void CopyYv12Planes(uint8_t* lumaTop, ptrdiff_t lumaPitch, uint8_t* crTop, uint8_t* cbTop,
                    ptrdiff_t chromaPitch, uint32_t x, uint32_t y, const uint8_t* planes,
                    uint32_t sourceX, uint32_t sourceY, uint32_t width, uint32_t height,
                    uint32_t planeWidth, uint32_t planeHeight, uint32_t flags) {
  // An odd start on either side moves every position up to the next even one and costs one column
  // (or row), so the region still ends where it did: x 3 with width 7 covers columns 3 to 9, and
  // becomes x 4 with width 6, covering 4 to 9; width and height are then made even.
  const bool columnOdd = (x & 1) || (sourceX & 1);
  const bool rowOdd = (y & 1) || (sourceY & 1);
  x = (x + 1) & ~1u;
  y = (y + 1) & ~1u;
  sourceX = (sourceX + 1) & ~1u;
  sourceY = (sourceY + 1) & ~1u;
  if (columnOdd && width) --width;
  if (rowOdd && height) --height;
  width &= ~1u;
  height &= ~1u;

  // The source luma plane is tightly packed, so planeWidth is its pitch; each destination row
  // takes width bytes.
  const uint8_t* luma = planes + size_t(sourceY) * planeWidth + sourceX;
  uint8_t* out = lumaTop + ptrdiff_t(y) * lumaPitch + x;
  for (uint32_t r = 0; r < height; ++r) {
    std::memcpy(out, luma, width);
    luma += planeWidth;
    out += lumaPitch;
  }

  // Each chroma plane follows the luma plane at half width and half height: with a 640x480 plane,
  // the first starts 307200 bytes in and the second 76800 bytes after it.
  const uint32_t chromaStride = planeWidth / 2;
  const uint8_t* first = planes + size_t(planeWidth) * planeHeight;
  const uint8_t* second = first + size_t(planeHeight / 2) * chromaStride;
  // The flag swaps which source plane goes to Cr and which to Cb.
  if (flags & copyflags::oldChromaOrder) std::swap(first, second);
  const size_t sourceOffset = size_t(sourceY / 2) * chromaStride + sourceX / 2;
  const ptrdiff_t destOffset = ptrdiff_t(y / 2) * chromaPitch + x / 2;
  // Grey fills both chroma planes with 128 and still copies luma unchanged; sizes and offsets are
  // halved from the even values above.
  const bool grey = (flags & copyflags::grayscale) != 0;
  auto copyPlane = [&](const uint8_t* source, uint8_t* dest) {
    source += sourceOffset;
    dest += destOffset;
    for (uint32_t r = 0; r < height / 2; ++r) {
      if (grey)
        std::memset(dest, 128, width / 2);
      else
        std::memcpy(dest, source, width / 2);
      source += chromaStride;
      dest += chromaPitch;
    }
  };
  copyPlane(first, crTop);
  copyPlane(second, cbTop);
}

void CopyYv12(uint8_t* destination, uint32_t x, uint32_t y, ptrdiff_t pitch, uint32_t bufferHeight,
              const uint8_t* planes, uint32_t sourceX, uint32_t sourceY, uint32_t width,
              uint32_t height, uint32_t planeWidth, uint32_t planeHeight, uint32_t flags) {
  // The destination is one buffer: bufferHeight luma rows at full pitch, then Cr and then Cb at
  // half pitch and half the rows; with pitch 1280 and 480 rows, Cr starts at 614400 and Cb 153600
  // bytes after it.
  uint8_t* cr = destination + pitch * ptrdiff_t(bufferHeight);
  uint8_t* cb = cr + (pitch / 2) * ptrdiff_t(bufferHeight) / 2;
  CopyYv12Planes(destination, pitch, cr, cb, pitch / 2, x, y, planes, sourceX, sourceY, width,
                 height, planeWidth, planeHeight, flags);
}

}  // namespace vexa
