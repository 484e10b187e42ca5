// Opening display buffers on a real SDL video driver: the automatic choice,
// explicit styles, locking, mode changes, cursor balance, and the pixels
// that reach the window for every style the driver can back.  CTest runs
// this under SDL's dummy driver, and once more under a virtual X server
// (SDL_VIDEODRIVER=x11) where the accelerated styles exist too.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vexa/vexa.h"
#include "display/display_buffer.h"
#include "movie/movie.h"
#include "vexa/surface.h"
#include "support/sanitizers.h"

#if defined(VEXA_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
struct LeakCheckPause {
  LeakCheckPause() { __lsan_disable(); }
  ~LeakCheckPause() { __lsan_enable(); }
};
#else
struct LeakCheckPause {
  LeakCheckPause() {}  // user-provided, so an unused guard draws no warning
};
#endif

namespace vexa {
namespace {

struct CloseBuffer {
  void operator()(DisplayBuffer* b) const { closeDisplayBuffer(b); }
};
using BufferPtr = std::unique_ptr<DisplayBuffer, CloseBuffer>;

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An X server now and then refuses a connection made right after the
    // last one closed; a few tries tell that apart from having no display.
    int tries = 0;
    while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (++tries == 20) GTEST_SKIP() << "no video: " << SDL_GetError();
      SDL_Delay(50);
    }
    videoUp_ = true;
    driver_ = SDL_GetCurrentVideoDriver();
  }
  void TearDown() override {
    for (SDL_Window* w : windows_) SDL_DestroyWindow(w);
    if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SDL_Window* makeWindow(int w, int h) {
    SDL_Window* window = SDL_CreateWindow("vexa display test", 0, 0, w, h, SDL_WINDOW_SHOWN);
    EXPECT_NE(window, nullptr) << SDL_GetError();
    if (window) windows_.push_back(window);
    SDL_PumpEvents();
    return window;
  }
  bool dummy() const { return driver_ == "dummy" || driver_ == "offscreen"; }
  // Whether SDL can put an accelerated renderer on a window of this driver.
  bool acceleratedRendererAvailable() {
    SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    if (!probe) return false;
    SDL_Renderer* r = SDL_CreateRenderer(probe, -1, SDL_RENDERER_ACCELERATED);
    if (r) SDL_DestroyRenderer(r);
    SDL_DestroyWindow(probe);
    return r != nullptr;
  }

  std::string driver_;
  bool videoUp_ = false;
  std::vector<SDL_Window*> windows_;
};

using DisplayOpen = DisplayTest;

TEST_F(DisplayOpen, AutomaticChoiceTakesTheWindowSurfaceWhenNoScalingIsAsked) {
  SDL_Window* window = makeWindow(160, 120);
  BufferPtr b(openDisplayBuffer(window, 160, 120, kStyleAutomatic));
  ASSERT_TRUE(b) << displayLastError();
  const int32_t type = surfaceTypeOfSdlFormat(SDL_GetWindowSurface(window)->format->format);
  ASSERT_GT(type, 0);
  EXPECT_EQ(b->style, kStylePrimary);
  EXPECT_STREQ(displayStyleName(b.get()), "DirectDraw primary surface");
  EXPECT_EQ(b->flags, uint32_t(type) | displayflags::writesVisible | displayflags::redrawAll);
  EXPECT_EQ(b->scaleClasses, 0u);
  EXPECT_EQ(b->softwareCursor, 0u);
  EXPECT_EQ(b->destWidth, 160u);
  EXPECT_EQ(b->destHeight, 120u);
}

