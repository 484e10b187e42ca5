/*
 * Checks the quantiser tables and the inverse transform from outside. Every table entry is
 * recomputed from a floating-point rule plus a listed set of +1 exceptions. Flat blocks pin down
 * the rounding constant and the 8-bit wraparound. Random sparse blocks are compared with an exact
 * floating-point inverse DCT within two levels. The added and residue forms are checked modulo
 * 256, and the AVX2 path must match the scalar one byte for byte.
 */
#include "video/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "video/quantiser_tables.h"

namespace vexa {
namespace {

// One factor per quantiser number q, shared by the table rule and the reference DCT below.
const double kScale[16] = {1, 4.0 / 3, 5.0 / 3, 2, 8.0 / 3, 3.5, 4, 5, 6, 8, 12, 17, 22, 28, 34, 44};
const int kIntraM[64] = {16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27, 27, 27, 26, 26, 26, 29,
                         29, 29, 27, 27, 27, 26, 34, 34, 34, 29, 29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38,
                         37, 35, 35, 34, 35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83};
const int kInterM[64] = {16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 21, 22,
                         22, 22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25,
                         26, 26, 26, 26, 25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33};

// The row factor is basisScale(p / 8) and the column factor is basisScale(p % 8). Index 0 gives
// exactly 1, so position 0 reduces to kScale[q] * M[0] * 4096.
double basisScale(int i) { return i == 0 ? 1.0 : std::sqrt(2.0) * std::cos(i * M_PI / 16); }

// Reads space-separated "q/p" pairs. %n gives the characters consumed so text moves past each
// pair. Parsing stops at the first failed match, including the end of the string, and a repeated
// pair is kept once by the set.
std::set<std::pair<int, int>> parseExceptions(const char* text) {
  std::set<std::pair<int, int>> out;
  int q, p, used;
  while (std::sscanf(text, "%d/%d%n", &q, &p, &used) == 2) {
    out.insert({q, p});
    text += used;
  }
  return out;
}

TEST(QuantiserTables, EveryEntryFollowsTheRuleAndTheListedExceptions) {
  struct Table {
    const int32_t (*table)[64];
    const int* m;
    const char* exceptions;
  } tables[] = {
      {kIntraQuantiser, kIntraM,
       "5/33 6/48 6/53 7/10 7/21 7/42 9/8 9/24 9/35 10/25 10/48 11/2 11/6 11/20 11/24 11/28 11/33 11/35 "
       "12/37 12/40 12/51 12/59 13/2 13/11 13/12 13/20 13/29 13/31 13/48 13/60 14/1 14/10 14/11 14/17 "
       "14/18 14/19 14/21 14/25 14/26 14/29 14/42 15/21 15/42 15/44 15/46 15/48"},
      {kInterQuantiser, kInterM,
       "0/18 1/27 3/33 4/34 7/18 8/33 9/34 9/61 10/3 10/37 10/40 11/13 11/16 11/18 11/20 11/25 11/43 "
       "12/14 12/19 12/26 12/30 12/33 13/43 13/48 13/49 14/10 14/19 14/22 14/26 14/33 14/54 15/12 15/17 "
       "15/22 15/25 15/27 15/41 15/55"},
  };
  for (const Table& t : tables) {
    auto exceptions = parseExceptions(t.exceptions);
    for (int q = 0; q < 16; ++q)
      for (int p = 0; p < 64; ++p) {
        // Worked example for q = 3, p = 0: 2 * 1 * 1 * 16 * 4096 = 131072, the fourth entry of
        // position0.
        double exact = kScale[q] * basisScale(p / 8) * basisScale(p % 8) * t.m[p] * 4096;
        // An exception only ever adds 1 to the rounded value; no entry is allowed to fall below
        // it.
        int64_t expected = std::llround(exact) + (exceptions.count({q, p}) ? 1 : 0);
        EXPECT_EQ(t.table[q][p], expected) << "q " << q << " position " << p;
      }
  }
  // Both M tables start with 16, so both tables share position 0: kScale[q] * 65536. For q = 1
  // that is 87381.33, rounded to 87381.
  const int32_t position0[16] = {65536,  87381,  109227,  131072,  174763,  229376,  262144,  327680,
                                 393216, 524288, 786432, 1114112, 1441792, 1835008, 2228224, 2883584};
  for (int q = 0; q < 16; ++q) {
    EXPECT_EQ(kIntraQuantiser[q][0], position0[q]);
    EXPECT_EQ(kInterQuantiser[q][0], position0[q]);
  }
}

// Position 0 at q = 0 is 65536, and 65536 >> 11 = 32, which is where the 32 * dc in these cases
// comes from. For q = 15: 100 * 2883584 >> 11 = 140800, then (140800 + 127) >> 8 = 550, which is
// stored as 550 - 512 = 38.
TEST(InverseTransform, FlatBlocksRoundWith127AndWrapWithoutClamping) {
  struct Case {
    int dc;
    unsigned q;
    uint8_t expected;
  } cases[] = {
      {0, 0, 0},
      {4, 0, 0},      // (128 + 127) >> 8 = 0: 127, not 128
      {5, 0, 1},      // (160 + 127) >> 8
      {1000, 0, 125},  // (32000 + 127) >> 8
      {2047, 0, 0},   // 256: stored as 0
      {-8, 0, 255},   // (-256 + 127) >> 8 = -1
      {100, 15, uint8_t(((int64_t(100) * 2883584 >> 11) + 127) >> 8)},
  };
  for (const auto& c : cases) {
    int16_t block[64] = {};
    block[0] = int16_t(c.dc);
    uint8_t pixels[64];
    inverseTransform(block, kIntraQuantiser[c.q], pixels);
    // With only a DC coefficient every pixel must be the same value, so one mismatch anywhere
    // fails.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(pixels[i], c.expected) << "dc " << c.dc << " q " << c.q;
  }
}

// The transform is a scaled 8x8 inverse DCT: coefficient a at (u, v) with
// quantiser entry scale * M[u][v] stands for the orthonormal DCT coefficient
// a * scale * M / 16.  Fixed-point results stay within a pixel or two of the
// exact one; a wrong constant, sign or output order is far off.
TEST(InverseTransform, MatchesAnExactInverseDctWithinRounding) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 400; ++trial) {
    // Trials alternate intra and inter and cycle q through 0..3. Each adds 1 to 6 coefficients of
    // -10..10 at random positions, which may overwrite each other or the DC.
    const bool intra = trial % 2 == 0;
    const unsigned q = trial % 4;
    const int* m = intra ? kIntraM : kInterM;
    int16_t block[64] = {};
    int count = 1 + trial % 6;
    block[0] = int16_t(rng() % 400);
    for (int i = 0; i < count; ++i) block[rng() % 64] = int16_t(int(rng() % 21) - 10);
    uint8_t pixels[64];
    inverseTransform(block, (intra ? kIntraQuantiser : kInterQuantiser)[q], pixels);
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        double sum = 0;
        for (int u = 0; u < 8; ++u)
          for (int v = 0; v < 8; ++v) {
            double f = block[u * 8 + v] * kScale[q] * m[u * 8 + v] / 16.0;
            // The orthonormal normalisation: sqrt(1/2) for frequency 0 along each axis, 1
            // otherwise.
            double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
            sum += cu * cv / 4 * f * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
          }
        int exact = int(std::lround(sum));
        // The difference is taken as int8_t so that an exact value of -1 against a stored 255
        // counts as one level off, not 256.
        int got = int(int8_t(pixels[x * 8 + y] - uint8_t(exact)));  // difference modulo 256
        ASSERT_LE(std::abs(got), 2) << "trial " << trial << " pixel " << x << "," << y << " exact " << sum;
      }
  }
}

