// The back ends on SDL's dummy audio device: pre-roll, underrun, pause and
// switching off, driven through the channel's operation slots.
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "movie/movie.h"
#include "movie/timer.h"
#include "sound/backends.h"
#include "sound/channel.h"

namespace vexa {
namespace {

class Devices : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    movie_ = Movie{};
    movie_.frameCount = 1000;
    movie_.frameRateNum = 25;
    movie_.frameRateDen = 1;
    std::memset(static_cast<void*>(&ch_), 0, sizeof ch_);
  }
  // Locks, writes `fill` and commits one region; the region's address.
  uint8_t* commit(uint32_t expectedSize, uint8_t fill = 0x11) {
    uint8_t* region = nullptr;
    uint32_t size = 0;
    EXPECT_NE(ch_.driver.ready(&ch_), 0u);
    EXPECT_NE(ch_.driver.lock(&ch_, &region, &size), 0u);
    EXPECT_EQ(size, expectedSize);
    if (!region) return nullptr;
    std::memset(region, fill, size);
    EXPECT_NE(ch_.driver.unlock(&ch_, size), 0u);
    return region;
  }
  // Waits up to `ms` for the callback to have played `bytes`.
  bool waitPlayed(uint64_t bytes, uint32_t ms) {
    const uint32_t start = millisecondTimer();
    while (soundBytesPlayed(&ch_) < bytes) {
      if (millisecondTimer() - start > ms) return false;
      SDL_Delay(5);
    }
    return true;
  }
  Movie movie_;
  SoundChannel ch_;
};

TEST_F(Devices, QueueHoldsThePreRollThenPlaysAndReportsRunningDry) {
  OpenChannelOp open = queueSoundSystem(nullptr);
  ASSERT_NE(open, nullptr);
  ASSERT_NE(open(&ch_, 44100, 16, 2, 0, &movie_), 0u);
  EXPECT_EQ(ch_.minTransfer, 11040u);
  EXPECT_EQ(ch_.latencyMs, 0u);
  EXPECT_EQ(ch_.enabled, 1u);
  EXPECT_EQ(ch_.driver.setSpeakers, nullptr);

  uint8_t* first = commit(11040);
  for (int k = 1; k < 7; ++k) commit(11040);
  SDL_Delay(200);
  EXPECT_EQ(soundBytesPlayed(&ch_), 0u) << "seven buffers are only held";

  commit(11040);  // the eighth completes the pre-roll: all eight play
  ASSERT_TRUE(waitPlayed(8 * 11040, 3000));
  SDL_Delay(100);  // the callback marks the last buffer done as it ends
  EXPECT_EQ(ch_.underrun, 0u);
  EXPECT_NE(ch_.driver.ready(&ch_), 0u);
  EXPECT_EQ(ch_.underrun, 1u);
  uint8_t* region = nullptr;
  uint32_t size = 0;
  ASSERT_NE(ch_.driver.lock(&ch_, &region, &size), 0u);
  EXPECT_EQ(region, first) << "a new pre-roll starts at buffer 0";
  ch_.driver.unlock(&ch_, 0);

  EXPECT_EQ(ch_.driver.pause(&ch_, 1), 1u);
  EXPECT_EQ(ch_.driver.ready(&ch_), 0u);
  EXPECT_EQ(ch_.driver.pause(&ch_, 0), 0u);
  EXPECT_EQ(ch_.driver.setOn(&ch_, 0), 0u);
  EXPECT_EQ(ch_.driver.ready(&ch_), 0u);
  EXPECT_EQ(ch_.driver.setOn(&ch_, 1), 1u);
  EXPECT_NE(ch_.driver.ready(&ch_), 0u);
  ch_.driver.setVolume(&ch_, 0x8000);
  ch_.driver.setPan(&ch_, 0);
  ch_.driver.close(&ch_);
}

TEST_F(Devices, QueueShortMovieStartsWhenAllOfItIsIn) {
  movie_.frameCount = 5;  // 0.2 s at 25/s: 35280 bytes
  ASSERT_NE(queueSoundSystem(nullptr)(&ch_, 44100, 16, 2, 0, &movie_), 0u);
  for (int k = 0; k < 3; ++k) commit(11040);
  SDL_Delay(150);
  EXPECT_EQ(soundBytesPlayed(&ch_), 0u);
  commit(11040);  // 44160 >= 35280
  EXPECT_TRUE(waitPlayed(11040, 3000));
  ch_.driver.close(&ch_);
}

