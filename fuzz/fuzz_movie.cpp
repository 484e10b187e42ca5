// A whole movie from memory: open it, decode every frame with its audio
// (through a swallowing sound back end), close it.
#include <cstdint>
#include <vector>

#include "fuzz_common.h"
#include "movie/container.h"
#include "movie/movie.h"

using namespace vexa;

namespace {
// Pictures larger than this only make each run slow; the hostile-file tests
// cover the largest accepted sizes.
constexpr uint64_t kLargestFuzzedPlane = 1u << 20;
constexpr uint32_t kMostFrames = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool soundReady = setSoundSystem(fuzz::nullSoundSystem, nullptr) != 0;
  (void)soundReady;
  if (size < kHeaderSize || size > 0xFFFFFFF0u) return 0;
  // An exact copy, so that a read past the image is a read past the block.
  std::vector<uint8_t> image(data, data + size);
  MovieHeader h;
  parseHeader(image.data(), &h);
  if (planeDimension(h.width) * planeDimension(h.height) > kLargestFuzzedPlane) return 0;
  // The memory form takes the image to be as long as its size word says.
  if (uint64_t{h.sizeMinus8} + 8 > size) {
    const uint32_t fitted = uint32_t(size - 8);
    std::memcpy(image.data() + header::sizeMinus8, &fitted, 4);
  }
  // The flags come from the last byte, so that the seeds stay whole movies.
  const uint8_t control = image.back();
  OpenFlags flags = flags::fromMemory | flags::decodeAlpha;
  if (control & 1) flags |= flags::grayscale;
  if (control & 2) flags |= flags::noMmx;
  flags |= uint32_t(control >> 5) << flags::copyModeShift;

  Movie* movie = openMovie(image.data(), flags);
  if (!movie) return 0;
  const uint32_t frames = movie->frameCount < kMostFrames ? movie->frameCount : kMostFrames;
  for (uint32_t f = 0; f < frames; ++f) {
    if (decodeFrame(movie)) break;
    nextFrame(movie);
  }
  closeMovie(movie);
  return 0;
}
