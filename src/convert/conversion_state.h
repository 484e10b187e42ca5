// The state of one copy: the converter contracts, the FormatDescriptor of a
// destination layout, the cursor that every converter reads and advances,
// and the per-movie context that lasts between copies.  A cursor lives only
// for one copy on one thread and the descriptors never change once built,
// so copies of different movies may run on different threads at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu/features.h"

namespace vexa {

struct ConversionCursor;
struct ChromaContributions;
struct SurfaceColourTables;

// Converts 4 * groups pixels of luma row 0 into destination row 0 and of luma
// row 1 into destination row 1, both with the current chroma row; chroma
// advances 2 * groups samples.
using RowPairConverter = void (*)(ConversionCursor& cursor, uint32_t groups);
// Converts count pixels of luma row 0 into destination row 0, starting at
// source column sourceX; chroma advances after every odd source column.
using RowConverter = void (*)(ConversionCursor& cursor, uint32_t sourceX, uint32_t count);
// The same on both rows of the pair; returns sourceX + count.
using EdgeConverter = uint32_t (*)(ConversionCursor& cursor, uint32_t count, uint32_t sourceX);

struct ConverterEntry {
  uint32_t stepExponent;  // the converter handles 2^n pixels per step
  RowPairConverter convert;
};

struct RowEdgePair {
  RowConverter row;
  EdgeConverter edge;
};

// Entry order within each path's six converters.
enum ConverterSlot : uint32_t {
  kSlotColourEven = 0,
  kSlotColourOdd = 1,
  kSlotGrey = 2,
  kSlotsPerWidth = 3,
  kSlotsPerPath = 6,
  kPlainPath = 0,
  kFastPath = 1,
};

// The destination layouts that have a descriptor of their own.  The 16-bit
// layouts without alpha share one: the colour tables tell them apart.
enum class Layout : uint32_t {
  kBgrx32,
  kRgbx32,
  kBgra32,
  kRgba32,
  kBgr24,
  kRgb24,
  kRgb16,  // codes 9-12, and 7 and 8 without alpha planes
  kArgb4444,
  kArgb1555,
  kYuy2,
  kUyvy,
};
constexpr uint32_t kLayoutCount = 11;

// Row/edge pair order: 1x colour, 1x grey, 2x colour, 2x grey, then the same
// four line-doubled.
inline uint32_t rowEdgeIndex(bool lineDoubled, bool doubleWidth, bool grey) {
  return (lineDoubled ? 4u : 0u) + (doubleWidth ? 2u : 0u) + (grey ? 1u : 0u);
}
// TimedChoice word order: plain 1x colour, fast 1x colour, plain 1x grey,
// fast 1x grey, then the same for doubled width.
constexpr uint32_t kTimedChoiceWords = 8;
inline uint32_t timedChoiceIndex(bool fast, bool doubleWidth, bool grey) {
  return (doubleWidth ? 4u : 0u) + (grey ? 2u : 0u) + (fast ? 1u : 0u);
}
inline uint32_t converterIndex(bool fast, bool doubleWidth, uint32_t slot) {
  return (fast ? kSlotsPerPath : 0u) + (doubleWidth ? kSlotsPerWidth : 0u) + slot;
}

// The converters of one destination layout.  Constant once built: the
// timing words that choose between equivalent methods live in the
// ConversionContext of whoever copies.
struct FormatDescriptor {
  Layout layout;
  uint32_t bytesPerPixel;  // 4, 3 or 2 (2 for packed 4:2:2, per pixel)
  ConverterEntry converters[12];
  RowEdgePair rowEdge[8];
};

// A descriptor holding one family of plain converters; the fast entries
// start as the plain ones until the fast converters are installed.  The
// family gives, as static member variable templates,
//   rowPair<K, Grey, Phase>  (K = 1 or 2 output pixels per source pixel;
//                             Phase 0 or 1 for the two colour entries)
//   row<K, Grey, LineDoubled>, edge<K, Grey, LineDoubled>
template <class Family>
constexpr FormatDescriptor describeFamily(Layout layout, uint32_t bytesPerPixel) {
  FormatDescriptor d{};
  d.layout = layout;
  d.bytesPerPixel = bytesPerPixel;
  const ConverterEntry plainSet[kSlotsPerPath] = {
      {2, Family::template rowPair<1, false, 0>}, {2, Family::template rowPair<1, false, 1>},
      {2, Family::template rowPair<1, true, 0>},  {2, Family::template rowPair<2, false, 0>},
      {2, Family::template rowPair<2, false, 1>}, {2, Family::template rowPair<2, true, 0>},
  };
  for (uint32_t i = 0; i < kSlotsPerPath; ++i) {
    d.converters[kSlotsPerPath * kPlainPath + i] = plainSet[i];
    d.converters[kSlotsPerPath * kFastPath + i] = plainSet[i];
  }
  d.rowEdge[0] = {Family::template row<1, false, false>, Family::template edge<1, false, false>};
  d.rowEdge[1] = {Family::template row<1, true, false>, Family::template edge<1, true, false>};
  d.rowEdge[2] = {Family::template row<2, false, false>, Family::template edge<2, false, false>};
  d.rowEdge[3] = {Family::template row<2, true, false>, Family::template edge<2, true, false>};
  d.rowEdge[4] = {Family::template row<1, false, true>, Family::template edge<1, false, true>};
  d.rowEdge[5] = {Family::template row<1, true, true>, Family::template edge<1, true, true>};
  d.rowEdge[6] = {Family::template row<2, false, true>, Family::template edge<2, false, true>};
  d.rowEdge[7] = {Family::template row<2, true, true>, Family::template edge<2, true, true>};
  return d;
}

enum LineDoublingMethod : uint32_t {
  kConvertTwice = 0,
  kConvertAndDuplicate = 1,
};

// The clock that times the two methods of a choice.  Tests give their own;
// an unreadable one leaves every choice at its default.
struct CycleCounter {
  bool readable;
  uint64_t (*read)();
};

// What lasts between the copies of one movie: the vector width its fast
// path uses and the TimedChoice words of every descriptor and class.  A
// zero-filled context is a fresh one that uses what the processor offers.
struct ConversionContext {
  FastPathLevel level;         // kDetected: the processor's
  const CycleCounter* counter;  // null: the processor's time-stamp counter
  uint32_t lineDoublingChoice[kLayoutCount][kTimedChoiceWords];
  uint32_t leadInChoice[kLayoutCount][kTimedChoiceWords];
};

// The positions of one copy and the converters it chose.
struct ConversionCursor {
  uint8_t* dest0;
  uint8_t* dest1;
  const uint8_t* luma0;
  const uint8_t* luma1;
  const uint8_t* cb;
  const uint8_t* cr;
  const uint8_t* alpha0;  // null when the copy has no alpha plane
  const uint8_t* alpha1;
  ptrdiff_t linePitch;    // one destination line, for line-doubled output
  // The colour tables of the copy's surface code, and the chroma
  // contributions (exchanged for the oldest file revisions).
  const ChromaContributions* chroma;
  const SurfaceColourTables* surface;
  bool chromaExchanged;
  RowPairConverter evenPhase;
  RowPairConverter oddPhase;
  RowConverter row;
  EdgeConverter edge;
  uint32_t step;      // 2^n pixels
  uint32_t stepMask;  // 2^n - 1
  // Line doubling (modes 1 and 4).
  bool lineDoubled;
  LineDoublingMethod lineDoubling;  // the method of this copy
  bool lineDoublingTimingActive;
  uint32_t* lineDoublingWord;       // the TimedChoice word being timed
  LineDoublingMethod methodUnderTest;
  uint8_t* temporaryRows;  // two rows of temporaryRowBytes, or null
  size_t temporaryRowBytes;
  // The lead-in choice of the full-frame driver.
  uint32_t* leadInWord;
  uint32_t lastLeadInReading;
  ConversionContext* context;
};

}  // namespace vexa