TEST(InverseTransform, AddedFormAndResidueAddWrapModulo256) {
  int16_t block[64] = {};
  block[0] = 80;  // flat (32 * 80 + 127) >> 8 = 10 with q = 0
  // Output rows have a stride of 16, and only the first 8 columns of each row are checked.
  uint8_t prediction[64], out[8 * 16];
  for (int i = 0; i < 64; ++i) prediction[i] = uint8_t(240 + i % 16);
  inverseTransformAdd(block, kInterQuantiser[0], prediction, out, 16);
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[r * 16 + j], uint8_t(prediction[r * 8 + j] + 10));

  int8_t residue[64];
  for (int i = 0; i < 64; ++i) residue[i] = int8_t(i * 5 - 160);
  addResidue(residue, prediction, out, 16);
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[r * 16 + j], uint8_t(prediction[r * 8 + j] + residue[r * 8 + j]));
}

TEST(InverseTransform, Avx2MatchesThePlainVersionOnRandomBlocks) {
  // The comparison needs AVX2 on the processor, so the test is skipped without it.
  if (!transformHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(8);
  for (int trial = 0; trial < 20000; ++trial) {
    int16_t block[64] = {};
    int kind = trial % 4;
    if (kind == 0) {
      for (auto& c : block) c = int16_t(rng());  // full range: products wrap
    } else {
      int count = 1 + int(rng() % 12);
      for (int i = 0; i < count; ++i) block[rng() % 64] = int16_t(int(rng() % 201) - 100);
      if (kind == 2) block[0] = int16_t(rng() % 2048);
      if (kind == 3) for (int r = 1; r < 8; ++r) block[r * 8 + rng() % 8] = 0;  // columns without AC
    }
    // Odd trials use the intra table, and each trial picks one of its 16 quantiser rows at random.
    const int32_t* q = (trial % 2 ? kIntraQuantiser : kInterQuantiser)[rng() % 16];
    uint8_t plain[64], fast[64];
    inverseTransformScalar(block, q, plain);
    inverseTransformAvx2(block, q, fast);
    // The fast path must reproduce the scalar output exactly, including the wrapped results of
    // kind 0.
    ASSERT_EQ(std::memcmp(plain, fast, 64), 0) << "trial " << trial;
  }
}

}  // namespace
}  // namespace vexa
