// DisplayBuffer: the window-side pixel memory the player copies each frame
// into and then shows.  Ten blitting styles back it on SDL2:
//   1      the window surface, written in place at the image position
//   2      a system-memory surface in the display's RGB format, blitted
//          (scaled) to the window surface
//   3-5    YV12 / YUY2 / UYVY streaming textures presented whole ("overlays")
//   6-8    YV12 / YUY2 / UYVY streaming textures, changed rectangles rendered
//   9      an RGB streaming texture on an accelerated renderer
//   10     an RGB texture on the software renderer
// All operations run on the player's thread; the shared state is unlocked.
//
// Per frame the player locks, hands buffer/pitch/height and flags to
// CopyToBuffer, unlocks, runs findChangedRects with the buffer's flags and
// blits the movie's changedRects with that count; a repaint blits the whole
// image (no rectangles, count 1).  Styles 3-10 present through `renderer`
// inside the blit (see setDisplayPresentHook for drawing beside the image);
// styles 1 and 2 draw into the window surface.
//
// Window positions here are those of the outer frame, as in the record:
// SDL positions the client area, so window x = SDL x - clientOffsetX, and a
// client size of destWidth x destHeight gives windowWidth x windowHeight.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace vexa {

struct Movie;
struct ChangedRect;

// What a caller needs and what a style can do, in the top byte of a word.
using ScaleClasses = uint32_t;
namespace scale {
constexpr ScaleClasses stretchXWhole = 0x80000000;
constexpr ScaleClasses stretchX = 0x40000000;
constexpr ScaleClasses shrinkXWhole = 0x20000000;
constexpr ScaleClasses shrinkX = 0x10000000;
constexpr ScaleClasses stretchYWhole = 0x08000000;
constexpr ScaleClasses stretchY = 0x04000000;
constexpr ScaleClasses shrinkYWhole = 0x02000000;
constexpr ScaleClasses shrinkY = 0x01000000;
constexpr ScaleClasses all = 0xFF000000;
}  // namespace scale

// DisplayBuffer::flags.  The player passes them, with its own, to the copy
// and to the changed-rectangle search.
namespace displayflags {
constexpr uint32_t surfaceTypeMask = 0x0000000F;
constexpr uint32_t writesVisible = 0x04000000;  // copy lands in the shown image: no blit rectangles
constexpr uint32_t stretchedBlit = 0x08000000;  // shown stretched: one bounding rectangle
constexpr uint32_t redrawAll = 0x80000000;      // the next copy redraws every block
}  // namespace displayflags

// The flag word of openDisplayBuffer.
namespace displayopen {
constexpr uint32_t styleMask = 0x0000001F;
constexpr uint32_t changeMode = 0x00800000;  // apply the requested full-screen mode first
constexpr uint32_t scaleMask = 0xFF000000;   // ScaleClasses the caller will need
}  // namespace displayopen

enum BlitStyle : uint32_t {
  kStyleAutomatic = 0,
  kStylePrimary = 1,
  kStyleDib = 2,
  kStyleYv12Overlay = 3,
  kStyleYuy2Overlay = 4,
  kStyleUyvyOverlay = 5,
  kStyleYv12Offscreen = 6,
  kStyleYuy2Offscreen = 7,
  kStyleUyvyOffscreen = 8,
  kStyleRgbVideo = 9,
  kStyleRgbSystem = 10,
  kStyleCount = 11,
};

struct DisplayBuffer {
  uint32_t width, height;              // image size (the movie's output size)
  uint32_t windowWidth, windowHeight;  // outer window size for a client of destWidth x destHeight
  uint32_t flags;                      // displayflags
  uint8_t* buffer;                     // image's top-left pixel while locked, else null
  uint32_t pitch;                      // bytes per row while locked, else 0
  int32_t clientOffsetX, clientOffsetY;  // client area inside the window
  uint32_t screenWidth, screenHeight, screenBits;
  uint32_t borderWidth, borderHeight;  // window size minus client size
  ScaleClasses scaleClasses;           // what the style offers
  uint32_t destWidth, destHeight;      // size the image is shown at
  SDL_Texture* surface;                // styles 3-10: the streaming texture the copy writes
  SDL_Renderer* renderer;              // styles 3-10: the shared renderer of the window
  int32_t screenX, screenY;            // image's top-left pixel on the screen
  int32_t offsetX, offsetY;            // image's top-left pixel in the client area
  SDL_Window* window;
  uint32_t isOverlay, isOffscreen;     // styles 3-5, styles 6-10
  uint32_t overlayShown;               // set by the first unlock
  uint32_t softwareCursor;             // style 1: cursor drawn into the image by software
  uint32_t hiddenCursorCount;          // how often lock hid the cursor
  void* lockedMemory;                  // what the last lock returned, handed back at unlock
  uint32_t style;                      // 1-10
  uint32_t isPrimary;                  // style 1
  uint32_t holdsSharedReference;       // a reference on the shared display state
  uint32_t holdsRendererReference;     // a use of the shared renderer
  uint32_t holdsModeChange;            // a use of the display-mode change made for style 2
  SDL_Surface* dibBitmap;              // style 2: the system-memory surface
  uint8_t* dibBits;
  uint32_t dibPitch;
  uint32_t dibFormat;                  // style 2: SDL pixel format of dibBitmap
  uint32_t textureWidth, textureHeight;  // styles 3-10: allocated size (YUV rounded to even)
  uint32_t windowId;  // SDL window id: tells whether the window (and its renderer) still exists
};

