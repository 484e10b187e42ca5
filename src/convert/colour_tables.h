// Colour conversion tables: BT.601 studio-range YCbCr to RGB with table
// lookups and additions only, the 16-bit field tables of the current surface
// code, the grey tables and the constants of the fast converters.
#pragma once
#include <cstdint>

namespace vexa {

// Sums of a scaled luma and a chroma contribution span -258 ... 510; tables
// indexed by such a sum are stored from -258 on.
constexpr int kSumOffset = 258;
constexpr int kSumEntries = 769;

// Built once per process.
extern int32_t LumaScale[256];
extern int32_t RedFromCr[256];
extern int32_t GreenFromCr[256];
extern int32_t GreenFromCb[256];
extern int32_t BlueFromCb[256];
// Each contribution's low 16 bits in both halves of a word (two 16-bit lanes).
extern uint32_t RedFromCrPaired[256];
extern uint32_t GreenFromCrPaired[256];
extern uint32_t GreenFromCbPaired[256];
extern uint32_t BlueFromCbPaired[256];
// ClampTable[k + kSumOffset] = clamp(k, 0, 255) for k = -258 ... 510.
extern int32_t ClampTable[kSumEntries];
// ClampTable's values moved to bits 8-15 and to bits 16-23: a 32-bit pixel
// of the plain converters is three lookups ORed together.
extern uint32_t ClampShifted8[kSumEntries];
extern uint32_t ClampShifted16[kSumEntries];

// Rebuilt when the surface code changes.
extern int32_t GreyLevel[256];
extern uint32_t GreyPixel32[256];
extern uint32_t GreyPixel16[256];
extern uint32_t GreyPixelPair16[256];
// Field tables indexed by sum + kSumOffset: 0 below 0, the field's maximum
// above 255.
extern uint32_t BlueField[kSumEntries];
extern uint32_t GreenField[kSumEntries];
extern uint32_t RedField[kSumEntries];
extern uint32_t BlueFieldPaired[kSumEntries];
extern uint32_t GreenFieldPaired[kSumEntries];
extern uint32_t RedFieldPaired[kSumEntries];
extern uint32_t BlueFieldHigh[kSumEntries];
extern uint32_t GreenFieldHigh[kSumEntries];
extern uint32_t RedFieldHigh[kSumEntries];
extern uint32_t AlphaNibble[256];

struct FieldParameters {
  uint32_t blueBits;
  uint32_t greenBits;
  uint32_t greenShift;
  uint32_t redBits;
  uint32_t redShift;
};
// The 16-bit fields of the last prepared code (all zero for other codes).
extern FieldParameters currentFields;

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
// Set for codes 7 ... 12; other codes leave them as they were.
extern FastGreyConstants fastGrey;

// Makes the tables ready for a SurfaceType code.  -1 only builds the
// once-only tables.
void PrepareColourTables(int32_t code);

// The red/blue exchange for oldChromaOrder: exchanged or restored state of
// the four contribution tables and their paired forms.
void setChromaTablesExchanged(bool exchanged);
bool chromaTablesExchanged();

// The code of the last preparation (-1 before the first).
int32_t preparedColourCode();

}  // namespace vexa
