// A pause through each back end into SDL's disk driver, driven by the
// library's frame cycle on a movie whose sound blocks each have a level of
// their own: the file must hold every block once, whole and in order, with
// the pause as silence between two of them, and the pause must last in the
// file as long as it lasted.
#include <SDL.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "movie/movie.h"
#include "movie/timer.h"
#include "support/back_ends.h"
#include "support/level_movie.h"
#include "support/movie_writer.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

using test::BackEnd;

class Pause : public testing::TestWithParam<BackEnd> {
 protected:
  // Writes a level movie of `frames` frames; the names of this case's
  // scratch files start with the returned base.  The death-test child runs
  // the test again from the start: names come from the parent's process id,
  // found in the environment.
  std::string writeMovie(const char* what, uint32_t frames, test::LevelMovie* level) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!getenv("VEXA_PAUSE_TAG")) setenv("VEXA_PAUSE_TAG", std::to_string(getpid()).c_str(), 1);
    const std::string base = testing::TempDir() + what + GetParam().name + "_" + getenv("VEXA_PAUSE_TAG");
    test::LevelMovieOptions options;
    options.frames = frames;
    *level = test::makeLevelMovie(options);
    EXPECT_TRUE(test::writeFile(base + ".vxa", test::buildMovie(level->movie)));
    return base;
  }
};

std::vector<char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The child: plays the movie, pausing after frame 8 for `pauseMs`; writes
// how long the pause lasted to `report`.
[[noreturn]] void playWithAPause(const BackEnd& b, const std::string& movie, const std::string& output,
                                 const std::string& report, uint32_t pauseMs) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  if (!setSoundSystem(b.entry, nullptr)) std::_Exit(2);
  Movie* m = openMovie(movie.c_str(), 0);
  if (!m || m->playingTrackCount != 1) std::_Exit(3);
  uint32_t paused = 0;
  for (uint32_t f = 1; f <= m->frameCount; ++f) {
    while (shouldWait(m)) SDL_Delay(1);
    if (decodeFrame(m) != 0) std::_Exit(4);
    if (f == 8) {
      const uint32_t begin = millisecondTimer();
      pauseMovie(m, 1);
      while (millisecondTimer() - begin < pauseMs) {
        shouldWait(m);  // a player keeps asking while paused
        SDL_Delay(5);
      }
      pauseMovie(m, 0);
      paused = millisecondTimer() - begin;
    }
    if (f < m->frameCount) nextFrame(m);
  }
  SDL_Delay(900);  // the sound after the last frame plays out
  const uint32_t skips = m->soundSkips;
  closeMovie(m);
  FILE* out = std::fopen(report.c_str(), "w");
  if (!out) std::_Exit(5);
  std::fprintf(out, "%u\n", paused);
  std::fclose(out);
  std::_Exit(skips == 0 ? 0 : 6);
}

