// Opening, closing, locking and unlocking display buffers, with the
// automatic choice of a blitting style and its fall-backs.  What each style
// does with its memory is behind its table of operations (styles.h).
#include "display/display_buffer.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "display/display_state.h"
#include "display/styles.h"

namespace vexa {

namespace {

// Indexed by style number, in the same order as the operations table in styleOps; index 0 has an
// empty name.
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
// The one display state every buffer shares; displayState() returns a reference to it.
DisplayState gState;

void restoreMode() {
  DisplayState& s = gState;
  // The mode is left only when the window that changed it is still alive, but the bookkeeping is
  // cleared either way.
  if (s.modeChanged && windowAlive(s.modeWindow, s.modeWindowId)) leaveDisplayMode(s.modeWindow);
  s.modeChanged = 0;
  s.modeChangedBySharedState = 0;
  s.modeWindow = nullptr;
  s.modeWindowId = 0;
}

void releaseShared() {
  DisplayState& s = gState;
  // The guard keeps the count from going below zero; only the release that brings it to zero
  // restores a mode that the shared state changed.
  if (s.sharedReferences == 0 || --s.sharedReferences != 0) return;
  if (s.modeChangedBySharedState) restoreMode();
}

void releaseModeUser() {
  DisplayState& s = gState;
  // Only the last mode user restores the mode, and only one that the shared state did not make.
  if (s.modeUsers == 0 || --s.modeUsers != 0) return;
  if (s.modeChanged && !s.modeChangedBySharedState) restoreMode();
}

void releaseTaken(const OpenTaken& taken) {
  // Releases exactly what an open recorded as taken.
  if (taken.renderer) releaseRendererUse(taken.windowId);
  if (taken.shared) releaseShared();
  if (taken.modeUser) releaseModeUser();
}

void forgetRequestedMode() {
  gState.requestedWidth = gState.requestedHeight = gState.requestedDepthCode = 0;
}

bool modeRequested(uint32_t flags) {
  // Needs the flag and all three requested values non-zero.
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
  // Later references only count up; the first one does the setup below.
  if (s.sharedReferences > 0) {
    ++s.sharedReferences;
    return true;
  }
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  if (!readDisplayInfo(window)) return false;
  if (modeRequested(flags)) {
    uint32_t depths[3];
    uint32_t count = depthCandidates(s.requestedDepthCode, depths);
    // Candidates are tried in order.  A mode entered at a different depth stays recorded as
    // changed while the next candidate is tried, and the loop stops at the first depth that the
    // display then reports.
    for (uint32_t i = 0; i < count; ++i) {
      if (!enterDisplayMode(window, s.requestedWidth, s.requestedHeight, depths[i])) continue;
      noteModeChange(window, true);
      if (currentDisplayBits(window) == depths[i]) break;
    }
  }
  // The requested mode is used once: it is cleared whether or not it was made.
  forgetRequestedMode();
  readDisplayInfo(window);
  // Every SDL renderer scales by any factor in both directions.
  s.overlayClasses = scale::all;
  s.blitClasses = scale::all;
  // The count becomes 1 only after setup succeeds, so a failed first acquire leaves it at 0 and
  // the next call tries again.
  s.sharedReferences = 1;
  return true;
}

enum class ModeResult { held, refusedShared, failed };

// The mode path of style 2: change the mode (when asked) and count a user.
ModeResult changeModeForDib(SDL_Window* window, uint32_t flags) {
  DisplayState& s = gState;
  // Refused while the shared state holds references; openDisplayBuffer then takes a shared
  // reference instead.
  if (s.sharedReferences > 0) return ModeResult::refusedShared;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return ModeResult::failed;
  // Unlike the shared path, a mode entered at the wrong depth is undone before the next candidate.
  // When no candidate matches, one last attempt is made with depth 0.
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
  // A user is counted only after the display has been read successfully.
  ++s.modeUsers;
  return ModeResult::held;
}

// When no style is left.  A palette display says so whatever the last style
// tried had to say: none of them can show a movie there.
void setFinalError() {
  const uint32_t bits = gState.displayBits;
  // Bits 1 to 8 mean a palette display; otherwise the last style's error is kept when there is
  // one.
  if (bits >= 1 && bits <= 8)
    setDisplayError(kNoPalettes);
  else if (!gState.lastError[0])
    setDisplayError(kNoStyle);
}

bool tryStyle(SDL_Window* window, uint32_t style, uint32_t width, uint32_t height, uint32_t need,
              OpenTaken* taken, StyleResult* out) {
  StyleRequest request;
  request.window = window;
  request.style = style;
  request.width = width;
  request.height = height;
  request.need = need;
  // Opening is left to the style's own open operation, which records in `taken` what it acquires.
  return styleOps(style)->open(request, taken, out);
}

DisplayBuffer* makeBuffer(SDL_Window* window, uint32_t width, uint32_t height, uint32_t style,
                          const StyleResult& r, const OpenTaken& taken) {
  // calloc zeroes the buffer, so every field not set here starts as zero or null, and the buffer
  // starts unlocked.
  auto* b = static_cast<DisplayBuffer*>(std::calloc(1, sizeof(DisplayBuffer)));
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  b->flags = r.flags | displayflags::redrawAll;
  b->style = style;
  // The ranges follow the style numbering: styles 3 to 5 are overlays, and 6 and above, the RGB
  // ones included, are off-screen.
  b->isPrimary = style == kStylePrimary;
  b->isOverlay = style >= kStyleYv12Overlay && style <= kStyleUyvyOverlay;
  b->isOffscreen = style >= kStyleYv12Offscreen;
  b->scaleClasses = r.classes;
  b->softwareCursor = r.softwareCursor;
  b->surface = r.texture;
  // A renderer is recorded only when the style produced a texture.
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

  // Borders are measured before the stretch, because setDisplayStretch adds them to the
  // destination size it sets.
  measureDisplayWindow(b);
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  b->screenX = x;
  b->screenY = y;
  b->offsetX = b->offsetY = 0;

  // Overlays start hidden; the first unlock after a lock shows them.
  placeOverlay(b, kOverlayHide);
  // Stretching to the image's own size needs no scaling class, so both dimensions are accepted.
  setDisplayStretch(b, width, height);
  return b;
}

}  // namespace

DisplayState& displayState() { return gState; }

void setDisplayError(const char* text) {
  // Longer texts are cut to fit the buffer and always end with a terminator; null becomes empty.
  std::strncpy(gState.lastError, text ? text : "", sizeof gState.lastError - 1);
  gState.lastError[sizeof gState.lastError - 1] = 0;
}

const char* displayLastError() { return gState.lastError; }

void setDisplayVideoMode(uint32_t width, uint32_t height, uint32_t depthCode) {
  gState.requestedWidth = width;
  gState.requestedHeight = height;
  gState.requestedDepthCode = depthCode;
}

const StyleOps* styleOps(uint32_t style) {
  // Styles 3 to 5 share the overlay operations and 6 to 10 the off-screen ones; style 0 and
  // numbers out of range give null, so callers need a concrete style.
  static const StyleOps* const kOps[kStyleCount] = {
      nullptr,        &kWindowSurfaceOps, &kMemorySurfaceOps, &kOverlayOps,   &kOverlayOps, &kOverlayOps,
      &kOffscreenOps, &kOffscreenOps,     &kOffscreenOps,     &kOffscreenOps, &kOffscreenOps,
  };
  return style < kStyleCount ? kOps[style] : nullptr;
}

const char* blitStyleName(uint32_t style) {
  return style < kStyleCount ? kStyleNames[style] : "";
}

const char* displayStyleName(const DisplayBuffer* buffer) {
  return buffer ? blitStyleName(buffer->style) : "";
}

DisplayBuffer* openDisplayBuffer(SDL_Window* window, uint32_t width, uint32_t height,
                                 uint32_t flags) {
  // A null window or zero size returns null without touching the error text.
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
  // Records every reference and mode user taken, so each failure path releases exactly those.
  OpenTaken taken;
  taken.windowId = SDL_GetWindowID(window);
  StyleResult result;
  uint32_t chosen = 0;
  bool sharedAvailable = false;
  // Cleared first, so no message from an earlier open remains.
  setDisplayError("");

  // Style 2 first takes the mode path; when it is refused because the shared state is in use, a
  // shared reference is taken instead.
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
      // The palette message appears only when the display was read (a mode user or shared
      // reference held) and it has fewer than 2 bytes per pixel.
      setDisplayError((taken.modeUser || taken.shared) && bpp < 2 ? kNoPalettes : kNoDib);
    }
  } else {
    sharedAvailable = acquireShared(window, flags);
    if (sharedAvailable) {
      taken.shared = true;
      // Automatic walks the styles from primary to RGB system memory in table order, and the first
      // that opens wins.  The error and result are reset before each try, so only the last
      // failure's message remains.
      const uint32_t first = requested == kStyleAutomatic ? kStylePrimary : requested;
      const uint32_t last = requested == kStyleAutomatic ? kStyleRgbSystem : requested;
      for (uint32_t style = first; style <= last && !chosen; ++style) {
        setDisplayError("");
        result = StyleResult{};
        if (tryStyle(window, style, width, height, need, &taken, &result)) chosen = style;
      }
      if (!chosen) setFinalError();
    } else if (requested != kStyleAutomatic) {
      // An explicit style other than 2 needs the shared state, so it fails here.
      setDisplayError(kNotAvailable);
    } else {
      // Without the shared state only the system-memory surface is left.
      if (changeModeForDib(window, flags) == ModeResult::held) taken.modeUser = true;
      if (taken.modeUser && tryStyle(window, kStyleDib, width, height, need, &taken, &result))
        chosen = kStyleDib;
      if (!chosen) setFinalError();
    }
  }

  // On failure everything taken is released, and null is returned with the error text set.
  if (!chosen) {
    releaseTaken(taken);
    return nullptr;
  }
  DisplayBuffer* buffer = makeBuffer(window, width, height, chosen, result, taken);
  if (!buffer) {
    // When the buffer cannot be allocated, the style's resources are discarded and the references
    // released before null is returned.
    styleOps(chosen)->discard(&result);
    releaseTaken(taken);
    setDisplayError(kNoStyle);
  }
  return buffer;
}

