// The player loop in this process under SDL's dummy video driver, with keys
// pushed into its event queue from a second thread.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "player/arguments.h"
#include "player/player.h"
#include "test_movies.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Keys to press, each after a delay from the start of the run.
struct Press {
  int afterMs;
  SDL_Keycode key;
};

class PlayerKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("vexa-player-keys-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    longMovie_ = testing::encodeTestMovie(dir_, "long", 60).string();   // 6 seconds
    shortMovie_ = testing::encodeTestMovie(dir_, "short", 12).string();  // 1.2 seconds
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    ASSERT_FALSE(longMovie_.empty());
    ASSERT_FALSE(shortMovie_.empty());
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("VEXA_DIALOGS", "stderr", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }

  // Runs the player on an argument text; returns its standard error.
  std::string play(const std::string& text, std::vector<Press> presses, int* exitCode, double* seconds) {
    ParsedArguments parsed = parseArguments(text, 1024, 768);
    EXPECT_EQ(parsed.status, ArgumentStatus::ok) << text;
    ::testing::internal::CaptureStderr();
    Clock::time_point start = Clock::now();
    std::thread presser([&] {
      for (const Press& p : presses) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(p.afterMs));
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = p.key;
        SDL_PushEvent(&event);
      }
    });
    *exitCode = runPlayer(parsed.settings, parsed.movieList);
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    presser.join();
    SDL_Quit();
    return ::testing::internal::GetCapturedStderr();
  }

  static int framesPlayed(const std::string& err) {
    size_t at = err.find("Total frames played: ");
    return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + 21);
  }

  static fs::path dir_;
  static std::string longMovie_, shortMovie_;
};

fs::path PlayerKeys::dir_;
std::string PlayerKeys::longMovie_, PlayerKeys::shortMovie_;

// SDL starts its event queue with the video subsystem; pressing before the
// player's window exists would be lost, so the first press waits a little.
constexpr int kFirstPressMs = 400;

TEST_F(PlayerKeys, EscapeEndsTheListWithTheSummarySoFar) {
  int code;
  double seconds;
  std::string err = play("\"" + longMovie_ + "\" /s", {{kFirstPressMs, SDLK_ESCAPE}}, &code, &seconds);
  EXPECT_EQ(code, 0);
  int played = framesPlayed(err);
  EXPECT_GT(played, 0) << err;
  EXPECT_LT(played, 60) << err;
}

TEST_F(PlayerKeys, EscapeDuringTheLogoClosesAtOnce) {
  int code;
  double seconds;
  play("\"" + shortMovie_ + "\" /f", {{kFirstPressMs, SDLK_ESCAPE}, {kFirstPressMs + 200, SDLK_ESCAPE}}, &code,
       &seconds);
  EXPECT_EQ(code, 0);
  EXPECT_LT(seconds, 2.0);  // the logo alone lasts 2.25 seconds
}

TEST_F(PlayerKeys, SpacePausesUntilPressedAgain) {
  int code;
  double seconds;
  std::string err = play("\"" + longMovie_ + "\" /s",
                         {{kFirstPressMs, SDLK_SPACE}, {kFirstPressMs + 1500, SDLK_ESCAPE}}, &code, &seconds);
  EXPECT_EQ(code, 0);
  // About five frames before the pause; 19 had it kept playing.
  int played = framesPlayed(err);
  EXPECT_GT(played, 0) << err;
  EXPECT_LT(played, 12) << err;
}

TEST_F(PlayerKeys, PeriodSkipsToTheNextMovie) {
  int code;
  double seconds;
  std::string err = play("\"" + longMovie_ + "\" \"" + shortMovie_ + "\" /s", {{kFirstPressMs, SDLK_PERIOD}},
                         &code, &seconds);
  EXPECT_EQ(code, 0);
  EXPECT_NE(err.find("Total frames: 12\n\nTotal frames played: 12\n"), std::string::npos) << err;
  EXPECT_LT(seconds, 7.5);  // unskipped: 6 s + 1.2 s + the logo's 2.25 s
}

TEST_F(PlayerKeys, ControlMaskBlocksTheKeys) {
  int code;
  double seconds;
  std::string err = play("\"" + shortMovie_ + "\" /s /u7",
                         {{kFirstPressMs, SDLK_SPACE}, {kFirstPressMs + 50, SDLK_PERIOD},
                          {kFirstPressMs + 100, SDLK_ESCAPE}},
                         &code, &seconds);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(framesPlayed(err), 12) << err;
  EXPECT_GT(seconds, 2.25);  // the logo was not cut short either
}

}  // namespace
}  // namespace vexa