TEST_F(DisplayOpen, AutomaticChoiceWithScalingSkipsTheWindowSurface) {
  SDL_Window* window = makeWindow(160, 120);
  BufferPtr b(openDisplayBuffer(window, 160, 120, scale::stretchXWhole | scale::stretchYWhole));
  ASSERT_TRUE(b) << displayLastError();
  EXPECT_EQ(b->style, kStyleDib);
  EXPECT_STREQ(displayStyleName(b.get()), "DIB Section");
  EXPECT_EQ(b->scaleClasses, scale::all);
  EXPECT_TRUE(b->flags & displayflags::stretchedBlit);
  EXPECT_TRUE(b->flags & displayflags::redrawAll);
  EXPECT_EQ(b->flags & displayflags::surfaceTypeMask, uint32_t(kBgrx32));
  // Rows padded to 32 bytes.
  EXPECT_EQ(b->dibPitch % 32, 0u);
  EXPECT_GE(b->dibPitch, 160u * 4);
  EXPECT_EQ(setDisplayStretch(b.get(), 320, 240), 1u);
}

TEST_F(DisplayOpen, RefusedRequestsReportTheirTexts) {
  SDL_Window* window = makeWindow(64, 64);
  EXPECT_EQ(openDisplayBuffer(window, 0, 64, 0), nullptr);
  EXPECT_EQ(openDisplayBuffer(window, 64, 0, 0), nullptr);
  EXPECT_EQ(openDisplayBuffer(nullptr, 64, 64, 0), nullptr);
  EXPECT_EQ(openDisplayBuffer(window, 64, 64, 11), nullptr);
  EXPECT_STREQ(displayLastError(), "No capable blitting style available.");
  // The window surface cannot scale.
  EXPECT_EQ(openDisplayBuffer(window, 64, 64, kStylePrimary | scale::stretchX), nullptr);
  EXPECT_STREQ(displayLastError(), "No capable blitting style available.");
}

TEST(DisplayWithoutVideo, ExplicitStylesAreNotAvailable) {
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  // No window can exist without video; the pointer is never looked at.
  int notAWindow = 0;
  auto* window = reinterpret_cast<SDL_Window*>(&notAWindow);
  EXPECT_EQ(openDisplayBuffer(window, 64, 64, kStyleRgbVideo), nullptr);
  EXPECT_STREQ(displayLastError(), "DirectDraw is not available");
  EXPECT_EQ(openDisplayBuffer(window, 64, 64, kStyleAutomatic), nullptr);
  EXPECT_STREQ(displayLastError(), "No capable blitting style available.");
  EXPECT_EQ(openDisplayBuffer(window, 64, 64, kStyleDib), nullptr);
  EXPECT_STREQ(displayLastError(), "Unable to create DIBSection.");
}

TEST_F(DisplayOpen, LockUnlockAndMovesDriveTheRedrawFlag) {
  SDL_Window* window = makeWindow(64, 48);
  BufferPtr b(openDisplayBuffer(window, 64, 48, kStyleDib));
  ASSERT_TRUE(b) << displayLastError();
  EXPECT_TRUE(b->flags & displayflags::redrawAll) << "a new buffer is drawn whole";
  ASSERT_EQ(lockDisplayBuffer(b.get()), 1u);
  EXPECT_EQ(b->buffer, b->dibBits);
  EXPECT_EQ(b->pitch, b->dibPitch);
  EXPECT_EQ(unlockDisplayBuffer(b.get()), 1u);
  EXPECT_EQ(b->buffer, nullptr);
  EXPECT_EQ(b->pitch, 0u);
  EXPECT_FALSE(b->flags & displayflags::redrawAll);
  EXPECT_EQ(setDisplayPosition(b.get(), 8, 4), 1u);
  EXPECT_TRUE(b->flags & displayflags::redrawAll) << "a move redraws everything";
  EXPECT_EQ(b->offsetX, 8);
  EXPECT_EQ(b->offsetY, 4);
}

