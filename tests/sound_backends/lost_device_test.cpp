// Sound devices that go away, on SDL's disk driver: output that fails
// (/dev/full) makes SDL report the device lost, and a file name that cannot
// be opened any more makes any reopening fail.  Each case runs in a fresh
// process (a death-test child), since SDL's audio driver is chosen when its
// audio starts.
#include <SDL.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "movie/movie.h"
#include "movie/timer.h"
#include "sound/backends.h"
#include "sound/channel.h"
#include "support/back_ends.h"
#include "support/level_movie.h"
#include "support/movie_writer.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

using test::BackEnd;

class LostDevice : public testing::TestWithParam<BackEnd> {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test again from the start: names come from the
    // parent's process id, found in the environment.
    if (!getenv("VEXA_LOST_TAG")) setenv("VEXA_LOST_TAG", std::to_string(getpid()).c_str(), 1);
    base_ = testing::TempDir() + "vexa_lost_" + GetParam().name + "_" + getenv("VEXA_LOST_TAG");
  }
  std::string base_;
};

// Fills the channel's pre-roll with 0.5 s of quiet sound.
bool queueHalfASecond(SoundChannel* ch) {
  for (uint32_t queued = 0; queued < 88200;) {
    uint8_t* region = nullptr;
    uint32_t size = 0;
    if (!ch->driver.ready(ch) || !ch->driver.lock(ch, &region, &size)) return false;
    size = std::min(size, 88200 - queued) & ~3u;
    std::memset(region, 0x01, size);
    ch->driver.unlock(ch, size);
    queued += size;
  }
  return true;
}

// Opens a 44100 Hz stereo channel of the back end on SDL's disk driver
// writing to `file`; exits the child when that fails.
void openOnDisk(const BackEnd& b, const char* file, Movie* movie, SoundChannel* ch) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file, 1);
  *movie = Movie{};
  movie->frameCount = 1000;
  movie->frameRateNum = 25;
  movie->frameRateDen = 1;
  OpenChannelOp open = b.entry(nullptr);
  if (!open || !open(ch, 44100, 16, 2, 0, movie)) std::_Exit(2);
}

[[noreturn]] void switchOffAndOnWithoutTheDevice(const BackEnd& b, const std::string& output) {
  Movie movie;
  SoundChannel ch;
  openOnDisk(b, output.c_str(), &movie, &ch);
  if (!queueHalfASecond(&ch) || !ch.driver.start(&ch)) std::_Exit(3);
  SDL_Delay(200);
  // From now on the device could not be opened again.
  setenv("SDL_DISKAUDIOFILE", "/nonexistent-vexa-dir/out.raw", 1);
  if (ch.driver.setOn(&ch, 0) != 0) std::_Exit(4);
  if (ch.driver.setOn(&ch, 1) != 1) std::_Exit(5);
  if (!queueHalfASecond(&ch) || !ch.driver.start(&ch)) std::_Exit(6);
  uint64_t played = 0;
  SDL_Delay(200);
  if (!ch.driver.clock(&ch, &played) || played == 0) std::_Exit(7);
  ch.driver.close(&ch);
  std::_Exit(0);
}

