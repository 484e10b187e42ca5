// Display information and the display-mode change for full-screen play.
// SDL changes the mode by putting a window full screen in a chosen display
// mode; leaving full screen gives the desktop its own mode back.
#include <SDL2/SDL.h>

#include "display/display_state.h"
#include "platform/x11_window.h"

namespace vexa {

uint32_t depthCandidates(uint32_t depthCode, uint32_t out[3]) {
  switch (depthCode) {
    case 8:
    case 16:
    case 24:
    case 32:
      out[0] = depthCode;
      return 1;
    case 1:
      out[0] = 16, out[1] = 32, out[2] = 24;
      return 3;
    case 2:
      out[0] = 32, out[1] = 24, out[2] = 16;
      return 3;
    case 3:
      out[0] = 32, out[1] = 24;
      return 2;
    default:
      return 0;
  }
}

bool windowAlive(SDL_Window* window, uint32_t windowId) {
  return window && windowId && SDL_GetWindowFromID(windowId) == window;
}

static int displayOf(SDL_Window* window) {
  int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
  return index < 0 ? 0 : index;
}

// The display reports depth as whole bytes: an X server's "24-bit" visual
// keeps its pixels in 32 bits, which is what the copy writes.
static uint32_t depthOfFormat(uint32_t format) { return SDL_BYTESPERPIXEL(format) * 8u; }

uint32_t currentDisplayBits(SDL_Window* window) {
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(displayOf(window), &mode) != 0) return 0;
  return depthOfFormat(mode.format);
}

bool enterDisplayMode(SDL_Window* window, uint32_t width, uint32_t height, uint32_t depth) {
  if (!window) return false;
  int display = displayOf(window);
  int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
    if (uint32_t(mode.w) != width || uint32_t(mode.h) != height) continue;
    if (depth != 0 && depthOfFormat(mode.format) != depth) continue;
    if (SDL_SetWindowDisplayMode(window, &mode) != 0) continue;
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) continue;
    // A window manager gives a full-screen window the whole screen; without
    // one the window would keep its size and place.
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display, &bounds) == 0)
      coverScreenWithoutWindowManager(window, bounds.x, bounds.y, int(width), int(height));
    return true;
  }
  return false;
}

void leaveDisplayMode(SDL_Window* window) {
  if (window) SDL_SetWindowFullscreen(window, 0);
}

bool readDisplayInfo(SDL_Window* window) {
  DisplayState& s = displayState();
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(displayOf(window), &mode) != 0) return false;
  s.screenWidth = uint32_t(mode.w);
  s.screenHeight = uint32_t(mode.h);
  s.displayBits = depthOfFormat(mode.format);
  // SDL has no pixel format for a palette screen; the window system still
  // knows its depth.
  if (s.displayBits == 0) s.displayBits = x11ScreenDepth(window);
  s.bytesPerPixel = s.displayBits / 8;
  // The darkest magenta the display can show: the lowest bit of red plus
  // the lowest bit of blue.
  if (s.displayBits <= 8) {
    s.colourKey = 253;
  } else {
    int bpp;
    Uint32 r, g, b, a;
    if (SDL_PixelFormatEnumToMasks(mode.format, &bpp, &r, &g, &b, &a))
      s.colourKey = (r & (0u - r)) + (b & (0u - b));
  }
  return true;
}

}  // namespace vexa
