// The player's window on a virtual X server: the pixels on the screen are
// exactly the frame CopyToBuffer converts.  ctest runs this suite under
// xvfb-run (player_under_xvfb) with VEXA_XVFB=1; elsewhere it skips.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "vexa/vexa.h"
#include "movie/movie.h"
#include "test_movies.h"
#include "vexa/surface.h"

#ifdef VEXA_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace vexa {
namespace {

namespace fs = std::filesystem;

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

// Frame `number` of the movie as the player converts it for a 32-bit
// B, G, R, X surface.
Picture convertedFrame(const fs::path& path, uint32_t number) {
  Picture p;
  Movie* movie = openMovie(path.c_str(), flags::neverSkip);
  if (!movie) return p;
  p.width = movie->width;
  p.height = movie->height;
  std::vector<uint8_t> bytes(size_t{p.width} * p.height * 4, 0);
  for (uint32_t f = 1; f <= number; ++f) {
    decodeFrame(movie);
    CopyToBuffer(movie, bytes.data(), static_cast<int32_t>(p.width * 4), p.height, 0, 0,
                 kBgrx32 | copyflags::neverSkip | copyflags::copyAllBlocks);
    if (f < number) nextFrame(movie);
  }
  closeMovie(movie);
  p.pixels.resize(size_t{p.width} * p.height);
  for (size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = bytes[i * 4] | bytes[i * 4 + 1] << 8 | uint32_t{bytes[i * 4 + 2]} << 16;
  return p;
}

Picture screenshot(Display* display) {
  Picture p;
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return p;
  p.width = attributes.width;
  p.height = attributes.height;
  p.pixels.resize(size_t{p.width} * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) p.pixels[size_t{y} * p.width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

// Where the frame appears whole on the screen, if it does.
bool screenShows(const Picture& screen, const Picture& frame) {
  if (frame.width == 0 || screen.width < frame.width || screen.height < frame.height) return false;
  for (uint32_t top = 0; top + frame.height <= screen.height; ++top)
    for (uint32_t left = 0; left + frame.width <= screen.width; ++left) {
      bool same = true;
      for (uint32_t y = 0; same && y < frame.height; ++y)
        same = !std::memcmp(&screen.pixels[size_t{top + y} * screen.width + left], &frame.pixels[size_t{y} * frame.width],
                            frame.width * 4);
      if (same) return true;
    }
  return false;
}

TEST(PlayerOnScreen, ShowsTheConvertedFrame) {
  if (!std::getenv("VEXA_XVFB")) GTEST_SKIP() << "runs under xvfb-run (ctest: player_under_xvfb)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X display";

  fs::path dir = fs::temp_directory_path() / ("vexa-screen-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  fs::path movie = testing::encodeTestMovie(dir, "moving", 60);
  ASSERT_FALSE(movie.empty());
  // Every frame differs (the gradient moves), so frame 5 is told apart from
  // its neighbours.
  const uint32_t kPausedFrame = 5;
  Picture expected = convertedFrame(movie, kPausedFrame);
  ASSERT_EQ(expected.width, 64u);
  ASSERT_NE(convertedFrame(movie, kPausedFrame - 1).pixels, expected.pixels);

  const Picture empty = screenshot(display);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("VEXA_DIALOGS", "stderr", 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("VEXA_TEST_KEYS", (std::to_string(kPausedFrame) + ":space").c_str(), 1);
  // The window surface style copies straight into the window's own pixels.
  std::string args[] = {testing::vexaPlayer(), movie.string(), "/x200", "/y150", "/b1"};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  unsetenv("VEXA_TEST_KEYS");

  // The player pauses itself on frame 5.  While it plays, the screen changes
  // every 100 ms; once two screenshots 300 ms apart agree (and the window is
  // up), it has paused and what it shows must be frame 5.
  std::optional<Picture> settled;
  Picture previous = screenshot(display);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!settled && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture current = screenshot(display);
    if (current.pixels == previous.pixels && current.pixels != empty.pixels) settled = current;
    previous = std::move(current);
  }
  ASSERT_TRUE(settled) << "the screen never settled on a paused frame";
  EXPECT_TRUE(screenShows(*settled, expected)) << "the paused screen is not frame " << kPausedFrame;

  kill(pid, SIGTERM);  // SDL turns it into a quit: the window closes normally
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream errors(dir / "stderr");
  std::string errorText((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << errorText;
  XCloseDisplay(display);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vexa

#else  // built without Xlib

TEST(PlayerOnScreen, ShowsTheConvertedFrame) { GTEST_SKIP() << "built without Xlib"; }

#endif
