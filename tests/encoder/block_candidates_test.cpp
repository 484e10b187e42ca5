// Candidate blocks built with a price list: the choice must follow the
// bits where they pay and the distortion where they do not, and what is
// reported must be what the decoder would paint.
#include <gtest/gtest.h>

#include <cstdint>

#include "encoder/block_candidates.h"

namespace vexa {
namespace {

// The error and the pattern bits of a pattern candidate, as a decoder would
// see it: the painting is rebuilt from the colours and pattern bytes alone.
double patternCost(const uint8_t* source, const enc::Candidate& c, const enc::RateModel& model, double lambda) {
  double error = 0, bits = 0;
  for (int r = 0; r < 8; ++r) {
    const uint8_t m = c.paint.patterns[r];
    bits += model.pattern(m);
    for (int j = 0; j < 8; ++j) {
      const int painted = c.paint.colours[(m >> j) & 1];
      EXPECT_EQ(c.recon[r * 8 + j], painted) << "row " << r << " column " << j;
      error += double(source[r * 8 + j] - painted) * (source[r * 8 + j] - painted);
    }
  }
  EXPECT_EQ(double(c.distortion), error);
  return error + lambda * bits;
}

TEST(PatternCandidate, HalfRowsTakeTheCheaperSymbolWhereTheErrorAllows) {
  // Dark on the left, light on the right, with pixels of a middle grey that
  // the two-means split gives to the light side.  Under a price list where
  // only the all-dark and all-light half rows are cheap, those pixels go
  // dark; a pixel far from the dark colour stays light whatever it costs.
  uint8_t source[64];
  for (int i = 0; i < 64; ++i) source[i] = (i % 8) < 4 ? 40 : 200;
  source[3] = 130;   // middle grey in the left half of row 0
  source[11] = 128;  // and of row 1
  source[19] = 200;  // a light pixel in the left half of row 2
  enc::RateModel model;
  model.patterns.fill(8);
  model.patterns.bits[0x0] = 1;
  model.patterns.bits[0xF] = 1;
  const enc::PixelBlock block{source, 8};
  enc::BlockCoderSettings settings;
  settings.lambda = 1000;

  enc::Candidate plain, priced;
  ASSERT_TRUE(enc::makePattern(block, settings, plain));
  ASSERT_TRUE(enc::makePattern(block, settings, priced, &model));
  // Without prices every pixel takes its nearer colour.
  EXPECT_EQ(plain.paint.patterns[0], 0xF8);
  EXPECT_EQ(plain.paint.patterns[1], 0xF8);
  EXPECT_EQ(plain.paint.patterns[2], 0xF8);
  // With them the middle greys go dark; the light pixel does not.
  EXPECT_EQ(priced.paint.patterns[0], 0xF0);
  EXPECT_EQ(priced.paint.patterns[1], 0xF0);
  EXPECT_EQ(priced.paint.patterns[2], 0xF8);
  EXPECT_LT(patternCost(source, priced, model, settings.lambda), patternCost(source, plain, model, settings.lambda));

  // At a lambda near zero the prices do not matter.
  settings.lambda = 0.01;
  ASSERT_TRUE(enc::makePattern(block, settings, priced, &model));
  for (int r = 0; r < 8; ++r) EXPECT_EQ(priced.paint.patterns[r], plain.paint.patterns[r]) << "row " << r;
}

}  // namespace
}  // namespace vexa
