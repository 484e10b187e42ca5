// `vexa decode FILE --surface NAME [--copy-mode M] [--no-simd] --raw OUT.bin`:
// every frame through CopyToBuffer into one buffer kept across frames, as the
// player does (the first copy with copyAllBlocks, then only the changed
// blocks), the whole buffer appended to OUT.bin after each frame.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vexa/vexa.h"
#include "decode_frames.h"
#include "movie/movie.h"
#include "vexa/surface.h"

namespace vexa::tool {
namespace {

struct SurfaceName {
  const char* name;
  uint32_t code;
  uint32_t bytesPerPixel;
};

constexpr SurfaceName kSurfaces[] = {
    {"bgr24", kBgr24, 3},       {"rgb24", kRgb24, 3},         {"bgrx32", kBgrx32, 4},
    {"rgbx32", kRgbx32, 4},     {"bgra32", kBgra32, 4},       {"rgba32", kRgba32, 4},
    {"argb4444", kArgb4444, 2}, {"argb1555", kArgb1555, 2},   {"xrgb1555", kXrgb1555, 2},
    {"rgb565", kRgb565, 2},     {"rgb655", kRgb16Fields655, 2}, {"rgb664", kRgb16Fields664, 2},
    {"yuy2", kYuy2, 2},         {"uyvy", kUyvy, 2},           {"yv12", kYv12, 1},
};

}  // namespace

int decodeRawSurface(const DecodeOptions& options) {
  const SurfaceName* surface = nullptr;
  for (const SurfaceName& s : kSurfaces)
    if (options.surface == s.name) surface = &s;
  if (!surface) {
    std::fprintf(stderr, "vexa decode: unknown surface '%s'\n", options.surface.c_str());
    return 2;
  }
  Movie* movie = openForConversion(options);
  if (!movie) return 1;

  // The size the movie reports (doubled by its copy mode), rows padded to
  // 4 bytes; YV12 adds the Cr and Cb planes after the luma plane.
  const uint32_t width = movie->width, height = movie->height;
  const size_t pitch = (size_t(width) * surface->bytesPerPixel + 3) & ~size_t(3);
  size_t bytes = pitch * height;
  if (surface->code == kYv12) bytes += 2 * ((pitch / 2) * height / 2);
  std::vector<uint8_t> buffer(bytes, 0);

  FILE* out = std::fopen(options.rawOutput.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "vexa decode: cannot write %s: %s\n", options.rawOutput.c_str(),
                 std::strerror(errno));
    closeMovie(movie);
    return 1;
  }
  const uint32_t copyFlags = surface->code | conversionCopyFlags(options);
  bool first = true;
  bool writeFailed = false;
  int rc = walkFrames(movie, options, [&](uint32_t) {
    const uint32_t flags = copyFlags | (first ? copyflags::copyAllBlocks : 0u);
    first = false;
    CopyToBuffer(movie, buffer.data(), int32_t(pitch), height, 0, 0, flags);
    if (std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size()) {
      writeFailed = true;
      return FrameResult::kFailed;
    }
    return FrameResult::kContinue;
  });
  if (std::fclose(out) != 0) writeFailed = true;
  if (writeFailed) {
    std::fprintf(stderr, "vexa decode: writing %s failed: %s\n", options.rawOutput.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return rc;
}

Movie* openForConversion(const DecodeOptions& options) {
  OpenFlags openFlags = flags::decodeAlpha;  // open clears it without an alpha plane
  if (options.gray) openFlags |= flags::grayscale;
  if (options.noSimd) openFlags |= flags::noMmx;
  openFlags |= (options.copyMode & 7u) << flags::copyModeShift;
  setIoBufferSize(0);
  openFlags |= flags::bufferSizeGiven | flags::noReadThread;
  Movie* movie = openMovie(options.input.c_str(), openFlags);
  if (!movie) std::fprintf(stderr, "vexa decode: %s: %s\n", options.input.c_str(), getLastError());
  return movie;
}

uint32_t conversionCopyFlags(const DecodeOptions& options) {
  // Decoding as fast as it can, the tool never skips a copy for lateness.
  return copyflags::neverSkip | (options.noSimd ? copyflags::noMmx : 0u);
}

int walkFrames(Movie* movie, const DecodeOptions& options,
               const std::function<FrameResult(uint32_t frame)>& frame) {
  const uint32_t frameCount = movie->frameCount;
  uint32_t done = 0;
  bool readError = false;
  bool failed = false;
  for (uint32_t f = 1; f <= frameCount; ++f) {
    if (decodeFrame(movie) != 0) {
      readError = true;
      break;
    }
    const FrameResult result = frame(f);
    if (result == FrameResult::kFailed) failed = true;
    if (result != FrameResult::kContinue) break;
    ++done;
    if (f < frameCount) nextFrame(movie);  // no looping back to frame 1
  }
  closeMovie(movie);
  if (readError) {
    std::fprintf(stderr,
                 "vexa decode: %s: read error at frame %u of %u (the file is damaged or "
                 "truncated); %u frames written\n",
                 options.input.c_str(), done + 1, frameCount, done);
    return kStoppedAtDamage;
  }
  return failed ? 1 : 0;
}

}  // namespace vexa::tool
