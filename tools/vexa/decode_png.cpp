// `vexa decode FILE --snapshot N -o FRAME.png` and `--png DIR`: frames as
// 8-bit RGB PNG, converted by the plain converters (the table arithmetic).
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vexa/vexa.h"
#include "decode_frames.h"
#include "movie/movie.h"
#include "vexa/surface.h"

namespace vexa::tool {
namespace {

// Writes height rows of width*3 RGB bytes as an 8-bit PNG, taking row y from offset y*pitch so the
// row padding is never written. It prints one message and returns false if the file cannot be
// opened or if libpng, or the final fclose, fails.
bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width,
              uint32_t height, size_t pitch) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "vexa decode: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // With no error handlers passed to png_create_write_struct, a libpng error longjmps back here
  // with a nonzero result. That sets ok to false, skips the writes and falls through to the
  // cleanup below, so the struct is destroyed and the file closed on every path.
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
  // Null is passed for whichever struct was never created, so a failed png_create_write_struct or
  // png_create_info_struct is cleaned up here too.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // A failing fclose also counts as a failed write, because buffered bytes may not have reached
  // the file.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "vexa decode: writing %s failed\n", path.c_str());
  return ok;
}

}  // namespace

// --snapshot and --png can both be given, and one walk then serves both. A frame is converted only
// when one of them wants it.
int decodePngFrames(const DecodeOptions& options) {
  const bool snapshot = options.snapshotFrame >= 0;
  Movie* movie = openForConversion(options);
  if (!movie) return 1;
  // Frames are numbered from 1 to frameCount, as walkFrames counts them. With 100 frames,
  // --snapshot 100 passes this check and --snapshot 101 is refused.
  if (snapshot && uint64_t(options.snapshotFrame) > movie->frameCount) {
    std::fprintf(stderr, "vexa decode: %s: frame %lld is past the last frame (%u)\n",
                 options.input.c_str(), static_cast<long long>(options.snapshotFrame),
                 movie->frameCount);
    closeMovie(movie);
    return 1;
  }
  const uint32_t width = movie->width, height = movie->height;
  // Rows are padded to a multiple of 4 bytes. For example, width 101 gives 303 bytes, rounded up
  // to 304.
  const size_t pitch = (size_t(width) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> rgb(pitch * height, 0);
  // R, G, B bytes from the plain converters, every block every frame.
  const uint32_t copyFlags =
      kRgb24 | copyflags::copyAllBlocks | copyflags::noMmx | conversionCopyFlags(options);
  const bool everyFrame = !options.pngDir.empty();
  return walkFrames(movie, options, [&](uint32_t frame) {
    const bool isSnapshot = snapshot && frame == uint64_t(options.snapshotFrame);
    if (!everyFrame && !isSnapshot) return FrameResult::kContinue;
    // copyAllBlocks is part of copyFlags, so each copy fills the whole buffer. Frames that are
    // skipped without a copy therefore leave nothing stale behind.
    CopyToBuffer(movie, rgb.data(), int32_t(pitch), height, 0, 0, copyFlags);
    if (everyFrame) {
      char name[32];
      // Frame 7 is written as "/frame-000007.png", appended to the --png directory.
      std::snprintf(name, sizeof name, "/frame-%06u.png", frame);
      if (!writePng(options.pngDir + name, rgb, width, height, pitch)) return FrameResult::kFailed;
    }
    if (isSnapshot && !writePng(options.output, rgb, width, height, pitch))
      return FrameResult::kFailed;
    // A lone snapshot needs no frames past its own.
    return (isSnapshot && !everyFrame) ? FrameResult::kDone : FrameResult::kContinue;
  });
}

}  // namespace vexa::tool