TEST_P(LostDevice, SwitchingOffAndOnAgainKeepsTheDevice) {
  const std::string output = base_ + ".raw";
  EXPECT_EXIT(switchOffAndOnWithoutTheDevice(GetParam(), output), testing::ExitedWithCode(0), "");
  // One device wrote the whole 0.4 s, never started afresh (that would
  // have left 0.2 s at most).
  FILE* f = std::fopen(output.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_GE(std::ftell(f), 176400 * 3 / 10);
  std::fclose(f);
  std::remove(output.c_str());
}

[[noreturn]] void loseTheDevice(const BackEnd& b) {
  Movie movie;
  SoundChannel ch;
  openOnDisk(b, "/dev/full", &movie, &ch);  // opens, but every write fails
  // The device opens when the sound starts.
  if (!queueHalfASecond(&ch)) std::_Exit(6);
  ch.driver.start(&ch);
  for (int k = 0; k < 100 && ch.enabled; ++k) {
    ch.driver.ready(&ch);
    SDL_Delay(10);
  }
  if (ch.enabled || !ch.underrun) std::_Exit(3);
  uint64_t played = 0;
  if (ch.driver.ready(&ch) || ch.driver.clock(&ch, &played) || ch.driver.start(&ch)) std::_Exit(4);
  if (ch.driver.setOn(&ch, 1) != 0) std::_Exit(5);
  ch.driver.close(&ch);
  std::_Exit(0);
}

TEST_P(LostDevice, ALostDeviceSwitchesTheChannelOffForGood) {
  EXPECT_EXIT(loseTheDevice(GetParam()), testing::ExitedWithCode(0), "");
}

// The device opens when the sound first starts; one that cannot be opened
// then is a lost one: no start, the channel off for good with an underrun.
[[noreturn]] void startWithoutADevice(const BackEnd& b, const std::string& output) {
  Movie movie;
  SoundChannel ch;
  openOnDisk(b, output.c_str(), &movie, &ch);
  setenv("SDL_DISKAUDIOFILE", "/nonexistent-vexa-dir/out.raw", 1);
  if (!queueHalfASecond(&ch)) std::_Exit(3);
  if (ch.driver.start(&ch) != 0) std::_Exit(4);
  if (ch.enabled || !ch.underrun) std::_Exit(5);
  uint64_t played = 0;
  if (ch.driver.ready(&ch) || ch.driver.clock(&ch, &played)) std::_Exit(6);
  if (ch.driver.setOn(&ch, 1) != 0) std::_Exit(7);
  ch.driver.close(&ch);
  std::_Exit(0);
}

TEST_P(LostDevice, ADeviceThatCannotOpenWhenTheSoundStartsIsALostOne) {
  const std::string output = base_ + "_unopened.raw";
  EXPECT_EXIT(startWithoutADevice(GetParam(), output), testing::ExitedWithCode(0), "");
  std::remove(output.c_str());
}

// A movie whose device is lost plays on, silent, a frame a period.
[[noreturn]] void playWithALostDevice(const BackEnd& b, const std::string& moviePath) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
  if (!setSoundSystem(b.entry, nullptr)) std::_Exit(2);
  Movie* m = openMovie(moviePath.c_str(), 0);
  if (!m || m->playingTrackCount != 1) std::_Exit(3);
  const uint32_t begin = millisecondTimer();
  for (uint32_t f = 0; f < m->frameCount; ++f) {
    while (shouldWait(m)) {
      if (millisecondTimer() - begin > 10000) std::_Exit(4);  // held
      SDL_Delay(1);
    }
    if (decodeFrame(m) != 0) std::_Exit(5);
    if (f + 1 < m->frameCount) nextFrame(m);
  }
  const uint32_t took = millisecondTimer() - begin;
  const uint32_t length = uint32_t(uint64_t(m->frameCount - 1) * 1000 * m->frameRateDen / m->frameRateNum);
  if (took + 30 < length || took > length + 500) std::_Exit(6);
  if (m->soundSkips != 1 || m->soundOn != 0) std::_Exit(7);
  closeMovie(m);
  std::_Exit(0);
}

TEST_P(LostDevice, TheMoviePlaysOnSilentAndCountsASoundSkip) {
  const std::string moviePath = base_ + ".vxa";
  test::LevelMovieOptions options;
  options.frames = 40;  // 1.7 s
  ASSERT_TRUE(test::writeFile(moviePath, test::buildMovie(test::makeLevelMovie(options).movie)));
  EXPECT_EXIT(playWithALostDevice(GetParam(), moviePath), testing::ExitedWithCode(0), "");
  std::remove(moviePath.c_str());
}

INSTANTIATE_TEST_SUITE_P(BackEnds, LostDevice, testing::ValuesIn(test::kBackEnds), test::BackEndName());

}  // namespace
}  // namespace vexa
