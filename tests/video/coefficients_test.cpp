#include "video/coefficients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "encoder/bit_writer.h"
#include "encoder/coefficient_writer.h"
#include "support/reference_coefficients.h"

namespace vexa {
namespace {

constexpr uint32_t kSentinel = 0x5A5;  // 11 bits placed after the data

// Bits given as a string of '0' and '1' in stream order.
BitWriter bitsOf(const std::string& bits) {
  BitWriter w;
  for (char c : bits)
    if (c == '0' || c == '1') w.putBit(c == '1');
  return w;
}

struct Stream {
  explicit Stream(BitWriter w) {
    w.putBits(kSentinel, 11);
    data = w.bytes();
  }
  std::vector<uint8_t> data;
};

TEST(CoefficientOrder, GroupsAreTwoByTwoSquaresAtTheListedCorners) {
  const int corners[16] = {0, 2, 4, 6, 20, 22, 16, 32, 34, 48, 50, 18, 36, 38, 52, 54};
  bool seen[64] = {};
  for (int k = 0; k < 64; ++k) {
    int j = k % 4;
    EXPECT_EQ(kCoefficientPosition[k], corners[k / 4] + (j & 1) + (j >> 1) * 8) << k;
    seen[kCoefficientPosition[k]] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST(ReadCoefficients, NoLevelsLeavesOnlyTheDc) {
  Stream s(bitsOf("0000"));
  BitReader r(s.data.data(), s.data.size(), 0);
  int16_t block[64];
  readCoefficients(r, -300, block);
  EXPECT_EQ(block[0], -300);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(r.readBits(11), kSentinel);
}

TEST(ReadCoefficients, ModeZeroEntryReadsItsGroupThenIsExaminedAgain) {
  // One level.  Entry (4,0): bit 1, group 4..7: 0 (+1), 1 (defer),
  // 1 (defer), 0 then sign 1 (-1); the same entry, now (8,1), reads one more
  // bit: 0.  (24,0) 0, (44,0) 0, (1,3) 1 then sign 1, (2,3) 0, (3,3) 0.
  Stream s(bitsOf("1000 1 0 0 1 1 0 1 0 0 0 1 1 0 0"));
  BitReader r(s.data.data(), s.data.size(), 0);
  int16_t block[64];
  readCoefficients(r, 7, block);
  int16_t expected[64] = {};
  expected[0] = 7;
  expected[kCoefficientPosition[4]] = 1;
  expected[kCoefficientPosition[7]] = -1;
  expected[kCoefficientPosition[1]] = -1;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], expected[i]) << i;
  EXPECT_EQ(r.readBits(11), kSentinel);
}

TEST(ReadCoefficients, DeferredCoefficientsWaitForTheNextPassInFrontOrder) {
  // Two levels.  Pass at level 1: (4,0) 1, group 4..7 all deferred (1111),
  // (8,1) 0, the other five entries 0.  Pass at level 0 walks the inserted
  // entries first, newest first: (7,3) 1 sign 0, (6,3) 0, (5,3) 1 sign 1,
  // (4,3) 0, then (8,1) (24,0) (44,0) (1,3) (2,3) (3,3) all 0.
  // A level-2 magnitude reads 2 bits: coefficient 1 = -(4 + 2) in a third
  // case below.
  Stream s(bitsOf("0100 1 1111 0 00000  10 0 11 0 000000"));
  BitReader r(s.data.data(), s.data.size(), 0);
  int16_t block[64];
  readCoefficients(r, 0, block);
  int16_t expected[64] = {};
  expected[kCoefficientPosition[7]] = 1;
  expected[kCoefficientPosition[5]] = -1;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], expected[i]) << i;
  EXPECT_EQ(r.readBits(11), kSentinel);

  // Three levels: coefficient 1 at level 2 reads 2 magnitude bits (v = 2,
  // first bit = least significant) and a sign.
  Stream t(bitsOf("1100 000 1 01 1 00  00000 00000"));
  BitReader r2(t.data.data(), t.data.size(), 0);
  readCoefficients(r2, 0, block);
  EXPECT_EQ(block[kCoefficientPosition[1]], -6);
  EXPECT_EQ(r2.readBits(11), kSentinel);
}

TEST(ReadCoefficients, WriterRoundTripsRandomBlocks) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 500; ++trial) {
    int16_t coefficients[64] = {};
    int count = int(rng() % 64);
    int range = trial % 10 == 0 ? 32767 : 1 << (rng() % 10);
    for (int i = 0; i < count; ++i) coefficients[1 + rng() % 63] = int16_t(int(rng() % (2 * range + 1)) - range);
    BitWriter w;
    writeCoefficients(w, coefficients, trial % 7 == 0 ? 15 : -1);
    Stream s(w);
    BitReader r(s.data.data(), s.data.size(), 0);
    int16_t block[64];
    readCoefficients(r, 99, block);
    ASSERT_EQ(block[0], 99);
    for (int k = 1; k < 64; ++k) ASSERT_EQ(block[kCoefficientPosition[k]], coefficients[k]) << "trial " << trial << " k " << k;
    ASSERT_EQ(r.readBits(11), kSentinel) << trial;
  }
}

int8_t at(const int8_t residue[64], int k) { return residue[kCoefficientPosition[k]]; }

TEST(ReadResidue, LimitZeroStopsRightAfterTheFirstChange) {
  // Exponent 0; (4,0) (24,0) (44,0) 0; (0,2) 1; coefficient 0: bit 0, sign 1.
  Stream s(bitsOf("000 0 0 0 1 0 1"));
  BitReader r(s.data.data(), s.data.size(), 0);
  int8_t residue[64];
  readResidue(r, 0, residue);
  EXPECT_EQ(at(residue, 0), -1);
  for (int k = 1; k < 64; ++k) EXPECT_EQ(at(residue, k), 0);
  EXPECT_EQ(r.readBits(11), kSentinel);
}

