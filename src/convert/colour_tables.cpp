/*
 * Builds every colour table at compile time with constexpr functions and returns references to the
 * results. There is one base set of luma scaling and clamp tables, two chroma contribution sets
 * (plain and red/blue exchanged), and one surface set per 16-bit field layout. surfaceSet maps a
 * surface code to its set, and that set's row in kSetParameters drives the field and grey tables.
 * The accessors only index these constant arrays.
 */
#include "convert/colour_tables.h"

namespace vexa {

namespace {

// Division by 32768 rounding toward zero: the magnitude is divided and the
// sign restored.
constexpr int32_t divideTowardZero(int64_t product) {
  return product < 0 ? -static_cast<int32_t>((-product) / 32768)
                     : static_cast<int32_t>(product / 32768);
}

// Repeats the entry's low 16 bits in both halves, so a negative contribution keeps its
// two's-complement form in each 16-bit lane: -1 gives 0xffffffff, and 5 gives 0x00050005.
constexpr uint32_t paired(int32_t entry) { return (static_cast<uint32_t>(entry) & 0xffff) * 0x10001u; }

constexpr int32_t clampComponent(int k) { return k < 0 ? 0 : (k > 255 ? 255 : k); }

constexpr BaseColourTables buildBaseTables() {
  BaseColourTables t{};
  for (int i = 0; i < 256; ++i) {
    // Luma is taken relative to 16 and held to 0 ... 219, then scaled by 38154/32768. Input 235
    // gives 219·38154/32768 = 254 after truncation, so no scaled luma exceeds 254.
    int luma = i - 16;
    if (luma < 0) luma = 0;
    if (luma > 219) luma = 219;
    t.lumaScale[i] = luma * 38154 / 32768;
  }
  // k runs over the whole sum range -258 ... 510, so the index k + kSumOffset covers 0 ... 768
  // exactly.
  for (int k = -kSumOffset; k < kSumEntries - kSumOffset; ++k) {
    const int32_t v = clampComponent(k);
    t.clamp[k + kSumOffset] = v;
    t.clampShifted8[k + kSumOffset] = static_cast<uint32_t>(v) << 8;
    t.clampShifted16[k + kSumOffset] = static_cast<uint32_t>(v) << 16;
  }
  return t;
}

constexpr ChromaContributions buildContributions(bool exchanged) {
  ChromaContributions t{};
  for (int i = 0; i < 256; ++i) {
    // Worked values: i = 0 gives red -(128·52299)/32768 = -204 after rounding toward zero, and i =
    // 128 gives zero in all four contributions.
    const int32_t red = divideTowardZero(int64_t(i - 128) * 52299);
    const int32_t greenCr = divideTowardZero(int64_t(128 - i) * 26639);
    const int32_t greenCb = divideTowardZero(int64_t(128 - i) * 12837);
    const int32_t blue = divideTowardZero(int64_t(i - 128) * 66101);
    t.redFromCr[i] = exchanged ? blue : red;
    t.blueFromCb[i] = exchanged ? red : blue;
    t.greenFromCr[i] = exchanged ? greenCb : greenCr;
    t.greenFromCb[i] = exchanged ? greenCr : greenCb;
    t.redFromCrPaired[i] = paired(t.redFromCr[i]);
    t.greenFromCrPaired[i] = paired(t.greenFromCr[i]);
    t.greenFromCbPaired[i] = paired(t.greenFromCb[i]);
    t.blueFromCbPaired[i] = paired(t.blueFromCb[i]);
  }
  return t;
}

struct CodeParameters {
  FieldParameters fields;
  uint32_t greyBits;
  uint32_t greyMultiplier;
};

// The 16-bit codes that have fields; every other code gets none.
enum SurfaceSet : uint32_t { kSetNone, kSet4444, kSet555, kSet565, kSet655, kSet664, kSetCount };

constexpr SurfaceSet surfaceSet(uint32_t code) {
  switch (code) {
    case 7: return kSet4444;
    case 8:
    case 9: return kSet555;
    case 10: return kSet565;
    // Codes 11 and 12 carry the wide field at the bottom: the display buffer
    // reports them for the matching surface masks.
    case 11: return kSet655;
    case 12: return kSet664;
    default: return kSetNone;
  }
}

// Indexed by SurfaceSet. Each row holds the fields {blueBits, greenBits, greenShift, redBits,
// redShift}, then greyBits and greyMultiplier. In the 565 row, green takes 6 bits at shift 5 and
// red takes 5 bits at shift 11.
constexpr CodeParameters kSetParameters[kSetCount] = {
    {{0, 0, 0, 0, 0}, 0, 0},           {{4, 4, 4, 4, 8}, 4, 0x0111},
    {{5, 5, 5, 5, 10}, 5, 0x0421},     {{5, 6, 5, 5, 11}, 5, 0x0841},
    {{6, 5, 6, 5, 11}, 5, 0x0842},     {{6, 6, 6, 4, 12}, 4, 0x1104},
};

constexpr uint32_t fieldValue(int32_t component, uint32_t bits, uint32_t shift) {
  if (bits == 0) return 0;
  // Keeps the component's top bits and moves them into the field: 255 with 6 bits at shift 5 gives
  // 63 << 5 = 0x7e0.
  return (static_cast<uint32_t>(component) >> (8 - bits)) << shift;
}

constexpr SurfaceColourTables buildSurfaceTables(SurfaceSet set) {
  SurfaceColourTables t{};
  const CodeParameters& p = kSetParameters[set];
  t.fields = p.fields;
  // Only sets with a grey width get fast grey constants; the kSetNone entry keeps them zero.
  if (p.greyBits) {
    t.fastGrey.bits = p.greyBits;
    t.fastGrey.scale = p.greyBits == 5 ? 9538 : 4769;
    t.fastGrey.clampBias = p.greyBits == 5 ? 0x7fe0 : 0x7ff0;
    t.fastGrey.multiplier = p.greyMultiplier;
  }
  const FieldParameters& f = t.fields;
  for (int k = -kSumOffset; k < kSumEntries - kSumOffset; ++k) {
    const int32_t c = clampComponent(k);
    const uint32_t blue = fieldValue(c, f.blueBits, 0);
    const uint32_t green = fieldValue(c, f.greenBits, f.greenShift);
    const uint32_t red = fieldValue(c, f.redBits, f.redShift);
    const int i = k + kSumOffset;
    t.blueField[i] = blue;
    t.greenField[i] = green;
    t.redField[i] = red;
    t.blueFieldPaired[i] = blue * 0x10001u;
    t.greenFieldPaired[i] = green * 0x10001u;
    t.redFieldPaired[i] = red * 0x10001u;
    t.blueFieldHigh[i] = blue << 16;
    t.greenFieldHigh[i] = green << 16;
    t.redFieldHigh[i] = red << 16;
  }
  for (int g = 0; g < 256; ++g) {
    // Expands studio range to full range with truncation: 126 gives 255·110/219 = 128.
    const int32_t v = g <= 16 ? 0 : (g >= 235 ? 255 : 255 * (g - 16) / 219);
    t.greyLevel[g] = v;
    t.greyPixel32[g] = static_cast<uint32_t>(v) * 0x010101u;
    // The grey pixel reuses the field tables at the already clamped level v, so every field takes
    // the top bits of the same value.
    const int i = v + kSumOffset;
    t.greyPixel16[g] = t.redField[i] | t.greenField[i] | t.blueField[i];
    t.greyPixelPair16[g] = t.greyPixel16[g] * 0x10001u;
    // Moves the top four bits of g to bits 12-15.
    t.alphaNibble[g] = (static_cast<uint32_t>(g) & 0xf0) << 8;
  }
  return t;
}

constexpr ChromaContributions kContributions[2] = {buildContributions(false),
                                                   buildContributions(true)};

// The order here must match SurfaceSet, because surfaceColourTables indexes this array by it.
constexpr SurfaceColourTables kSurfaceTables[kSetCount] = {
    buildSurfaceTables(kSetNone), buildSurfaceTables(kSet4444), buildSurfaceTables(kSet555),
    buildSurfaceTables(kSet565),  buildSurfaceTables(kSet655),  buildSurfaceTables(kSet664),
};

}  // namespace

constinit const BaseColourTables baseColourTables = buildBaseTables();

const ChromaContributions& chromaContributions(bool exchanged) { return kContributions[exchanged ? 1 : 0]; }

// Codes outside 7 ... 12 land on the kSetNone entry, whose field widths and fast grey constants
// are zero.
const SurfaceColourTables& surfaceColourTables(uint32_t code) { return kSurfaceTables[surfaceSet(code)]; }

}  // namespace vexa
