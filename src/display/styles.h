// The blitting styles behind one table of operations per family: what the
// styles really differ in is how their memory is made, locked, shown and
// released.  Open (the automatic choice and its fall-backs), the shared
// display state, stretching and positioning stay common.  Internal to
// src/display.
//
//   style_window.cpp   1      the window surface, written in place
//   style_memory.cpp   2      a system-memory surface blitted to the window
//   style_texture.cpp  3-5    streaming textures presented whole ("overlays")
//                      6-10   streaming textures, changed rectangles rendered
#pragma once
#include <cstdint>

#include <SDL2/SDL_rect.h>

#include "display/display_buffer.h"

namespace vexa {

// What one open has taken so far, to be given back if it fails.
struct OpenTaken {
  uint32_t windowId = 0;
  bool shared = false;
  bool renderer = false;
  bool modeUser = false;
};

// What an open asks of a style.
struct StyleRequest {
  SDL_Window* window = nullptr;
  uint32_t style = 0;
  uint32_t width = 0, height = 0;
  ScaleClasses need = 0;  // classes the caller will use
};

// What a style made for an open.
struct StyleResult {
  uint32_t flags = 0;  // surface type and display flags
  ScaleClasses classes = 0;
  SDL_Texture* texture = nullptr;
  uint32_t textureWidth = 0, textureHeight = 0;
  SDL_Surface* dib = nullptr;
  uint32_t softwareCursor = 0;
};

struct StyleOps {
  // Makes the style's memory; false when the style is unusable here (the
  // last error set when the failure has a text of its own).  Whatever was
  // made is in `out`; a renderer use is noted in `taken`.
  bool (*open)(const StyleRequest& request, OpenTaken* taken, StyleResult* out);
  // Frees what open made when the buffer record could not be made.
  void (*discard)(StyleResult* made);
  // Sets buffer, pitch and lockedMemory; false when the memory cannot be
  // had now (the window gone, a surface lost).
  bool (*lock)(DisplayBuffer* buffer);
  // Hands the locked memory back.
  void (*unlock)(DisplayBuffer* buffer);
  // Shows rectangles of the image, or all of it for null rects.
  void (*blit)(DisplayBuffer* buffer, const ChangedRect* rects, int32_t count);
  // The overlay's shown state or place changed: show it again.  Null for
  // styles without an overlay.
  void (*place)(DisplayBuffer* buffer);
  // Releases the style's memory; windowAlive tells whether the window (and
  // with it the renderer and its textures) still exists.
  void (*close)(DisplayBuffer* buffer, bool windowAlive);
};

extern const StyleOps kWindowSurfaceOps;  // 1
extern const StyleOps kMemorySurfaceOps;  // 2
extern const StyleOps kOverlayOps;        // 3-5
extern const StyleOps kOffscreenOps;      // 6-10

// The table of style 1-10; null for 0 and unknown styles.
const StyleOps* styleOps(uint32_t style);

// Where one changed rectangle of the image goes in the client area (scaled
// to the shown size); false when either side is empty.
bool rectangleBlit(const DisplayBuffer& buffer, const ChangedRect& rect, SDL_Rect* source,
                   SDL_Rect* destination);

// Styles 1 and 2 write the window surface; a renderer of ours on the same
// window would draw over it.
bool rendererOnWindow(SDL_Window* window);

// Gives back one use of the shared renderer taken on window `windowId`.
void releaseRendererUse(uint32_t windowId);

}  // namespace vexa