TEST_P(Pause, TheSoundStopsAndGoesOnWhereItStoodWithNothingLost) {
  constexpr uint32_t kFrames = 30;
  test::LevelMovie level;
  const std::string base = writeMovie("vexa_pause_", kFrames, &level);
  EXPECT_EXIT(playWithAPause(GetParam(), base + ".vxa", base + ".raw", base + ".txt", 1000),
              testing::ExitedWithCode(0), "");
  std::ifstream report(base + ".txt");
  uint32_t pausedMs = 0;
  ASSERT_TRUE(report >> pausedMs);

  const std::vector<char> bytes = readAll(base + ".raw");
  std::remove((base + ".vxa").c_str());
  std::remove((base + ".raw").c_str());
  std::remove((base + ".txt").c_str());
  // Runs of one level (or of silence), in sample frames.
  struct Run {
    int32_t block;  // -1: silence
    size_t frames;
  };
  std::vector<Run> runs;
  for (size_t f = 0; 4 * f + 1 < bytes.size(); ++f) {
    const int16_t left = int16_t(uint8_t(bytes[4 * f]) | uint8_t(bytes[4 * f + 1]) << 8);
    const int32_t block = left == 0 ? -1 : test::blockOfLevel(left);
    if (left != 0 && block < 0) continue;  // a cross-fade between two levels
    if (!runs.empty() && runs.back().block == block) {
      ++runs.back().frames;
    } else if (block != -1 || runs.empty() || runs.back().block != -1) {
      runs.push_back({block, 1});
    }
  }
  // Leading and trailing silence aside: blocks 0 to the last in order, one
  // silence (the pause, which may split a block in two), and every block
  // whole: its samples and its cross-fade come to one block's length.
  while (!runs.empty() && runs.front().block == -1) runs.erase(runs.begin());
  while (!runs.empty() && runs.back().block == -1) runs.pop_back();
  int32_t expected = 0;
  size_t silences = 0, blockFrames = 0;
  for (size_t k = 0; k < runs.size(); ++k) {
    if (runs[k].block == -1) {
      ++silences;
      const double seconds = double(runs[k].frames) / test::kLevelSampleRate;
      EXPECT_NEAR(seconds, pausedMs / 1000.0, 0.045) << "the pause in the file";
      continue;
    }
    const bool goesOn = k > 0 && runs[k - 1].block == -1 && runs[k].block == expected - 1;
    if (!goesOn) {
      EXPECT_EQ(runs[k].block, expected) << "run " << k;
      if (k > 0 && expected > 1) {
        EXPECT_NEAR(double(blockFrames), level.blockFrames, 130) << "block " << expected - 1;
      }
      blockFrames = 0;
    }
    blockFrames += runs[k].frames;
    expected = runs[k].block + 1;
  }
  EXPECT_EQ(expected, int32_t(test::LevelMovieOptions{}.leadBlocks + kFrames - 1)) << "every block played";
  EXPECT_EQ(silences, 1u);
}

// The child: opens the movie, takes `firstFrameMs` before it decodes the
// first frame (a player whose first window is slow to come), then plays
// ten frames.
[[noreturn]] void playAfterASlowStart(const BackEnd& b, const std::string& movie, const std::string& output,
                                      uint32_t firstFrameMs) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  if (!setSoundSystem(b.entry, nullptr)) std::_Exit(2);
  Movie* m = openMovie(movie.c_str(), 0);
  if (!m || m->playingTrackCount != 1) std::_Exit(3);
  SDL_Delay(firstFrameMs);
  for (uint32_t f = 1; f <= 10; ++f) {
    while (shouldWait(m)) SDL_Delay(1);
    if (decodeFrame(m) != 0) std::_Exit(4);
    nextFrame(m);
  }
  closeMovie(m);
  std::_Exit(0);
}

// The device's output (all the disk driver writes) begins with the sound of
// the first frame, however long the movie took to show it.
TEST_P(Pause, TheSoundFileBeginsWithTheFirstFramesSound) {
  test::LevelMovie level;
  const std::string base = writeMovie("vexa_start_", 20, &level);
  EXPECT_EXIT(playAfterASlowStart(GetParam(), base + ".vxa", base + ".raw", 300), testing::ExitedWithCode(0), "");
  const std::vector<char> bytes = readAll(base + ".raw");
  std::remove((base + ".vxa").c_str());
  std::remove((base + ".raw").c_str());
  size_t first = 0;
  while (4 * first + 1 < bytes.size() && bytes[4 * first] == 0 && bytes[4 * first + 1] == 0) ++first;
  ASSERT_LT(4 * first + 1, bytes.size()) << "no sound at all";
  const int16_t left = int16_t(uint8_t(bytes[4 * first]) | uint8_t(bytes[4 * first + 1]) << 8);
  EXPECT_EQ(test::blockOfLevel(left), 0) << "the first sound is the first frame's";
  // SDL opens a device paused, and its thread may write one period of
  // silence (1024 sample frames) before the device is let play.
  EXPECT_LE(first, 1024u + 64u) << "silence in front of the first frame's sound";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Pause, testing::ValuesIn(test::kBackEnds), test::BackEndName());

}  // namespace
}  // namespace vexa