TEST_F(DisplayOpen, WindowSurfaceLockNeedsRoomForTheWholeImage) {
  SDL_Window* window = makeWindow(64, 48);
  BufferPtr b(openDisplayBuffer(window, 64, 48, kStylePrimary));
  ASSERT_TRUE(b) << displayLastError();
  ASSERT_EQ(lockDisplayBuffer(b.get()), 1u);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  EXPECT_EQ(b->buffer, static_cast<uint8_t*>(surface->pixels));
  unlockDisplayBuffer(b.get());

  // Moved by (4, 2), the image would run past the window surface: the lock
  // refuses rather than let the copy write outside it.
  setDisplayPosition(b.get(), 4, 2);
  EXPECT_EQ(lockDisplayBuffer(b.get()), 0u);
  EXPECT_TRUE(b->flags & displayflags::redrawAll);
  EXPECT_EQ(b->buffer, nullptr);
  // A window grown to hold it gives a lock at the image position.
  SDL_SetWindowSize(window, 68, 50);
  SDL_PumpEvents();
  ASSERT_EQ(lockDisplayBuffer(b.get()), 1u) << SDL_GetError();
  surface = SDL_GetWindowSurface(window);
  EXPECT_EQ(b->buffer, static_cast<uint8_t*>(surface->pixels) + 2 * surface->pitch + 4 * 4);
  unlockDisplayBuffer(b.get());
}

TEST_F(DisplayOpen, ClearFillsTheImageBlack) {
  SDL_Window* window = makeWindow(64, 48);
  BufferPtr b(openDisplayBuffer(window, 40, 30, kStyleDib));
  ASSERT_TRUE(b) << displayLastError();
  std::memset(b->dibBits, 0x5A, size_t(b->dibPitch) * 30);
  ASSERT_EQ(clearDisplayBuffer(b.get()), 1u);
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 40 * 4; ++x)
      ASSERT_EQ(b->dibBits[y * b->dibPitch + x], 0) << x << "," << y;
}

TEST_F(DisplayOpen, ModeChangeGoesWithTheLastBuffer) {
  SDL_Window* window = makeWindow(64, 48);
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  auto fullscreen = [&] { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; };

  // Code 1 tries 16 bits first: only the desktop's own depth exists.
  setDisplayVideoMode(uint32_t(desktop.w), uint32_t(desktop.h), 1);
  BufferPtr first(openDisplayBuffer(window, 64, 48, kStylePrimary | displayopen::changeMode));
  ASSERT_TRUE(first) << displayLastError();
  EXPECT_TRUE(fullscreen());
  BufferPtr second(openDisplayBuffer(window, 64, 48, kStylePrimary | displayopen::changeMode));
  ASSERT_TRUE(second) << displayLastError();
  first.reset();
  EXPECT_TRUE(fullscreen()) << "one buffer still holds the mode";
  second.reset();
  EXPECT_FALSE(fullscreen()) << "the last buffer gives the mode back";

  // The requested mode was used once and is forgotten.
  BufferPtr again(openDisplayBuffer(window, 64, 48, kStylePrimary | displayopen::changeMode));
  ASSERT_TRUE(again);
  EXPECT_FALSE(fullscreen());
  again.reset();

  // The system-memory style changes the mode on its own path, falling back
  // to any depth of the asked size when the exact depth does not exist.
  setDisplayVideoMode(uint32_t(desktop.w), uint32_t(desktop.h), 16);
  BufferPtr dib(openDisplayBuffer(window, 64, 48, kStyleDib | displayopen::changeMode));
  ASSERT_TRUE(dib) << displayLastError();
  EXPECT_TRUE(dib->holdsModeChange);
  EXPECT_TRUE(fullscreen());
  dib.reset();
  EXPECT_FALSE(fullscreen());
}

