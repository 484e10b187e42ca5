// One plane of a frame: the tree headers, then block row by block row the
// bundle refill and the row's blocks, marking the changed-block map.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vexa {

struct PlaneParams {
  uint8_t* destination;      // top-left pixel of the plane
  const uint8_t* reference;  // same plane of the reference frame
  uint32_t width, height;    // decode size, multiples of 8
  uint32_t stride;
  uint32_t rows;             // rows of the plane in its buffer (decode height and margin)
  // 1 for luma and alpha, 2 for chroma: how far one block column moves along
  // a map row, in half entries.
  unsigned mapStep;
  uint8_t* changedBlockMap;
  uint32_t mapColumns, mapRows;
  uint32_t planeWidth;              // luma plane width: sizes the bundle buffers
  uint8_t* const* bundleBuffers;    // nine buffers
  bool oldColors;                   // movie flag 0x8000
};

// Decodes the plane whose data starts at byte `start` of `data` (nothing at
// or past `size` is read) and returns the word position after its last bit.
size_t decodePlane(const PlaneParams& params, const uint8_t* data, size_t size, size_t start);

}  // namespace vexa
