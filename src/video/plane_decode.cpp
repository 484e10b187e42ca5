#include "video/plane_decode.h"

#include <cstring>

#include "video/bit_reader.h"
#include "video/blocks.h"
#include "video/bundles.h"

namespace vexa {

size_t decodePlane(const PlaneParams& p, const uint8_t* data, size_t size, size_t start) {
  BitReader reader(data, size, start);
  PlaneBundles bundles;
  bundles.setup(p.bundleBuffers, p.planeWidth, p.width, p.oldColors);
  bundles.readTreeHeaders(reader);

  BlockContext context{p.destination, p.reference, ptrdiff_t(p.stride), p.width, p.height, p.rows,
                       p.destination == p.reference, &reader, &bundles};
  const uint32_t columns = p.width / 8;
  const bool chroma = p.mapStep == 2;
  for (uint32_t row = 0, y = 0; y < p.height; ++row, y += 8) {
    bundles.refill(reader);
    // One map row stands for 16 luma rows: two luma block rows, one chroma
    // block row.
    uint32_t mapRow = chroma ? row : row / 2;
    uint8_t* map = mapRow < p.mapRows ? p.changedBlockMap + size_t(mapRow) * p.mapColumns : nullptr;
    auto mark = [&](uint32_t column) {
      uint32_t entry = column * p.mapStep / 2;
      if (map && entry < p.mapColumns) map[entry] = 1;
    };
    for (uint32_t column = 0; column < columns;) {
      unsigned type = bundles.takeByte(BundleKind::BlockTypes);
      uint32_t x = column * 8;
      if (type == kSkip) {
        // Neighbouring Skip blocks are copied as one span (nothing to copy
        // with one buffer); they do not mark the map.
        uint32_t count = 1 + bundles.takeZeros(BundleKind::BlockTypes, columns - column - 1);
        if (!context.sameBuffer) {
          const size_t offset = size_t(y) * p.stride + x;
          for (int r = 0; r < 8; ++r)
            std::memcpy(p.destination + offset + r * p.stride, p.reference + offset + r * p.stride, 8 * count);
        }
        column += count;
      } else if (type == kScaled) {
        // The area is written by the even row; the odd row below only passes
        // over it.  Both rows mark both columns (the second only when it lies
        // in the plane).
        if ((row & 1) == 0) decodeScaledBlock(context, x, y);
        mark(column);
        if (column + 1 < columns) mark(column + 1);
        column += 2;
      } else {
        if (decodeBlock(context, type, x, y)) mark(column);
        column += 1;
      }
    }
  }
  return reader.wordPosition();
}

}  // namespace vexa
