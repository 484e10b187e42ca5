// The colour tables: every entry against its definition, the telling rows,
// the per-code rebuild and the red/blue exchange.
#include <gtest/gtest.h>

#include "convert/colour_tables.h"
#include "convert_reference.h"

namespace vexa {
namespace {

TEST(ColourTables, OnceOnlyTablesFollowTheirDefinitions) {
  PrepareColourTables(-1);
  setChromaTablesExchanged(false);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(test::plainLuma(i), LumaScale[i]) << i;
    EXPECT_EQ(test::redFromCr(i), RedFromCr[i]) << i;
    EXPECT_EQ(test::greenFromCr(i), GreenFromCr[i]) << i;
    EXPECT_EQ(test::greenFromCb(i), GreenFromCb[i]) << i;
    EXPECT_EQ(test::blueFromCb(i), BlueFromCb[i]) << i;
    EXPECT_EQ((uint32_t(RedFromCr[i]) & 0xffff) * 0x10001u, RedFromCrPaired[i]);
    EXPECT_EQ((uint32_t(GreenFromCr[i]) & 0xffff) * 0x10001u, GreenFromCrPaired[i]);
    EXPECT_EQ((uint32_t(GreenFromCb[i]) & 0xffff) * 0x10001u, GreenFromCbPaired[i]);
    EXPECT_EQ((uint32_t(BlueFromCb[i]) & 0xffff) * 0x10001u, BlueFromCbPaired[i]);
  }
  for (int k = -258; k <= 510; ++k) EXPECT_EQ(test::clamp255(k), ClampTable[k + kSumOffset]);
}

TEST(ColourTables, TellingRows) {
  PrepareColourTables(-1);
  setChromaTablesExchanged(false);
  const int luma[][2] = {{16, 0}, {17, 1}, {100, 97}, {128, 130}, {234, 253}, {235, 254}, {255, 254}};
  for (auto& row : luma) EXPECT_EQ(row[1], LumaScale[row[0]]) << row[0];
  const int red[][2] = {{0, -204}, {1, -202}, {127, -1}, {128, 0}, {129, 1}, {255, 202}};
  for (auto& row : red) EXPECT_EQ(row[1], RedFromCr[row[0]]) << row[0];
  const int blue[][2] = {{0, -258}, {1, -256}, {128, 0}, {255, 256}};
  for (auto& row : blue) EXPECT_EQ(row[1], BlueFromCb[row[0]]) << row[0];
  // Y = 16, Cb = 0 reaches the lowest clamp entry; Y = 235, Cb = 255 the highest.
  EXPECT_EQ(0, ClampTable[LumaScale[16] + BlueFromCb[0] + kSumOffset]);
  EXPECT_EQ(510, LumaScale[235] + BlueFromCb[255]);
  EXPECT_EQ(255, ClampTable[LumaScale[235] + BlueFromCb[255] + kSumOffset]);
}

TEST(ColourTables, FieldAndGreyTablesFollowTheCode) {
  const int codes[] = {7, 8, 9, 10, 11, 12};
  for (int code : codes) {
    PrepareColourTables(code);
    for (int k = -258; k <= 510; ++k) {
      const int c = test::clamp255(k);
      EXPECT_EQ(test::encode16(code, 0, 0, c), BlueField[k + kSumOffset]) << code << " " << k;
      EXPECT_EQ(test::encode16(code, 0, c, 0), GreenField[k + kSumOffset]) << code << " " << k;
      EXPECT_EQ(test::encode16(code, c, 0, 0), RedField[k + kSumOffset]) << code << " " << k;
      EXPECT_EQ(BlueField[k + kSumOffset] * 0x10001u, BlueFieldPaired[k + kSumOffset]);
      EXPECT_EQ(RedField[k + kSumOffset] << 16, RedFieldHigh[k + kSumOffset]);
    }
    for (int g = 0; g < 256; ++g) {
      const int v = test::greyLevel(g);
      EXPECT_EQ(v, GreyLevel[g]);
      EXPECT_EQ(uint32_t(v) * 0x010101u, GreyPixel32[g]);
      EXPECT_EQ(test::encode16(code, v, v, v), GreyPixel16[g]) << code << " " << g;
      EXPECT_EQ(GreyPixel16[g] * 0x10001u, GreyPixelPair16[g]);
      EXPECT_EQ((uint32_t(g) & 0xf0) << 8, AlphaNibble[g]);
    }
    const test::Fields f = test::fieldsFor(code);
    EXPECT_EQ(uint32_t(f.greyBits), fastGrey.bits);
    EXPECT_EQ(f.greyMultiplier, fastGrey.multiplier);
    EXPECT_EQ(f.greyBits == 5 ? 9538u : 4769u, fastGrey.scale);
  }
  // Rgb565: grey level 200 gives red 25, green 50, blue 25.
  PrepareColourTables(10);
  EXPECT_EQ((25u << 11) | (50u << 5) | 25u,
            RedField[200 + kSumOffset] | GreenField[200 + kSumOffset] | BlueField[200 + kSumOffset]);
  // Argb4444: the grey pixel of luma 255 is 0x0fff; alpha 0x9f gives nibble 9.
  PrepareColourTables(7);
  EXPECT_EQ(0x0fffu, GreyPixel16[255]);
  EXPECT_EQ(0x9000u, AlphaNibble[0x9f]);
  // Other codes clear the fields but keep the fast grey constants.
  const FastGreyConstants before = fastGrey;
  PrepareColourTables(3);
  EXPECT_EQ(0u, RedField[300] | GreenField[300] | BlueField[300] | GreyPixel16[200]);
  EXPECT_EQ(before.multiplier, fastGrey.multiplier);
}

TEST(ColourTables, RebuildOnlyOnAChangeOfCode) {
  PrepareColourTables(10);
  const uint32_t original = GreyPixel16[100];
  GreyPixel16[100] = 0xdead;
  PrepareColourTables(10);
  EXPECT_EQ(0xdeadu, GreyPixel16[100]);
  PrepareColourTables(-1);
  EXPECT_EQ(10, preparedColourCode());
  EXPECT_EQ(0xdeadu, GreyPixel16[100]);
  PrepareColourTables(9);
  PrepareColourTables(10);
  EXPECT_EQ(original, GreyPixel16[100]);
}

TEST(ColourTables, ExchangeSwapsRedAndBlueAndRestores) {
  PrepareColourTables(-1);
  setChromaTablesExchanged(true);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(test::blueFromCb(i), RedFromCr[i]);
    EXPECT_EQ(test::redFromCr(i), BlueFromCb[i]);
    EXPECT_EQ(test::greenFromCb(i), GreenFromCr[i]);
    EXPECT_EQ(test::greenFromCr(i), GreenFromCb[i]);
    EXPECT_EQ((uint32_t(test::blueFromCb(i)) & 0xffff) * 0x10001u, RedFromCrPaired[i]);
  }
  setChromaTablesExchanged(false);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(test::redFromCr(i), RedFromCr[i]);
    EXPECT_EQ(test::blueFromCb(i), BlueFromCb[i]);
    EXPECT_EQ((uint32_t(test::greenFromCb(i)) & 0xffff) * 0x10001u, GreenFromCbPaired[i]);
  }
}

}  // namespace
}  // namespace vexa
