// The encoder's fast kernels against their plain twins on random input:
// block distances at every alignment and stride, the motion search's window
// of sums, and the cheapest vector (ties and saturation included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "encoder/block_model.h"
#include "encoder/coefficient_writer.h"
#include "encoder/motion_search.h"
#include "encoder/pixel_metrics.h"
#include "encoder/quantise_kernels.h"

namespace vexa::enc {
namespace {

// Random bytes, often at the extremes, where overflow would show.
std::vector<uint8_t> noise(size_t n, std::mt19937& rng) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    uint32_t r = rng();
    b = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : uint8_t(r >> 8);
  }
  return v;
}

TEST(EncoderKernels, BlockDistancesMatchThePlainOnes) {
  std::mt19937 rng(7);
  const PixelMetrics& plain = pixelMetricsAt(0);
  for (int i = 1; i < pixelMetricsCount(); ++i) {
    const PixelMetrics& fast = pixelMetricsAt(i);
    SCOPED_TRACE(fast.name);
    for (int trial = 0; trial < 300; ++trial) {
      const int as = 16 + int(rng() % 40), bs = 16 + int(rng() % 40);
      std::vector<uint8_t> a = noise(size_t(as) * 17 + 16, rng), b = noise(size_t(bs) * 17 + 16, rng);
      const uint8_t* pa = a.data() + rng() % 16;
      const uint8_t* pb = b.data() + rng() % 16;
      ASSERT_EQ(fast.sad8x8(pa, as, pb, bs), plain.sad8x8(pa, as, pb, bs));
      ASSERT_EQ(fast.sse8x8(pa, as, pb, bs), plain.sse8x8(pa, as, pb, bs));
      ASSERT_EQ(fast.sse16x16(pa, as, pb, bs), plain.sse16x16(pa, as, pb, bs));
      ASSERT_EQ(fast.largestDifference8x8(pa, as, pb, bs), plain.largestDifference8x8(pa, as, pb, bs));
      // Thresholds across the whole range, the ends included.
      const int threshold = int(rng() % 258) - 1;
      uint32_t fastSum = 0, plainSum = 0;
      ASSERT_EQ(fast.splitAbove(pa, threshold, &fastSum), plain.splitAbove(pa, threshold, &plainSum)) << threshold;
      ASSERT_EQ(fastSum, plainSum) << threshold;
    }
  }
  // Every pixel as far apart as it can be.
  std::vector<uint8_t> black(256, 0), white(256, 255);
  for (int i = 0; i < pixelMetricsCount(); ++i) {
    EXPECT_EQ(pixelMetricsAt(i).sad8x8(black.data(), 16, white.data(), 16), 64u * 255);
    EXPECT_EQ(pixelMetricsAt(i).sse16x16(black.data(), 16, white.data(), 16), 256u * 255 * 255);
    EXPECT_EQ(pixelMetricsAt(i).largestDifference8x8(black.data(), 16, white.data(), 16), 255u);
    EXPECT_EQ(pixelMetricsAt(i).largestDifference8x8(white.data(), 16, black.data(), 16), 255u);
    uint32_t sum = 0;
    EXPECT_EQ(pixelMetricsAt(i).splitAbove(white.data(), 254, &sum), ~uint64_t(0));
    EXPECT_EQ(sum, 64u * 255);
    EXPECT_EQ(pixelMetricsAt(i).splitAbove(white.data(), 255, &sum), 0u);
    EXPECT_EQ(sum, 0u);
  }
}

TEST(EncoderKernels, SearchWindowsMatchThePlainOne) {
  std::mt19937 rng(11);
  const SearchKernels& plain = searchKernelsAt(0);
  uint16_t expected[kSearchSide * kWindowStride], got[kSearchSide * kWindowStride];
  for (int i = 1; i < searchKernelsCount(); ++i) {
    const SearchKernels& fast = searchKernelsAt(i);
    SCOPED_TRACE(fast.name);
    for (int trial = 0; trial < 40; ++trial) {
      const int ws = 48 + int(rng() % 24), bs = 8 + int(rng() % 24);
      std::vector<uint8_t> window = noise(size_t(ws) * 40 + 32, rng), block = noise(size_t(bs) * 8 + 16, rng);
      const uint8_t* w = window.data() + rng() % 8;
      const uint8_t* b = block.data() + rng() % 8;
      plain.sadWindow(b, bs, w, ws, expected);
      fast.sadWindow(b, bs, w, ws, got);
      for (int dy = 0; dy < kSearchSide; ++dy)
        for (int dx = 0; dx < kSearchSide; ++dx)
          ASSERT_EQ(got[dy * kWindowStride + dx], expected[dy * kWindowStride + dx]) << dx << "," << dy;
    }
  }
}

