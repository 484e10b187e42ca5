// The player window's icon: the built-in logo's first frame shrunk to a
// small square, so the icon always matches the logo the build carries.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

namespace vexa {

constexpr uint32_t kWindowIconSize = 32;

// Shrinks a B, G, R, X picture to size x size ARGB8888 pixels by averaging
// the source pixels under each icon pixel.  The picture keeps its shape:
// it is centred and the uncovered rows or columns are transparent.
std::vector<uint32_t> shrinkToIcon(const uint8_t* bgrx, uint32_t width, uint32_t height, int32_t pitch,
                                   uint32_t size = kWindowIconSize);

// The built-in logo's first frame as B, G, R, X pixels, rows of width * 4
// bytes; empty when the build carries no logo or it cannot be decoded.
struct LogoPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgrx;
};
LogoPicture logoPicture();

// Sets the icon from the built-in logo; leaves the window manager's default
// when the build carries no logo or it cannot be decoded.
void setWindowIconFromLogo(SDL_Window* window);

}  // namespace vexa
