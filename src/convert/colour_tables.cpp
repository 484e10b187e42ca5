#include "convert/colour_tables.h"

#include <cstring>

#include "convert/timed_choice.h"

namespace vexa {

int32_t LumaScale[256];
int32_t RedFromCr[256];
int32_t GreenFromCr[256];
int32_t GreenFromCb[256];
int32_t BlueFromCb[256];
uint32_t RedFromCrPaired[256];
uint32_t GreenFromCrPaired[256];
uint32_t GreenFromCbPaired[256];
uint32_t BlueFromCbPaired[256];
int32_t ClampTable[kSumEntries];
uint32_t ClampShifted8[kSumEntries];
uint32_t ClampShifted16[kSumEntries];

int32_t GreyLevel[256];
uint32_t GreyPixel32[256];
uint32_t GreyPixel16[256];
uint32_t GreyPixelPair16[256];
uint32_t BlueField[kSumEntries];
uint32_t GreenField[kSumEntries];
uint32_t RedField[kSumEntries];
uint32_t BlueFieldPaired[kSumEntries];
uint32_t GreenFieldPaired[kSumEntries];
uint32_t RedFieldPaired[kSumEntries];
uint32_t BlueFieldHigh[kSumEntries];
uint32_t GreenFieldHigh[kSumEntries];
uint32_t RedFieldHigh[kSumEntries];
uint32_t AlphaNibble[256];

FieldParameters currentFields;
FastGreyConstants fastGrey;

namespace {

// The contribution tables as first built, for restoring after an exchange.
struct SavedContributions {
  int32_t red[256], greenCr[256], greenCb[256], blue[256];
  uint32_t redPaired[256], greenCrPaired[256], greenCbPaired[256], bluePaired[256];
};
SavedContributions saved;

bool onceOnlyBuilt = false;
int32_t rememberedCode = -1;
bool exchanged = false;

// Division by 32768 rounding toward zero: the magnitude is divided and the
// sign restored.
int32_t divideTowardZero(int64_t product) {
  return product < 0 ? -static_cast<int32_t>((-product) / 32768)
                     : static_cast<int32_t>(product / 32768);
}

uint32_t paired(int32_t entry) { return (static_cast<uint32_t>(entry) & 0xffff) * 0x10001u; }

void buildOnceOnlyTables() {
  for (int i = 0; i < 256; ++i) {
    int luma = i - 16;
    if (luma < 0) luma = 0;
    if (luma > 219) luma = 219;
    LumaScale[i] = luma * 38154 / 32768;
    RedFromCr[i] = divideTowardZero(int64_t(i - 128) * 52299);
    GreenFromCr[i] = divideTowardZero(int64_t(128 - i) * 26639);
    GreenFromCb[i] = divideTowardZero(int64_t(128 - i) * 12837);
    BlueFromCb[i] = divideTowardZero(int64_t(i - 128) * 66101);
    RedFromCrPaired[i] = paired(RedFromCr[i]);
    GreenFromCrPaired[i] = paired(GreenFromCr[i]);
    GreenFromCbPaired[i] = paired(GreenFromCb[i]);
    BlueFromCbPaired[i] = paired(BlueFromCb[i]);
  }
  std::memcpy(saved.red, RedFromCr, sizeof saved.red);
  std::memcpy(saved.greenCr, GreenFromCr, sizeof saved.greenCr);
  std::memcpy(saved.greenCb, GreenFromCb, sizeof saved.greenCb);
  std::memcpy(saved.blue, BlueFromCb, sizeof saved.blue);
  std::memcpy(saved.redPaired, RedFromCrPaired, sizeof saved.redPaired);
  std::memcpy(saved.greenCrPaired, GreenFromCrPaired, sizeof saved.greenCrPaired);
  std::memcpy(saved.greenCbPaired, GreenFromCbPaired, sizeof saved.greenCbPaired);
  std::memcpy(saved.bluePaired, BlueFromCbPaired, sizeof saved.bluePaired);
  for (int k = -kSumOffset; k < kSumEntries - kSumOffset; ++k) {
    int32_t v = k < 0 ? 0 : (k > 255 ? 255 : k);
    ClampTable[k + kSumOffset] = v;
    ClampShifted8[k + kSumOffset] = static_cast<uint32_t>(v) << 8;
    ClampShifted16[k + kSumOffset] = static_cast<uint32_t>(v) << 16;
  }
}

struct CodeParameters {
  FieldParameters fields;
  uint32_t greyBits;
  uint32_t greyMultiplier;
};

bool parametersForCode(int32_t code, CodeParameters* out) {
  switch (code) {
    case 7: *out = {{4, 4, 4, 4, 8}, 4, 0x0111}; return true;
    case 8:
    case 9: *out = {{5, 5, 5, 5, 10}, 5, 0x0421}; return true;
    case 10: *out = {{5, 6, 5, 5, 11}, 5, 0x0841}; return true;
    // Codes 11 and 12 carry the wide field at the bottom: the display buffer
    // reports them for the matching surface masks.
    case 11: *out = {{6, 5, 6, 5, 11}, 5, 0x0842}; return true;
    case 12: *out = {{6, 6, 6, 4, 12}, 4, 0x1104}; return true;
    default: return false;
  }
}

uint32_t fieldValue(int32_t component, uint32_t bits, uint32_t shift) {
  if (bits == 0) return 0;
  return (static_cast<uint32_t>(component) >> (8 - bits)) << shift;
}

void buildCodeTables(int32_t code) {
  CodeParameters p{};
  if (parametersForCode(code, &p)) {
    currentFields = p.fields;
    fastGrey.bits = p.greyBits;
    fastGrey.scale = p.greyBits == 5 ? 9538 : 4769;
    fastGrey.clampBias = p.greyBits == 5 ? 0x7fe0 : 0x7ff0;
    fastGrey.multiplier = p.greyMultiplier;
  } else {
    currentFields = {};
  }
  const FieldParameters& f = currentFields;
  for (int k = -kSumOffset; k < kSumEntries - kSumOffset; ++k) {
    int32_t c = k < 0 ? 0 : (k > 255 ? 255 : k);
    uint32_t blue = fieldValue(c, f.blueBits, 0);
    uint32_t green = fieldValue(c, f.greenBits, f.greenShift);
    uint32_t red = fieldValue(c, f.redBits, f.redShift);
    int i = k + kSumOffset;
    BlueField[i] = blue;
    GreenField[i] = green;
    RedField[i] = red;
    BlueFieldPaired[i] = blue * 0x10001u;
    GreenFieldPaired[i] = green * 0x10001u;
    RedFieldPaired[i] = red * 0x10001u;
    BlueFieldHigh[i] = blue << 16;
    GreenFieldHigh[i] = green << 16;
    RedFieldHigh[i] = red << 16;
  }
  for (int g = 0; g < 256; ++g) {
    int32_t v = g <= 16 ? 0 : (g >= 235 ? 255 : 255 * (g - 16) / 219);
    GreyLevel[g] = v;
    GreyPixel32[g] = static_cast<uint32_t>(v) * 0x010101u;
    int i = v + kSumOffset;
    GreyPixel16[g] = RedField[i] | GreenField[i] | BlueField[i];
    GreyPixelPair16[g] = GreyPixel16[g] * 0x10001u;
    AlphaNibble[g] = (static_cast<uint32_t>(g) & 0xf0) << 8;
  }
}

}  // namespace

void PrepareColourTables(int32_t code) {
  if (!onceOnlyBuilt) {
    probeCycleCounter();
    buildOnceOnlyTables();
    onceOnlyBuilt = true;
  }
  if (code == -1 || code == rememberedCode) return;
  rememberedCode = code;
  buildCodeTables(code);
}

int32_t preparedColourCode() { return rememberedCode; }

bool chromaTablesExchanged() { return exchanged; }

void setChromaTablesExchanged(bool exchange) {
  if (exchange == exchanged) return;
  if (!onceOnlyBuilt) PrepareColourTables(-1);
  if (exchange) {
    std::memcpy(RedFromCr, saved.blue, sizeof RedFromCr);
    std::memcpy(BlueFromCb, saved.red, sizeof BlueFromCb);
    std::memcpy(GreenFromCr, saved.greenCb, sizeof GreenFromCr);
    std::memcpy(GreenFromCb, saved.greenCr, sizeof GreenFromCb);
    std::memcpy(RedFromCrPaired, saved.bluePaired, sizeof RedFromCrPaired);
    std::memcpy(BlueFromCbPaired, saved.redPaired, sizeof BlueFromCbPaired);
    std::memcpy(GreenFromCrPaired, saved.greenCbPaired, sizeof GreenFromCrPaired);
    std::memcpy(GreenFromCbPaired, saved.greenCrPaired, sizeof GreenFromCbPaired);
  } else {
    std::memcpy(RedFromCr, saved.red, sizeof RedFromCr);
    std::memcpy(BlueFromCb, saved.blue, sizeof BlueFromCb);
    std::memcpy(GreenFromCr, saved.greenCr, sizeof GreenFromCr);
    std::memcpy(GreenFromCb, saved.greenCb, sizeof GreenFromCb);
    std::memcpy(RedFromCrPaired, saved.redPaired, sizeof RedFromCrPaired);
    std::memcpy(BlueFromCbPaired, saved.bluePaired, sizeof BlueFromCbPaired);
    std::memcpy(GreenFromCrPaired, saved.greenCrPaired, sizeof GreenFromCrPaired);
    std::memcpy(GreenFromCbPaired, saved.greenCbPaired, sizeof GreenFromCbPaired);
  }
  exchanged = exchange;
}

}  // namespace vexa