TEST_F(DisplayOpen, WindowDestroyedBeforeTheBufferIsClosed) {
  // The player may destroy its window first; the buffer must then not touch
  // the window's renderer or textures again.  SDL keeps the renderer of a
  // destroyed window allocated, and it can no longer be freed safely, so the
  // leak checker is told to look away for this test.
  LeakCheckPause noLeakCheck;
  for (uint32_t style : {kStyleRgbSystem, kStyleDib, kStylePrimary}) {
    SCOPED_TRACE(blitStyleName(style));
    SDL_Window* window = SDL_CreateWindow("doomed", 0, 0, 64, 48, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);
    DisplayBuffer* b = openDisplayBuffer(window, 64, 48, style);
    ASSERT_NE(b, nullptr) << displayLastError();
    SDL_DestroyWindow(window);
    EXPECT_EQ(lockDisplayBuffer(b), style == kStyleDib ? 1u : 0u);
    unlockDisplayBuffer(b);
    blitDisplayBuffer(b, nullptr, 1);
    closeDisplayBuffer(b);
  }
  // A new window gets a renderer of its own, even while a buffer of the
  // dead window is still open; closing that one leaves the new renderer be.
  SDL_Window* doomed = SDL_CreateWindow("doomed", 0, 0, 64, 48, SDL_WINDOW_SHOWN);
  DisplayBuffer* old = openDisplayBuffer(doomed, 64, 48, kStyleRgbSystem);
  ASSERT_NE(old, nullptr) << displayLastError();
  SDL_DestroyWindow(doomed);
  SDL_Window* window = makeWindow(64, 48);
  BufferPtr b(openDisplayBuffer(window, 64, 48, kStyleRgbSystem));
  ASSERT_TRUE(b) << displayLastError();
  closeDisplayBuffer(old);
  EXPECT_EQ(SDL_GetRenderer(window), b->renderer);
  EXPECT_EQ(lockDisplayBuffer(b.get()), 1u);
  unlockDisplayBuffer(b.get());
  blitDisplayBuffer(b.get(), nullptr, 1);
}

TEST_F(DisplayOpen, BuffersShareOneRendererPerWindow) {
  SDL_Window* window = makeWindow(64, 48);
  BufferPtr first(openDisplayBuffer(window, 64, 48, kStyleRgbSystem));
  ASSERT_TRUE(first) << displayLastError();
  BufferPtr second(openDisplayBuffer(window, 32, 32, kStyleRgbSystem));
  ASSERT_TRUE(second) << displayLastError();
  EXPECT_EQ(first->renderer, second->renderer);
  // The window surface styles would be drawn over by that renderer.
  EXPECT_EQ(openDisplayBuffer(window, 64, 48, kStyleDib), nullptr);
  EXPECT_STREQ(displayLastError(), "Unable to create DIBSection.");
  first.reset();
  // The renderer stays for the buffer still using it.
  ASSERT_EQ(lockDisplayBuffer(second.get()), 1u);
  unlockDisplayBuffer(second.get());
  blitDisplayBuffer(second.get(), nullptr, 1);
  EXPECT_EQ(SDL_GetRenderer(window), second->renderer);
}

TEST_F(DisplayOpen, Yv12StylesRefuseOddHeights) {
  SDL_Window* window = makeWindow(64, 48);
  for (uint32_t style : {kStyleYv12Overlay, kStyleYv12Offscreen}) {
    EXPECT_EQ(openDisplayBuffer(window, 64, 47, style), nullptr);
    EXPECT_STREQ(displayLastError(), "No capable blitting style available.");
  }
}

TEST_F(DisplayOpen, CursorHidesAreUndoneByUnlock) {
  SDL_Window* window = makeWindow(64, 48);
  BufferPtr b(openDisplayBuffer(window, 64, 48, kStylePrimary));
  ASSERT_TRUE(b) << displayLastError();
  EXPECT_EQ(softwareCursorTest(window), 0u);
  // Pretend the cursor were drawn into our pixels, right over the image.
  b->softwareCursor = 1;
  int mx = 0, my = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  b->screenX = mx - 8;
  b->screenY = my - 8;
  SDL_ShowCursor(SDL_ENABLE);
  ASSERT_EQ(lockDisplayBuffer(b.get()), 1u);
  EXPECT_EQ(b->hiddenCursorCount, 1u);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  unlockDisplayBuffer(b.get());
  EXPECT_EQ(b->hiddenCursorCount, 0u);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // Away from the cursor nothing is touched.
  b->screenX = mx + 100;
  ASSERT_EQ(lockDisplayBuffer(b.get()), 1u);
  EXPECT_EQ(b->hiddenCursorCount, 0u);
  unlockDisplayBuffer(b.get());
}

// ---------------------------------------------------------------------------
// Pixels through every style.

struct Rgb {
  uint8_t r, g, b;
};
struct Yuv {
  uint8_t y, u, v;
};
// Four quadrant colours and their limited-range BT.601 YUV.
constexpr Rgb kColours[4] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
constexpr Yuv kYuv[4] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {41, 240, 110}};