TEST(ReadResidue, ExponentSevenStartsAtMinus128AndHalvesTowardMinusOne) {
  // Pass 1 (mask -128): (0,2) 1, coefficient 0 sign 0 and coefficient 1
  // sign 1 both give -128; 2 and 3 deferred.  Pass 2 (mask -64): refine
  // 0 (1: -128 - -64 = -64) and 1 (0); (3,3) 0, (2,3) 1 sign 0: -64.
  // Passes 3 to 8: refine three values (0 0 0), (3,3) 0, three mode-0
  // entries 0.
  std::string bits = "111 000 1 00 01 1 1  10 0 10 000";
  for (int pass = 2; pass < 8; ++pass) bits += " 000 0 000";
  Stream s(bitsOf(bits));
  BitReader r(s.data.data(), s.data.size(), 0);
  int8_t residue[64];
  readResidue(r, 127, residue);
  EXPECT_EQ(at(residue, 0), -64);
  EXPECT_EQ(at(residue, 1), -128);
  EXPECT_EQ(at(residue, 2), -64);
  EXPECT_EQ(at(residue, 3), 0);
  EXPECT_EQ(r.readBits(11), kSentinel);
}

TEST(ReadResidue, OnlySetRefinementBitsCountTowardTheLimit) {
  // Limit 2, exponent 1.  Pass 1 (mask 2): (0,2) 1, coefficient 0 read
  // (+2, one change), 1 2 3 deferred.  Pass 2 (mask 1): refine 0 with a
  // clear bit (no change); (3,3) 1 sign 1 (-1, two changes); (2,3) 1 sign 0
  // (+1, the third change completes the residue).
  Stream s(bitsOf("100 000 1 00 1 1 1  0 1 1 1 0"));
  BitReader r(s.data.data(), s.data.size(), 0);
  int8_t residue[64];
  readResidue(r, 2, residue);
  EXPECT_EQ(at(residue, 0), 2);
  EXPECT_EQ(at(residue, 3), -1);
  EXPECT_EQ(at(residue, 2), 1);
  EXPECT_EQ(at(residue, 1), 0);
  EXPECT_EQ(r.readBits(11), kSentinel);
}

TEST(ReadResidue, WriterRoundTripsRandomResidues) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 500; ++trial) {
    int8_t values[64] = {};
    int count = int(rng() % 40);
    int range = 1 << (rng() % 7);
    for (int i = 0; i < count; ++i) values[rng() % 64] = int8_t(int(rng() % (2 * range)) - range + 1);
    ResiduePlan plan = planResidue(values);
    if (plan.changes > 128) continue;
    unsigned limit = plan.changes ? plan.changes - 1 : 0;
    BitWriter w;
    writeResidue(w, values, plan.exponent, limit);
    Stream s(w);
    BitReader r(s.data.data(), s.data.size(), 0);
    int8_t residue[64];
    readResidue(r, limit, residue);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(at(residue, k), values[k]) << "trial " << trial << " k " << k;
    ASSERT_EQ(r.readBits(11), kSentinel) << trial;
  }
}

// Random streams, valid or not, with a varying share of set bits, started at
// a random bit position and sometimes cut short: the readers must match the
// plain one-bit-at-a-time reference value for value and leave the reader
// exactly where it leaves it.
struct RandomStream {
  std::vector<uint8_t> data;
  unsigned skip;
};

RandomStream randomStream(std::mt19937& rng) {
  RandomStream s;
  const unsigned ones[] = {2, 8, 16, 24, 30};
  unsigned share = ones[rng() % 5];  // of 32
  s.data.resize(rng() % 4 == 0 ? rng() % 24 : 64 + rng() % 200);
  for (auto& b : s.data) {
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) v |= unsigned(rng() % 32 < share) << i;
    b = uint8_t(v);
  }
  s.skip = rng() % 70;
  return s;
}

BitReader startedAt(const RandomStream& s) {
  BitReader r(s.data.data(), s.data.size(), 0);
  for (unsigned left = s.skip; left;) {
    unsigned n = std::min(left, 1u + left % 13);
    r.readBits(n);
    left -= n;
  }
  return r;
}

void expectSameReaderState(BitReader& a, BitReader& b, int trial) {
  ASSERT_EQ(a.wordPosition(), b.wordPosition()) << trial;
  ASSERT_EQ(a.count(), b.count()) << trial;
  ASSERT_EQ(a.cache(), b.cache()) << trial;
  ASSERT_EQ(a.readBits(16), b.readBits(16)) << trial;
  ASSERT_EQ(a.wordPosition(), b.wordPosition()) << trial;
}

TEST(EntryListReaders, MatchTheReferenceOnRandomStreams) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 20000; ++trial) {
    RandomStream s = randomStream(rng);
    BitReader fast = startedAt(s), reference = startedAt(s);
    if (trial % 2 == 0) {
      int dc = int(rng() % 4096) - 2048;
      int16_t got[64], want[64];
      readCoefficients(fast, dc, got);
      test::referenceReadCoefficients(reference, dc, want);
      for (int p = 0; p < 64; ++p) ASSERT_EQ(got[p], want[p]) << "trial " << trial << " position " << p;
    } else {
      unsigned limit = rng() % 4 == 0 ? rng() % 8 : rng() % 128;
      int8_t got[64], want[64];
      readResidue(fast, limit, got);
      test::referenceReadResidue(reference, limit, want);
      for (int p = 0; p < 64; ++p) ASSERT_EQ(got[p], want[p]) << "trial " << trial << " position " << p;
    }
    expectSameReaderState(fast, reference, trial);
  }
}

}  // namespace
}  // namespace vexa