TEST(EncoderKernels, LineMinimaMatchThePlainOnes) {
  std::mt19937 rng(17);
  uint16_t sums[kSearchSide * kWindowStride], priceX[kWindowStride], priceY[kSearchSide];
  for (int trial = 0; trial < 300; ++trial) {
    // Few distinct values make ties; large ones saturate.
    const uint32_t spread = trial % 3 == 0 ? 4 : trial % 3 == 1 ? 70000 : 2000;
    for (uint16_t& s : sums) s = uint16_t(std::min<uint32_t>(65535, rng() % spread));
    for (uint16_t& p : priceX) p = uint16_t(rng() % (spread / 2 + 1));
    for (uint16_t& p : priceY) p = uint16_t(rng() % (spread / 2 + 1));
    priceX[kWindowStride - 1] = 65535;
    uint16_t column[kWindowStride], row[kSearchSide];
    searchKernelsAt(0).lineMinima(sums, priceX, priceY, column, row);
    // The plain kernel against the definition.
    for (int dx = 0; dx < kSearchSide; ++dx) {
      uint32_t least = 65535;
      for (int dy = 0; dy < kSearchSide; ++dy)
        least = std::min<uint32_t>(least, std::min<uint32_t>(65535, sums[dy * kWindowStride + dx] + priceY[dy]));
      ASSERT_EQ(column[dx], least) << "column " << dx;
    }
    for (int dy = 0; dy < kSearchSide; ++dy) {
      uint32_t least = 65535;
      for (int dx = 0; dx < kSearchSide; ++dx)
        least = std::min<uint32_t>(least, std::min<uint32_t>(65535, sums[dy * kWindowStride + dx] + priceX[dx]));
      ASSERT_EQ(row[dy], least) << "row " << dy;
    }
    for (int i = 1; i < searchKernelsCount(); ++i) {
      SCOPED_TRACE(searchKernelsAt(i).name);
      uint16_t fastColumn[kWindowStride], fastRow[kSearchSide];
      searchKernelsAt(i).lineMinima(sums, priceX, priceY, fastColumn, fastRow);
      for (int d = 0; d < kSearchSide; ++d) {
        ASSERT_EQ(fastColumn[d], column[d]) << "column " << d;
        ASSERT_EQ(fastRow[d], row[d]) << "row " << d;
      }
    }
  }
}

TEST(EncoderKernels, CheapestVectorMatchesThePlainSearch) {
  std::mt19937 rng(13);
  uint16_t sums[kSearchSide * kWindowStride];
  VectorPrices prices;
  for (int trial = 0; trial < 500; ++trial) {
    // Few distinct values make ties; large ones saturate.
    const uint32_t spread = trial % 3 == 0 ? 4 : trial % 3 == 1 ? 70000 : 2000;
    for (int i = 0; i < kSearchSide * kWindowStride; ++i) {
      sums[i] = uint16_t(std::min<uint32_t>(65535, rng() % spread));
      prices.price[i] = i % kWindowStride == kWindowStride - 1 ? 65535 : uint16_t(rng() % (spread / 2 + 1));
    }
    int plainIndex, index;
    const uint32_t plainCost = searchKernelsAt(0).cheapestInWindow(sums, prices, plainIndex);
    for (int i = 1; i < searchKernelsCount(); ++i) {
      EXPECT_EQ(searchKernelsAt(i).cheapestInWindow(sums, prices, index), plainCost) << searchKernelsAt(i).name;
      EXPECT_EQ(index, plainIndex) << searchKernelsAt(i).name;
    }
    // The ranged search agrees with a search by hand over its range.
    const int minDx = -int(rng() % 16), maxDx = int(rng() % 16), minDy = -int(rng() % 16), maxDy = int(rng() % 16);
    uint32_t best = UINT32_MAX;
    int bestDx = 0, bestDy = 0;
    for (int dy = minDy; dy <= maxDy; ++dy)
      for (int dx = minDx; dx <= maxDx; ++dx) {
        const int at = (dy + kSearchRange) * kWindowStride + dx + kSearchRange;
        const uint32_t cost = std::min(65535u, uint32_t(sums[at]) + prices.price[at]);
        if (cost < best) {
          best = cost;
          bestDx = dx;
          bestDy = dy;
        }
      }
    int dx, dy;
    EXPECT_EQ(cheapestDisplacement(sums, prices, minDx, maxDx, minDy, maxDy, dx, dy), best);
    EXPECT_EQ(dx, bestDx);
    EXPECT_EQ(dy, bestDy);
  }
}

