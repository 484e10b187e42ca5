// Opening, closing, locking and unlocking display buffers, with the
// automatic choice of a blitting style and its fall-backs.
#include "display/display_buffer.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "display/display_state.h"
#include "vexa/surface.h"

namespace vexa {

namespace {

constexpr const char* kStyleNames[kStyleCount] = {
    "",
    "DirectDraw primary surface",
    "DIB Section",
    "DirectDraw YV12 overlay",
    "DirectDraw YUY2 overlay",
    "DirectDraw UYVY overlay",
    "DirectDraw YV12 off-screen surface",
    "DirectDraw YUY2 off-screen surface",
    "DirectDraw UYVY off-screen surface",
    "DirectDraw RGB off-screen video surface",
    "DirectDraw RGB off-screen system surface",
};

constexpr const char* kNotAvailable = "DirectDraw is not available";
constexpr const char* kNoPalettes = "256 color mode not supported.";
constexpr const char* kNoDib = "Unable to create DIBSection.";
constexpr const char* kNoStyle = "No capable blitting style available.";
constexpr const char* kBadMode = "Video mode not supported.";

DisplayState gState;

// What one open has taken so far, to be given back if it fails.
struct OpenTaken {
  uint32_t windowId = 0;
  bool shared = false;
  bool renderer = false;
  bool modeUser = false;
};

// The result of trying one style.
struct StyleResult {
  uint32_t flags = 0;  // surface type and display flags
  ScaleClasses classes = 0;
  SDL_Texture* texture = nullptr;
  uint32_t textureWidth = 0, textureHeight = 0;
  SDL_Surface* dib = nullptr;
  uint32_t softwareCursor = 0;
};

// windowId: the window the use was taken on.  A renderer that went with its
// window has been replaced; uses of the old one no longer count.
void releaseRendererUse(uint32_t windowId) {
  DisplayState& s = gState;
  if (!s.renderer || s.rendererWindowId != windowId) return;
  if (s.rendererUsers == 0 || --s.rendererUsers != 0) return;
  // A destroyed window took its renderer with it.
  if (windowAlive(s.rendererWindow, s.rendererWindowId)) SDL_DestroyRenderer(s.renderer);
  s.renderer = nullptr;
  s.rendererWindow = nullptr;
  s.rendererWindowId = 0;
  s.rendererSoftware = 0;
}

void restoreMode() {
  DisplayState& s = gState;
  if (s.modeChanged && windowAlive(s.modeWindow, s.modeWindowId)) leaveDisplayMode(s.modeWindow);
  s.modeChanged = 0;
  s.modeChangedBySharedState = 0;
  s.modeWindow = nullptr;
  s.modeWindowId = 0;
}

void releaseShared() {
  DisplayState& s = gState;
  if (s.sharedReferences == 0 || --s.sharedReferences != 0) return;
  if (s.modeChangedBySharedState) restoreMode();
}

void releaseModeUser() {
  DisplayState& s = gState;
  if (s.modeUsers == 0 || --s.modeUsers != 0) return;
  if (s.modeChanged && !s.modeChangedBySharedState) restoreMode();
}

void releaseTaken(const OpenTaken& taken) {
  if (taken.renderer) releaseRendererUse(taken.windowId);
  if (taken.shared) releaseShared();
  if (taken.modeUser) releaseModeUser();
}

void forgetRequestedMode() {
  gState.requestedWidth = gState.requestedHeight = gState.requestedDepthCode = 0;
}

bool modeRequested(uint32_t flags) {
  return (flags & displayopen::changeMode) && gState.requestedWidth && gState.requestedHeight &&
         gState.requestedDepthCode;
}

void noteModeChange(SDL_Window* window, bool bySharedState) {
  gState.modeChanged = 1;
  gState.modeChangedBySharedState = bySharedState;
  gState.modeWindow = window;
  gState.modeWindowId = SDL_GetWindowID(window);
}

// Takes a reference on the shared state; the first one reads the display
// and makes the requested full-screen mode change.
bool acquireShared(SDL_Window* window, uint32_t flags) {
  DisplayState& s = gState;
  if (s.sharedReferences > 0) {
    ++s.sharedReferences;
    return true;
  }
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  if (!readDisplayInfo(window)) return false;
  if (modeRequested(flags)) {
    uint32_t depths[3];
    uint32_t count = depthCandidates(s.requestedDepthCode, depths);
    for (uint32_t i = 0; i < count; ++i) {
      if (!enterDisplayMode(window, s.requestedWidth, s.requestedHeight, depths[i])) continue;
      noteModeChange(window, true);
      if (currentDisplayBits(window) == depths[i]) break;
    }
  }
  forgetRequestedMode();
  readDisplayInfo(window);
  // Every SDL renderer scales by any factor in both directions.
  s.overlayClasses = scale::all;
  s.blitClasses = scale::all;
  s.sharedReferences = 1;
  return true;
}

enum class ModeResult { held, refusedShared, failed };

// The mode path of style 2: change the mode (when asked) and count a user.
ModeResult changeModeForDib(SDL_Window* window, uint32_t flags) {
  DisplayState& s = gState;
  if (s.sharedReferences > 0) return ModeResult::refusedShared;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return ModeResult::failed;
  if (modeRequested(flags) && !s.modeChanged) {
    uint32_t depths[3];
    uint32_t count = depthCandidates(s.requestedDepthCode, depths);
    bool done = false;
    for (uint32_t i = 0; i < count && !done; ++i) {
      if (!enterDisplayMode(window, s.requestedWidth, s.requestedHeight, depths[i])) continue;
      noteModeChange(window, false);
      if (currentDisplayBits(window) == depths[i]) {
        done = true;
      } else {
        restoreMode();
      }
    }
    if (!done && enterDisplayMode(window, s.requestedWidth, s.requestedHeight, 0))
      noteModeChange(window, false);
  }
  forgetRequestedMode();
  if (!readDisplayInfo(window)) return ModeResult::failed;
  ++s.modeUsers;
  return ModeResult::held;
}

// Style 1 and 2 write the window surface; a renderer of ours on the same
// window would draw over it.
bool rendererOnWindow(SDL_Window* window) {
  return gState.renderer && windowAlive(gState.rendererWindow, gState.rendererWindowId) &&
         gState.rendererWindow == window;
}

bool tryDib(SDL_Window* window, uint32_t width, uint32_t height, uint32_t need,
            StyleResult* out) {
  const uint32_t bpp = gState.bytesPerPixel;
  if (bpp < 2 || bpp > 4 || rendererOnWindow(window)) return false;
  uint32_t format, type;
  if (bpp == 2) {
    // The window's own 16-bit layout decides between 5-6-5 and 5-5-5.
    bool is565 = SDL_GetWindowPixelFormat(window) == SDL_PIXELFORMAT_RGB565;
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
  const uint32_t surfaceWidth = ((width * bpp + 31) & ~31u) / bpp;
  SDL_Surface* dib = SDL_CreateRGBSurfaceWithFormat(0, int(surfaceWidth), int(height),
                                                    int(SDL_BITSPERPIXEL(format)), format);
  if (!dib) return false;
  SDL_SetSurfaceBlendMode(dib, SDL_BLENDMODE_NONE);
  std::memset(dib->pixels, 0, size_t(dib->pitch) * height);
  out->dib = dib;
  out->flags = type | (need ? displayflags::stretchedBlit : 0);
  out->classes = scale::all;
  out->textureWidth = surfaceWidth;
  out->textureHeight = height;
  return true;
}

// The shared renderer for this window, of the kind asked for; a renderer of
// the other kind (or on another window) makes the style unusable.
SDL_Renderer* useRenderer(SDL_Window* window, bool software, OpenTaken* taken) {
  DisplayState& s = gState;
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

bool tryTextureStyle(SDL_Window* window, uint32_t style, uint32_t width, uint32_t height,
                     uint32_t need, OpenTaken* taken, StyleResult* out) {
  const bool overlay = style >= kStyleYv12Overlay && style <= kStyleUyvyOverlay;
  const bool yuv = style >= kStyleYv12Overlay && style <= kStyleUyvyOffscreen;
  const ScaleClasses classes = overlay ? gState.overlayClasses : gState.blitClasses;
  if ((need & ~classes) != 0) return false;
  // The copy places the second YV12 chroma plane (pitch / 2) * height / 2
  // bytes after the first; SDL rounds an odd height up there, so odd
  // heights would show shifted colours.
  if (yuv && yuvFormatOfStyle(style) == SDL_PIXELFORMAT_YV12 && (height & 1)) return false;
  SDL_Renderer* renderer = useRenderer(window, style == kStyleRgbSystem, taken);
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
    format = SDL_GetWindowPixelFormat(window);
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
  else if (need)
    out->flags |= displayflags::stretchedBlit;
  return true;
}

bool tryPrimary(SDL_Window* window, uint32_t width, uint32_t height, uint32_t need,
                StyleResult* out) {
  if (need != 0 || rendererOnWindow(window)) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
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
  out->softwareCursor = softwareCursorTest(window);
  (void)width, (void)height;
  return true;
}

bool tryStyle(SDL_Window* window, uint32_t style, uint32_t width, uint32_t height, uint32_t need,
              OpenTaken* taken, StyleResult* out) {
  switch (style) {
    case kStylePrimary:
      return tryPrimary(window, width, height, need, out);
    case kStyleDib:
      return tryDib(window, width, height, need, out);
    default:
      return tryTextureStyle(window, style, width, height, need, taken, out);
  }
}

void setFinalError() {
  if (gState.lastError[0]) return;
  const uint32_t bits = gState.displayBits;
  setDisplayError(bits >= 1 && bits <= 8 ? kNoPalettes : kNoStyle);
}

DisplayBuffer* makeBuffer(SDL_Window* window, uint32_t width, uint32_t height, uint32_t style,
                          const StyleResult& r, const OpenTaken& taken) {
  auto* b = static_cast<DisplayBuffer*>(std::calloc(1, sizeof(DisplayBuffer)));
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  b->flags = r.flags | displayflags::redrawAll;
  b->style = style;
  b->isPrimary = style == kStylePrimary;
  b->isOverlay = style >= kStyleYv12Overlay && style <= kStyleUyvyOverlay;
  b->isOffscreen = style >= kStyleYv12Offscreen;
  b->scaleClasses = r.classes;
  b->softwareCursor = r.softwareCursor;
  b->surface = r.texture;
  b->renderer = r.texture ? gState.renderer : nullptr;
  b->textureWidth = r.textureWidth;
  b->textureHeight = r.textureHeight;
  if (r.dib) {
    b->dibBitmap = r.dib;
    b->dibBits = static_cast<uint8_t*>(r.dib->pixels);
    b->dibPitch = uint32_t(r.dib->pitch);
    b->dibFormat = r.dib->format->format;
  }
  b->screenWidth = gState.screenWidth;
  b->screenHeight = gState.screenHeight;
  b->screenBits = gState.displayBits;
  b->holdsSharedReference = taken.shared;
  b->holdsRendererReference = taken.renderer;
  b->holdsModeChange = taken.modeUser;
  b->window = window;
  b->windowId = SDL_GetWindowID(window);

  // Measure the window: SDL places and sizes the client area; the frame
  // around it is what the window manager adds (nothing without one).
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
    top = left = bottom = right = 0;
  b->clientOffsetX = left;
  b->clientOffsetY = top;
  b->borderWidth = uint32_t(left + right);
  b->borderHeight = uint32_t(top + bottom);
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  b->screenX = x;
  b->screenY = y;
  b->offsetX = b->offsetY = 0;

  placeOverlay(b, kOverlayHide);
  setDisplayStretch(b, width, height);
  return b;
}

}  // namespace

DisplayState& displayState() { return gState; }

void setDisplayError(const char* text) {
  std::strncpy(gState.lastError, text ? text : "", sizeof gState.lastError - 1);
  gState.lastError[sizeof gState.lastError - 1] = 0;
}

const char* displayLastError() { return gState.lastError; }

void setDisplayVideoMode(uint32_t width, uint32_t height, uint32_t depthCode) {
  gState.requestedWidth = width;
  gState.requestedHeight = height;
  gState.requestedDepthCode = depthCode;
}

const char* blitStyleName(uint32_t style) {
  return style < kStyleCount ? kStyleNames[style] : "";
}

const char* displayStyleName(const DisplayBuffer* buffer) {
  return buffer ? blitStyleName(buffer->style) : "";
}

DisplayBuffer* openDisplayBuffer(SDL_Window* window, uint32_t width, uint32_t height,
                                 uint32_t flags) {
  if (!window || width == 0 || height == 0) return nullptr;
  const uint32_t requested = flags & displayopen::styleMask;
  const uint32_t need = flags & displayopen::scaleMask;
  if (requested >= kStyleCount) {
    setDisplayError(kNoStyle);
    return nullptr;
  }
  // Window surfaces (styles 1, 2 and the software renderer's) go straight
  // to the window system rather than through a hidden GL renderer: that is
  // three times faster under a software GL and leaves the window free for
  // our own renderer.  The environment can still say otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  OpenTaken taken;
  taken.windowId = SDL_GetWindowID(window);
  StyleResult result;
  uint32_t chosen = 0;
  bool sharedAvailable = false;
  setDisplayError("");

  if (requested == kStyleDib) {
    ModeResult mode = changeModeForDib(window, flags);
    if (mode == ModeResult::held) {
      taken.modeUser = true;
    } else if (mode == ModeResult::refusedShared && acquireShared(window, flags)) {
      taken.shared = true;
    }
    if (taken.modeUser || taken.shared) {
      if (tryStyle(window, kStyleDib, width, height, need, &taken, &result)) chosen = kStyleDib;
    }
    if (!chosen) {
      const uint32_t bpp = gState.bytesPerPixel;
      setDisplayError((taken.modeUser || taken.shared) && bpp < 2 ? kNoPalettes : kNoDib);
    }
  } else {
    sharedAvailable = acquireShared(window, flags);
    if (sharedAvailable) {
      taken.shared = true;
      const uint32_t first = requested == kStyleAutomatic ? kStylePrimary : requested;
      const uint32_t last = requested == kStyleAutomatic ? kStyleRgbSystem : requested;
      for (uint32_t style = first; style <= last && !chosen; ++style) {
        setDisplayError("");
        result = StyleResult{};
        if (tryStyle(window, style, width, height, need, &taken, &result)) chosen = style;
      }
      if (!chosen) setFinalError();
    } else if (requested != kStyleAutomatic) {
      setDisplayError(kNotAvailable);
    } else {
      // Without the shared state only the system-memory surface is left.
      if (changeModeForDib(window, flags) == ModeResult::held) taken.modeUser = true;
      if (taken.modeUser && tryStyle(window, kStyleDib, width, height, need, &taken, &result))
        chosen = kStyleDib;
      if (!chosen) setFinalError();
    }
  }

  if (!chosen) {
    releaseTaken(taken);
    return nullptr;
  }
  DisplayBuffer* buffer = makeBuffer(window, width, height, chosen, result, taken);
  if (!buffer) {
    if (result.texture) SDL_DestroyTexture(result.texture);
    if (result.dib) SDL_FreeSurface(result.dib);
    releaseTaken(taken);
    setDisplayError(kNoStyle);
  }
  return buffer;
}

void closeDisplayBuffer(DisplayBuffer* b) {
  if (!b) return;
  const bool alive = windowAlive(b->window, b->windowId);
  if (b->lockedMemory) unlockDisplayBuffer(b);
  if (b->isOverlay && alive) placeOverlay(b, kOverlayHide);
  // Textures die with their renderer, which dies with its window.
  if (b->surface && alive) SDL_DestroyTexture(b->surface);
  if (b->dibBitmap) SDL_FreeSurface(b->dibBitmap);
  if (b->holdsRendererReference) releaseRendererUse(b->windowId);
  if (b->holdsSharedReference) releaseShared();
  if (b->holdsModeChange) releaseModeUser();
  std::memset(b, 0, sizeof *b);
  std::free(b);
}

namespace {

// Cursor handling around locks of the window surface: only a cursor drawn
// into our pixels by software needs hiding, and each hide is undone.
struct CursorArea {
  int32_t x, y, w, h;
};

bool overlaps(const CursorArea& a, const CursorArea& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

void hideCursorOverImage(DisplayBuffer* b) {
  if (!b->isPrimary || !b->softwareCursor) return;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  constexpr int32_t kCursorSize = 32;  // SDL has no system metric; the usual size
  CursorArea cursor{x, y, kCursorSize, kCursorSize};
  CursorArea image{b->screenX, b->screenY, int32_t(b->width), int32_t(b->height)};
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

}  // namespace

uint32_t lockDisplayBuffer(DisplayBuffer* b) {
  if (!b) return 0;
  if (b->lockedMemory) return 1;  // already locked: buffer and pitch are set
  if (b->style == kStyleDib) {
    b->buffer = b->dibBits;
    b->pitch = b->dibPitch;
    b->lockedMemory = b->dibBits;
    return 1;
  }
  if (!windowAlive(b->window, b->windowId)) {
    b->flags |= displayflags::redrawAll;
    return 0;
  }
  if (b->isPrimary) {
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
      b->flags |= displayflags::redrawAll;
      showCursorAgain(b);
      return 0;
    }
    b->lockedMemory = surface;
    b->pitch = uint32_t(surface->pitch);
    b->buffer = static_cast<uint8_t*>(surface->pixels) + size_t(b->offsetY) * b->pitch +
                size_t(b->offsetX) * bpp;
    return 1;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (!b->surface || SDL_LockTexture(b->surface, nullptr, &pixels, &pitch) != 0) {
    b->flags |= displayflags::redrawAll;
    return 0;
  }
  b->lockedMemory = pixels;
  b->buffer = static_cast<uint8_t*>(pixels);
  b->pitch = uint32_t(pitch);
  return 1;
}

uint32_t unlockDisplayBuffer(DisplayBuffer* b) {
  if (!b) return 1;
  const bool wasLocked = b->lockedMemory != nullptr;
  if (wasLocked && b->style != kStyleDib && windowAlive(b->window, b->windowId)) {
    if (b->isPrimary) {
      SDL_Surface* surface = static_cast<SDL_Surface*>(b->lockedMemory);
      SDL_UnlockSurface(surface);
      // The window surface is ours, not the screen: pushing it out is what
      // makes the copy visible.
      SDL_Rect image{b->offsetX, b->offsetY, int(b->width), int(b->height)};
      SDL_UpdateWindowSurfaceRects(b->window, &image, 1);
      showCursorAgain(b);
    } else {
      SDL_UnlockTexture(b->surface);
    }
  }
  b->lockedMemory = nullptr;
  b->buffer = nullptr;
  b->pitch = 0;
  b->flags &= ~displayflags::redrawAll;
  if (wasLocked && b->isOverlay) placeOverlay(b, kOverlayShow);
  return 1;
}

uint32_t clearDisplayBuffer(DisplayBuffer* b) {
  if (!lockDisplayBuffer(b)) return 0;
  fillBlack(b->buffer, b->pitch, b->width, b->height, b->flags & displayflags::surfaceTypeMask);
  unlockDisplayBuffer(b);
  return 1;
}

}  // namespace vexa