int quadrantOf(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0);
}

uint32_t sdlFormatOfRgbType(uint32_t type) {
  switch (type) {
    case kBgr24: return SDL_PIXELFORMAT_BGR24;
    case kRgb24: return SDL_PIXELFORMAT_RGB24;
    case kBgrx32: return SDL_PIXELFORMAT_RGB888;
    case kRgbx32: return SDL_PIXELFORMAT_BGR888;
    case kRgb565: return SDL_PIXELFORMAT_RGB565;
    case kXrgb1555: return SDL_PIXELFORMAT_RGB555;
    default: return 0;
  }
}

// Writes the four-quadrant frame the way the copy would, for the buffer's layout.
void writeQuadrants(const DisplayBuffer& b, int shift = 0) {
  const uint32_t type = b.flags & displayflags::surfaceTypeMask;
  const uint32_t w = b.width, h = b.height;
  auto colour = [&](uint32_t x, uint32_t y) { return (quadrantOf(x, y, w, h) + shift) & 3; };
  if (type == kYuy2 || type == kUyvy) {
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* row = b.buffer + size_t(y) * b.pitch;
      for (uint32_t x = 0; x < w; x += 2) {
        const Yuv& c = kYuv[colour(x, y)];
        uint8_t* p = row + 2 * x;
        if (type == kYuy2) p[0] = c.y, p[1] = c.u, p[2] = c.y, p[3] = c.v;
        else p[0] = c.u, p[1] = c.y, p[2] = c.v, p[3] = c.y;
      }
    }
  } else if (type == kYv12) {
    uint8_t* vPlane = b.buffer + size_t(b.pitch) * h;
    uint8_t* uPlane = vPlane + size_t(b.pitch / 2) * (h / 2);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const Yuv& c = kYuv[colour(x, y)];
        b.buffer[size_t(y) * b.pitch + x] = c.y;
        if (x % 2 == 0 && y % 2 == 0) {
          vPlane[size_t(y / 2) * (b.pitch / 2) + x / 2] = c.v;
          uPlane[size_t(y / 2) * (b.pitch / 2) + x / 2] = c.u;
        }
      }
  } else {
    SDL_PixelFormat* f = SDL_AllocFormat(sdlFormatOfRgbType(type));
    ASSERT_NE(f, nullptr) << "no writer for surface type " << type;
    const uint32_t bpp = f->BytesPerPixel;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const Rgb& c = kColours[colour(x, y)];
        uint32_t pixel = SDL_MapRGB(f, c.r, c.g, c.b);
        std::memcpy(b.buffer + size_t(y) * b.pitch + size_t(x) * bpp, &pixel, bpp);
      }
    SDL_FreeFormat(f);
  }
}

// What the window shows at (x, y) of its client area.
Rgb windowPixel(const DisplayBuffer& b, int x, int y) {
  Rgb out{};
  if (b.renderer) {
    uint32_t pixel = 0;
    SDL_Rect one{x, y, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(b.renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0)
        << SDL_GetError();
    return Rgb{uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
  }
  SDL_Surface* s = SDL_GetWindowSurface(b.window);
  EXPECT_NE(s, nullptr);
  if (!s || x >= s->w || y >= s->h) return out;
  uint32_t pixel = 0;
  std::memcpy(&pixel, static_cast<uint8_t*>(s->pixels) + size_t(y) * s->pitch +
                          size_t(x) * s->format->BytesPerPixel,
              s->format->BytesPerPixel);
  SDL_GetRGB(pixel, s->format, &out.r, &out.g, &out.b);
  return out;
}

::testing::AssertionResult near(Rgb got, Rgb want, int tolerance) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << int(got.r) << "," << int(got.g) << ","
                                       << int(got.b) << ") want (" << int(want.r) << ","
                                       << int(want.g) << "," << int(want.b) << ")";
}

class WindowPresent : public DisplayTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // Opens the style, or says why the test cannot go on (skipped or failed).
  BufferPtr open(SDL_Window* window, uint32_t w, uint32_t h, uint32_t flags) {
    const uint32_t style = GetParam();
    BufferPtr b(openDisplayBuffer(window, w, h, style | flags));
    if (b) {
      EXPECT_EQ(b->style, style);
      return b;
    }
    const bool needsAcceleration = style >= kStyleYv12Overlay && style <= kStyleRgbVideo;
    if (needsAcceleration && !acceleratedRendererAvailable()) {
      // Only the fixed texts are allowed when a style cannot be had.
      EXPECT_STREQ(displayLastError(), "No capable blitting style available.");
      skipped_ = true;
      return nullptr;
    }
    ADD_FAILURE() << "style " << style << " did not open on " << driver_ << ": "
                  << displayLastError();
    return nullptr;
  }
  int tolerance(const DisplayBuffer& b) const {
    const uint32_t type = b.flags & displayflags::surfaceTypeMask;
    return type >= kYuy2 ? 12 : 2;  // YUV passes through the renderer's conversion
  }
  bool skipped_ = false;
};

