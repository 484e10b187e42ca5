// The encoder's forward transform against the decoder's inverse: a block
// built from one basis function must quantise to that single level, and the
// decoder must rebuild the block from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "encoder/block_candidates.h"
#include "encoder/block_model.h"
#include "video/quantiser_tables.h"
#include "video/transform.h"

namespace vexa {
namespace {

TEST(TransformMatch, EveryBasisFunctionRoundTripsThroughTheDecodersInverse) {
  for (int intra = 0; intra < 2; ++intra)
    for (int q : {0, 7, 15})
      for (int p = 0; p < 64; ++p) {
        SCOPED_TRACE(testing::Message() << (intra ? "intra" : "inter") << " q " << q << " position " << p);
        const int u = p % 8, v = p / 8;  // horizontal and vertical frequency
        const int level = p == 0 ? 100 : 3;
        const double amplitude = level * enc::quantStep(intra, q, p);
        double block[64], coefficients[64];
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            double cu = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
            double cv = (v == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * y + 1) * v * M_PI / 16);
            block[y * 8 + x] = amplitude * cu * cv + (p == 0 ? 0 : 128);
          }
        enc::forwardDct(block, coefficients);
        int16_t levels[64];
        for (int i = 0; i < 64; ++i) levels[i] = int16_t(std::lround(coefficients[i] / enc::quantStep(intra, q, i)));
        for (int i = 1; i < 64; ++i) ASSERT_EQ(levels[i], i == p ? level : 0) << "coefficient " << i;
        uint8_t pixels[64];
        inverseTransform(levels, intra ? kIntraQuantiser[q] : kInterQuantiser[q], pixels);
        // Pixels are stored modulo 256 (large levels wrap by design), so
        // compare on the circle.
        for (int i = 0; i < 64; ++i) {
          int d = ((int(pixels[i]) - int(std::lround(block[i]))) % 256 + 256) % 256;
          EXPECT_LE(std::min(d, 256 - d), 2 + q / 4) << "pixel " << i;
        }
      }
}

// The encoder builds blocks of DC alone without the inverse transform: the
// constant must be every pixel the decoder's inverse gives, for every DC
// the bundles can carry and every quantiser.
TEST(TransformMatch, DcAloneIsTheDecodersFlatBlock) {
  for (int intra = 0; intra < 2; ++intra)
    for (int q = 0; q < 16; ++q)
      for (int dc = intra ? 0 : -1023; dc <= (intra ? 2047 : 1023); ++dc) {
        int16_t block[64] = {};
        block[0] = int16_t(dc);
        uint8_t pixels[64];
        inverseTransformScalar(block, (intra ? kIntraQuantiser : kInterQuantiser)[q], pixels);
        const uint8_t value = enc::flatBlockValue(dc, q, intra != 0);
        for (int i = 0; i < 64; ++i)
          ASSERT_EQ(pixels[i], value) << (intra ? "intra" : "inter") << " q " << q << " dc " << dc << " pixel " << i;
      }
}

}  // namespace
}  // namespace vexa
