/*
 * Makes the window icon from the built-in logo. logoPicture decodes the logo's first frame through
 * the movie API into B, G, R, X bytes. shrinkToIcon averages boxes of those pixels into an opaque,
 * centred square. setWindowIconFromLogo joins the two and hands the result to SDL. Any failure
 * along the way leaves the window's icon unchanged.
 */
#include "player/window_icon.h"

#include <algorithm>

#include "movie/movie.h"
#include "player/logo.h"
#include "vexa/surface.h"
#include "vexa/vexa.h"

namespace vexa {

std::vector<uint32_t> shrinkToIcon(const uint8_t* bgrx, uint32_t width, uint32_t height, int32_t pitch,
                                   uint32_t size) {
  // Pixels left at zero have zero alpha, so rows or columns the picture does not cover are
  // transparent.
  std::vector<uint32_t> icon(size_t{size} * size, 0);
  if (!bgrx || width == 0 || height == 0 || size == 0) return icon;
  // The longer side fills the icon; the shorter one is centred.
  const uint64_t longer = std::max(width, height);
  // For a 320x240 logo and size 32: longer is 320, iconW 32, iconH 24, so offY is 4 and rows 0-3
  // and 28-31 stay transparent.
  const uint32_t iconW = static_cast<uint32_t>(std::max<uint64_t>(1, uint64_t{width} * size / longer));
  const uint32_t iconH = static_cast<uint32_t>(std::max<uint64_t>(1, uint64_t{height} * size / longer));
  const uint32_t offX = (size - iconW) / 2, offY = (size - iconH) / 2;
  for (uint32_t iy = 0; iy < iconH; ++iy) {
    const uint32_t y0 = static_cast<uint32_t>(uint64_t{iy} * height / iconH);
    // The max keeps at least one source row when the picture is smaller than the icon; otherwise
    // the box would be empty and n zero.
    const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{iy + 1} * height / iconH));
    for (uint32_t ix = 0; ix < iconW; ++ix) {
      const uint32_t x0 = static_cast<uint32_t>(uint64_t{ix} * width / iconW);
      const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(uint64_t{ix + 1} * width / iconW));
      uint64_t sum[3] = {0, 0, 0};
      for (uint32_t y = y0; y < y1; ++y) {
        // The row offset is computed in signed 64-bit, so a negative pitch also works.
        const uint8_t* row = bgrx + static_cast<int64_t>(y) * pitch;
        for (uint32_t x = x0; x < x1; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += row[x * 4 + c];
      }
      // In the 320x240 example each box is 10 by 10 pixels, so n is 100; adding n/2 rounds each
      // average to nearest.
      const uint64_t n = uint64_t{y1 - y0} * (x1 - x0);
      const uint32_t b = static_cast<uint32_t>((sum[0] + n / 2) / n);
      const uint32_t g = static_cast<uint32_t>((sum[1] + n / 2) / n);
      const uint32_t r = static_cast<uint32_t>((sum[2] + n / 2) / n);
      // Alpha is forced to 0xFF, so every covered pixel is opaque.
      icon[size_t{offY + iy} * size + offX + ix] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  return icon;
}

LogoPicture logoPicture() {
  LogoPicture picture;
  LogoImage logo = builtInLogo();
  if (logo.size == 0) return picture;
  // No reading thread: the whole image is already in memory.
  Movie* movie = openMovie(logo.data, flags::fromMemory | flags::noReadThread);
  if (!movie) return picture;
  if (decodeFrame(movie) == 0) {
    picture.width = movie->width;
    picture.height = movie->height;
    picture.bgrx.assign(size_t{picture.width} * picture.height * 4, 0);
    // The pitch of width * 4 matches the rows the vector was sized for.
    CopyToBuffer(movie, picture.bgrx.data(), static_cast<int32_t>(picture.width * 4), picture.height, 0, 0,
                 kBgrx32 | copyflags::neverSkip | copyflags::copyAllBlocks);
  }
  closeMovie(movie);
  return picture;
}

void setWindowIconFromLogo(SDL_Window* window) {
  if (!window) return;
  LogoPicture logo = logoPicture();
  if (logo.bgrx.empty()) return;
  std::vector<uint32_t> icon =
      shrinkToIcon(logo.bgrx.data(), logo.width, logo.height, static_cast<int32_t>(logo.width * 4));
  // The surface borrows icon's memory, so it is freed below while icon is still alive.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), kWindowIconSize, kWindowIconSize, 32,
                                                            kWindowIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

}  // namespace vexa