void measureDisplayWindow(DisplayBuffer* b) {
  if (!b) return;
  // SDL places and sizes the client area; the frame around it is what the
  // window manager adds (nothing without one, or in full screen).
  int top = 0, left = 0, bottom = 0, right = 0;
  // The borders count as zero when the window is gone, when it is full screen, or when SDL cannot
  // report them.
  if (!windowAlive(b->window, b->windowId) || (SDL_GetWindowFlags(b->window) & SDL_WINDOW_FULLSCREEN) ||
      SDL_GetWindowBordersSize(b->window, &top, &left, &bottom, &right) != 0)
    top = left = bottom = right = 0;
  b->clientOffsetX = left;
  b->clientOffsetY = top;
  b->borderWidth = uint32_t(left + right);
  b->borderHeight = uint32_t(top + bottom);
  b->windowWidth = b->borderWidth + b->destWidth;
  b->windowHeight = b->borderHeight + b->destHeight;
}

bool displayModeChanged() { return gState.modeChanged != 0; }

void closeDisplayBuffer(DisplayBuffer* b) {
  if (!b) return;
  // A locked buffer is unlocked before the style closes it; close is told whether the window still
  // exists.
  if (b->lockedMemory) unlockDisplayBuffer(b);
  styleOps(b->style)->close(b, windowAlive(b->window, b->windowId));
  if (b->holdsRendererReference) releaseRendererUse(b->windowId);
  if (b->holdsSharedReference) releaseShared();
  if (b->holdsModeChange) releaseModeUser();
  // The buffer is zeroed before it is freed.
  std::memset(b, 0, sizeof *b);
  std::free(b);
}

