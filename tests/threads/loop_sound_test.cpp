// Movies with sound on the loop back end, opened, played and closed on
// several threads at once: every channel joins and leaves the one shared
// device, the first to play opens it and the last to close takes it away,
// while the mixer plays the others.  Under ThreadSanitizer every use of the
// shared device record meets here.
//
// The back end is chosen for the process when its first channel opens, so
// the threads play in a fresh process (a death-test child).
#include <SDL.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "movie/movie.h"
#include "sound/backends.h"
#include "support/level_movie.h"
#include "support/movie_writer.h"
#include "vexa/sdl_sound.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3;

// Plays the movie through once as a player does; false when it did not play
// every frame with its sound.
bool playThrough(const std::string& path, bool pauseOnce) {
  Movie* m = openMovie(path.c_str(), 0);
  if (!m || m->playingTrackCount != 1) return false;
  for (uint32_t f = 1; f <= m->frameCount; ++f) {
    while (shouldWait(m)) SDL_Delay(1);
    if (decodeFrame(m) != 0) break;
    if (pauseOnce && f == 3) {
      pauseMovie(m, 1);
      SDL_Delay(20);
      pauseMovie(m, 0);
    }
    if (f < m->frameCount) nextFrame(m);
  }
  const bool played = m->currentFrame == m->frameCount && soundBytesPlayed(&m->channels[0]) > 0;
  closeMovie(m);
  return played;
}

[[noreturn]] void playOnManyThreads(const std::string& path) {
  if (!setSoundSystem(loopSoundSystem, nullptr)) std::_Exit(2);
  std::atomic<int> failures{0};
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        // Staggered, so that channels open while others play and the
        // device closes and opens again between rounds.
        SDL_Delay(uint32_t(t * 37 % 100));
        if (!playThrough(path, (t + round) % 2 == 0)) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::_Exit(failures.load() == 0 ? 0 : 3);
}

TEST(LoopSoundOnManyThreads, MoviesOpenPlayAndCloseAtOnceOnTheSharedDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!getenv("VEXA_LOOP_TAG")) setenv("VEXA_LOOP_TAG", std::to_string(getpid()).c_str(), 1);
  const std::string path = testing::TempDir() + "vexa_loop_threads_" + getenv("VEXA_LOOP_TAG") + ".vxa";
  test::LevelMovieOptions options;
  options.frames = 12;
  ASSERT_TRUE(test::writeFile(path, test::buildMovie(test::makeLevelMovie(options).movie)));
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EXIT(playOnManyThreads(path), testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vexa
