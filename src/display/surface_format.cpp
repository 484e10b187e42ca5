// SurfaceType of a pixel format, and black for each layout.
#include <SDL2/SDL.h>

#include <cstring>

#include "display/display_buffer.h"
#include "vexa/surface.h"

namespace vexa {

// A fourcc wins over masks: the three known fourccs map directly and any other gives -1, the value
// for an unsupported layout. Eight bits gives 0. The 24- and 32-bit layouts pick the BGR form when
// red occupies 0xFF0000.
int32_t surfaceTypeOfMasks(const PixelFormatMasks& f) {
  if (f.fourcc == SDL_PIXELFORMAT_UYVY) return kUyvy;
  if (f.fourcc == SDL_PIXELFORMAT_YV12) return kYv12;
  if (f.fourcc == SDL_PIXELFORMAT_YUY2) return kYuy2;
  if (f.fourcc != 0) return -1;
  if (f.bitsPerPixel == 8) return 0;
  if (f.bitsPerPixel == 24) return f.redMask == 0xFF0000 ? kBgr24 : kRgb24;
  if (f.bitsPerPixel == 32) {
    int32_t type = f.redMask == 0xFF0000 ? kBgrx32 : kRgbx32;
    return f.alphaMask ? type + 2 : type;
  }
  // Any other depth is matched by exact masks, for example 0x7C00/0x03E0/0x001F is ARGB1555 only
  // with alpha 0x8000 and XRGB1555 otherwise; an unmatched set gives -1.
  const uint32_t r = f.redMask, g = f.greenMask, b = f.blueMask, a = f.alphaMask;
  if (r == 0xF800 && g == 0x07E0 && b == 0x001F) return kRgb565;
  if (r == 0x7C00 && g == 0x03E0 && b == 0x001F) return a == 0x8000 ? kArgb1555 : kXrgb1555;
  if (r == 0xF800 && g == 0x07C0 && b == 0x003F) return kRgb16Fields655;
  if (r == 0xF000 && g == 0x0FC0 && b == 0x003F) return kRgb16Fields664;
  if (a == 0xF000 && r == 0x0F00 && g == 0x00F0 && b == 0x000F) return kArgb4444;
  return -1;
}

int32_t surfaceTypeOfSdlFormat(uint32_t sdlPixelFormat) {
  PixelFormatMasks f{};
  if (SDL_ISPIXELFORMAT_FOURCC(sdlPixelFormat)) {
    f.fourcc = sdlPixelFormat;
    return surfaceTypeOfMasks(f);
  }
  int bpp = 0;
  Uint32 r, g, b, a;
  // When SDL cannot give masks for the format, it is treated as unsupported (-1) like an unknown
  // layout.
  if (!SDL_PixelFormatEnumToMasks(sdlPixelFormat, &bpp, &r, &g, &b, &a)) return -1;
  // Depth counts whole bytes (a 15-bit format is a 16-bit surface).
  f.bitsPerPixel = SDL_BYTESPERPIXEL(sdlPixelFormat) * 8u;
  f.redMask = r, f.greenMask = g, f.blueMask = b, f.alphaMask = a;
  return surfaceTypeOfMasks(f);
}

// The default case covers YUY2, UYVY and the 16-bit layouts at 2 bytes, while YV12 counts only its
// 1-byte luma samples.
uint32_t bytesPerPixelOfSurfaceType(uint32_t surfaceType) {
  switch (surfaceType) {
    case kSurfaceNone:
    case kYv12:
      return 1;
    case kBgr24:
    case kRgb24:
      return 3;
    case kBgrx32:
    case kRgbx32:
    case kBgra32:
    case kRgba32:
      return 4;
    default:
      return 2;
  }
}

void fillBlack(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height,
               uint32_t surfaceType) {
  if (!pixels) return;
  // The RGB layouts listed here are black as all-zero bytes, so each row is cleared up to width
  // times bytes per pixel, skipping any pitch padding.
  switch (surfaceType) {
    case kSurfaceNone:
    case kBgr24:
    case kBgrx32:
    case kXrgb1555:
    case kRgb565:
    case kRgb16Fields655:
    case kRgb16Fields664: {
      const size_t rowBytes = size_t(width) * bytesPerPixelOfSurfaceType(surfaceType);
      for (uint32_t y = 0; y < height; ++y) std::memset(pixels + size_t(y) * pitch, 0, rowBytes);
      break;
    }
    case kYuy2:
    case kUyvy: {
      // Packed 4:2:2 alternates luma and chroma bytes; chroma 0x80 is neutral, so a 2-pixel YUY2
      // row becomes 00 80 00 80 and UYVY becomes 80 00 80 00.
      const uint8_t first = surfaceType == kYuy2 ? 0x00 : 0x80;
      const uint8_t second = surfaceType == kYuy2 ? 0x80 : 0x00;
      for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x) row[2 * x] = first, row[2 * x + 1] = second;
      }
      break;
    }
    // Luma 16 is video black; with width 5 and height 3 each chroma plane gets 2 rows of 3 bytes
    // set to 128, the neutral chroma value.
    case kYv12: {
      for (uint32_t y = 0; y < height; ++y) std::memset(pixels + size_t(y) * pitch, 16, width);
      // Both chroma planes follow the luma rows at half pitch; an odd last
      // column or row still needs its chroma sample.
      const uint32_t chromaPitch = pitch / 2;
      const uint32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
      uint8_t* chroma = pixels + size_t(pitch) * height;
      for (uint32_t plane = 0; plane < 2; ++plane) {
        for (uint32_t y = 0; y < chromaHeight; ++y)
          std::memset(chroma + size_t(y) * chromaPitch, 128, chromaWidth);
        chroma += size_t(chromaPitch) * chromaHeight;
      }
      break;
    }
    default:  // 2 and 4 to 8: left as they are
      break;
  }
}

}  // namespace vexa
