// Decodes a Vexa movie to PNG frames with nothing but the installed library:
//
//   vexa-decode-png MOVIE.vxa OUTDIR      writes OUTDIR/frame-000001.png ...
//
// Build: c++ -std=c++17 decode_png.cpp $(pkg-config --cflags --libs vexa libpng)
#include <png.h>
#include <vexa/vexa.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes height rows of 8-bit RGB as a PNG, each row read from rgb at y * pitch, so padding bytes
// past width * 3 are never written; returns false if the file cannot be opened, libpng fails or
// fclose fails, with a message on stderr.
bool writePng(const std::string& path, const std::vector<unsigned char>& rgb, uint32_t width,
              uint32_t height, size_t pitch) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // libpng reports errors by jumping back here; the jump clears ok and skips the write block, but
  // cleanup below still runs.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(rgb.data() + y * pitch));
    png_write_end(png, nullptr);
  }
  // Only the parts actually created are passed, so a failed create still cleans up.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Buffered write errors may first show at close, so a failed fclose also fails the frame.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "writing %s failed\n", path.c_str());
  return ok;
}

}  // namespace

// Exit status: 2 for wrong usage, 1 when the movie cannot be opened or any frame cannot be decoded
// or written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MOVIE.vxa OUTDIR\n", argv[0]);
    return 2;
  }
  vexa::Movie* movie = vexa::openMovie(argv[1], 0);
  if (!movie) {
    std::fprintf(stderr, "%s: %s\n", argv[1], vexa::getLastError());
    return 1;
  }
  vexa::MovieInfo info;
  vexa::getMovieInfo(movie, &info);
  // R, G, B bytes, rows padded to 4 bytes; every block of every frame, by
  // the plain converters, never skipped.
  const size_t pitch = (size_t(info.width) * 3 + 3) & ~size_t(3);
  // Example: width 5 gives 15 bytes per row, rounded up to a pitch of 16.
  std::vector<unsigned char> rgb(pitch * info.height, 0);
  const uint32_t flags = vexa::kRgb24 | vexa::copyflags::copyAllBlocks | vexa::copyflags::noMmx |
                         vexa::copyflags::neverSkip;
  int status = 0;
  // Frames are counted from 1, matching the file names; nextFrame is called only between frames,
  // so the loop never advances past the last.
  for (uint32_t frame = 1; frame <= info.frameCount; ++frame) {
    if (vexa::decodeFrame(movie) != 0) {
      std::fprintf(stderr, "%s: frame %u cannot be read\n", argv[1], frame);
      status = 1;
      break;
    }
    // A positive pitch at x = 0, y = 0 puts the top row first, the order png_write_row expects.
    vexa::CopyToBuffer(movie, rgb.data(), int32_t(pitch), info.height, 0, 0, flags);
    char name[32];
    // Six digits, so frame 7 becomes frame-000007.png and names sort in order up to 999999.
    std::snprintf(name, sizeof name, "/frame-%06u.png", frame);
    if (!writePng(argv[2] + std::string(name), rgb, info.width, info.height, pitch)) {
      status = 1;
      break;
    }
    if (frame < info.frameCount) vexa::nextFrame(movie);
  }
  vexa::closeMovie(movie);
  return status;
}
