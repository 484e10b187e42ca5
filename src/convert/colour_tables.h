// Colour conversion tables: BT.601 studio-range YCbCr to RGB with table
// lookups and additions only, the 16-bit field tables and grey tables of each
// surface code, and the constants of the fast converters.  Every table is
// built at compile time and never changes, so any number of copies may read
// them at once; a copy picks its set through its cursor.
#pragma once
#include <cstdint>

namespace vexa {

// Sums of a scaled luma and a chroma contribution span -258 ... 510; tables
// indexed by such a sum are stored from -258 on.
constexpr int kSumOffset = 258;
constexpr int kSumEntries = 769;

// The same for every copy.
struct BaseColourTables {
  int32_t lumaScale[256];
  // clamp[k + kSumOffset] = clamp(k, 0, 255) for k = -258 ... 510.
  int32_t clamp[kSumEntries];
  // The clamped values moved to bits 8-15 and to bits 16-23: a 32-bit pixel
  // of the plain converters is three lookups ORed together.
  uint32_t clampShifted8[kSumEntries];
  uint32_t clampShifted16[kSumEntries];
};
extern const BaseColourTables baseColourTables;

// The four chroma contributions and their paired forms (each entry's low 16
// bits in both halves of a word: two 16-bit lanes).
struct ChromaContributions {
  int32_t redFromCr[256];
  int32_t greenFromCr[256];
  int32_t greenFromCb[256];
  int32_t blueFromCb[256];
  uint32_t redFromCrPaired[256];
  uint32_t greenFromCrPaired[256];
  uint32_t greenFromCbPaired[256];
  uint32_t blueFromCbPaired[256];
};
// exchanged: the red/blue exchange of oldChromaOrder (RedFromCr holds the
// BlueFromCb values, GreenFromCr the GreenFromCb values, and back).
const ChromaContributions& chromaContributions(bool exchanged);

struct FieldParameters {
  uint32_t blueBits;
  uint32_t greenBits;
  uint32_t greenShift;
  uint32_t redBits;
  uint32_t redShift;
};

// Constants of the fast (MMX arithmetic) converters.
constexpr uint32_t kFastLumaOffset = 16;
constexpr uint32_t kFastLumaScale = 19077;  // applied to 4 * (Y - 16)
constexpr uint32_t kFastClampBias = 0x7f00;
struct FastGreyConstants {
  uint32_t bits;        // 5 or 4
  uint32_t scale;       // 9538 or 4769
  uint32_t clampBias;   // 0x7fe0 or 0x7ff0
  uint32_t multiplier;  // repeats the grey level into every field
};

// The tables that depend on the surface code: its 16-bit fields (all zero
// for codes outside 7 ... 12) and the grey tables.
struct SurfaceColourTables {
  FieldParameters fields;
  FastGreyConstants fastGrey;  // zero for codes outside 7 ... 12, which never read it
  int32_t greyLevel[256];
  uint32_t greyPixel32[256];
  uint32_t greyPixel16[256];
  uint32_t greyPixelPair16[256];
  // Field tables indexed by sum + kSumOffset: 0 below 0, the field's maximum
  // above 255; the paired forms in both 16-bit halves, the high forms
  // shifted left by 16.
  uint32_t blueField[kSumEntries];
  uint32_t greenField[kSumEntries];
  uint32_t redField[kSumEntries];
  uint32_t blueFieldPaired[kSumEntries];
  uint32_t greenFieldPaired[kSumEntries];
  uint32_t redFieldPaired[kSumEntries];
  uint32_t blueFieldHigh[kSumEntries];
  uint32_t greenFieldHigh[kSumEntries];
  uint32_t redFieldHigh[kSumEntries];
  uint32_t alphaNibble[256];
};
// code: a SurfaceType code (bits 0-3 of the copy flags).
const SurfaceColourTables& surfaceColourTables(uint32_t code);

}  // namespace vexa
