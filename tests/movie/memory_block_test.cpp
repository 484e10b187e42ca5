/*
 * Tests the block allocator, sub-block groups and the last-error text. Each block from
 * allocateBlock must be 32-byte aligned and fully writable, with two marker bytes just before it.
 * MemoryGroup collects slot addresses and sizes and fills every slot when allocate places the
 * sub-blocks after the main block. A failed group writes no slot. The error text is cut to 255
 * characters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "movie/last_error.h"
#include "movie/memory.h"

namespace vexa {
namespace {

TEST(MemoryBlock, RefusesEmptyAllOnesAndWrappingSizes) {
  EXPECT_EQ(allocateBlock(0), nullptr);
  EXPECT_EQ(allocateBlock(0xFFFFFFFFu), nullptr);
  // size + 64 would wrap in 32 bits into a tiny block.
  EXPECT_EQ(allocateBlock(0xFFFFFFF0u), nullptr);
  // Freeing null must return quietly; the test fails if it crashes.
  freeBlock(nullptr);
}

TEST(MemoryBlock, AlignedWithOffsetByteAndZeroGuard) {
  for (uint32_t size : {1u, 7u, 32u, 33u, 4095u, 100000u}) {
    for (int repeat = 0; repeat < 8; ++repeat) {
      auto* block = static_cast<uint8_t*>(allocateBlock(size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
      // The byte before the block must fall in 33..64, and the byte before that must be zero.
      EXPECT_GE(block[-1], 33);
      EXPECT_LE(block[-1], 64);
      EXPECT_EQ(block[-2], 0);
      std::memset(block, 0xAB, size);  // the whole size is usable
      freeBlock(block);
    }
  }
}

TEST(MemoryGroup, SubBlocksFollowTheMainBlockAlignedAndStaggered) {
  MemoryGroup group;
  constexpr int kCount = 40;
  uint8_t* slots[kCount] = {};
  for (int i = 0; i < kCount; ++i) group.addSubBlock(&slots[i], 4096);
  uint32_t recorded = group.size();
  EXPECT_GE(recorded, 40u * 4096);
  // Each sub-block may add under 32*32 = 1024 bytes of padding, so 40 of them record less than
  // 40*(4096+1024).
  EXPECT_LT(recorded, 40u * (4096 + 32 * 32));

  auto* main = static_cast<uint8_t*>(group.allocate(100));
  ASSERT_NE(main, nullptr);
  // Allocating uses up the recorded list, so the group's size reads zero afterwards.
  EXPECT_EQ(group.size(), 0u);
  std::set<uintptr_t> positions;
  uint8_t* previousEnd = main + 128;  // 100 rounded up to 32
  for (int i = 0; i < kCount; ++i) {
    ASSERT_NE(slots[i], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slots[i]) % 32, 0u);
    EXPECT_GE(slots[i], previousEnd) << "sub-block " << i << " overlaps the one before";
    previousEnd = slots[i] + 4096;
    // Since 4096 is a multiple of 1024, back-to-back blocks would all share one (address/32)%32
    // value; staggering must give 32 distinct ones.
    if (i < 32) positions.insert((reinterpret_cast<uintptr_t>(slots[i]) / 32) % 32);
  }
  // 32 successive equal sub-blocks start at 32 different cache positions.
  EXPECT_EQ(positions.size(), 32u);
  std::memset(main, 1, 100);
  for (int i = 0; i < kCount; ++i) std::memset(slots[i], 2, 4096);
  freeBlock(main);
}

TEST(MemoryGroup, FailedGroupWritesNoSlotAndEmptiesTheList) {
  MemoryGroup group;
  uint8_t* small = nullptr;
  uint8_t* huge = nullptr;
  group.addSubBlock(&small, 64);
  group.addSubBlock(&huge, 0xFFFFFFF0u);  // together they cannot be addressed in 32 bits
  group.addSubBlock(&huge, 0xFFFFFFF0u);
  // The group fails as a whole, so even the small slot stays null.
  EXPECT_EQ(group.allocate(32), nullptr);
  EXPECT_EQ(small, nullptr);
  EXPECT_EQ(huge, nullptr);
  EXPECT_EQ(group.size(), 0u);

  // The list starts over: the next group works.
  group.addSubBlock(&small, 64);
  void* main = group.allocate(32);
  ASSERT_NE(main, nullptr);
  EXPECT_NE(small, nullptr);
  freeBlock(main);
}

TEST(LastError, KeepsAtMost255Characters) {
  setLastError("Not a Vexa file.");
  EXPECT_STREQ(getLastError(), "Not a Vexa file.");
  std::string longText(400, 'x');
  setLastError(longText.c_str());
  // A 400-character text is cut to 255.
  EXPECT_EQ(std::strlen(getLastError()), 255u);
  setLastError(nullptr);
  EXPECT_STREQ(getLastError(), "");
}

}  // namespace
}  // namespace vexa