// The level choice against its plain twin, levels and costs to the last bit:
// values near the half-way points between levels (where the rounding of
// each operation decides), zeros of both signs, magnitudes past the
// largest level, and steps and lambdas of every size.
TEST(EncoderKernels, LevelChoiceMatchesThePlainOne) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const QuantiseKernels& plain = quantiseKernelsAt(0);
  for (int trial = 0; trial < 3000; ++trial) {
    double transform[64], inverse[64], steps[64];
    const double lambda = std::pow(10.0, unit(rng) * 5 - 2);
    for (int k = 0; k < 64; ++k) {
      steps[k] = 0.5 + unit(rng) * 60;
      inverse[k] = 1.0 / steps[k];
      steps[k] = 1.0 / inverse[k];
      const int kind = int(rng() % 5);
      const double level = kind == 0   ? int(rng() % 8) + 0.5
                           : kind == 1 ? unit(rng) * 4
                           : kind == 2 ? unit(rng) * 40000
                           : kind == 3 ? 0.0
                                       : std::ldexp(unit(rng), int(rng() % 14));
      transform[k] = (rng() & 1 ? -1 : 1) * level * steps[k];
    }
    int16_t expectedLevels[64], levels[64];
    double expectedCosts[64], costs[64];
    plain.chooseLevels(transform, inverse, steps, lambda, expectedLevels, expectedCosts);
    for (int i = 1; i < quantiseKernelsCount(); ++i) {
      const QuantiseKernels& fast = quantiseKernelsAt(i);
      fast.chooseLevels(transform, inverse, steps, lambda, levels, costs);
      for (int k = 1; k < 64; ++k) {
        ASSERT_EQ(levels[k], expectedLevels[k]) << fast.name << " trial " << trial << " k " << k;
        ASSERT_EQ(costs[k], expectedCosts[k]) << fast.name << " trial " << trial << " k " << k;
      }
    }
  }
}

// The forward transform against its plain twin, to the last bit: pixels
// and differences of pixels, extremes included.
TEST(EncoderKernels, ForwardTransformMatchesThePlainOne) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 2000; ++trial) {
    double block[64], expected[64], got[64];
    for (double& v : block) {
      const uint32_t r = rng();
      v = (r & 3) == 0 ? 255.0 : (r & 3) == 1 ? -255.0 : double(int(r >> 8) % 511 - 255);
    }
    forwardDctKernelAt(0).transform(block, expected);
    for (int i = 1; i < forwardDctKernelCount(); ++i) {
      forwardDctKernelAt(i).transform(block, got);
      for (int k = 0; k < 64; ++k)
        ASSERT_EQ(got[k], expected[k]) << forwardDctKernelAt(i).name << " trial " << trial << " k " << k;
    }
  }
}

}  // namespace
}  // namespace vexa::enc

namespace vexa {
namespace {

// The coefficient bit count (a count by significance masks) against the
// bits the writer's walk really writes, with every count kernel: sparse and
// dense blocks, every level count up to the largest magnitude.
TEST(EncoderKernels, CoefficientBitCountMatchesTheWriter) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20000; ++trial) {
    int16_t coefficients[64] = {};
    const int density = int(rng() % 64) + 1;
    const int top = 1 << (rng() % 15);
    for (int k = 1; k < 64; ++k)
      if (int(rng() % 64) < density) {
        const int m = int(rng() % uint32_t(top)) + (rng() % 4 == 0 ? top - 1 : 0);
        coefficients[k] = int16_t(std::min(m, 32767) * (rng() & 1 ? -1 : 1));
      }
    // The DC is not counted, whatever it holds.
    coefficients[0] = int16_t(rng());
    BitWriter written;
    writeCoefficients(written, coefficients);
    for (int i = 0; i < countKernelsCount(); ++i)
      ASSERT_EQ(countKernelsAt(i).coefficientBits(coefficients), written.bitCount())
          << countKernelsAt(i).name << " trial " << trial;
  }
}

// The residue plan and bit count from masks against the writer, with every
// count kernel, at change limits from none to all of the changes (the
// writer stops at the change past the limit, in its walk's order).
TEST(EncoderKernels, ResidueBitCountMatchesTheWriter) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 20000; ++trial) {
    int8_t residue[64] = {};
    const int density = int(rng() % 64) + 1;
    const int top = 1 + int(rng() % 127);
    for (int k = 0; k < 64; ++k)
      if (int(rng() % 64) < density) residue[k] = int8_t(int(rng() % uint32_t(top + 1)) * (rng() & 1 ? -1 : 1));
    const ResiduePlan plan = planResidue(residue);
    const unsigned limit = plan.changes == 0 ? 0 : unsigned(rng() % (plan.changes + 1));
    BitWriter written;
    writeResidue(written, residue, plan.exponent, limit);
    for (int i = 0; i < countKernelsCount(); ++i) {
      const CountKernels& kernels = countKernelsAt(i);
      SCOPED_TRACE(kernels.name);
      ResidueMasks masks;
      kernels.residueMasks(residue, masks);
      const ResiduePlan fromMasks = planResidue(masks);
      ASSERT_EQ(fromMasks.exponent, plan.exponent) << "trial " << trial;
      ASSERT_EQ(fromMasks.changes, plan.changes) << "trial " << trial;
      ASSERT_EQ(kernels.residueBits(masks, plan.exponent, limit), written.bitCount()) << "trial " << trial;
    }
  }
}

}  // namespace
}  // namespace vexa
