// Styles 3-10: a streaming texture on the renderer the window shares with
// every buffer of these styles.  The "overlays" (3-5) are presented whole
// where the image stands; the off-screen styles (6-10) render the changed
// rectangles.  9 and 10 use the window's RGB format, 10 on the software
// renderer.
#include <SDL2/SDL.h>

#include "display/display_state.h"
#include "display/styles.h"
#include "movie/movie.h"
#include "vexa/surface.h"

namespace vexa {

namespace {

constexpr const char* kBadMode = "Video mode not supported.";

// The shared renderer for this window, of the kind asked for; a renderer of
// the other kind (or on another window) makes the style unusable.
SDL_Renderer* useRenderer(SDL_Window* window, bool software, OpenTaken* taken) {
  DisplayState& s = displayState();
  if (s.renderer && !windowAlive(s.rendererWindow, s.rendererWindowId)) {
    s.renderer = nullptr;  // went with its window
    s.rendererWindow = nullptr;
    s.rendererWindowId = 0;
  }
  if (s.renderer) {
    if (s.rendererWindow != window || s.rendererSoftware != uint32_t(software)) return nullptr;
  } else {
    s.renderer = SDL_CreateRenderer(window, -1,
                                    software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED);
    if (!s.renderer) return nullptr;
    s.rendererWindow = window;
    s.rendererWindowId = SDL_GetWindowID(window);
    s.rendererSoftware = software;
    s.rendererUsers = 0;
  }
  ++s.rendererUsers;
  taken->renderer = true;
  return s.renderer;
}

void giveBackRenderer(OpenTaken* taken) {
  if (!taken->renderer) return;
  taken->renderer = false;
  releaseRendererUse(taken->windowId);
}

bool isOverlayStyle(uint32_t style) { return style >= kStyleYv12Overlay && style <= kStyleUyvyOverlay; }
bool isYuvStyle(uint32_t style) { return style >= kStyleYv12Overlay && style <= kStyleUyvyOffscreen; }

uint32_t yuvFormatOfStyle(uint32_t style) {
  switch (style) {
    case kStyleYv12Overlay:
    case kStyleYv12Offscreen:
      return SDL_PIXELFORMAT_YV12;
    case kStyleYuy2Overlay:
    case kStyleYuy2Offscreen:
      return SDL_PIXELFORMAT_YUY2;
    default:
      return SDL_PIXELFORMAT_UYVY;
  }
}

bool openTexture(const StyleRequest& request, OpenTaken* taken, StyleResult* out) {
  const uint32_t style = request.style, width = request.width, height = request.height;
  const bool overlay = isOverlayStyle(style);
  const bool yuv = isYuvStyle(style);
  const DisplayState& s = displayState();
  const ScaleClasses classes = overlay ? s.overlayClasses : s.blitClasses;
  if ((request.need & ~classes) != 0) return false;
  // The copy places the second YV12 chroma plane (pitch / 2) * height / 2
  // bytes after the first; SDL rounds an odd height up there, so odd
  // heights would show shifted colours.
  if (yuv && yuvFormatOfStyle(style) == SDL_PIXELFORMAT_YV12 && (height & 1)) return false;
  SDL_Renderer* renderer = useRenderer(request.window, style == kStyleRgbSystem, taken);
  if (!renderer) return false;
  uint32_t format;
  int32_t type;
  uint32_t textureWidth = width;
  if (yuv) {
    format = yuvFormatOfStyle(style);
    type = surfaceTypeOfSdlFormat(format);
    // Even rows of pixels keep the chroma planes at exactly half the pitch.
    textureWidth = (width + 3) & ~3u;
  } else {
    format = SDL_GetWindowPixelFormat(request.window);
    type = surfaceTypeOfSdlFormat(format);
    if (type == 0) {
      giveBackRenderer(taken);
      return false;
    }
    if (type < 0) {
      setDisplayError(kBadMode);
      giveBackRenderer(taken);
      return false;
    }
  }
  SDL_Texture* texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING,
                                           int(textureWidth), int(height));
  if (!texture) {
    giveBackRenderer(taken);
    return false;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) {
    SDL_DestroyTexture(texture);
    giveBackRenderer(taken);
    return false;
  }
  fillBlack(static_cast<uint8_t*>(pixels), uint32_t(pitch), textureWidth, height, uint32_t(type));
  SDL_UnlockTexture(texture);
  out->texture = texture;
  out->textureWidth = textureWidth;
  out->textureHeight = height;
  out->classes = classes;
  out->flags = uint32_t(type);
  if (overlay)
    out->flags |= displayflags::writesVisible;
  else if (request.need)
    out->flags |= displayflags::stretchedBlit;
  return true;
}

// Called before the buffer record holds the renderer use, which the open
// gives back itself.
void discardTexture(StyleResult* made) {
  if (made->texture) SDL_DestroyTexture(made->texture);
  made->texture = nullptr;
}

bool lockTexture(DisplayBuffer* b) {
  if (!windowAlive(b->window, b->windowId)) return false;
  void* pixels = nullptr;
  int pitch = 0;
  if (!b->surface || SDL_LockTexture(b->surface, nullptr, &pixels, &pitch) != 0) return false;
  b->lockedMemory = pixels;
  b->buffer = static_cast<uint8_t*>(pixels);
  b->pitch = uint32_t(pitch);
  return true;
}

void unlockTexture(DisplayBuffer* b) {
  if (windowAlive(b->window, b->windowId)) SDL_UnlockTexture(b->surface);
}

bool windowVisible(SDL_Window* window) {
  const Uint32 f = SDL_GetWindowFlags(window);
  return (f & SDL_WINDOW_SHOWN) && !(f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

SDL_Rect toSdl(const DestRect& r) { return SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The software renderer draws into the window surface, which keeps its
// pixels from one present to the next.  An accelerated renderer's back
// buffer is undefined after a present, so every frame there starts from a
// clear and draws the whole image.
bool keepsBackBuffer(const DisplayBuffer* b) {
  const DisplayState& s = displayState();
  return b->renderer == s.renderer && s.rendererSoftware;
}

void beginFrame(DisplayBuffer* b) {
  if (keepsBackBuffer(b)) return;
  SDL_SetRenderDrawColor(b->renderer, 0, 0, 0, 255);
  SDL_RenderClear(b->renderer);
}

void present(DisplayBuffer* b) {
  const DisplayState& s = displayState();
  if (s.presentHook) s.presentHook(b->renderer, s.presentHookContext);
  SDL_RenderPresent(b->renderer);
}

// Render the overlay texture (shown) or black (hidden) over the image area
// and present: SDL has no overlay plane, the renderer plays its part.
void presentOverlay(DisplayBuffer* b) {
  if (!b->renderer || !windowVisible(b->window)) return;
  OverlayRects r;
  const bool placed = overlayRects(*b, b->screenWidth, b->screenHeight, &r);
  // Screen to client coordinates.
  const int32_t clientX = b->screenX - b->offsetX, clientY = b->screenY - b->offsetY;
  beginFrame(b);
  if (placed && b->overlayShown) {
    SDL_Rect src = toSdl(r.source);
    SDL_Rect dst = toSdl(r.destination);
    dst.x -= clientX;
    dst.y -= clientY;
    SDL_RenderCopy(b->renderer, b->surface, &src, &dst);
  } else {
    SDL_Rect area{b->offsetX, b->offsetY, int(b->destWidth), int(b->destHeight)};
    SDL_SetRenderDrawColor(b->renderer, 0, 0, 0, 255);
    SDL_RenderFillRect(b->renderer, &area);
  }
  present(b);
}

// An overlay shows whatever its texture holds wherever it is placed.
void blitOverlay(DisplayBuffer* b, const ChangedRect*, int32_t) { presentOverlay(b); }

void blitOffscreen(DisplayBuffer* b, const ChangedRect* rects, int32_t count) {
  if (!b->renderer || !b->surface) return;
  if (!rects || !keepsBackBuffer(b)) {
    beginFrame(b);
    SDL_Rect src{0, 0, int(b->width), int(b->height)};
    SDL_Rect dst{b->offsetX, b->offsetY, int(b->destWidth), int(b->destHeight)};
    SDL_RenderCopy(b->renderer, b->surface, &src, &dst);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      SDL_Rect src, dst;
      if (rectangleBlit(*b, rects[i], &src, &dst)) SDL_RenderCopy(b->renderer, b->surface, &src, &dst);
    }
  }
  present(b);
}

// Textures die with their renderer, which dies with its window.
void closeTexture(DisplayBuffer* b, bool alive) {
  if (b->isOverlay && alive) placeOverlay(b, kOverlayHide);
  if (b->surface && alive) SDL_DestroyTexture(b->surface);
  b->surface = nullptr;
}

}  // namespace

void releaseRendererUse(uint32_t windowId) {
  DisplayState& s = displayState();
  // windowId: the window the use was taken on.  A renderer that went with
  // its window has been replaced; uses of the old one no longer count.
  if (!s.renderer || s.rendererWindowId != windowId) return;
  if (s.rendererUsers == 0 || --s.rendererUsers != 0) return;
  // A destroyed window took its renderer with it.
  if (windowAlive(s.rendererWindow, s.rendererWindowId)) SDL_DestroyRenderer(s.renderer);
  s.renderer = nullptr;
  s.rendererWindow = nullptr;
  s.rendererWindowId = 0;
  s.rendererSoftware = 0;
}

bool rendererOnWindow(SDL_Window* window) {
  const DisplayState& s = displayState();
  return s.renderer && windowAlive(s.rendererWindow, s.rendererWindowId) && s.rendererWindow == window;
}

const StyleOps kOverlayOps = {
    openTexture, discardTexture, lockTexture, unlockTexture, blitOverlay, presentOverlay, closeTexture,
};

const StyleOps kOffscreenOps = {
    openTexture, discardTexture, lockTexture, unlockTexture, blitOffscreen, nullptr, closeTexture,
};

}  // namespace vexa
