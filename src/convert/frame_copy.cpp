/*
 * Copies a rectangle of decoded planes into a destination surface, with a luma plane followed by
 * two chroma planes at half width and half height. SelectConverters fills a ConversionCursor with
 * the descriptor's converter pointers, colour tables, group step and line-doubling setup.
 * CopyFullFrame then walks the rectangle in row pairs, since two luma rows share each chroma row:
 * a lone odd first row, then per pair a lead-in edge run, whole four-pixel groups through
 * convertRowPair, and a trailing edge run, then a lone last row. CopyChangedBlocks converts only
 * flagged 16x16 blocks and hands its right and bottom strips to CopyFullFrame. CopyPackedFullFrame
 * first moves the copy onto pixel pairs.
 */
#include "convert/frame_copy.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert/colour_tables.h"
#include "convert/timed_choice.h"
#include "vexa/surface.h"

namespace vexa {

namespace {

// The two temporary rows of ConvertAndDuplicate: one block per thread that
// only grows and goes with the thread.
struct FreeDeleter {
  // Blocks from std::aligned_alloc are released with std::free, so unique_ptr gets this deleter
  // instead of delete[].
  void operator()(uint8_t* block) const { std::free(block); }
};
struct TemporaryRows {
  std::unique_ptr<uint8_t[], FreeDeleter> block;
  // Capacity of each of the two rows, 0 until the first successful allocation; the second row
  // starts this many bytes into the block.
  size_t rowBytes = 0;  // R: bytes of one row
};
thread_local TemporaryRows temporaryRows;

// Points the cursor at rows of at least rowBytes; without them (no memory)
// the cursor has none and line doubling converts twice.
void useTemporaryRows(ConversionCursor& c, size_t rowBytes) {
  TemporaryRows& rows = temporaryRows;
  // Rounds up to a multiple of 32, e.g. 100 becomes 128, so the second row stays 32-byte aligned
  // and 2 * rowBytes is a multiple of the alignment.
  rowBytes = (rowBytes + 31) & ~size_t(31);
  if (rowBytes > rows.rowBytes) {
    // On failure the smaller old block and its size are kept, so the check below hands the cursor
    // nullptr.
    if (auto* block = static_cast<uint8_t*>(std::aligned_alloc(32, 2 * rowBytes))) {
      rows.block.reset(block);
      rows.rowBytes = rowBytes;
    }
  }
  c.temporaryRows = rows.rowBytes >= rowBytes ? rows.block.get() : nullptr;
  c.temporaryRowBytes = rows.rowBytes;
}

bool doublesLines(CopyMode mode) { return mode == kCopyDoubleLines || mode == kCopyDoubleBoth; }
bool skipsLines(CopyMode mode) { return mode == kCopyEvenLines || mode == kCopyDoubleWidthEvenLines; }

// Converts the pair into dest0 and dest1, then rewinds every source pointer and converts again one
// linePitch lower. With caller pitch P this writes d and d + 2P first, then d + P and d + 3P. The
// cursor ends as after the first pass, so the source counts as read once.
void convertTwice(ConversionCursor& c, RowPairConverter convert, uint32_t groups) {
  const ConversionCursor start = c;
  convert(c, groups);
  uint8_t* end0 = c.dest0;
  uint8_t* end1 = c.dest1;
  const ConversionCursor after = c;
  c.dest0 = start.dest0 + c.linePitch;
  c.dest1 = start.dest1 + c.linePitch;
  c.luma0 = start.luma0;
  c.luma1 = start.luma1;
  c.cb = start.cb;
  c.cr = start.cr;
  c.alpha0 = start.alpha0;
  c.alpha1 = start.alpha1;
  convert(c, groups);
  c = after;
  c.dest0 = end0;
  c.dest1 = end1;
}

// Needs non-null temporary rows at least as long as the converted bytes. Row lengths come from how
// far the converter moved each destination pointer. The cursor then advances as if it had
// converted in place.
void convertAndDuplicate(ConversionCursor& c, RowPairConverter convert, uint32_t groups) {
  uint8_t* out0 = c.dest0;
  uint8_t* out1 = c.dest1;
  uint8_t* temp0 = c.temporaryRows;
  uint8_t* temp1 = c.temporaryRows + c.temporaryRowBytes;
  c.dest0 = temp0;
  c.dest1 = temp1;
  convert(c, groups);
  const size_t bytes0 = static_cast<size_t>(c.dest0 - temp0);
  const size_t bytes1 = static_cast<size_t>(c.dest1 - temp1);
  std::memcpy(out0, temp0, bytes0);
  std::memcpy(out0 + c.linePitch, temp0, bytes0);
  std::memcpy(out1, temp1, bytes1);
  std::memcpy(out1 + c.linePitch, temp1, bytes1);
  c.dest0 = out0 + bytes0;
  c.dest1 = out1 + bytes1;
}

}  // namespace

void runLineDoubling(ConversionCursor& c, LineDoublingMethod method, RowPairConverter convert,
                     uint32_t groups) {
  // Without the temporary rows only ConvertTwice can run.
  if (method == kConvertAndDuplicate && c.temporaryRows)
    convertAndDuplicate(c, convert, groups);
  else
    convertTwice(c, convert, groups);
}

// Single-line copies go straight to the converter. Otherwise the timing step picks a method while
// timing is active, or the method chosen earlier runs.
void convertRowPair(ConversionCursor& c, RowPairConverter convert, uint32_t groups) {
  if (!c.lineDoubled) {
    convert(c, groups);
  } else if (c.lineDoublingTimingActive) {
    lineDoublingTimingStep(c, convert, groups);
  } else {
    runLineDoubling(c, c.lineDoubling, convert, groups);
  }
}

ptrdiff_t SelectConverters(ConversionCursor& c, ConversionContext& context, uint32_t flags,
                           ptrdiff_t& pitch, uint32_t width, uint32_t height,
                           const FormatDescriptor* descriptor) {
  c.context = &context;
  c.lineDoublingTimingActive = false;
  // linePitch keeps the pitch before the line-doubling doubling below, so it is the gap between a
  // row and its duplicate.
  c.linePitch = pitch;
  c.chromaExchanged = (flags & copyflags::oldChromaOrder) != 0;
  c.chroma = &chromaContributions(c.chromaExchanged);
  c.surface = &surfaceColourTables(flags & copyflags::surfaceMask);
  const bool fast = !(flags & copyflags::noMmx) &&
                    resolveFastPathLevel(context.level) != FastPathLevel::kNone;
  const CopyMode mode = copyModeOf(flags);
  const bool grey = (flags & copyflags::grayscale) != 0;
  const bool wide = copyModeDoublesWidth(mode);
  const bool lineDoubled = doublesLines(mode);
  const uint32_t k = wide ? 2 : 1;
  const uint32_t bpp = descriptor->bytesPerPixel;
  if (lineDoubled) pitch *= 2;
  // Example: bpp 4, width 100, doubled width, pitch 1024 gives 1024 - 800 = 224; a line-doubled
  // copy gives 2048 - 800 = 1248.
  const ptrdiff_t rowSkip = pitch - static_cast<ptrdiff_t>(bpp * width * k);

  const ConverterEntry* entries = &descriptor->converters[converterIndex(fast, wide, 0)];
  uint32_t exponent;
  if (grey) {
    c.evenPhase = c.oddPhase = entries[kSlotGrey].convert;
    exponent = entries[kSlotGrey].stepExponent;
  } else {
    c.evenPhase = entries[kSlotColourEven].convert;
    c.oddPhase = entries[kSlotColourOdd].convert;
    // The larger exponent of the two phases makes the step fit whichever phase a pair uses.
    exponent = entries[kSlotColourEven].stepExponent > entries[kSlotColourOdd].stepExponent
                   ? entries[kSlotColourEven].stepExponent
                   : entries[kSlotColourOdd].stepExponent;
  }
  const RowEdgePair& pair = descriptor->rowEdge[rowEdgeIndex(lineDoubled, wide, grey)];
  c.row = pair.row;
  c.edge = pair.edge;
  // step counts pixels: exponent 3 gives step 8, stepMask 7, and CopyFullFrame rounds group counts
  // down to multiples of 8 / 4 = 2.
  c.step = 1u << exponent;
  c.stepMask = c.step - 1;
  const uint32_t layout = static_cast<uint32_t>(descriptor->layout);
  const uint32_t choice = timedChoiceIndex(fast, wide, grey);
  // Points into the context, so the lead-in word for this layout and path carries over between
  // copies.
  c.leadInWord = &context.leadInChoice[layout][choice];
  c.lineDoubled = lineDoubled;
  if (lineDoubled) {
    // One temporary row holds one destination row: bpp * width * k bytes.
    useTemporaryRows(c, size_t(bpp) * width * k);
    chooseLineDoubling(c, &context.lineDoublingChoice[layout][choice], height);
  }
  return rowSkip;
}

namespace {

// Where the chroma planes of a FramePlanes buffer start, and which one the
// Cr and Cb positions read.
struct ChromaPlanes {
  const uint8_t* cr;
  const uint8_t* cb;
  uint32_t stride;
};

ChromaPlanes chromaPlanes(const uint8_t* planes, uint32_t planeWidth, uint32_t planeHeight,
                          uint32_t flags) {
  ChromaPlanes p;
  // Example 352x288: the first chroma plane starts at 101376, the second 144 rows of 176 bytes
  // later, at 126720.
  p.stride = planeWidth / 2;
  const uint8_t* first = planes + size_t(planeWidth) * planeHeight;
  const uint8_t* second = first + size_t(planeHeight / 2) * p.stride;
  // oldChromaOrder swaps which plane is read as Cr.
  if (flags & copyflags::oldChromaOrder) {
    p.cr = second;
    p.cb = first;
  } else {
    p.cr = first;
    p.cb = second;
  }
  return p;
}

// Points the cursor at a row pair: destination rows d and d + pitch, luma
// (and alpha) rows at offset and offset + planeWidth, chroma at chromaOffset.
void placeCursor(ConversionCursor& c, uint8_t* d, ptrdiff_t pitch, const uint8_t* planes, const uint8_t* alphaPlane,
                 size_t offset, uint32_t planeWidth, const ChromaPlanes& chroma,
                 size_t chromaOffset) {
  c.dest0 = d;
  c.dest1 = d + pitch;
  c.luma0 = planes + offset;
  c.luma1 = c.luma0 + planeWidth;
  // Alpha rows use the luma offsets, so the alpha plane has the luma stride.
  c.alpha0 = alphaPlane ? alphaPlane + offset : nullptr;
  c.alpha1 = alphaPlane ? c.alpha0 + planeWidth : nullptr;
  c.cr = chroma.cr + chromaOffset;
  c.cb = chroma.cb + chromaOffset;
}

}  // namespace

void CopyFullFrame(ConversionContext& context, uint8_t* destination, uint32_t x, uint32_t y,
                   ptrdiff_t pitch, const uint8_t* planes, uint32_t sourceX, uint32_t sourceY,
                   uint32_t width, uint32_t height, uint32_t planeWidth, uint32_t planeHeight,
                   uint32_t flags, const uint8_t* alphaPlane, const FormatDescriptor* descriptor) {
  ConversionCursor c{};
  const CopyMode mode = copyModeOf(flags);
  const ptrdiff_t callerPitch = pitch;
  if (mode == kCopyHalfLines) {
    // Only the even source rows are read, onto every other destination row.
    height /= 2;
    sourceY /= 2;
    pitch *= 2;
    // planeWidth * planeHeight keeps the luma size and both chroma plane offsets, e.g. 352x288
    // becomes 704x144, but each row step now skips one source row; an even sourceY keeps its
    // offset, since 10 * 352 = 5 * 704.
    planeWidth *= 2;
    planeHeight /= 2;
  }
  const uint32_t bpp = descriptor->bytesPerPixel;
  // Step back to a 4-byte boundary and count the pixels stepped over in x, so
  // that x mod 4 tells how far the first pixel is from an aligned one.
  const uintptr_t misalign = reinterpret_cast<uintptr_t>(destination) & 3;
  // Example bpp 3, misalign 1: stepping back 9 bytes lands on a 4-byte boundary and covers 3
  // pixels, so x grows by 3.
  if (bpp == 2 && misalign == 2) {
    destination -= 2;
    x += 1;
  } else if (bpp == 3 && misalign != 0) {
    destination -= 3 * (4 - misalign);
    x += 4 - misalign;
  }
  // y counts destination rows at the caller's pitch, not at the doubled pitch used to step between
  // rows.
  uint8_t* row0 = destination + ptrdiff_t(bpp) * x + callerPitch * ptrdiff_t(y);
  // Even-line modes write consecutive source rows on every other destination row; SelectConverters
  // doubles again for line doubling.
  if (skipsLines(mode)) pitch *= 2;
  SelectConverters(c, context, flags, pitch, width, height, descriptor);

  const ChromaPlanes chroma = chromaPlanes(planes, planeWidth, planeHeight, flags);
  size_t lumaOffset = size_t(sourceY) * planeWidth + sourceX;
  size_t chromaOffset = size_t(sourceY / 2) * chroma.stride + sourceX / 2;
  uint32_t rows = height;

  // An odd first row shares its chroma row with the row above, so it converts alone. Example
  // sourceY 5: row 5 reads chroma row 2, then pair (6, 7) reads chroma row 3.
  if ((sourceY & 1) && rows >= 1) {
    // The second row of a chroma pair converts alone.
    placeCursor(c, row0, pitch, planes, alphaPlane, lumaOffset, planeWidth, chroma, chromaOffset);
    c.row(c, sourceX, width);
    row0 += pitch;
    lumaOffset += planeWidth;
    chromaOffset += chroma.stride;
    --rows;
  }

  // leadL is how many pixels bring x to a multiple of 4, e.g. x 5 gives 3; leadP is 1 when the
  // source starts on an odd column. Both are capped at width.
  uint32_t leadL = (0u - x) & 3;
  uint32_t leadP = sourceX & 1;
  if (leadL > width) leadL = width;
  if (leadP > width) leadP = width;
  uint32_t* leadInWord = c.leadInWord;
  leadInPerCopy(c, leadInWord, height);
  const uint32_t groupMultiple = c.step / 4;

  for (; rows >= 2; rows -= 2) {
    placeCursor(c, row0, pitch, planes, alphaPlane, lumaOffset, planeWidth, chroma, chromaOffset);
    const uint32_t lead = leadInCount(c, *leadInWord, leadL, leadP);
    leadInBeforePair(c, leadInWord, leadL, leadP);
    uint32_t column = sourceX;
    uint32_t remaining = width;
    if (lead) {
      // The edge run converts lead pixels of both rows and returns the next source column.
      column = c.edge(c, lead, column);
      remaining -= lead;
    }
    // Example: 37 pixels remaining and groupMultiple 2 give 9 groups, cut to 8, i.e. 32 pixels,
    // leaving 5 for the trailing edge.
    uint32_t groups = remaining / 4;
    groups -= groups % groupMultiple;
    if (groups) {
      // An odd column starts between the two pixels of a chroma sample, so the odd-phase converter
      // is used.
      convertRowPair(c, (column & 1) ? c.oddPhase : c.evenPhase, groups);
      column += 4 * groups;
      remaining -= 4 * groups;
    }
    if (remaining) c.edge(c, remaining, column);
    leadInAfterPair(c, leadInWord);
    row0 += 2 * pitch;
    lumaOffset += 2 * size_t(planeWidth);
    // Two luma rows share one chroma row, so chroma advances by one row per pair.
    chromaOffset += chroma.stride;
  }
  if (rows == 1) {
    placeCursor(c, row0, pitch, planes, alphaPlane, lumaOffset, planeWidth, chroma, chromaOffset);
    c.row(c, sourceX, width);
  }
}

void CopyChangedBlocks(ConversionContext& context, uint8_t* destination, uint32_t x, uint32_t y,
                       ptrdiff_t pitch, const uint8_t* changeMap, uint32_t mapStride,
                       const uint8_t* planes, uint32_t width, uint32_t height, uint32_t planeWidth,
                       uint32_t planeHeight, uint32_t flags, const uint8_t* alphaPlane,
                       const FormatDescriptor* descriptor) {
  ConversionCursor c{};
  const CopyMode mode = copyModeOf(flags);
  const ptrdiff_t callerPitch = pitch;
  const uint32_t callerHeight = height;
  const uint32_t callerPlaneWidth = planeWidth;
  const uint32_t callerPlaneHeight = planeHeight;
  uint32_t belowRowOffset = 0;  // mode 6: a band covers two map rows
  if (mode == kCopyHalfLines) {
    height /= 2;
    pitch *= 2;
    planeWidth *= 2;
    planeHeight /= 2;
    // Each band of 16 halved rows covers two map rows, so mapByte also reads the row below and
    // bands step two map rows.
    belowRowOffset = mapStride;
    mapStride *= 2;
  }
  const uint32_t bpp = descriptor->bytesPerPixel;
  uint8_t* top = destination + ptrdiff_t(bpp) * x + callerPitch * ptrdiff_t(y);
  if (skipsLines(mode)) pitch *= 2;
  ptrdiff_t pitch16 = pitch;
  // Each call gets its own copy of the pitch, so line-doubled modes double it once. The cursor and
  // pitch kept are those of the 32-pixel call.
  SelectConverters(c, context, flags, pitch16, 16, height, descriptor);
  ptrdiff_t pitch32 = pitch;
  SelectConverters(c, context, flags, pitch32, 32, height, descriptor);
  pitch = pitch32;
  const uint32_t k = copyModeDoublesWidth(mode) ? 2 : 1;
  const ChromaPlanes chroma = chromaPlanes(planes, planeWidth, planeHeight, flags);

  // Converts 16 rows as 8 row pairs from bandRow: 4 groups cover one 16-pixel block, 8 cover two.
  // Columns are multiples of 16, so the even phase always fits.
  auto blockRun = [&](uint32_t bandRow, uint32_t column, uint32_t groups) {
    for (uint32_t pair = 0; pair < 8; ++pair) {
      const uint32_t r = bandRow + 2 * pair;
      placeCursor(c, top + ptrdiff_t(r) * pitch + ptrdiff_t(column) * bpp * k, pitch, planes,
                  alphaPlane, size_t(r) * planeWidth + column, planeWidth, chroma,
                  size_t(r / 2) * chroma.stride + column / 2);
      convertRowPair(c, c.evenPhase, groups);
    }
  };
  auto mapByte = [&](uint32_t band, uint32_t block) -> bool {
    const uint8_t* entry = changeMap + size_t(band) * mapStride + block;
    return entry[0] != 0 || (belowRowOffset && entry[belowRowOffset] != 0);
  };

  const uint32_t bands = height / 16;
  for (uint32_t band = 0; band < bands; ++band) {
    const uint32_t bandRow = band * 16;
    uint32_t column = 0;
    for (; column + 32 <= width; column += 32) {
      const uint32_t block = column / 16;
      // Bit 0 flags the left block, bit 1 the right one. Both flagged run as one 32-pixel span; a
      // lone flag runs just its block.
      const uint32_t which = (mapByte(band, block) ? 1u : 0u) | (mapByte(band, block + 1) ? 2u : 0u);
      if (which == 3) {
        blockRun(bandRow, column, 8);
      } else if (which == 1) {
        blockRun(bandRow, column, 4);
      } else if (which == 2) {
        blockRun(bandRow, column + 16, 4);
      }
    }
    // When width mod 32 is at least 16, one last 16-pixel block remains.
    if (column + 16 <= width && mapByte(band, column / 16)) blockRun(bandRow, column, 4);
  }

  const uint32_t rightColumns = width % 16;
  if (rightColumns) {
    // Passes the caller's height, pitch and plane sizes because CopyFullFrame applies the mode
    // itself. Example width 100: columns 96 to 99 for every row.
    CopyFullFrame(context, destination, x + (width - rightColumns) * k, y, callerPitch, planes,
                  width - rightColumns, 0, rightColumns, callerHeight, callerPlaneWidth,
                  callerPlaneHeight, flags, alphaPlane, descriptor);
  }
  if (height % 16) {
    const uint32_t covered = bands * 16;
    // Maps the covered rows back to caller rows. Example half lines, callerHeight 100: height 50
    // gives 3 bands, 48 rows covered, so s is 96.
    const uint32_t s = uint32_t(uint64_t(covered) * callerHeight / height);
    // Destination row of source row s: doubled where the mode doubles lines.
    // Magnitudes only: a bottom-up pitch has the same ratio.
    const uint64_t adjustedPitch = uint64_t(pitch < 0 ? -pitch : pitch);
    const uint64_t plainPitch = uint64_t(callerPitch < 0 ? -callerPitch : callerPitch);
    uint32_t destRow = y;
    if (plainPitch && planeWidth) {
      // Example: line doubling gives adjustedPitch 2P over plainPitch P, so destRow is y + 2s.
      // Half lines double both pitch and planeWidth, so destRow is y + s.
      destRow += uint32_t(uint64_t(s) * (uint64_t(callerPlaneWidth) * adjustedPitch) /
                          (plainPitch * planeWidth));
    }
    // The bottom strip spans the full width, from source row s to the last caller row.
    CopyFullFrame(context, destination, x, destRow, callerPitch, planes, 0, s, width, callerHeight - s,
                  callerPlaneWidth, callerPlaneHeight, flags, alphaPlane, descriptor);
  }
}

void CopyPackedFullFrame(ConversionContext& context, uint8_t* destination, uint32_t x, uint32_t y,
                         ptrdiff_t pitch, const uint8_t* planes, uint32_t sourceX, uint32_t sourceY,
                         uint32_t width, uint32_t height, uint32_t planeWidth, uint32_t planeHeight,
                         uint32_t flags, const FormatDescriptor* descriptor) {
  // A 2-byte misalignment is one 16-bit pixel back, so x grows by one.
  if ((reinterpret_cast<uintptr_t>(destination) & 3) == 2) {
    destination -= 2;
    x += 1;
  }
  auto shrink = [&width] {
    if (width) --width;
  };
  // Odd starts move one pixel right; width shrinks by at most one and never below zero. Example x
  // 3, sourceX 5, width 11 gives 4, 6, 10.
  if (x & 1) {
    x += 1;
    shrink();
    if (sourceX & 1) sourceX += 1;
  } else if (sourceX & 1) {
    sourceX += 1;
    shrink();
  }
  // An even width keeps the last pixel pair whole; no alpha plane is passed.
  width &= ~1u;
  CopyFullFrame(context, destination, x, y, pitch, planes, sourceX, sourceY, width, height,
                planeWidth, planeHeight, flags, nullptr, descriptor);
}

}  // namespace vexa