// Full-screen mode for the next open that carries displayopen::changeMode.
// depthCode: 8, 16, 24, 32 exactly; 1 = 16, 32, 24; 2 = 32, 24, 16; 3 = 32, 24.
void setDisplayVideoMode(uint32_t width, uint32_t height, uint32_t depthCode);

// Null with displayLastError() set on failure.
DisplayBuffer* openDisplayBuffer(SDL_Window* window, uint32_t width, uint32_t height,
                                 uint32_t flags);
void closeDisplayBuffer(DisplayBuffer* buffer);
uint32_t lockDisplayBuffer(DisplayBuffer* buffer);    // 1 with buffer and pitch set, or 0
uint32_t unlockDisplayBuffer(DisplayBuffer* buffer);  // 1
uint32_t clearDisplayBuffer(DisplayBuffer* buffer);   // 0 when the lock fails
const char* displayStyleName(const DisplayBuffer* buffer);
// Reads the window's frame again (the window manager may add or change it
// after open, full screen has none): client offset, border and window size.
void measureDisplayWindow(DisplayBuffer* buffer);
// Whether a display-mode change (/D) is in force: the window then covers
// the screen in that mode.
bool displayModeChanged();
const char* blitStyleName(uint32_t style);  // "" for 0 and unknown styles
const char* displayLastError();

// SurfaceType of a pixel format: 0 for 8-bit palettes, -1 when unknown.
struct PixelFormatMasks {
  uint32_t fourcc;  // 0 for RGB formats
  uint32_t bitsPerPixel;
  uint32_t redMask, greenMask, blueMask, alphaMask;
};
int32_t surfaceTypeOfMasks(const PixelFormatMasks& format);
int32_t surfaceTypeOfSdlFormat(uint32_t sdlPixelFormat);
uint32_t bytesPerPixelOfSurfaceType(uint32_t surfaceType);  // luma bytes for YV12

// Black for the layout: zero RGB bytes; YUY2/UYVY luma 0 chroma 128; YV12
// luma 16 and the two chroma planes that follow (half pitch) 128.  Types
// 2 and 4-8 are left as they are.
void fillBlack(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height,
               uint32_t surfaceType);

// Showing the image (blit.cpp).
uint32_t setDisplayStretch(DisplayBuffer* buffer, uint32_t width, uint32_t height);
uint32_t setDisplayPosition(DisplayBuffer* buffer, int32_t x, int32_t y);
void adjustDisplayPosition(const DisplayBuffer* buffer, int32_t* windowX, int32_t* windowY);
void adjustDisplayPosition(const DisplayBuffer* buffer, uint32_t bytesPerPixel, int32_t* windowX,
                           int32_t* windowY);
enum OverlayMode : uint32_t { kOverlayKeep = 0, kOverlayHide = 1, kOverlayShow = 2 };
void placeOverlay(DisplayBuffer* buffer, uint32_t mode);
// rects null: the whole image (count 1 is enough).
void blitDisplayBuffer(DisplayBuffer* buffer, const ChangedRect* rects, int32_t count);

// Styles 3-10 present inside blits and overlay placements.  An accelerated
// renderer starts each of those frames from black, so whatever else the
// window shows (the statistics line) is drawn here, just before each present.
void setDisplayPresentHook(void (*hook)(SDL_Renderer* renderer, void* context), void* context);

// Where rectangle (x, y, w, h) of the image lands when the image is shown at
// (originX, originY) with size destWidth x destHeight: 64-bit products,
// truncating division.
struct DestRect {
  int32_t left, top, right, bottom;
};
DestRect scaledDestination(const DisplayBuffer& buffer, int32_t originX, int32_t originY,
                           const ChangedRect& rect);

// The overlay's source and destination after clipping to the screen, in
// screen coordinates; false when either is empty.
struct OverlayRects {
  DestRect source, destination;
};
bool overlayRects(const DisplayBuffer& buffer, uint32_t screenWidth, uint32_t screenHeight,
                  OverlayRects* out);

// Changed rectangles of the newest frame into movie->changedRects; the
// count (cached in changedRectCount until the next decode).
int32_t findChangedRects(Movie* movie, uint32_t displayFlags);

// 1 when the cursor is drawn into the image by software.  SDL cursors are
// drawn by the window system, never into our pixels.
uint32_t softwareCursorTest(SDL_Window* window);

}  // namespace vexa
