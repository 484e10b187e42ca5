// The real player on a virtual X server with a window manager (openbox),
// driven by VEXA_TEST_KEYS and read back from the screen through Xlib.
// ctest runs these suites under xvfb-run (player_under_xvfb, again without
// the window manager as player_without_window_manager, and
// player_on_palette_screen) with VEXA_XVFB=1; elsewhere they skip.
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
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "movie/movie.h"
#include "platform/message_box.h"
#include "player/update_reminder.h"
#include "player/window_icon.h"
#include "test_movies.h"
#include "vexa/surface.h"
#include "vexa/vexa.h"

#ifdef VEXA_HAVE_X11
#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace vexa {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB

  uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

Picture fromBgrx(const uint8_t* bytes, uint32_t width, uint32_t height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(size_t{width} * height);
  for (size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = bytes[i * 4] | bytes[i * 4 + 1] << 8 | uint32_t{bytes[i * 4 + 2]} << 16;
  return p;
}

// Frame `number` of the movie as the player converts it for a 32-bit
// B, G, R, X surface.
Picture convertedFrame(const fs::path& path, uint32_t number) {
  Movie* movie = openMovie(path.c_str(), flags::neverSkip);
  if (!movie) return {};
  const uint32_t width = movie->width, height = movie->height;
  std::vector<uint8_t> bytes(size_t{width} * height * 4, 0);
  for (uint32_t f = 1; f <= number; ++f) {
    decodeFrame(movie);
    CopyToBuffer(movie, bytes.data(), static_cast<int32_t>(width * 4), height, 0, 0,
                 kBgrx32 | copyflags::neverSkip | copyflags::copyAllBlocks);
    if (f < number) nextFrame(movie);
  }
  closeMovie(movie);
  return fromBgrx(bytes.data(), width, height);
}

struct Spot {
  uint32_t x, y;
};

// Where the picture appears whole on the screen, if it does.
std::optional<Spot> findOnScreen(const Picture& screen, const Picture& picture) {
  if (picture.width == 0 || screen.width < picture.width || screen.height < picture.height) return {};
  for (uint32_t top = 0; top + picture.height <= screen.height; ++top)
    for (uint32_t left = 0; left + picture.width <= screen.width; ++left) {
      bool same = true;
      for (uint32_t y = 0; same && y < picture.height; ++y)
        same = !std::memcmp(&screen.pixels[size_t{top + y} * screen.width + left],
                            &picture.pixels[size_t{y} * picture.width], picture.width * 4);
      if (same) return Spot{left, top};
    }
  return {};
}

struct Area {
  uint32_t x, y, width, height;
  bool holds(uint32_t px, uint32_t py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Whether the screen shows the picture at `at`, but for an area of the
// picture that something is drawn over.
bool showsAt(const Picture& screen, Spot at, const Picture& picture, Area drawnOver) {
  if (at.x + picture.width > screen.width || at.y + picture.height > screen.height) return false;
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x)
      if (!drawnOver.holds(x, y) && screen.at(at.x + x, at.y + y) != picture.at(x, y)) return false;
  return true;
}

// The picture's rows from `first` on, as a picture of its own.
Picture rowsFrom(const Picture& picture, uint32_t first) {
  Picture part = picture;
  part.pixels.erase(part.pixels.begin(), part.pixels.begin() + size_t{first} * picture.width);
  part.height -= first;
  return part;
}

// Where the "Paused" marker goes over a picture: 10 pixels in from its
// top-left corner, about 70 x 32 pixels.
constexpr Area kMarkerArea{0, 0, 90, 48};

// Whether the picture is shown scaled into the screen area: the pixel at
// the centre of each source pixel's scaled square is that source pixel.
bool showsScaled(const Picture& screen, Area area, const Picture& picture) {
  for (uint32_t sy = 0; sy < picture.height; ++sy)
    for (uint32_t sx = 0; sx < picture.width; ++sx) {
      const uint32_t x = area.x + uint32_t((sx + 0.5) * area.width / picture.width);
      const uint32_t y = area.y + uint32_t((sy + 0.5) * area.height / picture.height);
      if (x >= screen.width || y >= screen.height || screen.at(x, y) != picture.at(sx, sy)) return false;
    }
  return true;
}

// Counts the pixels of a screen area that are not black.
size_t litPixels(const Picture& screen, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  size_t lit = 0;
  for (uint32_t y = top; y < bottom && y < screen.height; ++y)
    for (uint32_t x = left; x < right && x < screen.width; ++x) lit += screen.at(x, y) != 0;
  return lit;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("VEXA_XVFB")) return;
    display_ = XOpenDisplay(nullptr);
    // A window that went away between two looks is no reason to stop.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // ctest runs the suite once more on a bare X server
    // (player_without_window_manager).
    if (display_ && !std::getenv("VEXA_XVFB_BARE")) startWindowManager();
  }
  static void TearDownTestSuite() {
    if (windowManager_ > 0) {
      kill(windowManager_, SIGTERM);
      waitpid(windowManager_, nullptr, 0);
      windowManager_ = 0;
    }
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }

  // openbox, as a user's desktop has a window manager; the suite waits
  // until it has taken the screen.
  static void startWindowManager() {
    std::string program = "/usr/bin/openbox";
    if (access(program.c_str(), X_OK) != 0) return;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&windowManager_, argv[0], &actions, nullptr, argv, environ) != 0) windowManager_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 100 && windowManager_ > 0 && !windowManagerRuns(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  static bool windowManagerRuns() {
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    return found;
  }

  void SetUp() override {
    if (!std::getenv("VEXA_XVFB")) GTEST_SKIP() << "runs under xvfb-run (ctest: player_under_xvfb)";
    ASSERT_NE(display_, nullptr) << "no X display";
    dir_ = fs::temp_directory_path() / ("vexa-screen-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    // The last test's window is gone from the manager's list.
    for (int i = 0; i < 100 && playerWindow() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    empty_ = screenshot();
  }
  void TearDown() override {
    if (player_ > 0) {
      kill(player_, SIGKILL);
      waitpid(player_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Why a test that needs a window manager cannot run; null when it can.
  static const char* noWindowManager() {
    if (std::getenv("VEXA_XVFB_BARE")) return "needs a window manager";
    if (!windowManagerRuns()) return "openbox is not installed (make test-deps)";
    return nullptr;
  }

  Picture screenshot() {
    Picture p;
    Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, root, &attributes);
    XImage* image = XGetImage(display_, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = attributes.width;
    p.height = attributes.height;
    p.pixels.resize(size_t{p.width} * p.height);
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x) p.pixels[size_t{y} * p.width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }

  void startPlayer(std::vector<std::string> args, const std::string& keys) {
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("VEXA_DIALOGS", "stderr", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VEXA_TEST_KEYS", keys.c_str(), 1);
    args.insert(args.begin(), testing::vexaPlayer());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&player_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("VEXA_TEST_KEYS");
  }

  // Screenshots every 100 ms until one satisfies `wanted` (returned), or
  // until the player has ended or the time is up.
  std::optional<Picture> waitForScreen(const std::function<bool(const Picture&)>& wanted, int seconds = 15) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      Picture current = screenshot();
      if (wanted(current)) return current;
      if (player_ > 0 && waitpid(player_, &status_, WNOHANG) == player_) {
        player_ = 0;
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  // The player's exit code once it ends by itself (-1 when it does not).
  int waitForExit(int seconds = 20) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (player_ > 0 && Clock::now() < deadline) {
      if (waitpid(player_, &status_, WNOHANG) == player_) player_ = 0;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (player_ > 0) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  // SIGTERM is a quit for SDL: the window closes normally.
  int endPlayer() {
    if (player_ > 0) kill(player_, SIGTERM);
    return waitForExit();
  }

  std::string errors() { return readText(dir_ / "stderr"); }

  // A 64 x 48 movie of 4 seconds whose tinted picture stands still, and
  // that picture as the player converts it.
  fs::path stillMovie(Picture* frame) {
    testing::TestPictures pictures;
    pictures.frames = 40;
    pictures.moving = false;
    pictures.cb = 90;
    pictures.cr = 170;
    fs::path movie = testing::encodeTestMovie(dir_, "still", pictures);
    if (!movie.empty()) *frame = convertedFrame(movie, 1);
    return movie;
  }

  // A window's title (SDL sets it as UTF-8).
  std::string windowName(Window window) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 64, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
      name.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return name;
  }

  // A window of that title, a top-level one or one inside a manager's
  // frame, and the place of its top-level window; looks `tries` times,
  // 50 ms apart.  0 when there is none.
  Window findWindowNamed(const std::string& name, XWindowAttributes* topLevel, int tries) {
    for (int i = 0; i < tries; ++i) {
      Window root, parent, *tops = nullptr;
      unsigned count = 0;
      Window found = 0;
      if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &tops, &count)) {
        for (unsigned t = 0; t < count && !found; ++t) {
          if (windowName(tops[t]) == name) found = tops[t];
          Window* inner = nullptr;
          unsigned innerCount = 0;
          if (!found && XQueryTree(display_, tops[t], &root, &parent, &inner, &innerCount))
            for (unsigned k = 0; k < innerCount && !found; ++k)
              if (windowName(inner[k]) == name) found = inner[k];
          if (inner) XFree(inner);
          if (found) XGetWindowAttributes(display_, tops[t], topLevel);
        }
      }
      if (tops) XFree(tops);
      if (found) return found;
      if (i + 1 < tries) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  // The one window the window manager manages: the player's.
  Window playerWindow() {
    Atom clients = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    Window window = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), clients, 0, 16, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        count == 1)
      window = reinterpret_cast<Window*>(data)[0];
    if (data) XFree(data);
    return window;
  }

  static Display* display_;
  static pid_t windowManager_;
  fs::path dir_;
  Picture empty_;
  pid_t player_ = 0;
  int status_ = 0;
};

Display* ScreenTest::display_ = nullptr;
pid_t ScreenTest::windowManager_ = 0;

using PlayerOnScreen = ScreenTest;

TEST_F(PlayerOnScreen, ShowsTheConvertedFrame) {
  fs::path movie = testing::encodeTestMovie(dir_, "moving", 60);
  ASSERT_FALSE(movie.empty());
  // Every frame differs (the gradient moves), so frame 5 is told apart from
  // its neighbours.
  const uint32_t kPausedFrame = 5;
  Picture expected = convertedFrame(movie, kPausedFrame);
  ASSERT_EQ(expected.width, 64u);
  ASSERT_NE(convertedFrame(movie, kPausedFrame - 1).pixels, expected.pixels);

  // The window surface style copies straight into the window's own pixels.
  // The player pauses itself on frame 5; while it plays the screen changes
  // every 100 ms, so two screenshots 300 ms apart that agree show the pause.
  startPlayer({movie.string(), "/x200", "/y150", "/b1"}, std::to_string(kPausedFrame) + ":space");
  Picture previous = screenshot();
  std::optional<Picture> settled = waitForScreen([&](const Picture& current) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool same = current.pixels == previous.pixels && current.pixels != empty_.pixels;
    previous = current;
    return same;
  });
  ASSERT_TRUE(settled) << "the screen never settled on a paused frame\n" << errors();
  // The frame is there but for the "Paused" marker over its top-left part
  // (it covers the picture down to row 41).
  std::optional<Spot> lower = findOnScreen(*settled, rowsFrom(expected, 42));
  ASSERT_TRUE(lower) << "the paused screen is not frame " << kPausedFrame;
  EXPECT_TRUE(showsAt(*settled, Spot{lower->x, lower->y - 42}, expected, kMarkerArea))
      << "the paused screen is not frame " << kPausedFrame;
  EXPECT_EQ(endPlayer(), 0) << errors();
}

// After a movie larger than the logo, the logo shows centred in the same
// window on the automatic style (the window's own pixels).
TEST_F(PlayerOnScreen, LogoShowsAfterALargeMovie) {
  testing::TestPictures pictures;
  pictures.width = 640;
  pictures.height = 480;
  pictures.frames = 3;
  fs::path movie = testing::encodeTestMovie(dir_, "large", pictures);
  ASSERT_FALSE(movie.empty());
  LogoPicture logo = logoPicture();
  ASSERT_FALSE(logo.bgrx.empty());
  const Picture expected = fromBgrx(logo.bgrx.data(), logo.width, logo.height);

  startPlayer({movie.string()}, "");
  std::optional<Spot> where;
  std::optional<Picture> shown = waitForScreen([&](const Picture& screen) {
    where = findOnScreen(screen, expected);
    return where.has_value();
  });
  ASSERT_TRUE(shown) << "the logo never showed\n" << errors();
  // In the middle of the 640 x 480 picture the window was sized for: the
  // picture's area around the logo is black.
  const uint32_t left = where->x - (640 - logo.width) / 2, top = where->y - (480 - logo.height) / 2;
  EXPECT_EQ(litPixels(*shown, left, top, left + 640, top + 480),
            litPixels(*shown, where->x, where->y, where->x + logo.width, where->y + logo.height));
  EXPECT_EQ(waitForExit(), 0) << errors();  // the logo ends the player after 2.25 s
}

// F puts the picture over the whole screen, scaled with its aspect kept on
// black; F again brings back the window with the picture at its own size.
TEST_F(PlayerOnScreen, FullScreenToggleCoversTheScreen) {
  if (const char* why = noWindowManager()) GTEST_SKIP() << why;
  Picture frame;
  fs::path movie = stillMovie(&frame);
  ASSERT_FALSE(movie.empty());
  ASSERT_EQ(frame.width, 64u);

  startPlayer({movie.string()}, "300ms:f,2000ms:f");
  // 64 x 48 scaled by 20 is 1280 x 960 on the 1280 x 1024 screen: black
  // bands of 32 rows above and below, each source pixel a 20 x 20 square.
  std::optional<Picture> full = waitForScreen([&](const Picture& screen) {
    return !litPixels(screen, 0, 0, 1280, 32) && !litPixels(screen, 0, 992, 1280, 1024) &&
           showsScaled(screen, Area{0, 32, 1280, 960}, frame);
  });
  ASSERT_TRUE(full) << "the picture never covered the screen\n" << errors();
  std::optional<Picture> windowed = waitForScreen([&](const Picture& screen) {
    return findOnScreen(screen, frame).has_value() && litPixels(screen, 0, 0, 1280, 32) == 0;
  });
  EXPECT_TRUE(windowed) << "the window did not come back\n" << errors();
  EXPECT_EQ(endPlayer(), 0) << errors();
}

// Right goes 5 seconds (50 frames) forward, Left back, to exactly that
// frame: the movie has one key frame, so the frames between are decoded
// without being shown.  Paused, the movie shows the frame and stays paused.
TEST_F(PlayerOnScreen, SeekShowsTheFrameFiveSecondsAway) {
  testing::TestPictures pictures;
  pictures.frames = 100;
  fs::path movie = testing::encodeTestMovie(dir_, "long", pictures);
  ASSERT_FALSE(movie.empty());
  const Picture frame5 = convertedFrame(movie, 5), frame55 = convertedFrame(movie, 55);
  startPlayer({movie.string()}, "5:space,5:right,2000ms:left");
  auto showing = [&](const Picture& frame) {
    return waitForScreen([&](const Picture& screen) {
      std::optional<Spot> lower = findOnScreen(screen, rowsFrom(frame, 42));
      return lower && showsAt(screen, Spot{lower->x, lower->y - 42}, frame, kMarkerArea);
    });
  };
  EXPECT_TRUE(showing(frame55)) << "Right did not land on frame 55\n" << errors();
  EXPECT_TRUE(showing(frame5)) << "Left did not land on frame 5\n" << errors();
  EXPECT_EQ(endPlayer(), 0) << errors();
}

// A maximised window (the window manager's doing, as from its button)
// shows the picture as large as its client area allows, aspect kept, on
// black.  The movie stands still: nothing but the fitting redraws it.
TEST_F(PlayerOnScreen, MaximisedWindowFitsThePicture) {
  if (const char* why = noWindowManager()) GTEST_SKIP() << why;
  Picture frame;
  fs::path movie = stillMovie(&frame);
  ASSERT_FALSE(movie.empty());
  startPlayer({movie.string()}, "");
  Window client = 0;
  ASSERT_TRUE(waitForScreen([&](const Picture& screen) {
    client = playerWindow();
    return client && findOnScreen(screen, frame).has_value();
  })) << errors();
  XEvent maximise{};
  maximise.xclient.type = ClientMessage;
  maximise.xclient.window = client;
  maximise.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
  maximise.xclient.format = 32;
  maximise.xclient.data.l[0] = 1;  // add
  maximise.xclient.data.l[1] = long(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  maximise.xclient.data.l[2] = long(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &maximise);
  XFlush(display_);
  // The client area once maximised, and the picture fitted into it.
  Area fitted{0, 0, 0, 0}, clientArea{0, 0, 0, 0};
  std::optional<Picture> shown = waitForScreen([&](const Picture& screen) {
    XWindowAttributes attributes;
    Window child;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(display_, client, &attributes) || attributes.width < 640) return false;
    XTranslateCoordinates(display_, client, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    clientArea = Area{uint32_t(x), uint32_t(y), uint32_t(attributes.width), uint32_t(attributes.height)};
    const uint32_t byWidth = clientArea.width * 48 / 64, byHeight = clientArea.height * 64 / 48;
    fitted = byWidth <= clientArea.height
                 ? Area{clientArea.x, clientArea.y + (clientArea.height - byWidth) / 2, clientArea.width, byWidth}
                 : Area{clientArea.x + (clientArea.width - byHeight) / 2, clientArea.y, byHeight, clientArea.height};
    return showsScaled(screen, fitted, frame) &&
           litPixels(screen, clientArea.x, clientArea.y, clientArea.x + clientArea.width,
                     clientArea.y + clientArea.height) ==
               litPixels(screen, fitted.x, fitted.y, fitted.x + fitted.width, fitted.y + fitted.height);
  });
  EXPECT_TRUE(shown) << "client " << clientArea.width << "x" << clientArea.height << ": the picture does not fill "
                     << fitted.width << "x" << fitted.height << "\n"
                     << errors();
  EXPECT_EQ(endPlayer(), 0) << errors();
}

// Space shows "Paused" over the picture; Space again takes it away.
TEST_F(PlayerOnScreen, PauseMarkerShowsWhilePaused) {
  testing::TestPictures pictures;
  pictures.frames = 60;
  pictures.cb = 90;  // tinted: no grey in the picture, the marker's box is grey
  pictures.cr = 170;
  fs::path movie = testing::encodeTestMovie(dir_, "tinted", pictures);
  ASSERT_FALSE(movie.empty());
  const Picture frame5 = convertedFrame(movie, 5);

  startPlayer({movie.string()}, "5:space,2000ms:space");
  const uint32_t kMarkerBox = 0x282828;
  auto markerOver = [&](const Picture& screen, const Spot& picture) {
    size_t box = 0, white = 0;
    for (uint32_t y = picture.y + 10; y < picture.y + 30; ++y)
      for (uint32_t x = picture.x + 10; x < picture.x + 60; ++x) {
        box += screen.at(x, y) == kMarkerBox;
        white += screen.at(x, y) == 0xFFFFFF;
      }
    return box > 200 && white > 20;
  };
  // Frame 5, where the player paused, around the marker.
  std::optional<Spot> where;
  std::optional<Picture> paused = waitForScreen([&](const Picture& screen) {
    where = findOnScreen(screen, rowsFrom(frame5, 42));
    if (where) where->y -= 42;
    return where && showsAt(screen, *where, frame5, kMarkerArea) && markerOver(screen, *where);
  });
  ASSERT_TRUE(paused) << "no marker over the paused frame\n" << errors();
  const Spot picture = *where;
  std::optional<Picture> playing = waitForScreen([&](const Picture& screen) {
    size_t grey = 0;
    for (uint32_t y = picture.y; y < picture.y + 48; ++y)
      for (uint32_t x = picture.x; x < picture.x + 64; ++x) grey += screen.at(x, y) == kMarkerBox;
    return grey == 0;
  });
  EXPECT_TRUE(playing) << "the marker stayed after Space\n" << errors();
  EXPECT_EQ(endPlayer(), 0) << errors();
}

// The first window's client area is where placement puts it once the
// window manager's frame is counted: centred, its left edge on a multiple
// of 4 pixels.
TEST_F(PlayerOnScreen, FirstWindowIsPlacedWithItsFrame) {
  if (const char* why = noWindowManager()) GTEST_SKIP() << why;
  Picture frame;
  fs::path movie = stillMovie(&frame);
  ASSERT_FALSE(movie.empty());
  startPlayer({movie.string()}, "");
  std::optional<Spot> where;
  ASSERT_TRUE(waitForScreen([&](const Picture& screen) {
    where = findOnScreen(screen, frame);
    return where.has_value();
  })) << errors();
  // The frame the manager put around the player's window.
  long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
  Atom frameAtom = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
  const Window player = playerWindow();
  ASSERT_NE(player, 0u);
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display_, player, frameAtom, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data),
            Success);
  ASSERT_EQ(count, 4u);
  for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<long*>(data)[i];
  XFree(data);
  const long windowWidth = 64 + extents[0] + extents[1], windowHeight = 48 + extents[2] + extents[3];
  EXPECT_EQ(long(where->x), (((1280 - windowWidth) / 2) & ~3L) + extents[0]);
  EXPECT_EQ(long(where->y), (1024 - windowHeight) / 2 + extents[2]);
  EXPECT_EQ(endPlayer(), 0) << errors();
}

// /D changes the display mode and the window covers the screen in it: the
// picture sits where placement centres it, on black.
TEST_F(PlayerOnScreen, DisplayModeChangePlacesThePictureOnBlack) {
  Picture frame;
  fs::path movie = stillMovie(&frame);
  ASSERT_FALSE(movie.empty());
  startPlayer({movie.string(), "/d213"}, "");  // 1280 x 1024, 32-bit: the virtual screen's own mode
  std::optional<Spot> where;
  std::optional<Picture> shown = waitForScreen([&](const Picture& screen) {
    where = findOnScreen(screen, frame);
    return where && litPixels(screen, 0, 0, 1280, 1024) == litPixels(screen, where->x, where->y, where->x + 64,
                                                                       where->y + 48);
  });
  ASSERT_TRUE(shown) << "the picture never stood alone on black\n" << errors();
  EXPECT_EQ(where->x, ((1280u - 64) / 2) & ~3u);
  EXPECT_EQ(where->y, (1024u - 48) / 2);
  EXPECT_EQ(endPlayer(), 0) << errors();
}

// The update question (asked only by builds with an update site), as the
// player asks it before its first movie, its window still hidden: the box
// is on the screen and centred across it (on a bare X server too), Enter
// answers No, and SIGTERM ends the asking process with its dialog (SDL
// shows the dialog from a child process of its own).
TEST_F(PlayerOnScreen, UpdateQuestionDefaultsToNoAndEndsWithTheProcess) {
  auto ask = [] {
    const pid_t pid = fork();
    if (pid == 0) {
      unsetenv("VEXA_DIALOGS");
      setenv("SDL_VIDEODRIVER", "x11", 1);
      if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(3);
      SDL_Window* hidden = SDL_CreateWindow("owner", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 32, 32,
                                            SDL_WINDOW_HIDDEN);
      const bool yes = askYesNo(kUpdateTitle, kUpdateQuestion, hidden);
      _exit(yes ? 10 : 11);
    }
    return pid;
  };
  player_ = ask();
  ASSERT_GT(player_, 0);
  XWindowAttributes frame{};
  const Window box = findWindowNamed(kUpdateTitle, &frame, 100);
  ASSERT_NE(box, 0u) << "no dialog; the asking process ended with " << waitForExit(1);
  // The box can be seen before the window manager has framed and placed
  // it (a slow start, as under a sanitizer): give the placing a moment.
  for (int i = 0; i < 40 && std::abs(frame.x + frame.width / 2 - 640) > 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    findWindowNamed(kUpdateTitle, &frame, 1);
  }
  // On the screen and centred across it, the buttons in reach.
  EXPECT_GE(frame.x, 0);
  EXPECT_GE(frame.y, 0);
  EXPECT_LE(frame.x + frame.width, 1280);
  EXPECT_LE(frame.y + frame.height, 1024);
  EXPECT_NEAR(frame.x + frame.width / 2, 640, 4);
  XEvent key{};
  key.xkey.type = KeyPress;
  key.xkey.display = display_;
  key.xkey.window = box;
  key.xkey.root = DefaultRootWindow(display_);
  key.xkey.same_screen = True;
  key.xkey.keycode = XKeysymToKeycode(display_, XK_Return);
  XSendEvent(display_, box, True, KeyPressMask, &key);
  key.xkey.type = KeyRelease;
  XSendEvent(display_, box, True, KeyReleaseMask, &key);
  XFlush(display_);
  EXPECT_EQ(waitForExit(5), 11) << "Enter did not answer No";

  player_ = ask();
  ASSERT_GT(player_, 0);
  ASSERT_NE(findWindowNamed(kUpdateTitle, &frame, 100), 0u) << "no dialog";
  kill(player_, SIGTERM);
  EXPECT_EQ(waitForExit(5), -1);  // ended by the signal, not by an answer
  EXPECT_TRUE(WIFSIGNALED(status_) && WTERMSIG(status_) == SIGTERM);
  // The dialog went with it.
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = findWindowNamed(kUpdateTitle, &frame, 1) == 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the dialog outlived the process";
}

// An 8-bit screen (ctest: player_on_palette_screen) has no style a movie
// can play on, and the player says why.
TEST(PlayerOnPaletteScreen, SaysPalettesAreNotSupported) {
  if (!std::getenv("VEXA_XVFB_PALETTE")) GTEST_SKIP() << "runs on an 8-bit xvfb-run screen";
  const fs::path dir = fs::temp_directory_path() / ("vexa-palette-" + std::to_string(::getpid()));
  fs::create_directories(dir / "config");
  fs::path movie = testing::encodeTestMovie(dir, "clip", 3);
  ASSERT_FALSE(movie.empty());
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("VEXA_DIALOGS", "stderr", 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (const char* style : {"/b0", "/b2", "/b9"}) {
    std::string args[] = {testing::vexaPlayer(), movie.string(), style};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << style;
    // (A sanitizer build may add its report after it.)
    const std::string expected = "Vexa Error: 256 color mode not supported.\n";
    EXPECT_EQ(readText(dir / "stderr").substr(0, expected.size()), expected) << style;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vexa

#else  // built without Xlib

TEST(PlayerOnScreen, ShowsTheConvertedFrame) { GTEST_SKIP() << "built without Xlib"; }

#endif
