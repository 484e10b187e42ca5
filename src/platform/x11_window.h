// What SDL does not tell about an X11 window: the frame the window manager
// will put around it, the screen's depth when its visual has no SDL pixel
// format (8-bit palettes), and covering the screen without a window
// manager.  Every function does nothing (or returns 0) for windows of other
// video drivers and in builds without Xlib.
#pragma once
#include <cstdint>

struct SDL_Window;

namespace vexa {

// Asks the window manager for the frame it will give the (not yet shown)
// window and waits up to `timeoutMs` for SDL to learn it, so that
// SDL_GetWindowBordersSize is right before the window is first placed.
// Returns at once without a window manager.
void learnWindowFrame(SDL_Window* window, uint32_t timeoutMs);

// Bits per pixel of the X screen the window is on; 0 when unknown.
uint32_t x11ScreenDepth(SDL_Window* window);

// Puts the window at (x, y) with the size given when no window manager runs
// (which would otherwise do it for a full-screen window).
void coverScreenWithoutWindowManager(SDL_Window* window, int x, int y, int width, int height);

}  // namespace vexa