TEST_F(Devices, LoopPreRollsTheWholeBufferThenFollowsThePlayCursor) {
  OpenChannelOp open = loopSoundSystem(nullptr);
  ASSERT_NE(open, nullptr) << SDL_GetError();
  ASSERT_NE(open(&ch_, 44100, 16, 2, 0, &movie_), 0u);
  EXPECT_EQ(ch_.minTransfer, 8960u);
  EXPECT_NE(ch_.driver.setSpeakers, nullptr);
  commit(106496);  // the whole buffer, then Play
  ASSERT_TRUE(waitPlayed(8960 + 1024 + 8192, 3000));
  EXPECT_NE(ch_.driver.ready(&ch_), 0u);
  EXPECT_EQ(ch_.underrun, 0u);
  uint8_t* region = nullptr;
  uint32_t size = 0;
  ASSERT_NE(ch_.driver.lock(&ch_, &region, &size), 0u);
  EXPECT_GE(size, 8960u);
  EXPECT_EQ(size % 4, 0u);
  ch_.driver.unlock(&ch_, size);

  // No poll for longer than 540 ms: resynchronise with half a buffer of
  // silence, reported as an underrun.
  SDL_Delay(600);
  ch_.driver.ready(&ch_);
  EXPECT_EQ(ch_.underrun, 1u);

  EXPECT_EQ(ch_.driver.pause(&ch_, 1), 1u);
  EXPECT_EQ(ch_.driver.ready(&ch_), 0u);
  const uint64_t stopped = soundBytesPlayed(&ch_);
  SDL_Delay(100);
  EXPECT_EQ(soundBytesPlayed(&ch_), stopped) << "a paused buffer does not move";
  EXPECT_EQ(ch_.driver.pause(&ch_, 0), 0u);

  EXPECT_EQ(ch_.driver.setOn(&ch_, 0), 0u);
  EXPECT_EQ(ch_.driver.ready(&ch_), 0u);
  EXPECT_EQ(ch_.driver.setOn(&ch_, 1), 1u);
  commit(106496);  // a new pre-roll from offset 0
  ch_.driver.close(&ch_);
}

TEST_F(Devices, LoopChannelsShareOneDevice) {
  OpenChannelOp open = loopSoundSystem(nullptr);
  ASSERT_NE(open, nullptr);
  SoundChannel second;
  ASSERT_NE(open(&ch_, 44100, 16, 2, 0, &movie_), 0u);
  ASSERT_NE(open(&second, 22050, 8, 1, 0, &movie_), 0u);  // mixed at the device's rate
  commit(106496);
  uint8_t* region = nullptr;
  uint32_t size = 0;
  ASSERT_NE(second.driver.ready(&second), 0u);
  ASSERT_NE(second.driver.lock(&second, &region, &size), 0u);
  EXPECT_EQ(size, 13312u);
  std::memset(region, 0x90, size);
  second.driver.unlock(&second, size);
  EXPECT_TRUE(waitPlayed(20000, 3000));
  const uint64_t secondBefore = soundBytesPlayed(&second);
  SDL_Delay(100);
  EXPECT_GT(soundBytesPlayed(&second), secondBefore);
  second.driver.close(&second);
  ch_.driver.close(&ch_);
  // A shared device the application opened stays with the application.
  LoopDevice* device = openLoopDevice();
  ASSERT_NE(device, nullptr);
  open = loopSoundSystem(device);
  ASSERT_NE(open, nullptr);
  ASSERT_NE(open(&ch_, 44100, 16, 2, 0, &movie_), 0u);
  ch_.driver.close(&ch_);
  closeLoopDevice(device);
}

TEST_F(Devices, QueueStartPlaysWhatIsQueuedBeforeThePreRollIsComplete) {
  ASSERT_NE(queueSoundSystem(nullptr)(&ch_, 44100, 16, 2, 0, &movie_), 0u);
  uint64_t played = 0;
  EXPECT_EQ(ch_.driver.start(&ch_), 0u) << "nothing queued";
  EXPECT_EQ(ch_.driver.clock(&ch_, &played), 0u);
  for (int k = 0; k < 3; ++k) commit(11040);
  EXPECT_EQ(ch_.driver.start(&ch_), 1u);
  EXPECT_TRUE(waitPlayed(3 * 11040, 3000));
  EXPECT_EQ(ch_.driver.clock(&ch_, &played), 1u);
  EXPECT_GT(played, 0u);
  ch_.driver.close(&ch_);
}

