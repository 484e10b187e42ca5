// Process-wide display state shared by every DisplayBuffer: the display's
// format and size, the renderer shared by the texture styles, the display
// mode change for full-screen play and the last error text.  Internal to
// src/display.
#pragma once
#include <cstdint>

#include "display/display_buffer.h"

namespace vexa {

struct DisplayState {
  // Buffers holding a reference on the shared state (every style but a
  // plain style 2).  The first one reads the display, the last one gives
  // back a mode change made on its way in.
  uint32_t sharedReferences;

  // The renderer of the texture styles; one per process, bound to one window.
  SDL_Renderer* renderer;
  SDL_Window* rendererWindow;
  uint32_t rendererWindowId;
  uint32_t rendererSoftware;
  uint32_t rendererUsers;

  // Full-screen mode asked for by the player; forgotten after first use.
  uint32_t requestedWidth, requestedHeight, requestedDepthCode;

  uint32_t bytesPerPixel;  // of the display
  uint32_t displayBits;
  uint32_t screenWidth, screenHeight;
  uint32_t colourKey;
  ScaleClasses overlayClasses, blitClasses;

  // A display-mode change: who made it and how many buffers hold it.
  uint32_t modeChanged;
  uint32_t modeChangedBySharedState;  // restored with the last shared reference
  uint32_t modeUsers;                 // style-2 buffers that took the mode path
  SDL_Window* modeWindow;
  uint32_t modeWindowId;

  // Called with the renderer before each present of styles 3-10.
  void (*presentHook)(SDL_Renderer* renderer, void* context);
  void* presentHookContext;

  char lastError[256];
};

DisplayState& displayState();
void setDisplayError(const char* text);

// Depths tried for a depth code, in order; returns how many (0 to 3).
uint32_t depthCandidates(uint32_t depthCode, uint32_t out[3]);

// Whether the window we were given still exists (the player may destroy it,
// and with it the renderer and its textures, before closing the buffer).
bool windowAlive(SDL_Window* window, uint32_t windowId);

// Mode change helpers (display_mode.cpp).  Each returns true when the window
// went full screen in a mode of that size (and depth, when depth != 0).
bool enterDisplayMode(SDL_Window* window, uint32_t width, uint32_t height, uint32_t depth);
void leaveDisplayMode(SDL_Window* window);
// Bits per pixel of the display the window is on, as the display reports
// them (bytes per pixel x 8, so a 24-bit colour in 32-bit pixels is 32).
uint32_t currentDisplayBits(SDL_Window* window);
bool readDisplayInfo(SDL_Window* window);  // fills bytesPerPixel, displayBits, screen size, colour key

}  // namespace vexa
