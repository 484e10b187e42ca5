// The frame copy drivers: they walk a rectangle of the decoded planes row pair
// by row pair and hand the work to the converters of one FormatDescriptor.
// Each call keeps its positions in a cursor of its own; the context carries
// the timing words that last from one copy of a movie to the next.
#pragma once
#include <cstddef>
#include <cstdint>

#include "convert/conversion_state.h"

namespace vexa {

// Picks into the cursor the converters and colour tables for the copy's
// surface code, mode, grey bit and path (fast unless noMmx or the context's
// level has none), the red/blue exchange, and prepares line doubling.
// Returns the row skip (from the end of a written row to the start of the
// next row of the same kind) and doubles pitch for the line-doubled modes.
ptrdiff_t SelectConverters(ConversionCursor& cursor, ConversionContext& context, uint32_t flags,
                           ptrdiff_t& pitch, uint32_t width, uint32_t height,
                           const FormatDescriptor* descriptor);

// Copies the width x height rectangle at (sourceX, sourceY) of the planes to
// (x, y) of the destination.  planeWidth is the luma stride, planeHeight its
// row count; alphaPlane may be null unless the descriptor stores alpha.
void CopyFullFrame(ConversionContext& context, uint8_t* destination, uint32_t x, uint32_t y, ptrdiff_t pitch,
                   const uint8_t* planes, uint32_t sourceX, uint32_t sourceY, uint32_t width,
                   uint32_t height, uint32_t planeWidth, uint32_t planeHeight, uint32_t flags,
                   const uint8_t* alphaPlane, const FormatDescriptor* descriptor);

// Copies the 16x16 blocks whose map byte is nonzero (mapStride bytes per block
// row) and the partial strips at the right and bottom edges.
void CopyChangedBlocks(ConversionContext& context, uint8_t* destination, uint32_t x, uint32_t y, ptrdiff_t pitch,
                       const uint8_t* changeMap, uint32_t mapStride, const uint8_t* planes,
                       uint32_t width, uint32_t height, uint32_t planeWidth, uint32_t planeHeight,
                       uint32_t flags, const uint8_t* alphaPlane,
                       const FormatDescriptor* descriptor);

// Packed 4:2:2 full-frame entry: moves the copy onto whole pixel pairs, then
// runs CopyFullFrame.
void CopyPackedFullFrame(ConversionContext& context, uint8_t* destination, uint32_t x, uint32_t y, ptrdiff_t pitch,
                         const uint8_t* planes, uint32_t sourceX, uint32_t sourceY, uint32_t width,
                         uint32_t height, uint32_t planeWidth, uint32_t planeHeight, uint32_t flags,
                         const FormatDescriptor* descriptor);

// Planar YV12 destination: luma plane of pitch x bufferHeight bytes, then the
// Cr and the Cb plane with rows of pitch / 2 bytes.  Always 1x.
void CopyYv12(uint8_t* destination, uint32_t x, uint32_t y, ptrdiff_t pitch, uint32_t bufferHeight,
              const uint8_t* planes, uint32_t sourceX, uint32_t sourceY, uint32_t width,
              uint32_t height, uint32_t planeWidth, uint32_t planeHeight, uint32_t flags);

// The same with the three destination planes given as top rows and signed
// pitches (a bottom-up buffer has negative ones).
void CopyYv12Planes(uint8_t* lumaTop, ptrdiff_t lumaPitch, uint8_t* crTop, uint8_t* cbTop,
                    ptrdiff_t chromaPitch, uint32_t x, uint32_t y, const uint8_t* planes,
                    uint32_t sourceX, uint32_t sourceY, uint32_t width, uint32_t height,
                    uint32_t planeWidth, uint32_t planeHeight, uint32_t flags);

// One row pair through the line-doubling method in force (or straight
// through when the copy does not double lines).
void convertRowPair(ConversionCursor& cursor, RowPairConverter convert, uint32_t groups);
// A line-doubling method on one row pair.
void runLineDoubling(ConversionCursor& cursor, LineDoublingMethod method, RowPairConverter convert,
                     uint32_t groups);

}  // namespace vexa
