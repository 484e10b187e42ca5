#include "video/bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "encoder/bit_writer.h"
#include "video/code_trees.h"

namespace vexa {
namespace {

std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
  std::vector<uint8_t> out;
  for (uint32_t w : ws)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

TEST(BitReader, ReadsLittleEndianWordsLeastSignificantBitFirst) {
  auto data = words({0x87654321, 0xFEDCBA98});
  BitReader r(data.data(), data.size(), 0);
  EXPECT_EQ(r.readBits(4), 0x1u);
  EXPECT_EQ(r.readBits(8), 0x32u);
  EXPECT_EQ(r.readBit(), 0u);  // bit 12 of 0x...4...: 0x4 = 0100, bit 0 clear
  EXPECT_EQ(r.readBits(15), (0x87654321u >> 13) & 0x7FFF);
  // 4 bits left in the first word; a 12-bit field takes them and 8 more.
  EXPECT_EQ(r.count(), 4u);
  EXPECT_EQ(r.wordPosition(), 4u);
  EXPECT_EQ(r.readBits(12), (0x8u) | (0x98u << 4));
  EXPECT_EQ(r.wordPosition(), 8u);
  EXPECT_EQ(r.count(), 24u);
}

TEST(BitReader, LoadsAWordOnlyWhenTheBitsInHandDoNotSuffice) {
  auto data = words({0xFFFFFFFF, 0x00000001, 0x0});
  BitReader r(data.data(), data.size(), 0);
  EXPECT_EQ(r.wordPosition(), 0u);  // nothing read: still at the start
  r.readBits(16);
  r.readBits(16);
  // The first word is used up exactly: the second is not loaded yet.
  EXPECT_EQ(r.count(), 0u);
  EXPECT_EQ(r.wordPosition(), 4u);
  EXPECT_EQ(r.peekBits(3), 1u);  // peeking does not load
  EXPECT_EQ(r.wordPosition(), 4u);
  EXPECT_EQ(r.readBit(), 1u);
  EXPECT_EQ(r.wordPosition(), 8u);
  EXPECT_EQ(r.count(), 31u);
}

TEST(BitReader, SevenBitCodeAcrossAWordBoundaryEndsWithCount28) {
  // Codebook 13 slot 15 is "1111111": the first three bits are the top bits
  // of word 0, the remaining four the low bits of word 1.
  BitWriter w;
  w.putBits(0, 29);
  w.putCode(kCodebookCodes[13][15]);
  w.putBits(0x5A, 8);
  auto data = w.bytes();
  BitReader r(data.data(), data.size(), 0);
  r.readBits(15);
  r.readBits(14);
  ASSERT_EQ(r.count(), 3u);
  CodeTree tree{};
  tree.codebook = 13;
  for (int s = 0; s < 16; ++s) tree.symbols[s] = uint8_t(s);
  finishCodeTree(tree);
  EXPECT_EQ(decodeSymbol(r, tree), 15u);
  EXPECT_EQ(r.count(), 28u);
  EXPECT_EQ(r.wordPosition(), 8u);
  EXPECT_EQ(r.readBits(8), 0x5Au);
}

TEST(BitReader, NeverReadsPastTheEndOfTheData) {
  // Six bytes: the second word is cut after two bytes; the rest reads as
  // zeros, and so does everything after it.
  std::vector<uint8_t> backing = {0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0xEE, 0xEE};
  BitReader r(backing.data(), 6, 0);
  EXPECT_EQ(r.readBits(16), 0x2211u);
  EXPECT_EQ(r.readBits(16), 0x4433u);
  EXPECT_EQ(r.readBits(16), 0xFFFFu);
  EXPECT_EQ(r.readBits(16), 0u);  // the two 0xEE bytes are outside
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.readBits(16), 0u);
  EXPECT_EQ(BitReader::wordAt(backing.data(), 6, 4), 0xFFFFu);
  EXPECT_EQ(BitReader::wordAt(backing.data(), 6, 1000), 0u);
}

}  // namespace
}  // namespace vexa