TEST_P(WindowPresent, KnownFrameReachesTheWindow) {
  constexpr uint32_t kW = 64, kH = 48;
  SDL_Window* window = makeWindow(kW, kH);
  BufferPtr b = open(window, kW, kH, 0);
  if (skipped_) GTEST_SKIP() << "no accelerated renderer on " << driver_;
  ASSERT_TRUE(b);
  ASSERT_EQ(lockDisplayBuffer(b.get()), 1u);
  ASSERT_NE(b->buffer, nullptr);
  writeQuadrants(*b);
  ASSERT_EQ(unlockDisplayBuffer(b.get()), 1u);
  blitDisplayBuffer(b.get(), nullptr, 1);
  for (int q = 0; q < 4; ++q) {
    int x = (q & 1) ? 3 * kW / 4 : kW / 4, y = (q & 2) ? 3 * kH / 4 : kH / 4;
    EXPECT_TRUE(near(windowPixel(*b, x, y), kColours[q], tolerance(*b)))
        << displayStyleName(b.get()) << " quadrant " << q;
  }
}

// Every style but the window surface scales.
class WindowStretch : public WindowPresent {};

TEST_P(WindowStretch, StretchedFrameFillsTheDestination) {
  constexpr uint32_t kW = 64, kH = 48;
  SDL_Window* window = makeWindow(2 * kW, 2 * kH);
  BufferPtr b = open(window, kW, kH, scale::stretchXWhole | scale::stretchYWhole);
  if (skipped_) GTEST_SKIP() << "no accelerated renderer on " << driver_;
  ASSERT_TRUE(b);
  ASSERT_EQ(setDisplayStretch(b.get(), 2 * kW, 2 * kH), 1u);
  ASSERT_EQ(lockDisplayBuffer(b.get()), 1u);
  writeQuadrants(*b);
  unlockDisplayBuffer(b.get());
  blitDisplayBuffer(b.get(), nullptr, 1);
  for (int q = 0; q < 4; ++q) {
    // Well inside each quadrant of the doubled image.
    int x = (q & 1) ? 3 * kW / 2 : kW / 2, y = (q & 2) ? 3 * kH / 2 : kH / 2;
    EXPECT_TRUE(near(windowPixel(*b, x, y), kColours[q], tolerance(*b)))
        << displayStyleName(b.get()) << " quadrant " << q;
  }
}

// Styles that blit rectangles (the others write the shown image itself).
class WindowRects : public WindowPresent {};