TEST_F(Devices, ClocksCountFromTheStartAndStandStillWhilePaused) {
  for (SoundSystemEntry entry : {queueSoundSystem, loopSoundSystem}) {
    OpenChannelOp open = entry(nullptr);
    ASSERT_NE(open, nullptr);
    std::memset(static_cast<void*>(&ch_), 0, sizeof ch_);
    ASSERT_NE(open(&ch_, 44100, 16, 2, 0, &movie_), 0u);
    // About 0.3 s, a pre-roll short of complete.
    for (uint32_t queued = 0; queued < 52920;) {
      uint8_t* region = nullptr;
      uint32_t size = 0;
      ASSERT_NE(ch_.driver.ready(&ch_), 0u);
      ASSERT_NE(ch_.driver.lock(&ch_, &region, &size), 0u);
      size = std::min(size, 52920 - queued) & ~3u;
      std::memset(region, 0x11, size);
      ch_.driver.unlock(&ch_, size);
      queued += size;
    }
    ASSERT_EQ(ch_.driver.start(&ch_), 1u);
    const uint32_t begin = millisecondTimer();
    SDL_Delay(150);
    uint64_t played = 0;
    ASSERT_EQ(ch_.driver.clock(&ch_, &played), 1u);
    const uint32_t elapsed = millisecondTimer() - begin;
    // Within a device period (23 ms) and a scheduling slip of the time.
    EXPECT_LE(played * 1000 / 176400, elapsed + 5);
    EXPECT_GE(played * 1000 / 176400 + 60, elapsed);
    ch_.driver.pause(&ch_, 1);
    SDL_Delay(30);
    uint64_t paused = 0;
    ASSERT_EQ(ch_.driver.clock(&ch_, &paused), 1u);
    SDL_Delay(100);
    uint64_t later = 0;
    ASSERT_EQ(ch_.driver.clock(&ch_, &later), 1u);
    EXPECT_EQ(later, paused);
    ch_.driver.pause(&ch_, 0);
    SDL_Delay(60);
    ASSERT_EQ(ch_.driver.clock(&ch_, &later), 1u);
    EXPECT_GT(later, paused);
    EXPECT_LT(later, paused + 176400 / 10) << "on from where it stood";
    ch_.driver.close(&ch_);
  }
}

TEST_F(Devices, LoopResumesAtOnceFromWhereItStopped) {
  ASSERT_NE(loopSoundSystem(nullptr)(&ch_, 44100, 16, 2, 0, &movie_), 0u);
  commit(106496);  // the whole buffer, then Play
  ASSERT_TRUE(waitPlayed(30000, 3000));
  EXPECT_EQ(ch_.driver.pause(&ch_, 1), 1u);
  SDL_Delay(50);
  const uint64_t stopped = soundBytesPlayed(&ch_);
  // The cursor stands in the middle of the buffer: resuming must not wait
  // for it to come round to the start (up to 0.6 s).
  uint32_t begin = millisecondTimer();
  EXPECT_EQ(ch_.driver.pause(&ch_, 0), 0u);
  EXPECT_LT(millisecondTimer() - begin, 20u);
  begin = millisecondTimer();
  EXPECT_EQ(ch_.driver.pause(&ch_, 0), 0u) << "resuming what plays";
  EXPECT_LT(millisecondTimer() - begin, 20u);
  SDL_Delay(100);
  EXPECT_GT(soundBytesPlayed(&ch_), stopped);
  EXPECT_LT(soundBytesPlayed(&ch_), stopped + 176400 / 4) << "on from where it stopped";
  EXPECT_NE(ch_.driver.ready(&ch_), 0u);
  EXPECT_EQ(ch_.underrun, 0u) << "a pause is no gap in the polling";
  ch_.driver.close(&ch_);
}

TEST_F(Devices, LoopTellsANearlyDrainedBufferFromAnOverrunOne) {
  ASSERT_NE(loopSoundSystem(nullptr)(&ch_, 44100, 16, 2, 0, &movie_), 0u);
  commit(106496);  // 0.6 s, then nothing more: the end of a movie
  // Polled as the sound service does, until less than a tenth of the
  // buffer is left to play: still what was written, no underrun.
  while (soundBytesPlayed(&ch_) < 106496 - 8000) {
    ch_.driver.ready(&ch_);
    EXPECT_EQ(ch_.underrun, 0u) << soundBytesPlayed(&ch_);
    SDL_Delay(20);
  }
  // Past the written data: overrun.
  while (soundBytesPlayed(&ch_) < 106496 + 8000) SDL_Delay(10);
  ch_.driver.ready(&ch_);
  EXPECT_EQ(ch_.underrun, 1u);
  ch_.driver.close(&ch_);
}

}  // namespace
}  // namespace vexa
