#include "convert/frame_copy.h"

#include <cstdlib>
#include <cstring>

#include "convert/colour_tables.h"
#include "convert/cpu_features.h"
#include "convert/timed_choice.h"

namespace vexa {

ConversionCursor conversionCursor;

namespace {

constexpr uint32_t kOldChromaOrder = 0x10000;
constexpr uint32_t kGrayscale = 0x20000;

// What SelectConverters settled for the copy in progress.
struct CopySetup {
  bool lineDoubled;
  uint32_t* leadInWord;
};
CopySetup setup;

// The two temporary rows of ConvertAndDuplicate: one block that only grows.
uint8_t* temporaryRows = nullptr;
size_t temporaryRowBytes = 0;  // R: bytes of one row

bool ensureTemporaryRows(size_t rowBytes) {
  rowBytes = (rowBytes + 31) & ~size_t(31);
  if (rowBytes <= temporaryRowBytes) return true;
  void* block = std::aligned_alloc(32, 2 * rowBytes);
  if (!block) return false;
  std::free(temporaryRows);
  temporaryRows = static_cast<uint8_t*>(block);
  temporaryRowBytes = rowBytes;
  return true;
}

uint32_t copyMode(uint32_t flags) { return (flags >> 28) & 7; }
bool doublesWidth(uint32_t mode) { return mode == 3 || mode == 4 || mode == 5; }
bool doublesLines(uint32_t mode) { return mode == 1 || mode == 4; }
bool skipsLines(uint32_t mode) { return mode == 2 || mode == 5; }

void convertTwice(RowPairConverter convert, uint32_t groups) {
  ConversionCursor& c = conversionCursor;
  const ConversionCursor start = c;
  convert(groups);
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
  convert(groups);
  c = after;
  c.dest0 = end0;
  c.dest1 = end1;
}

void convertAndDuplicate(RowPairConverter convert, uint32_t groups) {
  ConversionCursor& c = conversionCursor;
  uint8_t* out0 = c.dest0;
  uint8_t* out1 = c.dest1;
  uint8_t* temp0 = temporaryRows;
  uint8_t* temp1 = temporaryRows + temporaryRowBytes;
  c.dest0 = temp0;
  c.dest1 = temp1;
  convert(groups);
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

void runLineDoubling(LineDoublingMethod method, RowPairConverter convert, uint32_t groups) {
  // Without the temporary rows only ConvertTwice can run.
  if (method == kConvertAndDuplicate && temporaryRows)
    convertAndDuplicate(convert, groups);
  else
    convertTwice(convert, groups);
}

void convertRowPair(RowPairConverter convert, uint32_t groups) {
  if (!setup.lineDoubled) {
    convert(groups);
  } else if (conversionCursor.lineDoublingTimingActive) {
    lineDoublingTimingStep(convert, groups);
  } else {
    runLineDoubling(conversionCursor.lineDoubling, convert, groups);
  }
}

ptrdiff_t SelectConverters(uint32_t flags, ptrdiff_t& pitch, uint32_t width, uint32_t height,
                           FormatDescriptor* descriptor) {
  ConversionCursor& c = conversionCursor;
  c.lineDoublingTimingActive = false;
  c.linePitch = pitch;
  setChromaTablesExchanged((flags & kOldChromaOrder) != 0);
  DetectMmx(flags);
  const bool fast = useMmx();
  const uint32_t mode = copyMode(flags);
  const bool grey = (flags & kGrayscale) != 0;
  const bool wide = doublesWidth(mode);
  const bool lineDoubled = doublesLines(mode);
  const uint32_t k = wide ? 2 : 1;
  const uint32_t bpp = descriptor->bytesPerPixel;
  if (lineDoubled) pitch *= 2;
  const ptrdiff_t rowSkip = pitch - static_cast<ptrdiff_t>(bpp * width * k);

  const ConverterEntry* entries = &descriptor->converters[converterIndex(fast, wide, 0)];
  uint32_t exponent;
  if (grey) {
    c.evenPhase = c.oddPhase = entries[kSlotGrey].convert;
    exponent = entries[kSlotGrey].stepExponent;
  } else {
    c.evenPhase = entries[kSlotColourEven].convert;
    c.oddPhase = entries[kSlotColourOdd].convert;
    exponent = entries[kSlotColourEven].stepExponent > entries[kSlotColourOdd].stepExponent
                   ? entries[kSlotColourEven].stepExponent
                   : entries[kSlotColourOdd].stepExponent;
  }
  const RowEdgePair& pair = descriptor->rowEdge[rowEdgeIndex(lineDoubled, wide, grey)];
  c.row = pair.row;
  c.edge = pair.edge;
  c.step = 1u << exponent;
  c.stepMask = c.step - 1;
  const uint32_t choice = timedChoiceIndex(fast, wide, grey);
  setup.leadInWord = &descriptor->leadInChoice[choice];
  setup.lineDoubled = lineDoubled;
  if (lineDoubled) {
    ensureTemporaryRows(size_t(bpp) * width * k);
    chooseLineDoubling(&descriptor->lineDoublingChoice[choice], height);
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
  p.stride = planeWidth / 2;
  const uint8_t* first = planes + size_t(planeWidth) * planeHeight;
  const uint8_t* second = first + size_t(planeHeight / 2) * p.stride;
  if (flags & kOldChromaOrder) {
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
void placeCursor(uint8_t* d, ptrdiff_t pitch, const uint8_t* planes, const uint8_t* alphaPlane,
                 size_t offset, uint32_t planeWidth, const ChromaPlanes& chroma,
                 size_t chromaOffset) {
  ConversionCursor& c = conversionCursor;
  c.dest0 = d;
  c.dest1 = d + pitch;
  c.luma0 = planes + offset;
  c.luma1 = c.luma0 + planeWidth;
  c.alpha0 = alphaPlane ? alphaPlane + offset : nullptr;
  c.alpha1 = alphaPlane ? c.alpha0 + planeWidth : nullptr;
  c.cr = chroma.cr + chromaOffset;
  c.cb = chroma.cb + chromaOffset;
}

}  // namespace

void CopyFullFrame(uint8_t* destination, uint32_t x, uint32_t y, ptrdiff_t pitch,
                   const uint8_t* planes, uint32_t sourceX, uint32_t sourceY, uint32_t width,
                   uint32_t height, uint32_t planeWidth, uint32_t planeHeight, uint32_t flags,
                   const uint8_t* alphaPlane, FormatDescriptor* descriptor) {
  ConversionCursor& c = conversionCursor;
  const uint32_t mode = copyMode(flags);
  const ptrdiff_t callerPitch = pitch;
  if (mode == 6) {
    // Only the even source rows are read, onto every other destination row.
    height /= 2;
    sourceY /= 2;
    pitch *= 2;
    planeWidth *= 2;
    planeHeight /= 2;
  }
  const uint32_t bpp = descriptor->bytesPerPixel;
  // Step back to a 4-byte boundary and count the pixels stepped over in x, so
  // that x mod 4 tells how far the first pixel is from an aligned one.
  const uintptr_t misalign = reinterpret_cast<uintptr_t>(destination) & 3;
  if (bpp == 2 && misalign == 2) {
    destination -= 2;
    x += 1;
  } else if (bpp == 3 && misalign != 0) {
    destination -= 3 * (4 - misalign);
    x += 4 - misalign;
  }
  uint8_t* row0 = destination + ptrdiff_t(bpp) * x + callerPitch * ptrdiff_t(y);
  if (skipsLines(mode)) pitch *= 2;
  SelectConverters(flags, pitch, width, height, descriptor);

  const ChromaPlanes chroma = chromaPlanes(planes, planeWidth, planeHeight, flags);
  size_t lumaOffset = size_t(sourceY) * planeWidth + sourceX;
  size_t chromaOffset = size_t(sourceY / 2) * chroma.stride + sourceX / 2;
  uint32_t rows = height;

  if ((sourceY & 1) && rows >= 1) {
    // The second row of a chroma pair converts alone.
    placeCursor(row0, pitch, planes, alphaPlane, lumaOffset, planeWidth, chroma, chromaOffset);
    c.row(sourceX, width);
    row0 += pitch;
    lumaOffset += planeWidth;
    chromaOffset += chroma.stride;
    --rows;
  }

  uint32_t leadL = (0u - x) & 3;
  uint32_t leadP = sourceX & 1;
  if (leadL > width) leadL = width;
  if (leadP > width) leadP = width;
  uint32_t* leadInWord = setup.leadInWord;
  leadInPerCopy(leadInWord, height);
  const uint32_t groupMultiple = c.step / 4;

  for (; rows >= 2; rows -= 2) {
    placeCursor(row0, pitch, planes, alphaPlane, lumaOffset, planeWidth, chroma, chromaOffset);
    const uint32_t lead = leadInCount(*leadInWord, leadL, leadP);
    leadInBeforePair(leadInWord, leadL, leadP);
    uint32_t column = sourceX;
    uint32_t remaining = width;
    if (lead) {
      column = c.edge(lead, column);
      remaining -= lead;
    }
    uint32_t groups = remaining / 4;
    groups -= groups % groupMultiple;
    if (groups) {
      convertRowPair((column & 1) ? c.oddPhase : c.evenPhase, groups);
      column += 4 * groups;
      remaining -= 4 * groups;
    }
    if (remaining) c.edge(remaining, column);
    leadInAfterPair(leadInWord);
    row0 += 2 * pitch;
    lumaOffset += 2 * size_t(planeWidth);
    chromaOffset += chroma.stride;
  }
  if (rows == 1) {
    placeCursor(row0, pitch, planes, alphaPlane, lumaOffset, planeWidth, chroma, chromaOffset);
    c.row(sourceX, width);
  }
}

void CopyChangedBlocks(uint8_t* destination, uint32_t x, uint32_t y, ptrdiff_t pitch,
                       const uint8_t* changeMap, uint32_t mapStride, const uint8_t* planes,
                       uint32_t width, uint32_t height, uint32_t planeWidth, uint32_t planeHeight,
                       uint32_t flags, const uint8_t* alphaPlane, FormatDescriptor* descriptor) {
  ConversionCursor& c = conversionCursor;
  const uint32_t mode = copyMode(flags);
  const ptrdiff_t callerPitch = pitch;
  const uint32_t callerHeight = height;
  const uint32_t callerPlaneWidth = planeWidth;
  const uint32_t callerPlaneHeight = planeHeight;
  uint32_t belowRowOffset = 0;  // mode 6: a band covers two map rows
  if (mode == 6) {
    height /= 2;
    pitch *= 2;
    planeWidth *= 2;
    planeHeight /= 2;
    belowRowOffset = mapStride;
    mapStride *= 2;
  }
  const uint32_t bpp = descriptor->bytesPerPixel;
  uint8_t* top = destination + ptrdiff_t(bpp) * x + callerPitch * ptrdiff_t(y);
  if (skipsLines(mode)) pitch *= 2;
  ptrdiff_t pitch16 = pitch;
  SelectConverters(flags, pitch16, 16, height, descriptor);
  ptrdiff_t pitch32 = pitch;
  SelectConverters(flags, pitch32, 32, height, descriptor);
  pitch = pitch32;
  const uint32_t k = doublesWidth(mode) ? 2 : 1;
  const ChromaPlanes chroma = chromaPlanes(planes, planeWidth, planeHeight, flags);

  auto blockRun = [&](uint32_t bandRow, uint32_t column, uint32_t groups) {
    for (uint32_t pair = 0; pair < 8; ++pair) {
      const uint32_t r = bandRow + 2 * pair;
      placeCursor(top + ptrdiff_t(r) * pitch + ptrdiff_t(column) * bpp * k, pitch, planes,
                  alphaPlane, size_t(r) * planeWidth + column, planeWidth, chroma,
                  size_t(r / 2) * chroma.stride + column / 2);
      convertRowPair(c.evenPhase, groups);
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
      const uint32_t which = (mapByte(band, block) ? 1u : 0u) | (mapByte(band, block + 1) ? 2u : 0u);
      if (which == 3) {
        blockRun(bandRow, column, 8);
      } else if (which == 1) {
        blockRun(bandRow, column, 4);
      } else if (which == 2) {
        blockRun(bandRow, column + 16, 4);
      }
    }
    if (column + 16 <= width && mapByte(band, column / 16)) blockRun(bandRow, column, 4);
  }

  const uint32_t rightColumns = width % 16;
  if (rightColumns) {
    CopyFullFrame(destination, x + (width - rightColumns) * k, y, callerPitch, planes,
                  width - rightColumns, 0, rightColumns, callerHeight, callerPlaneWidth,
                  callerPlaneHeight, flags, alphaPlane, descriptor);
  }
  if (height % 16) {
    const uint32_t covered = bands * 16;
    const uint32_t s = uint32_t(uint64_t(covered) * callerHeight / height);
    // Destination row of source row s: doubled where the mode doubles lines.
    // Magnitudes only: a bottom-up pitch has the same ratio.
    const uint64_t adjustedPitch = uint64_t(pitch < 0 ? -pitch : pitch);
    const uint64_t plainPitch = uint64_t(callerPitch < 0 ? -callerPitch : callerPitch);
    uint32_t destRow = y;
    if (plainPitch && planeWidth) {
      destRow += uint32_t(uint64_t(s) * (uint64_t(callerPlaneWidth) * adjustedPitch) /
                          (plainPitch * planeWidth));
    }
    CopyFullFrame(destination, x, destRow, callerPitch, planes, 0, s, width, callerHeight - s,
                  callerPlaneWidth, callerPlaneHeight, flags, alphaPlane, descriptor);
  }
}

void CopyPackedFullFrame(uint8_t* destination, uint32_t x, uint32_t y, ptrdiff_t pitch,
                         const uint8_t* planes, uint32_t sourceX, uint32_t sourceY, uint32_t width,
                         uint32_t height, uint32_t planeWidth, uint32_t planeHeight, uint32_t flags,
                         FormatDescriptor* descriptor) {
  if ((reinterpret_cast<uintptr_t>(destination) & 3) == 2) {
    destination -= 2;
    x += 1;
  }
  auto shrink = [&width] {
    if (width) --width;
  };
  if (x & 1) {
    x += 1;
    shrink();
    if (sourceX & 1) sourceX += 1;
  } else if (sourceX & 1) {
    sourceX += 1;
    shrink();
  }
  width &= ~1u;
  CopyFullFrame(destination, x, y, pitch, planes, sourceX, sourceY, width, height, planeWidth,
                planeHeight, flags, nullptr, descriptor);
}

}  // namespace vexa
