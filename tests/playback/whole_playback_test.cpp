// Whole playbacks on the real back ends, as a player drives the library:
// two movies at once, each streamed through the reader's service thread,
// with decode, copy and sound on every frame, a pause and resume (and a
// resume while playing), a seek forward and one back, the loop back to
// frame 1, and a movie cut short whose read error comes mid-way.  Run under
// ThreadSanitizer, the service threads, the audio callbacks and the
// caller's thread meet here on every shared field.
//
// Each back end plays in a fresh process (a death-test child): the back end
// is chosen for the process when its first channel opens.
#include <SDL.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "movie/movie.h"
#include "sound/backends.h"
#include "support/back_ends.h"
#include "support/level_movie.h"
#include "support/movie_writer.h"
#include "vexa/surface.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

using test::BackEnd;

constexpr uint32_t kFrames = 60;

// One movie being played: its frame buffer and where it stands.
struct Playing {
  Movie* movie = nullptr;
  std::vector<uint8_t> picture = std::vector<uint8_t>(32 * 4 * 16);
  uint32_t shown = 0;
  uint32_t readErrors = 0;

  // One pass of a player's loop: the frame when it is due.
  void step() {
    if (shouldWait(movie)) return;
    if (decodeFrame(movie) != 0) ++readErrors;
    CopyToBuffer(movie, picture.data(), 32 * 4, 16, 0, 0, kBgrx32);
    ++shown;
    nextFrame(movie);
  }
};

[[noreturn]] void playBoth(const BackEnd& b, const std::string& whole, const std::string& cut) {
  if (!setSoundSystem(b.entry, nullptr)) std::_Exit(2);
  // Small read buffers: the service thread and the caller's reads meet on
  // every frame.
  setIoBufferSize(16384);
  Playing a;
  a.movie = openMovie(whole.c_str(), flags::bufferSizeGiven);
  setIoBufferSize(16384);
  Playing damaged;
  damaged.movie = openMovie(cut.c_str(), flags::bufferSizeGiven);
  if (!a.movie || !damaged.movie || a.movie->preloadImage || damaged.movie->preloadImage) std::_Exit(3);
  if (a.movie->playingTrackCount != 1) std::_Exit(4);

  bool paused = false, resumed = false, sought = false, soughtBack = false;
  uint32_t pausedAt = 0;
  // A lap, a pause, two seeks and the loop: about 3 s of movie.
  for (uint32_t pass = 0; pass < 200000 && a.shown < kFrames + 20; ++pass) {
    a.step();
    damaged.step();
    if (a.shown == 10 && !paused) {
      pauseMovie(a.movie, 1);
      paused = true;
      pausedAt = millisecondTimer();
    }
    if (paused && !resumed && millisecondTimer() - pausedAt > 150) {
      pauseMovie(a.movie, 0);
      pauseMovie(a.movie, 0);  // resuming what plays
      resumed = true;
    }
    if (a.shown == 20 && !sought) {
      if (!seekMovie(a.movie, 45)) std::_Exit(5);
      sought = true;
    }
    if (damaged.readErrors > 0 && !soughtBack) {
      // Back before the damage: it plays again.
      if (!seekMovie(damaged.movie, 3)) std::_Exit(6);
      soughtBack = true;
    }
    SDL_Delay(1);
  }
  if (a.shown < kFrames + 20 || !resumed || !sought || !soughtBack) std::_Exit(7);
  if (a.readErrors != 0 || !a.movie->soundOn) std::_Exit(8);
  closeMovie(damaged.movie);
  closeMovie(a.movie);
  std::_Exit(0);
}

class WholePlayback : public testing::TestWithParam<BackEnd> {};

TEST_P(WholePlayback, TwoMoviesWithSoundPauseSeeksALoopAndAReadError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!getenv("VEXA_WHOLE_TAG")) setenv("VEXA_WHOLE_TAG", std::to_string(getpid()).c_str(), 1);
  const std::string base = testing::TempDir() + "vexa_whole_" + GetParam().name + "_" + getenv("VEXA_WHOLE_TAG");
  test::LevelMovieOptions options;
  options.frames = kFrames;
  test::MovieLayout layout;
  test::Bytes bytes = test::buildMovie(test::makeLevelMovie(options).movie, &layout);
  ASSERT_TRUE(test::writeFile(base + ".vxa", bytes));
  bytes.resize(layout.packetOffsets[30] + 100);  // frame 31 is cut
  ASSERT_TRUE(test::writeFile(base + "_cut.vxa", bytes));
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EXIT(playBoth(GetParam(), base + ".vxa", base + "_cut.vxa"), testing::ExitedWithCode(0), "");
  std::remove((base + ".vxa").c_str());
  std::remove((base + "_cut.vxa").c_str());
}

INSTANTIATE_TEST_SUITE_P(BackEnds, WholePlayback, testing::ValuesIn(test::kBackEnds), test::BackEndName());

}  // namespace
}  // namespace vexa
