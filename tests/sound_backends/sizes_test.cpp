// The back ends' sizes, cursor arithmetic and level tables.
#include <gtest/gtest.h>

#include "sound/backends.h"

namespace vexa {
namespace {

TEST(QueueSizes, BuffersOfASixteenthAndHalfASecondOfPreRoll) {
  struct Case {
    uint32_t rate, bits, channels, frames, num, den;
    uint32_t buffer, preRoll, minTransfer;
  } cases[] = {
      {44100, 16, 2, 1000, 25, 1, 11040, 88224, 11040},
      {22050, 8, 1, 1000, 25, 1, 1408, 11040, 2816},
      // A movie shorter than half a second starts when all of it is in:
      // 5 frames at 25/s of 176400 bytes a second.
      {44100, 16, 2, 5, 25, 1, 11040, 35280, 11040},
      // As fast as possible: no known length, the full half second.
      {44100, 16, 2, 5, 0, 0, 11040, 88224, 11040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.frames);
    const QueueSizes s = queueSizes(c.rate, c.bits, c.channels, c.frames, c.num, c.den);
    EXPECT_EQ(s.bufferSize, c.buffer);
    EXPECT_EQ(s.preRoll, c.preRoll);
    EXPECT_EQ(s.minTransfer, c.minTransfer);
  }
  // The pre-roll of 88224 bytes is reached with the eighth buffer.
  EXPECT_EQ((88224 + 11040 - 1) / 11040, 8);
}

TEST(QueueLevels, VolumeAndPanArithmetic) {
  EXPECT_EQ(queueBaseVolume(0x10000), 0x7FFFu);
  EXPECT_EQ(queueBaseVolume(0x20000), 0x7FFFu);
  EXPECT_EQ(queueBaseVolume(0x8000), 0x3FFFu);
  EXPECT_EQ(queueBaseVolume(0), 0u);
  struct Case {
    uint32_t base, pan, left, right;
  } cases[] = {
      {0x7FFF, 0, 0x7FFF, 0},            // full left: right silent
      {0x7FFF, 0x10000, 0, 0x7FFF},      // full right: left silent
      {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF},  // the starting pan
      {0x7FFF, 0x8000, 0x7FFF * 0x8000u / 0x8001, 0x7FFF},
      {0x3FFF, 0x4000, 0x3FFF, 0x3FFF * 0x4000u / 0x7FFF},
  };
  for (const Case& c : cases) {
    const QueueLevels l = queueLevels(c.base, c.pan);
    EXPECT_EQ(l.left, c.left) << c.pan;
    EXPECT_EQ(l.right, c.right) << c.pan;
  }
}

TEST(LoopSizes, BufferChunkAndPreRoll) {
  struct Case {
    uint32_t rate, bits, channels, frames, num, den;
    uint32_t buffer, chunk, preRoll, minTransfer;
  } cases[] = {
      {44100, 16, 2, 1000, 25, 1, 106496, 8960, 106496, 8960},
      {44100, 16, 2, 5, 25, 1, 106496, 8960, 35280, 8960},  // a short movie
      {44100, 16, 2, 5, 0, 1, 106496, 8960, 8960, 8960},    // no frame rate: one chunk
      {22050, 8, 1, 1000, 25, 1, 13312, 1280, 13312, 2560},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.frames);
    const LoopSizes s = loopSizes(c.rate, c.bits, c.channels, c.frames, c.num, c.den);
    EXPECT_EQ(s.bufferSize, c.buffer);
    EXPECT_EQ(s.chunkSize, c.chunk);
    EXPECT_EQ(s.preRoll, c.preRoll);
    EXPECT_EQ(s.minTransfer, c.minTransfer);
  }
}

TEST(LoopSizes, AvailableKeepsAGuardInFrontOfThePlayCursor) {
  EXPECT_EQ(loopAvailable(0), 0u);
  EXPECT_EQ(loopAvailable(1023), 0u);
  EXPECT_EQ(loopAvailable(1024), 0u);
  EXPECT_EQ(loopAvailable(1027), 0u);
  EXPECT_EQ(loopAvailable(1028), 4u);
  EXPECT_EQ(loopAvailable(9999), 8972u);
  // The write position 300 bytes ahead of the play cursor: the cursor has
  // overtaken the data, which calls for a resynchronisation.
  EXPECT_EQ(loopAvailable(106496 - 300), 106496u - 1324);
  EXPECT_GE(loopAvailable(106496 - 300), 95846u);
}

TEST(LoopLevels, VolumeTablePanAndVolumeInHundredthsOfADecibel) {
  const int16_t* t = loopVolumeTable();
  const std::pair<int, int> entries[] = {{0, -10000}, {1, -4208}, {2, -3606}, {3, -3253},
                                         {63, -609},  {64, -595}, {125, -14}, {126, -7},
                                         {127, 0}};
  for (auto [i, v] : entries) EXPECT_EQ(t[i], v) << i;
  for (int i = 1; i < 128; ++i) EXPECT_LT(t[i - 1], t[i]) << i;

  const std::pair<uint32_t, int32_t> pans[] = {
      {0, -10000}, {0x4000, -595}, {0x7FFF, 0}, {0x8000, 0},
      {0xC000, 595}, {0x10000, 10000}, {0x10001, 10000}, {0xFFFFFFFF, 10000}};
  for (auto [pan, v] : pans) EXPECT_EQ(loopPanValue(pan), v) << std::hex << pan;

  const std::pair<uint32_t, int32_t> volumes[] = {
      {0x7FFF, 0}, {0x4000, -609}, {0, -10000}, {0x10000, 0}};
  for (auto [volume, v] : volumes) EXPECT_EQ(loopVolumeValue(volume), v) << std::hex << volume;
}

}  // namespace
}  // namespace vexa
