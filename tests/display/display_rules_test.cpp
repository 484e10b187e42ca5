// Display-buffer rules that need no window: scaling classes, position
// alignment, pixel formats, black fills, blit and overlay arithmetic.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "display/display_buffer.h"
#include "display/display_state.h"
#include "movie/movie.h"
#include "vexa/surface.h"

namespace vexa {
namespace {

// Checks, without opening a window, the arithmetic the display code applies to a DisplayBuffer:
// stretch acceptance by scaling class, window-position alignment and clamping, pixel-format
// classification, black fills, changed-rectangle scaling, overlay clipping, depth candidate lists
// and style names. Most tests are tables of cases run in a loop. Each case starts from a fresh
// buffer made by this helper, so no state carries from one case to the next. The helper sets the
// destination equal to the source size, a 10 by 30 border and a 1024 by 768 screen, and the
// expected window sizes and clamped positions below are derived from these numbers.
DisplayBuffer imageOf(uint32_t width, uint32_t height, ScaleClasses classes) {
  DisplayBuffer b{};
  b.width = width;
  b.height = height;
  b.destWidth = width;
  b.destHeight = height;
  b.scaleClasses = classes;
  b.borderWidth = 10;
  b.borderHeight = 30;
  b.screenWidth = 1024;
  b.screenHeight = 768;
  return b;
}

TEST(DisplayStretch, ClassRules) {
  struct Case {
    const char* what;
    ScaleClasses offered;
    uint32_t wantWidth, wantHeight;
    uint32_t result, destWidth, destHeight;
  };
  // A result of 0 does not undo an accepted axis. In the second case, width 640 is a whole factor
  // of 320 and is kept while height stays 240. In the fourth, 400 is not a whole multiple of 320,
  // so width stays 320 but height 480 is taken.
  const Case cases[] = {
      {"whole-factor stretch on an all-classes buffer", scale::all, 640, 480, 1, 640, 480},
      {"height refused where only horizontal whole stretching is offered", scale::stretchXWhole,
       640, 480, 0, 640, 240},
      {"same size needs no class", 0, 320, 240, 1, 320, 240},
      {"any-factor stretch is not a whole factor", scale::stretchXWhole | scale::stretchYWhole,
       400, 480, 0, 320, 480},
      {"any-factor stretch offered", scale::stretchX | scale::stretchY, 400, 300, 1, 400, 300},
      {"whole shrink", scale::shrinkXWhole | scale::shrinkYWhole, 160, 120, 1, 160, 120},
      {"whole shrink is not offered by any-factor shrink", scale::shrinkX | scale::shrinkY, 160,
       120, 0, 320, 240},
      {"any shrink", scale::shrinkX | scale::shrinkY, 300, 200, 1, 300, 200},
      {"nothing offered", 0, 640, 480, 0, 320, 240},
      {"0 means the screen's size", scale::all, 0, 0, 1, 1024, 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayBuffer b = imageOf(320, 240, c.offered);
    EXPECT_EQ(setDisplayStretch(&b, c.wantWidth, c.wantHeight), c.result);
    EXPECT_EQ(b.destWidth, c.destWidth);
    EXPECT_EQ(b.destHeight, c.destHeight);
    // The window size is border plus destination in every case, refused ones included, so it
    // follows whatever destination the call left.
    EXPECT_EQ(b.windowWidth, 10 + c.destWidth);
    EXPECT_EQ(b.windowHeight, 30 + c.destHeight);
  }
}

TEST(DisplayPosition, AdjustAlignsTheClientXByPixelSize) {
  struct Case {
    uint32_t bytesPerPixel;
    int32_t proposedX, expectedX;
  };
  // Client offset 3: client x = proposed + 3, rounded up, minus 3 again.
  const Case cases[] = {
      {4, 0, 1},  {4, 1, 1},  {4, -3, -3}, {4, -4, -3},
      {3, 0, 5},  {3, 5, 5},  {3, 6, 13},  {3, -10, -3},
      {2, 0, 1},  {2, 1, 1},  {2, 2, 5},   {1, 2, 5},
  };
  for (const Case& c : cases) {
    DisplayBuffer b = imageOf(320, 240, 0);
    // Only the x offset takes part in alignment; y stays 7 whatever the y offset.
    b.clientOffsetX = 3;
    b.clientOffsetY = 20;
    int32_t x = c.proposedX, y = 7;
    adjustDisplayPosition(&b, c.bytesPerPixel, &x, &y);
    EXPECT_EQ(x, c.expectedX) << c.bytesPerPixel << " bytes, proposed " << c.proposedX;
    EXPECT_EQ(y, 7) << "y is never aligned";
  }
}

TEST(DisplayPosition, WindowSurfaceStyleKeepsTheImageOnTheScreen) {
  DisplayBuffer b = imageOf(320, 240, 0);
  b.clientOffsetX = 4;
  b.clientOffsetY = 20;
  b.isPrimary = 1;
  int32_t x = 900, y = 700;  // client (904, 720): past both edges
  adjustDisplayPosition(&b, 4, &x, &y);
  // For the primary style the client rectangle must fit the screen. Client x is at most 1024 - 320
  // = 704, so x is 700, and client y is at most 528, so y is 508. 704 is already a multiple of 4,
  // so alignment changes nothing.
  EXPECT_EQ(x, 1024 - 320 - 4);
  EXPECT_EQ(y, 768 - 240 - 20);
  x = -50, y = -50;
  adjustDisplayPosition(&b, 4, &x, &y);
  // Negative client positions clamp to 0, which leaves x and y at minus the client offsets.
  EXPECT_EQ(x, -4);
  EXPECT_EQ(y, -20);
  // Other styles may leave the screen.
  b.isPrimary = 0;
  x = 900, y = 700;
  adjustDisplayPosition(&b, 4, &x, &y);
  // Client x 904 is already 4-aligned, so with no clamp the position comes back unchanged.
  EXPECT_EQ(x, 900);
  EXPECT_EQ(y, 700);
}

TEST(DisplaySurfaceType, FromMasks) {
  struct Case {
    PixelFormatMasks format;
    int32_t type;
  };
  // A nonzero fourcc decides the type by itself, and NV12 gives -1. With no fourcc, 8 bits and
  // zero masks give 0; otherwise depth and masks pick the type. Red in the high bits names a
  // B-first type, and a nonzero alpha mask picks the alpha variant. Mask sets not in the table,
  // such as 4444 without alpha or 565 with red and blue swapped, give -1.
  const Case cases[] = {
      {{SDL_PIXELFORMAT_UYVY, 16, 0, 0, 0, 0}, kUyvy},
      {{SDL_PIXELFORMAT_YV12, 12, 0, 0, 0, 0}, kYv12},
      {{SDL_PIXELFORMAT_YUY2, 16, 0, 0, 0, 0}, kYuy2},
      {{SDL_PIXELFORMAT_NV12, 12, 0, 0, 0, 0}, -1},
      {{0, 8, 0, 0, 0, 0}, 0},
      {{0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, kBgr24},
      {{0, 24, 0xFF, 0xFF00, 0xFF0000, 0}, kRgb24},
      {{0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, kBgrx32},
      {{0, 32, 0xFF, 0xFF00, 0xFF0000, 0}, kRgbx32},
      {{0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, kBgra32},
      {{0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, kRgba32},
      {{0, 16, 0xF800, 0x07E0, 0x001F, 0}, kRgb565},
      {{0, 16, 0x7C00, 0x03E0, 0x001F, 0}, kXrgb1555},
      {{0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}, kArgb1555},
      {{0, 16, 0xF800, 0x07C0, 0x003F, 0}, kRgb16Fields655},
      {{0, 16, 0xF000, 0x0FC0, 0x003F, 0}, kRgb16Fields664},
      {{0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}, kArgb4444},
      {{0, 16, 0x0F00, 0x00F0, 0x000F, 0}, -1},
      {{0, 16, 0x001F, 0x07E0, 0xF800, 0}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(surfaceTypeOfMasks(c.format), c.type)
        << std::hex << c.format.fourcc << " " << c.format.redMask << " " << c.format.alphaMask;
}

TEST(DisplaySurfaceType, FromSdlFormats) {
  // SDL names packed formats by bit order within the pixel value, while these codes name bytes in
  // memory, so SDL RGB888 is kBgrx32 and ARGB8888 is kBgra32. BGR565 has no matching code and
  // gives -1.
  const std::pair<uint32_t, int32_t> cases[] = {
      {SDL_PIXELFORMAT_RGB888, kBgrx32},   {SDL_PIXELFORMAT_BGR888, kRgbx32},
      {SDL_PIXELFORMAT_ARGB8888, kBgra32}, {SDL_PIXELFORMAT_ABGR8888, kRgba32},
      {SDL_PIXELFORMAT_BGR24, kBgr24},     {SDL_PIXELFORMAT_RGB24, kRgb24},
      {SDL_PIXELFORMAT_RGB565, kRgb565},   {SDL_PIXELFORMAT_RGB555, kXrgb1555},
      {SDL_PIXELFORMAT_ARGB1555, kArgb1555}, {SDL_PIXELFORMAT_ARGB4444, kArgb4444},
      {SDL_PIXELFORMAT_INDEX8, 0},         {SDL_PIXELFORMAT_YUY2, kYuy2},
      {SDL_PIXELFORMAT_BGR565, -1},
  };
  for (auto [format, type] : cases)
    EXPECT_EQ(surfaceTypeOfSdlFormat(format), type) << SDL_GetPixelFormatName(format);
  // The memory order the codes promise: BGRX32 is bytes B, G, R, X.
  SDL_PixelFormat* f = SDL_AllocFormat(SDL_PIXELFORMAT_RGB888);
  uint32_t pixel = SDL_MapRGB(f, 0x11, 0x22, 0x33);
  SDL_FreeFormat(f);
  // The check reads the packed pixel through its bytes, so on a little-endian host byte 0 holds
  // blue and byte 2 holds red.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&pixel);
  EXPECT_EQ(bytes[0], 0x33);
  EXPECT_EQ(bytes[2], 0x11);
}

TEST(DisplayBlackFill, PerSurfaceType) {
  // 5 pixels by 2 rows in a 24-byte pitch: the fill must stay inside the
  // image part of each row (and leave the padding bytes alone).
  struct Case {
    uint32_t type;
    std::vector<uint8_t> row;  // the first bytes of each row after the fill
    uint32_t rowBytes;         // how many bytes of the row are the image
  };
  // Row bytes are 5 pixels times the bytes per pixel: 1 for kSurfaceNone, 3 for BGR24, 4 for
  // BGRX32, and 2 for the 16-bit and packed YUV types. The YUV rows alternate luma 0 with chroma
  // 0x80, in the order YUY2 and UYVY lay them out.
  const Case cases[] = {
      {kSurfaceNone, {0, 0, 0, 0, 0}, 5},
      {kBgr24, {0, 0, 0}, 15},
      {kBgrx32, {0, 0, 0, 0}, 20},
      {kXrgb1555, {0, 0}, 10},
      {kRgb565, {0, 0}, 10},
      {kRgb16Fields655, {0, 0}, 10},
      {kRgb16Fields664, {0, 0}, 10},
      {kYuy2, {0x00, 0x80, 0x00, 0x80}, 10},
      {kUyvy, {0x80, 0x00, 0x80, 0x00}, 10},
  };
  constexpr uint32_t kPitch = 24;
  for (const Case& c : cases) {
    // Prefilling with 0xAB makes any byte the fill did not write visible.
    std::vector<uint8_t> pixels(kPitch * 2, 0xAB);
    fillBlack(pixels.data(), kPitch, 5, 2, c.type);
    for (uint32_t y = 0; y < 2; ++y) {
      const uint8_t* row = pixels.data() + y * kPitch;
      // The expected pattern repeats every row.size() bytes, one pixel or one YUV pixel pair at a
      // time.
      for (uint32_t i = 0; i < c.rowBytes; ++i)
        EXPECT_EQ(row[i], c.row[i % c.row.size()]) << "type " << c.type << " byte " << i;
      for (uint32_t i = c.rowBytes; i < kPitch; ++i)
        EXPECT_EQ(row[i], 0xAB) << "type " << c.type << " padding byte " << i;
    }
  }
  // For these types fillBlack writes nothing, so the whole buffer must still hold its prefill.
  for (uint32_t untouched : {kRgb24, kRgbx32, kBgra32, kRgba32, kArgb4444, kArgb1555}) {
    std::vector<uint8_t> pixels(kPitch * 2, 0xAB);
    fillBlack(pixels.data(), kPitch, 5, 2, untouched);
    EXPECT_EQ(pixels, std::vector<uint8_t>(kPitch * 2, 0xAB)) << "type " << untouched;
  }
}

TEST(DisplayBlackFill, Yv12LumaThenTwoHalfPitchChromaPlanes) {
  constexpr uint32_t kPitch = 8, kWidth = 6, kHeight = 4;
  // Luma is 8 by 4 = 32 bytes and each chroma plane 4 by 2 = 8 bytes, so total is 48; four spare
  // bytes follow to catch an overrun.
  const uint32_t total = kPitch * kHeight + 2 * (kPitch / 2) * (kHeight / 2);
  std::vector<uint8_t> pixels(total + 4, 0xAB);
  fillBlack(pixels.data(), kPitch, kWidth, kHeight, kYv12);
  // Luma black is 16 across the 6 image columns, and the last 2 bytes of each row are padding.
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kPitch; ++x)
      EXPECT_EQ(pixels[y * kPitch + x], x < kWidth ? 16 : 0xAB) << x << "," << y;
  // Both chroma planes sit back to back after luma and are read here as 4 half-pitch rows, each
  // with 3 image bytes of 128 and 1 padding byte.
  const uint8_t* chroma = pixels.data() + kPitch * kHeight;
  for (uint32_t y = 0; y < kHeight; ++y)  // both planes, 2 rows each
    for (uint32_t x = 0; x < kPitch / 2; ++x)
      EXPECT_EQ(chroma[y * (kPitch / 2) + x], x < kWidth / 2 ? 128 : 0xAB) << x << "," << y;
  EXPECT_EQ(pixels[total], 0xAB) << "nothing written past the second chroma plane";
}

TEST(DisplayBlit, ChangedRectanglesScaleWithTruncation) {
  DisplayBuffer b = imageOf(100, 100, scale::all);
  b.destWidth = 333;
  b.destHeight = 150;
  // Each changed-rectangle edge is scaled by destination over source size with integer division,
  // then offset by the given origin: left is 7 + 5328 / 100 = 60 and top is 9 + 48 = 57.
  const DestRect d = scaledDestination(b, 7, 9, ChangedRect{16, 32, 16, 48});
  EXPECT_EQ(d.left, 7 + 16 * 333 / 100);    // 53.28 -> 53
  EXPECT_EQ(d.top, 9 + 32 * 150 / 100);     // 48
  // Width and height scale the same way, so right is left + 53 and bottom is top + 72.
  EXPECT_EQ(d.right, d.left + 16 * 333 / 100);
  EXPECT_EQ(d.bottom, d.top + 48 * 150 / 100);
  // The products take 64 bits: a large image does not wrap.
  DisplayBuffer big = imageOf(70000, 70000, scale::all);
  big.destWidth = 140000;
  big.destHeight = 70000;
  // 60000 * 140000 is 8.4e9, beyond 32 bits; computed in 64 bits and divided by 70000 it gives
  // 120000.
  EXPECT_EQ(scaledDestination(big, 0, 0, ChangedRect{60000, 0, 16, 16}).left, 120000);
}

TEST(DisplayOverlay, PlacementIsClippedToTheScreen) {
  struct Case {
    const char* what;
    int32_t screenX, screenY;
    bool placed;
    DestRect source, destination;
  };
  // A 100x80 image shown at 200x80 on a 640x480 screen.
  const Case cases[] = {
      {"inside", 10, 20, true, {0, 0, 100, 80}, {10, 20, 210, 100}},
      {"off the left and top", -30, -5, true, {30, 5, 100, 80}, {0, 0, 170, 75}},
      {"off the right and bottom", 500, 440, true, {0, 0, 40, 40}, {500, 440, 640, 480}},
      {"wholly off the right", 700, 0, false, {0, 0, -160, 80}, {700, 0, 640, 80}},
  };
  // Destination width is 200 and height stays 80 from imageOf. Parts past an edge are cut from
  // both rectangles: at x 500 the destination right is clipped from 700 to 640, and the source
  // right drops from 100 to 40 by the same 60. At x 700 the clipped destination ends left of where
  // it starts, and overlayRects returns false while still filling the rectangles.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayBuffer b = imageOf(100, 80, scale::all);
    b.destWidth = 200;
    b.screenX = c.screenX;
    b.screenY = c.screenY;
    OverlayRects r;
    EXPECT_EQ(overlayRects(b, 640, 480, &r), c.placed);
    EXPECT_EQ(r.source.left, c.source.left);
    EXPECT_EQ(r.source.top, c.source.top);
    EXPECT_EQ(r.source.right, c.source.right);
    EXPECT_EQ(r.source.bottom, c.source.bottom);
    EXPECT_EQ(r.destination.left, c.destination.left);
    EXPECT_EQ(r.destination.right, c.destination.right);
    EXPECT_EQ(r.destination.bottom, c.destination.bottom);
  }
}

TEST(DisplayMode, DepthOrderOfEachCode) {
  struct Case {
    uint32_t code;
    std::vector<uint32_t> depths;
  };
  const Case cases[] = {{8, {8}},          {16, {16}},      {24, {24}},
                        {32, {32}},        {1, {16, 32, 24}}, {2, {32, 24, 16}},
                        {3, {32, 24}},     {0, {}},         {4, {}}};
  for (const Case& c : cases) {
    // depthCandidates writes up to three depths into out and returns how many. Codes 8 to 32 give
    // one depth, codes 1 to 3 give a preference order, and codes 0 and 4 give none.
    uint32_t out[3];
    uint32_t n = depthCandidates(c.code, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + n), c.depths) << "code " << c.code;
  }
}

TEST(DisplayStyleNames, ExactTexts) {
  // Texts are indexed by style number with 0 empty. The loop reads expected[style] up to
  // kStyleCount, so the table must have at least kStyleCount entries.
  const char* expected[] = {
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
  for (uint32_t style = 0; style < kStyleCount; ++style)
    EXPECT_STREQ(blitStyleName(style), expected[style]);
  DisplayBuffer b{};
  b.style = kStyleDib;
  // displayStyleName takes its text from the buffer's style field.
  EXPECT_STREQ(displayStyleName(&b), "DIB Section");
}

}  // namespace
}  // namespace vexa
