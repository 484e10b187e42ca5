// Renders the player's icon from the built-in logo movie's first frame (the
// same shrinking as the window icon) as RGBA PNGs, one per size:
//   make_icons OUT_DIR SIZE...   writes OUT_DIR/SIZE.png
// The build runs it, so no icon image is kept in the sources.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/window_icon.h"

namespace {

// Writes argb as an 8-bit RGBA PNG of size by size pixels. The pixels are read row by row, with
// alpha in the top byte. It returns true only if libpng was set up, every libpng call ran without
// error and the file closed cleanly.
bool writePng(const std::string& path, const std::vector<uint32_t>& argb, uint32_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  std::vector<uint8_t> row(size_t{size} * 4);
  // Any libpng error in a later call jumps back here, which sets ok to false and falls through to
  // the cleanup. The ok guard keeps png_jmpbuf from being reached with a null png.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        const uint32_t p = argb[size_t{y} * size + x];
        // Unpacks 0xAARRGGBB into R, G, B, A byte order, so 0x80FF2010 becomes 255, 32, 16, 128.
        row[x * 4] = uint8_t(p >> 16), row[x * 4 + 1] = uint8_t(p >> 8), row[x * 4 + 2] = uint8_t(p),
                row[x * 4 + 3] = uint8_t(p >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  // Passing null for a struct that was never created lets one call free whichever of the two
  // exist.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // The file is closed even after a libpng failure, and a failed close also makes the write fail.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icons OUT_DIR SIZE...\n");
    return 2;
  }
  const vexa::LogoPicture logo = vexa::logoPicture();
  // An empty pixel buffer is how the logo reports that its movie did not decode.
  if (logo.bgrx.empty()) {
    std::fprintf(stderr, "make_icons: the built-in logo cannot be decoded\n");
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    // Text that is not a number parses as 0 and is refused by the range check. The file name is
    // built from the argument text as given, not from the parsed number.
    const long size = std::strtol(argv[i], nullptr, 10);
    if (size < 8 || size > 1024) {
      std::fprintf(stderr, "make_icons: bad size %s\n", argv[i]);
      return 2;
    }
    const std::string path = std::string(argv[1]) + "/" + argv[i] + ".png";
    // The logo's rows are passed as width * 4 bytes apart.
    const std::vector<uint32_t> icon =
        vexa::shrinkToIcon(logo.bgrx.data(), logo.width, logo.height, int32_t(logo.width * 4), uint32_t(size));
    if (!writePng(path, icon, uint32_t(size))) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
