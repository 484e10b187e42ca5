/*
 * Checks three inverse real DFT routines (the fast one, the plain one and the direct sum) against
 * closed-form results and against each other, for power-of-two lengths from 2 to 4096. Each
 * parameterised test runs every routine in kTransforms, giving the two table-based ones a freshly
 * cleared TransformTables; the direct one ignores its tables argument. The spectra the tests build
 * are packed as a[0] for the DC term, a[1] for the Nyquist term, then the real and imaginary parts
 * of bin k at 2k and 2k+1. Other checks read buildCount, twiddleCount and cosineCount to show that
 * tables are built on first use and kept while the length stays the same.
 */
#include "audio/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace vexa {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Transforms {
  const char* name;
  // One signature for all three routines, so the direct sum, which needs no tables, can sit in the
  // same array as the other two.
  void (*run)(uint32_t n, float* a, TransformTables* tables);
};

void runFast(uint32_t n, float* a, TransformTables* t) { inverseRealDft(n, a, t); }
void runPlain(uint32_t n, float* a, TransformTables* t) { inverseRealDftPlain(n, a, t); }
void runDirect(uint32_t n, float* a, TransformTables*) { inverseRealDftDirect(n, a); }

const Transforms kTransforms[] = {{"fast", runFast}, {"plain", runPlain}, {"direct", runDirect}};

// The tables come back cleared, so the first transform call that receives them has to build them.
std::unique_ptr<TransformTables> emptyTables() {
  auto t = std::make_unique<TransformTables>();
  clearTransformTables(t.get());
  return t;
}

class TransformTest : public ::testing::TestWithParam<uint32_t> {};

// The defining cases: DC, Nyquist and the first sine, every length and every
// implementation.  The sine case pins the sign of the sine term.
TEST_P(TransformTest, SingleTermSpectra) {
  const uint32_t n = GetParam();
  for (const Transforms& transform : kTransforms) {
    SCOPED_TRACE(transform.name);
    auto tables = emptyTables();
    std::vector<float> a(n);

    std::fill(a.begin(), a.end(), 0.0f);
    // The inverse halves the DC term, so 2 becomes 1.0 at every sample.
    a[0] = 2.0f;
    transform.run(n, a.data(), tables.get());
    for (uint32_t t = 0; t < n; ++t) ASSERT_NEAR(a[t], 1.0f, 1e-5) << "DC, t=" << t;

    std::fill(a.begin(), a.end(), 0.0f);
    // The Nyquist term is also halved, which gives +1 on even samples and -1 on odd ones.
    a[1] = 2.0f;
    transform.run(n, a.data(), tables.get());
    for (uint32_t t = 0; t < n; ++t)
      ASSERT_NEAR(a[t], (t & 1) ? -1.0f : 1.0f, 1e-5) << "Nyquist, t=" << t;

    // Bin 1's imaginary slot, a[3], only exists from n = 4 upward.
    if (n >= 4) {
      std::fill(a.begin(), a.end(), 0.0f);
      a[3] = 1.0f;  // I[1]
      transform.run(n, a.data(), tables.get());
      for (uint32_t t = 0; t < n; ++t)
        ASSERT_NEAR(a[t], std::sin(2 * kPi * t / n), 1e-5) << "sine, t=" << t;
      // The sine peaks at t = n/4, so +1 there rules out a flipped sign on the sine term.
      EXPECT_NEAR(a[n / 4], 1.0f, 1e-6);
    }
  }
}

