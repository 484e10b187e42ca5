// Style 1: the copy writes the window surface in place, at the image's
// position, and pushing the surface out is what shows it.
#include <SDL2/SDL.h>

#include "display/display_state.h"
#include "display/styles.h"

namespace vexa {

namespace {

constexpr const char* kBadMode = "Video mode not supported.";

bool openWindowSurface(const StyleRequest& request, OpenTaken*, StyleResult* out) {
  if (request.need != 0 || rendererOnWindow(request.window)) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(request.window);
  if (!surface) return false;
  if (SDL_LockSurface(surface) != 0) return false;
  SDL_UnlockSurface(surface);
  int32_t type = surfaceTypeOfSdlFormat(surface->format->format);
  if (type == 0) return false;
  if (type < 0) {
    setDisplayError(kBadMode);
    return false;
  }
  out->flags = uint32_t(type) | displayflags::writesVisible;
  out->classes = 0;
  out->softwareCursor = softwareCursorTest(request.window);
  return true;
}

void discardNothing(StyleResult*) {}

// Cursor handling around locks of the window surface: only a cursor drawn
// into our pixels by software needs hiding, and each hide is undone.
struct Area {
  int32_t x, y, w, h;
};

bool overlaps(const Area& a, const Area& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

void hideCursorOverImage(DisplayBuffer* b) {
  if (!b->softwareCursor) return;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  constexpr int32_t kCursorSize = 32;  // SDL has no system metric; the usual size
  Area cursor{x, y, kCursorSize, kCursorSize};
  Area image{b->screenX, b->screenY, int32_t(b->width), int32_t(b->height)};
  if (!overlaps(cursor, image)) return;
  // SDL's cursor display is a switch, not a counter: one call hides it.
  while (SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE) {
    SDL_ShowCursor(SDL_DISABLE);
    ++b->hiddenCursorCount;
    if (b->hiddenCursorCount > 64) break;
  }
}

void showCursorAgain(DisplayBuffer* b) {
  for (; b->hiddenCursorCount > 0; --b->hiddenCursorCount) SDL_ShowCursor(SDL_ENABLE);
}

bool lockWindowSurface(DisplayBuffer* b) {
  if (!windowAlive(b->window, b->windowId)) return false;
  hideCursorOverImage(b);
  SDL_Surface* surface = SDL_GetWindowSurface(b->window);
  const uint32_t bpp = surface ? surface->format->BytesPerPixel : 0;
  // The copy writes width x height pixels at the image position: the
  // window surface must hold all of them (it changes size with the window).
  const bool fits = surface && b->offsetX >= 0 && b->offsetY >= 0 &&
                    uint64_t(b->offsetX) + b->width <= uint64_t(surface->w) &&
                    uint64_t(b->offsetY) + b->height <= uint64_t(surface->h) &&
                    bpp == bytesPerPixelOfSurfaceType(b->flags & displayflags::surfaceTypeMask);
  if (!fits || SDL_LockSurface(surface) != 0) {
    showCursorAgain(b);
    return false;
  }
  b->lockedMemory = surface;
  b->pitch = uint32_t(surface->pitch);
  b->buffer = static_cast<uint8_t*>(surface->pixels) + size_t(b->offsetY) * b->pitch +
              size_t(b->offsetX) * bpp;
  return true;
}

void updateImage(DisplayBuffer* b) {
  SDL_Rect image{b->offsetX, b->offsetY, int(b->width), int(b->height)};
  SDL_UpdateWindowSurfaceRects(b->window, &image, 1);
}

void unlockWindowSurface(DisplayBuffer* b) {
  if (!windowAlive(b->window, b->windowId)) return;
  SDL_UnlockSurface(static_cast<SDL_Surface*>(b->lockedMemory));
  // The window surface is ours, not the screen: pushing it out is what
  // makes the copy visible.
  updateImage(b);
  showCursorAgain(b);
}

// The copy wrote the window surface in place; a repaint pushes it again.
void blitWindowSurface(DisplayBuffer* b, const ChangedRect*, int32_t) {
  if (SDL_GetWindowSurface(b->window)) updateImage(b);
}

void closeNothing(DisplayBuffer*, bool) {}

}  // namespace

const StyleOps kWindowSurfaceOps = {
    openWindowSurface, discardNothing, lockWindowSurface, unlockWindowSurface,
    blitWindowSurface, nullptr,        closeNothing,
};

}  // namespace vexa
