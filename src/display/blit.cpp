// Showing a display buffer: destination size and position, overlay
// placement, and blits of the whole image or of changed rectangles through
// the style's operations.
#include <SDL2/SDL.h>

#include "display/display_buffer.h"
#include "display/display_state.h"
#include "display/styles.h"
#include "movie/movie.h"

namespace vexa {

namespace {

// The scaling class a change of one dimension from `image` to `wanted` needs.
ScaleClasses classFor(uint32_t wanted, uint32_t image, ScaleClasses stretchWhole,
                      ScaleClasses stretchAny, ScaleClasses shrinkWhole, ScaleClasses shrinkAny) {
  // Whole multiples come before the any-factor classes: 320 to 640 is stretchWhole, 320 to 480
  // stretchAny and 320 to 160 shrinkWhole.
  if (wanted == image) return 0;
  if (wanted % image == 0) return stretchWhole;
  if (image % wanted == 0) return shrinkWhole;
  return wanted > image ? stretchAny : shrinkAny;
}

}  // namespace

uint32_t setDisplayStretch(DisplayBuffer* b, uint32_t width, uint32_t height) {
  if (!b) return 0;
  // Zero means the screen size.  Each dimension is accepted or refused on its own, so the width
  // can change while a refused height keeps its old value and the call returns 0.
  if (width == 0) width = b->screenWidth;
  if (height == 0) height = b->screenHeight;
  uint32_t accepted = 1;
  ScaleClasses h = classFor(width, b->width, scale::stretchXWhole, scale::stretchX,
                            scale::shrinkXWhole, scale::shrinkX);
  if (width != 0 && (h == 0 || (b->scaleClasses & h)))
    b->destWidth = width;
  else
    accepted = 0;
  ScaleClasses v = classFor(height, b->height, scale::stretchYWhole, scale::stretchY,
                            scale::shrinkYWhole, scale::shrinkY);
  if (height != 0 && (v == 0 || (b->scaleClasses & v)))
    b->destHeight = height;
  else
    accepted = 0;
  // The window size is recomputed from the borders and the destination size even when a dimension
  // was refused.
  b->windowWidth = b->borderWidth + b->destWidth;
  b->windowHeight = b->borderHeight + b->destHeight;
  return accepted;
}

uint32_t setDisplayPosition(DisplayBuffer* b, int32_t x, int32_t y) {
  if (!b) return 0;
  // When the window is gone, the last known client position (screen position less the old offset)
  // is used; otherwise SDL is asked.  Either way the new offset replaces the old, so repeated
  // calls do not add up.
  int clientX = b->screenX - b->offsetX, clientY = b->screenY - b->offsetY;
  if (windowAlive(b->window, b->windowId)) SDL_GetWindowPosition(b->window, &clientX, &clientY);
  b->screenX = clientX + x;
  b->screenY = clientY + y;
  b->offsetX = x;
  b->offsetY = y;
  // A move forces a full redraw and lets the overlay follow, keeping its shown state.
  b->flags |= displayflags::redrawAll;
  placeOverlay(b, kOverlayKeep);
  return 1;
}

void adjustDisplayPosition(const DisplayBuffer* b, uint32_t bytesPerPixel, int32_t* windowX,
                           int32_t* windowY) {
  if (!b || !windowX || !windowY) return;
  int32_t clientX = *windowX + b->clientOffsetX;
  int32_t clientY = *windowY + b->clientOffsetY;
  // The right and bottom clamps run first, so an image larger than the screen ends up at 0.
  if (b->isPrimary) {
    // The copy writes the image where it stands: keep it on the screen.
    if (int64_t(clientX) + b->width > int64_t(b->screenWidth))
      clientX = int32_t(int64_t(b->screenWidth) - b->width);
    if (clientX < 0) clientX = 0;
    if (int64_t(clientY) + b->height > int64_t(b->screenHeight))
      clientY = int32_t(int64_t(b->screenHeight) - b->height);
    if (clientY < 0) clientY = 0;
  }
  // Rows start on aligned addresses: 2 pixels of 4 bytes, 8 of 3, 4 of 2.
  const int32_t align = bytesPerPixel == 4 ? 2 : bytesPerPixel == 3 ? 8 : 4;
  // Rounds up to a multiple of the alignment: with 3 bytes per pixel, clientX 13 becomes 16.
  clientX = (clientX + align - 1) & ~(align - 1);
  *windowX = clientX - b->clientOffsetX;
  *windowY = clientY - b->clientOffsetY;
}

void adjustDisplayPosition(const DisplayBuffer* b, int32_t* windowX, int32_t* windowY) {
  adjustDisplayPosition(b, displayState().bytesPerPixel, windowX, windowY);
}

bool overlayRects(const DisplayBuffer& b, uint32_t screenWidth, uint32_t screenHeight,
                  OverlayRects* out) {
  // The destination is clipped to the screen and the source trimmed by the same number of pixels:
  // screenX -10 gives dst.left 0 and src.left 10.  False when nothing is left on either side.
  DestRect src{0, 0, int32_t(b.width), int32_t(b.height)};
  DestRect dst{b.screenX, b.screenY, int32_t(b.screenX + int64_t(b.destWidth)),
               int32_t(b.screenY + int64_t(b.destHeight))};
  if (b.screenX < 1) {
    dst.left = 0;
    src.left = -b.screenX;
  }
  if (b.screenY < 1) {
    dst.top = 0;
    src.top = -b.screenY;
  }
  if (dst.right > int32_t(screenWidth)) {
    src.right -= dst.right - int32_t(screenWidth);
    dst.right = int32_t(screenWidth);
  }
  if (dst.bottom > int32_t(screenHeight)) {
    src.bottom -= dst.bottom - int32_t(screenHeight);
    dst.bottom = int32_t(screenHeight);
  }
  out->source = src;
  out->destination = dst;
  return src.left < src.right && src.top < src.bottom && dst.left < dst.right &&
         dst.top < dst.bottom;
}

// The shown flag changes even with the window gone; kOverlayKeep leaves it as it is.  Buffers that
// are not overlays are ignored.
void placeOverlay(DisplayBuffer* b, uint32_t mode) {
  if (!b || !b->isOverlay) return;
  if (mode == kOverlayHide) b->overlayShown = 0;
  if (mode == kOverlayShow) b->overlayShown = 1;
  if (!windowAlive(b->window, b->windowId)) return;
  styleOps(b->style)->place(b);
}

DestRect scaledDestination(const DisplayBuffer& b, int32_t originX, int32_t originY,
                           const ChangedRect& r) {
  // A zero image size counts as 1 so the divisions below stay defined.  With width 320 and
  // destWidth 640, a rectangle at x 16 lands 32 pixels right of the origin.
  const uint64_t w = b.width ? b.width : 1, h = b.height ? b.height : 1;
  DestRect d;
  d.left = originX + int32_t(uint64_t(uint32_t(r.x)) * b.destWidth / w);
  d.top = originY + int32_t(uint64_t(uint32_t(r.y)) * b.destHeight / h);
  d.right = d.left + int32_t(uint64_t(uint32_t(r.width)) * b.destWidth / w);
  d.bottom = d.top + int32_t(uint64_t(uint32_t(r.height)) * b.destHeight / h);
  return d;
}

bool rectangleBlit(const DisplayBuffer& b, const ChangedRect& r, SDL_Rect* source, SDL_Rect* destination) {
  // Empty rectangles are rejected.  The source stays in image coordinates; the destination is
  // scaled and offset by the display offset.
  if (r.width <= 0 || r.height <= 0) return false;
  *source = SDL_Rect{r.x, r.y, r.width, r.height};
  const DestRect d = scaledDestination(b, b.offsetX, b.offsetY, r);
  *destination = SDL_Rect{d.left, d.top, d.right - d.left, d.bottom - d.top};
  return destination->w > 0 && destination->h > 0;
}

void blitDisplayBuffer(DisplayBuffer* b, const ChangedRect* rects, int32_t count) {
  if (!b || count <= 0) return;
  if (!windowAlive(b->window, b->windowId)) return;
  // Counts above kMaxChangedRects are cut, and the style's blit gets only the first ones.
  if (count > kMaxChangedRects) count = kMaxChangedRects;
  styleOps(b->style)->blit(b, rects, count);
}

void setDisplayPresentHook(void (*hook)(SDL_Renderer* renderer, void* context), void* context) {
  // The hook and its context are stored in the state every buffer shares.
  displayState().presentHook = hook;
  displayState().presentHookContext = context;
}

uint32_t softwareCursorTest(SDL_Window* window) {
  // The window system draws SDL's cursors (a hardware sprite or the
  // compositor), never into the pixels of our window surface, so there is
  // nothing to probe and no probing window to create.
  (void)window;
  return 0;
}

}  // namespace vexa