// Forward definition, then the inverse: (N/2)·x.
TEST_P(TransformTest, ForwardThenInverseScalesByHalfLength) {
  const uint32_t n = GetParam();
  std::mt19937 rng(n);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = dist(rng);
  std::vector<double> cosines(n), sines(n);
  for (uint32_t i = 0; i < n; ++i) {
    cosines[i] = std::cos(2 * kPi * i / n);
    sines[i] = std::sin(2 * kPi * i / n);
  }
  std::vector<float> spectrum(n);
  for (uint32_t k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (uint32_t t = 0; t < n; ++t) {
      // k·t is reduced modulo n to index the one-period cosine and sine tables, and the 64-bit
      // product keeps it from wrapping before that reduction.
      const uint32_t angle = static_cast<uint32_t>((uint64_t{k} * t) % n);
      re += x[t] * cosines[angle];
      im += x[t] * sines[angle];
    }
    // Bins 0 and n/2 have no imaginary part, so their real parts share slots 0 and 1. For n = 2, k
    // = 1 is already n/2, so only those two slots get filled.
    if (k == 0) {
      spectrum[0] = static_cast<float>(re);
    } else if (k == n / 2) {
      spectrum[1] = static_cast<float>(re);
    } else {
      spectrum[2 * k] = static_cast<float>(re);
      spectrum[2 * k + 1] = static_cast<float>(im);
    }
  }
  for (const Transforms& transform : kTransforms) {
    SCOPED_TRACE(transform.name);
    auto tables = emptyTables();
    std::vector<float> a = spectrum;
    transform.run(n, a.data(), tables.get());
    for (uint32_t t = 0; t < n; ++t)
      ASSERT_NEAR(a[t], 0.5 * n * x[t], 2e-4 * n) << "t=" << t;
  }
}

// The fast paths against the direct sum on random spectra of the decoder's
// magnitude, repeated so reused tables are exercised too.
TEST_P(TransformTest, FastPathsMatchDirectSum) {
  const uint32_t n = GetParam();
  std::mt19937 rng(7 * n + 1);
  std::uniform_real_distribution<float> dist(-30000.0f, 30000.0f);
  auto fast = emptyTables();
  auto plain = emptyTables();
  // Three rounds run on the same two table objects, so the buildCount of 1 at the end shows that
  // the tables were reused and not rebuilt.
  for (int round = 0; round < 3; ++round) {
    std::vector<float> input(n);
    for (float& v : input) v = dist(rng);
    std::vector<float> expected = input, viaFast = input, viaPlain = input;
    inverseRealDftDirect(n, expected.data());
    inverseRealDft(n, viaFast.data(), fast.get());
    inverseRealDftPlain(n, viaPlain.data(), plain.get());
    // Tolerances are taken relative to the largest direct output, so they scale with the random
    // input's magnitude.
    double peak = 0;
    for (float v : expected) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    for (uint32_t t = 0; t < n; ++t) {
      ASSERT_NEAR(viaFast[t], expected[t], 2e-6 * peak) << "fast, t=" << t;
      ASSERT_NEAR(viaPlain[t], expected[t], 2e-6 * peak) << "plain, t=" << t;
    }
  }
  EXPECT_EQ(fast->buildCount, 1u);
  EXPECT_EQ(plain->buildCount, 1u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TransformTest,
                         ::testing::Values(2u, 4u, 8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u,
                                           2048u, 4096u));

TEST(TransformTables, BuiltOnFirstUseAndKeptForTheLength) {
  auto tables = emptyTables();
  EXPECT_EQ(tables->twiddleCount, 0);
  std::vector<float> a(4096, 0.0f);
  inverseRealDft(4096, a.data(), tables.get());
  // For a length of 4096, both tables are expected to hold 1024 entries, a quarter of the length.
  EXPECT_EQ(tables->twiddleCount, 1024);
  EXPECT_EQ(tables->cosineCount, 1024);
  for (int i = 0; i < 5; ++i) inverseRealDft(4096, a.data(), tables.get());
  EXPECT_EQ(tables->buildCount, 1u);
  // Another length rebuilds, and the result is still right.
  std::fill(a.begin(), a.end(), 0.0f);
  a[0] = 2.0f;
  // Switching to 512 must rebuild the tables (buildCount 2), and the DC check shows the rebuilt
  // tables fit the new length. Only the first 512 floats of the vector are used.
  inverseRealDft(512, a.data(), tables.get());
  EXPECT_EQ(tables->buildCount, 2u);
  for (uint32_t t = 0; t < 512; ++t) ASSERT_NEAR(a[t], 1.0f, 1e-5);
}

}  // namespace
}  // namespace vexa