TEST_P(WindowRects, ChangedRectanglesAloneAreBlitted) {
  constexpr uint32_t kW = 64, kH = 48;
  SDL_Window* window = makeWindow(kW, kH);
  BufferPtr b = open(window, kW, kH, 0);
  if (skipped_) GTEST_SKIP() << "no accelerated renderer on " << driver_;
  ASSERT_TRUE(b);
  ASSERT_EQ(clearDisplayBuffer(b.get()), 1u);
  blitDisplayBuffer(b.get(), nullptr, 1);
  // The whole frame changes in memory, but only one 16x16 block is blitted.
  ASSERT_EQ(lockDisplayBuffer(b.get()), 1u);
  writeQuadrants(*b, 1);
  unlockDisplayBuffer(b.get());
  const ChangedRect changed{32, 0, 16, 16};  // top-right quadrant: colour 2, red
  blitDisplayBuffer(b.get(), &changed, 1);
  const int tol = tolerance(*b);
  EXPECT_TRUE(near(windowPixel(*b, 40, 8), kColours[2], tol)) << "inside the rectangle";
  if (GetParam() == kStyleDib || GetParam() == kStyleRgbSystem) {
    // These draw into the window surface, which keeps the rest.
    EXPECT_TRUE(near(windowPixel(*b, 56, 8), kColours[0], tol)) << "right of it: still black";
    EXPECT_TRUE(near(windowPixel(*b, 8, 8), kColours[0], tol)) << "left half: still black";
    EXPECT_TRUE(near(windowPixel(*b, 40, 40), kColours[0], tol)) << "below: still black";
  } else {
    // An accelerated renderer keeps nothing between presents: the whole
    // image is drawn again, never a stale or undefined part of it.
    EXPECT_TRUE(near(windowPixel(*b, 8, 8), kColours[1], tol)) << "left half redrawn";
    EXPECT_TRUE(near(windowPixel(*b, 40, 40), kColours[0], tol)) << "bottom right redrawn";
    EXPECT_TRUE(near(windowPixel(*b, 8, 40), kColours[3], tol)) << "bottom left redrawn";
  }
}

// Styles that present through a renderer let the player draw beside the image.
class WindowHook : public WindowPresent {};

TEST_P(WindowHook, PresentHookDrawsBesideTheImage) {
  SDL_Window* window = makeWindow(64, 64);
  BufferPtr b = open(window, 64, 48, 0);
  if (skipped_) GTEST_SKIP() << "no accelerated renderer on " << driver_;
  ASSERT_TRUE(b);
  int calls = 0;
  struct Context {
    int* calls;
    SDL_Renderer* expected;
  } context{&calls, b->renderer};
  setDisplayPresentHook(
      [](SDL_Renderer* renderer, void* p) {
        auto* c = static_cast<Context*>(p);
        ++*c->calls;
        EXPECT_EQ(renderer, c->expected);
        SDL_Rect line{0, 52, 64, 12};  // below the image, like a statistics line
        SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
        SDL_RenderFillRect(renderer, &line);
      },
      &context);
  ASSERT_EQ(lockDisplayBuffer(b.get()), 1u);
  writeQuadrants(*b);
  unlockDisplayBuffer(b.get());
  blitDisplayBuffer(b.get(), nullptr, 1);
  setDisplayPresentHook(nullptr, nullptr);
  EXPECT_GE(calls, 1);
  EXPECT_TRUE(near(windowPixel(*b, 10, 58), Rgb{0, 255, 0}, 0));
  EXPECT_TRUE(near(windowPixel(*b, 48, 12), kColours[1], tolerance(*b)));
}

