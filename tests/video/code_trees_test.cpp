/*
 * Checks the codebook tables and the tree header reader, using hand-built bit streams and the
 * encoder's writers. Codes are strings of '0' and '1' in stream order. The header tests decode
 * through readHeader and compare both the symbol order and the bits consumed. That catches a
 * reader that stops early or reads on into the data after the header.
 */
#include "video/code_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "encoder/bit_writer.h"
#include "encoder/tree_writer.h"

namespace vexa {
namespace {

// Appends eight zero bytes to a copy of the written bytes so the reader has data past the last
// written bit. The bits consumed are the reader's position times eight less the bits still cached,
// which counts only what readTreeHeader took.
CodeTree readHeader(const BitWriter& w, unsigned* bitsUsed = nullptr) {
  auto data = w.bytes();
  data.resize(data.size() + 8);
  BitReader r(data.data(), data.size(), 0);
  CodeTree tree{};
  readTreeHeader(r, tree);
  if (bitsUsed) *bitsUsed = unsigned(r.wordPosition() * 8 - r.count());
  return tree;
}

TEST(Codebooks, AreCompletePrefixCodesWithTheListedLongestCode) {
  for (int book = 0; book < kCodebookCount; ++book) {
    double kraft = 0;
    size_t longest = 0;
    for (int a = 0; a < 16; ++a) {
      const char* code = kCodebookCodes[book][a];
      // A code of length 3 adds 1/8. A prefix-free set sums to exactly 1 only when no code word is
      // missing.
      kraft += 1.0 / double(1u << std::strlen(code));
      longest = std::max(longest, std::strlen(code));
      for (int b = 0; b < 16; ++b) {
        if (a == b) continue;
        // strncmp over the length of code a is zero when code a is a prefix of code b or equal to
        // it, so any such pair fails.
        EXPECT_NE(std::strncmp(code, kCodebookCodes[book][b], std::strlen(code)), 0)
            << "codebook " << book << ": " << code << " prefixes " << kCodebookCodes[book][b];
      }
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "codebook " << book;
    EXPECT_EQ(longest, kCodebookLongest[book]);
  }
}

TEST(Codebooks, LookupEntriesGiveSlotAndLengthForEveryExtension) {
  for (int book = 0; book < kCodebookCount; ++book) {
    const uint8_t* table = codebookLookup(book);
    unsigned width = kCodebookLongest[book];
    // Every index of the longest-code width must decode. The low nibble is the slot and the high
    // nibble the length, and the first code bit sits in the least significant index bit. So with
    // width 4 the code "10" owns indexes 1, 5, 9 and 13.
    for (unsigned index = 0; index < (1u << width); ++index) {
      unsigned slot = table[index] & 15, length = table[index] >> 4;
      const char* code = kCodebookCodes[book][slot];
      ASSERT_EQ(length, std::strlen(code));
      for (unsigned i = 0; i < length; ++i) EXPECT_EQ((index >> i) & 1, unsigned(code[i] == '1'));
    }
  }
  // Codebook 0 is four plain bits.
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(codebookLookup(0)[i], 0x40 | i);
}

TEST(TreeHeader, FourZeroBitsSelectCodebookZeroWithTheIdentity) {
  BitWriter w;
  w.putBits(0, 4);
  w.putBits(0xFFFF, 16);
  unsigned used;
  CodeTree tree = readHeader(w, &used);
  // The 16 set bits after the four header bits must stay unread.
  EXPECT_EQ(used, 4u);
  EXPECT_EQ(tree.codebook, 0);
  EXPECT_EQ(tree.peekWidth, 4);
  for (int s = 0; s < 16; ++s) EXPECT_EQ(tree.symbols[s], s);
}

TEST(TreeHeader, ExplicitListFillsTheUnlistedValuesAscending) {
  struct Case {
    std::vector<uint8_t> listed;
    std::vector<uint8_t> expected;
  } cases[] = {
      {{9}, {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}},
      {{15, 0, 7}, {15, 0, 7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}},
      // A repeated value: filling stops at slot 15.
      {{3, 3}, {3, 3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
  };
  for (const auto& c : cases) {
    BitWriter w;
    writeTreeHeaderExplicit(w, 7, c.listed);
    unsigned used;
    CodeTree tree = readHeader(w, &used);
    // For three listed values this is 4 + 1 + 3 + 12 = 20 bits.
    EXPECT_EQ(used, 4 + 1 + 3 + 4 * c.listed.size());
    EXPECT_EQ(tree.codebook, 7);
    EXPECT_EQ(tree.peekWidth, 6);
    EXPECT_EQ(std::vector<uint8_t>(tree.symbols, tree.symbols + 16), c.expected);
  }
}

TEST(TreeHeader, MergeShuffleWithAllBitsClearKeepsThePairOrder) {
  BitWriter w;
  w.putBits(4, 4);
  w.putBit(false);
  // A 2-bit value of 3 gives three merge levels of 4, 2 and 1 merges. They come after the eight
  // pair bits, whose set bits at even j reverse those pairs.
  w.putBits(3, 2);
  // Pairs: (1,0) (2,3) (5,4) (6,7) ...
  for (int j = 0; j < 8; ++j) w.putBit(j % 2 == 0);
  // Merge bits all clear: 4 + 2 + 1 merges, each reading as many bits as
  // the left run has elements (the right run is then appended unread).
  w.putBits(0, 4 * 2 + 2 * 4 + 1 * 8);
  w.putBits(0xFFFF, 16);
  unsigned used;
  CodeTree tree = readHeader(w, &used);
  const uint8_t expected[16] = {1, 0, 2, 3, 5, 4, 6, 7, 9, 8, 10, 11, 13, 12, 14, 15};
  EXPECT_EQ(std::memcmp(tree.symbols, expected, 16), 0);
  // 7 header bits and 8 pair bits, then 8 bits per merge level (4 × 2, 2 × 4, 1 × 8): 39 bits in
  // all, leaving the 16 set bits unread.
  EXPECT_EQ(used, 4u + 1 + 2 + 8 + 8 + 8 + 8);
}

TEST(TreeHeader, MergeStopsReadingWhenARunIsUsedUp) {
  // Depth 1; pairs (0,1) (2,3) ...; the first merge of (0,1) and (2,3) takes
  // the bits 1, 0, 1: 2, 0, 3 and then 1 without a fourth bit.  The other
  // three merges read 0, 0 (left run first).
  BitWriter w;
  w.putBits(2, 4);
  w.putBit(false);
  w.putBits(1, 2);
  w.putBits(0, 8);
  // Bit 1 takes the right run's 2, bit 0 the left run's 0, and bit 1 the right run's 3. The right
  // run is then empty, so 1 follows without a bit.
  w.putBit(true);
  w.putBit(false);
  w.putBit(true);
  w.putBits(0, 6);
  w.putBits(0x3FF, 10);  // following data must stay unread
  unsigned used;
  CodeTree tree = readHeader(w, &used);
  const uint8_t expected[16] = {2, 0, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(std::memcmp(tree.symbols, expected, 16), 0);
  EXPECT_EQ(used, 4u + 1 + 2 + 8 + 3 + 6);
}

// Rotations on every third trial and random shuffles are written with codebooks 1 to 15 and
// followed by 40 random symbols. The reader must recover the permutation and then each symbol, so
// the header must end exactly where the first symbol starts.
TEST(TreeHeader, WriterReachesEveryPermutationAndSymbolsRoundTrip) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    uint8_t symbols[16];
    for (int s = 0; s < 16; ++s) symbols[s] = uint8_t(s);
    if (trial % 3) std::shuffle(symbols, symbols + 16, rng);
    else std::rotate(symbols, symbols + trial % 16, symbols + 16);  // often an explicit list
    unsigned book = 1 + trial % 15;
    TreeCode code = makeTreeCode(book, symbols);
    BitWriter w;
    writeTreeHeader(w, code);
    std::vector<unsigned> values;
    for (int i = 0; i < 40; ++i) values.push_back(rng() % 16);
    for (unsigned v : values) writeSymbol(w, code, v);
    auto data = w.bytes();
    BitReader r(data.data(), data.size(), 0);
    CodeTree tree{};
    readTreeHeader(r, tree);
    ASSERT_EQ(std::memcmp(tree.symbols, symbols, 16), 0) << "trial " << trial;
    for (unsigned v : values) ASSERT_EQ(decodeSymbol(r, tree), v);
  }
}

}  // namespace
}  // namespace vexa
