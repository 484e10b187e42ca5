// Style 2: a system-memory surface in the display's RGB format, blitted
// (scaled when asked) to the window surface.
#include <SDL2/SDL.h>

#include <cstring>

#include "display/display_state.h"
#include "display/styles.h"
#include "movie/movie.h"
#include "vexa/surface.h"

namespace vexa {

namespace {

bool openMemorySurface(const StyleRequest& request, OpenTaken*, StyleResult* out) {
  const uint32_t bpp = displayState().bytesPerPixel;
  if (bpp < 2 || bpp > 4 || rendererOnWindow(request.window)) return false;
  uint32_t format, type;
  if (bpp == 2) {
    // The window's own 16-bit layout decides between 5-6-5 and 5-5-5.
    bool is565 = SDL_GetWindowPixelFormat(request.window) == SDL_PIXELFORMAT_RGB565;
    format = is565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB555;
    type = is565 ? kRgb565 : kXrgb1555;
  } else if (bpp == 3) {
    format = SDL_PIXELFORMAT_BGR24;  // bytes B, G, R
    type = kBgr24;
  } else {
    format = SDL_PIXELFORMAT_RGB888;  // bytes B, G, R, X
    type = kBgrx32;
  }
  // Rows padded to 32 bytes, the surface as wide as that makes them.
  const uint32_t surfaceWidth = ((request.width * bpp + 31) & ~31u) / bpp;
  SDL_Surface* dib = SDL_CreateRGBSurfaceWithFormat(0, int(surfaceWidth), int(request.height),
                                                    int(SDL_BITSPERPIXEL(format)), format);
  if (!dib) return false;
  SDL_SetSurfaceBlendMode(dib, SDL_BLENDMODE_NONE);
  std::memset(dib->pixels, 0, size_t(dib->pitch) * request.height);
  out->dib = dib;
  out->flags = type | (request.need ? displayflags::stretchedBlit : 0);
  out->classes = scale::all;
  out->textureWidth = surfaceWidth;
  out->textureHeight = request.height;
  return true;
}

void discardMemorySurface(StyleResult* made) {
  if (made->dib) SDL_FreeSurface(made->dib);
  made->dib = nullptr;
}

bool lockMemorySurface(DisplayBuffer* b) {
  b->buffer = b->dibBits;
  b->pitch = b->dibPitch;
  b->lockedMemory = b->dibBits;
  return true;
}

void unlockMemorySurface(DisplayBuffer*) {}

void blitMemorySurface(DisplayBuffer* b, const ChangedRect* rects, int32_t count) {
  SDL_Surface* target = SDL_GetWindowSurface(b->window);
  if (!target || !b->dibBitmap) return;
  ChangedRect whole{0, 0, int32_t(b->width), int32_t(b->height)};
  if (!rects) rects = &whole, count = 1;
  SDL_Rect shown[kMaxChangedRects];
  int shownCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    SDL_Rect src, dst;
    if (!rectangleBlit(*b, rects[i], &src, &dst)) continue;
    SDL_Rect clipped = dst;  // SDL clips the rectangle it is given
    if (dst.w == src.w && dst.h == src.h)
      SDL_BlitSurface(b->dibBitmap, &src, target, &clipped);
    else
      SDL_BlitScaled(b->dibBitmap, &src, target, &clipped);
    if (clipped.w > 0 && clipped.h > 0) shown[shownCount++] = clipped;
  }
  if (shownCount) SDL_UpdateWindowSurfaceRects(b->window, shown, shownCount);
}

// The surface is ours, not the window's: it goes whether or not the window
// still exists.
void closeMemorySurface(DisplayBuffer* b, bool) {
  if (b->dibBitmap) SDL_FreeSurface(b->dibBitmap);
  b->dibBitmap = nullptr;
}

}  // namespace

const StyleOps kMemorySurfaceOps = {
    openMemorySurface, discardMemorySurface, lockMemorySurface, unlockMemorySurface,
    blitMemorySurface, nullptr,              closeMemorySurface,
};

}  // namespace vexa