uint32_t lockDisplayBuffer(DisplayBuffer* b) {
  if (!b) return 0;
  // A second lock returns 1 without locking again; a failed lock requests a full redraw.
  if (b->lockedMemory) return 1;  // already locked: buffer and pitch are set
  if (!styleOps(b->style)->lock(b)) {
    b->flags |= displayflags::redrawAll;
    return 0;
  }
  return 1;
}

uint32_t unlockDisplayBuffer(DisplayBuffer* b) {
  // A null buffer still reports success.  Pointers, pitch and the redraw request are cleared on
  // every unlock, whether or not the buffer was locked.
  if (!b) return 1;
  const bool wasLocked = b->lockedMemory != nullptr;
  if (wasLocked) styleOps(b->style)->unlock(b);
  b->lockedMemory = nullptr;
  b->buffer = nullptr;
  b->pitch = 0;
  b->flags &= ~displayflags::redrawAll;
  // An overlay is shown once a real unlock has finished.
  if (wasLocked && b->isOverlay) placeOverlay(b, kOverlayShow);
  return 1;
}

uint32_t clearDisplayBuffer(DisplayBuffer* b) {
  // Returns 0 when the lock fails; otherwise fills black in the surface's own pixel type and
  // unlocks.
  if (!lockDisplayBuffer(b)) return 0;
  fillBlack(b->buffer, b->pitch, b->width, b->height, b->flags & displayflags::surfaceTypeMask);
  unlockDisplayBuffer(b);
  return 1;
}

}  // namespace vexa
