// The colour tables: every entry against its definition, the telling rows,
// the tables of each surface code and the red/blue exchange.
#include <gtest/gtest.h>

#include "convert/colour_tables.h"
#include "convert_reference.h"

namespace vexa {
namespace {

// A short alias for the shared base tables that every test below reads.
const BaseColourTables& base = baseColourTables;

TEST(ColourTables, BaseTablesAndContributionsFollowTheirDefinitions) {
  // false selects the normal chroma set; true, tested last, selects the set with red and blue
  // exchanged.
  const ChromaContributions& k = chromaContributions(false);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(test::plainLuma(i), base.lumaScale[i]) << i;
    EXPECT_EQ(test::redFromCr(i), k.redFromCr[i]) << i;
    EXPECT_EQ(test::greenFromCr(i), k.greenFromCr[i]) << i;
    EXPECT_EQ(test::greenFromCb(i), k.greenFromCb[i]) << i;
    EXPECT_EQ(test::blueFromCb(i), k.blueFromCb[i]) << i;
    // Each paired entry repeats the contribution's low 16 bits in both halves of a 32-bit word.
    // For example, -1 becomes 0xffff * 0x10001 = 0xffffffff.
    EXPECT_EQ((uint32_t(k.redFromCr[i]) & 0xffff) * 0x10001u, k.redFromCrPaired[i]);
    EXPECT_EQ((uint32_t(k.greenFromCr[i]) & 0xffff) * 0x10001u, k.greenFromCrPaired[i]);
    EXPECT_EQ((uint32_t(k.greenFromCb[i]) & 0xffff) * 0x10001u, k.greenFromCbPaired[i]);
    EXPECT_EQ((uint32_t(k.blueFromCb[i]) & 0xffff) * 0x10001u, k.blueFromCbPaired[i]);
  }
  // The index range -258..510 runs from the lowest luma plus the most negative blue term (0 +
  // -258) up to 254 + 256. kSumOffset shifts it so the index is non-negative.
  for (int v = -258; v <= 510; ++v) {
    EXPECT_EQ(test::clamp255(v), base.clamp[v + kSumOffset]);
    EXPECT_EQ(uint32_t(test::clamp255(v)) << 8, base.clampShifted8[v + kSumOffset]);
    EXPECT_EQ(uint32_t(test::clamp255(v)) << 16, base.clampShifted16[v + kSumOffset]);
  }
}

TEST(ColourTables, TellingRows) {
  const ChromaContributions& k = chromaContributions(false);
  // plainLuma clamps Y-16 to 219, so 255 gives the same 254 as 235. For example, 100 gives
  // 84*38154/32768 = 97.8, truncated to 97.
  const int luma[][2] = {{16, 0}, {17, 1}, {100, 97}, {128, 130}, {234, 253}, {235, 254}, {255, 254}};
  for (auto& row : luma) EXPECT_EQ(row[1], base.lumaScale[row[0]]) << row[0];
  // Truncation goes toward zero: Cr 127 gives -1.6 → -1, not -2, and Cr 0 gives -204.3 → -204.
  const int red[][2] = {{0, -204}, {1, -202}, {127, -1}, {128, 0}, {129, 1}, {255, 202}};
  for (auto& row : red) EXPECT_EQ(row[1], k.redFromCr[row[0]]) << row[0];
  // Blue has the widest spread: Cb 0 gives -8460928/32768 = -258.2 → -258, which is the low end of
  // the clamp range.
  const int blue[][2] = {{0, -258}, {1, -256}, {128, 0}, {255, 256}};
  for (auto& row : blue) EXPECT_EQ(row[1], k.blueFromCb[row[0]]) << row[0];
  // Y = 16, Cb = 0 reaches the lowest clamp entry; Y = 235, Cb = 255 the highest.
  EXPECT_EQ(0, base.clamp[base.lumaScale[16] + k.blueFromCb[0] + kSumOffset]);
  EXPECT_EQ(510, base.lumaScale[235] + k.blueFromCb[255]);
  EXPECT_EQ(255, base.clamp[base.lumaScale[235] + k.blueFromCb[255] + kSumOffset]);
}

TEST(ColourTables, FieldAndGreyTablesFollowTheCode) {
  // Codes 7 to 12 are the ones that have 16-bit field layouts in fieldsFor.
  const int codes[] = {7, 8, 9, 10, 11, 12};
  for (int code : codes) {
    const SurfaceColourTables& t = surfaceColourTables(code);
    for (int k = -258; k <= 510; ++k) {
      const int c = test::clamp255(k);
      EXPECT_EQ(test::encode16(code, 0, 0, c), t.blueField[k + kSumOffset]) << code << " " << k;
      EXPECT_EQ(test::encode16(code, 0, c, 0), t.greenField[k + kSumOffset]) << code << " " << k;
      EXPECT_EQ(test::encode16(code, c, 0, 0), t.redField[k + kSumOffset]) << code << " " << k;
      // The paired tables repeat the field value in both halves of a word, and redFieldHigh moves
      // the red field into the upper 16 bits.
      EXPECT_EQ(t.blueField[k + kSumOffset] * 0x10001u, t.blueFieldPaired[k + kSumOffset]);
      EXPECT_EQ(t.greenField[k + kSumOffset] * 0x10001u, t.greenFieldPaired[k + kSumOffset]);
      EXPECT_EQ(t.redField[k + kSumOffset] << 16, t.redFieldHigh[k + kSumOffset]);
    }
    for (int g = 0; g < 256; ++g) {
      const int v = test::greyLevel(g);
      EXPECT_EQ(v, t.greyLevel[g]);
      EXPECT_EQ(uint32_t(v) * 0x010101u, t.greyPixel32[g]);
      EXPECT_EQ(test::encode16(code, v, v, v), t.greyPixel16[g]) << code << " " << g;
      EXPECT_EQ(t.greyPixel16[g] * 0x10001u, t.greyPixelPair16[g]);
      // alphaNibble keeps the top four bits of the alpha byte, placed at bits 12-15.
      EXPECT_EQ((uint32_t(g) & 0xf0) << 8, t.alphaNibble[g]);
    }
    const test::Fields f = test::fieldsFor(code);
    EXPECT_EQ(uint32_t(f.greyBits), t.fastGrey.bits);
    EXPECT_EQ(f.greyMultiplier, t.fastGrey.multiplier);
    // These are the same scales that modelPixel uses on its fast grey path: 9538 for a 5-bit grey
    // and 4769 for a 4-bit one.
    EXPECT_EQ(f.greyBits == 5 ? 9538u : 4769u, t.fastGrey.scale);
  }
  // Rgb565: grey level 200 gives red 25, green 50, blue 25.
  const SurfaceColourTables& rgb565 = surfaceColourTables(10);
  // 200>>3 = 25 for the 5-bit red and blue fields and 200>>2 = 50 for the 6-bit green field,
  // shifted to 11 and 5 per fieldsFor(10).
  EXPECT_EQ((25u << 11) | (50u << 5) | 25u, rgb565.redField[200 + kSumOffset] |
                                                rgb565.greenField[200 + kSumOffset] |
                                                rgb565.blueField[200 + kSumOffset]);
  // Argb4444: the grey pixel of luma 255 is 0x0fff; alpha 0x9f gives nibble 9.
  EXPECT_EQ(0x0fffu, surfaceColourTables(7).greyPixel16[255]);
  EXPECT_EQ(0x9000u, surfaceColourTables(7).alphaNibble[0x9f]);
  // Codes without 16-bit fields have none; their 32-bit grey is the same.
  for (int code : {0, 1, 3, 13, 15}) {
    const SurfaceColourTables& t = surfaceColourTables(code);
    EXPECT_EQ(0u, t.redField[300] | t.greenField[300] | t.blueField[300] | t.greyPixel16[200]);
    EXPECT_EQ(rgb565.greyPixel32[200], t.greyPixel32[200]);
  }
}

TEST(ColourTables, ExchangedContributionsSwapRedAndBlue) {
  const ChromaContributions& x = chromaContributions(true);
  const ChromaContributions& n = chromaContributions(false);
  for (int i = 0; i < 256; ++i) {
    // In the exchanged set, the red slot carries the blue-from-Cb term, and the two green terms
    // swap places.
    EXPECT_EQ(test::blueFromCb(i), x.redFromCr[i]);
    EXPECT_EQ(test::redFromCr(i), x.blueFromCb[i]);
    EXPECT_EQ(test::greenFromCb(i), x.greenFromCr[i]);
    EXPECT_EQ(test::greenFromCr(i), x.greenFromCb[i]);
    EXPECT_EQ((uint32_t(test::blueFromCb(i)) & 0xffff) * 0x10001u, x.redFromCrPaired[i]);
    EXPECT_EQ((uint32_t(test::greenFromCr(i)) & 0xffff) * 0x10001u, x.greenFromCbPaired[i]);
    // The normal set is untouched by the exchanged one.
    EXPECT_EQ(test::redFromCr(i), n.redFromCr[i]);
    EXPECT_EQ(test::blueFromCb(i), n.blueFromCb[i]);
  }
}

}  // namespace
}  // namespace vexa