// The player's road for one frame: lock, copy the newest decoded frame,
// unlock, search the changed rectangles, blit them.
class WindowCopy : public WindowPresent {
 protected:
  // A decoded 64x48 frame in full-range YCbCr: luma plane, then the Cr and
  // the Cb plane, with a changed-block map of 4x3 blocks.
  struct DecodedFrame {
    static constexpr uint32_t kW = 64, kH = 48;
    Movie movie{};
    std::vector<uint8_t> planes = std::vector<uint8_t>(kW * kH * 3 / 2);
    std::vector<uint8_t> map = std::vector<uint8_t>(12 + 16, 0);
    DecodedFrame() {
      movie.width = movie.fileWidth = movie.planeWidth = kW;
      movie.height = movie.fileHeight = movie.planeHeight = kH;
      movie.chromaWidth = kW / 2;
      movie.chromaHeight = kH / 2;
      movie.framePlanes[0] = planes.data();
      movie.changedBlockMap = map.data();
      movie.blockColumns = kW / 16;
      movie.blockCount = 12;
      movie.changedRectCount = -1;
    }
    void paint(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, Yuv c) {
      uint8_t* cr = planes.data() + kW * kH;
      uint8_t* cb = cr + (kW / 2) * (kH / 2);
      for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x) {
          planes[y * kW + x] = c.y;
          cr[(y / 2) * (kW / 2) + x / 2] = c.v;
          cb[(y / 2) * (kW / 2) + x / 2] = c.u;
        }
      for (uint32_t by = y0 / 16; by < (y0 + h + 15) / 16; ++by)
        for (uint32_t bx = x0 / 16; bx < (x0 + w + 15) / 16; ++bx) map[by * 4 + bx] = 1;
    }
  };

  void showFrame(DisplayBuffer* b, DecodedFrame* f) {
    ASSERT_EQ(lockDisplayBuffer(b), 1u);
    CopyToBuffer(&f->movie, b->buffer, int32_t(b->pitch), b->height, 0, 0, b->flags);
    unlockDisplayBuffer(b);
    const int32_t count = findChangedRects(&f->movie, b->flags);
    blitDisplayBuffer(b, f->movie.changedRects, count);
    // What a decode does before the next frame.
    std::fill(f->map.begin(), f->map.end(), 0);
    f->movie.changedRectCount = -1;
  }
};

// Full-range YCbCr of the quadrant colours, and green.
constexpr Yuv kFullRange[4] = {{0, 128, 128}, {255, 128, 128}, {76, 85, 255}, {29, 255, 107}};
constexpr Yuv kGreen{150, 44, 21};

TEST_P(WindowCopy, FramesAndChangedBlocksReachTheWindow) {
  using F = DecodedFrame;
  SDL_Window* window = makeWindow(F::kW, F::kH);
  BufferPtr b = open(window, F::kW, F::kH, 0);
  if (skipped_) GTEST_SKIP() << "no accelerated renderer on " << driver_;
  ASSERT_TRUE(b);
  F frame;
  for (int q = 0; q < 4; ++q)
    frame.paint((q & 1) * F::kW / 2, (q >> 1) * F::kH / 2, F::kW / 2, F::kH / 2, kFullRange[q]);
  showFrame(b.get(), &frame);
  const int tol = tolerance(*b) + 8;  // two conversions of the same colours
  for (int q = 0; q < 4; ++q) {
    int x = (q & 1) ? 3 * F::kW / 4 : F::kW / 4, y = (q & 2) ? 3 * F::kH / 4 : F::kH / 4;
    EXPECT_TRUE(near(windowPixel(*b, x, y), kColours[q], tol)) << "quadrant " << q;
  }
  // The next frame changes one block of the white quadrant.
  frame.paint(32, 0, 16, 16, kGreen);
  showFrame(b.get(), &frame);
  EXPECT_TRUE(near(windowPixel(*b, 40, 8), Rgb{0, 255, 0}, tol)) << "the changed block";
  EXPECT_TRUE(near(windowPixel(*b, 56, 8), kColours[1], tol)) << "its unchanged neighbour";
  EXPECT_TRUE(near(windowPixel(*b, 8, 40), kColours[2], tol)) << "another quadrant";
}

std::string styleName(const ::testing::TestParamInfo<uint32_t>& info) {
  return "Style" + std::to_string(info.param);
}
INSTANTIATE_TEST_SUITE_P(Styles, WindowPresent, ::testing::Range(1u, 11u), styleName);
INSTANTIATE_TEST_SUITE_P(Styles, WindowCopy, ::testing::Range(1u, 11u), styleName);
INSTANTIATE_TEST_SUITE_P(Styles, WindowHook, ::testing::Range(3u, 11u), styleName);
INSTANTIATE_TEST_SUITE_P(Styles, WindowStretch, ::testing::Range(2u, 11u), styleName);
INSTANTIATE_TEST_SUITE_P(Styles, WindowRects,
                         ::testing::Values(kStyleDib, kStyleYv12Offscreen, kStyleYuy2Offscreen,
                                           kStyleUyvyOffscreen, kStyleRgbVideo, kStyleRgbSystem),
                         styleName);

}  // namespace
}  // namespace vexa
