// CopyToBuffer of arbitrary planes into every surface type and copy mode:
// a one-frame movie of a chosen size (with or without alpha) is opened from
// memory, its planes, alpha plane and changed-block map are filled from the
// input, and the frame is copied into a buffer of exactly the size the
// caller contract asks for (the movie's reported size at x, y, with the
// pitch rounded up to 4 bytes, top-down or bottom-up).
#include <cstdint>
#include <cstring>
#include <vector>

#include "vexa/vexa.h"
#include "fuzz_common.h"
#include "movie/movie.h"
#include "support/movie_writer.h"
#include "vexa/surface.h"

using namespace vexa;

namespace {
constexpr uint32_t kBytesPerPixel[16] = {0, 3, 3, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1};

void fillFrom(uint8_t* to, size_t count, const std::vector<uint8_t>& from) {
  if (from.empty()) return;
  for (size_t i = 0; i < count; ++i) to[i] = from[i % from.size()];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ControlBytes control{data, size};
  const uint8_t shape = control.take();
  const uint8_t copy = control.take();
  const uint32_t width = 1 + control.take() % 72;
  const uint32_t height = 1 + control.take() % 40;
  const uint32_t x = control.take() % 9, y = control.take() % 9;
  const uint32_t extraPitch = control.take() % 5;
  const std::vector<uint8_t> pixels(control.data, control.data + control.size);

  test::TestMovie m;
  m.width = width;
  m.height = height;
  m.videoFlags = (shape & 1) ? videoflags::hasAlpha : 0;
  test::TestFrame frame;
  frame.key = true;
  m.frames.push_back(frame);
  const test::Bytes image = test::buildMovie(m);
  OpenFlags openFlags = flags::fromMemory | flags::decodeAlpha | flags::noReadThread;
  openFlags |= uint32_t(shape >> 1 & 7) << flags::copyModeShift;  // 0 (none in the file) to 7
  if (shape & 0x10) openFlags |= flags::grayscale;
  if (shape & 0x20) openFlags |= flags::oldChromaOrder;
  Movie* movie = openMovie(image.data(), openFlags);
  if (!movie) return 0;

  const uint32_t frameBytes = movie->planeWidth * movie->planeHeight +
                              2 * movie->chromaWidth * movie->chromaHeight;
  for (int b = 0; b < 2; ++b) {
    fillFrom(movie->framePlanes[b], frameBytes, pixels);
    if (movie->alphaPlanes[b]) fillFrom(movie->alphaPlanes[b], movie->planeWidth * movie->planeHeight, pixels);
  }
  // The map keeps its terminating zero after the last block.
  fillFrom(movie->changedBlockMap, movie->blockCount, pixels);
  movie->changedBlockMap[movie->blockCount] = 0;

  const uint32_t code = copy & 15;
  uint32_t copyFlags = code;
  if (copy & 0x10) copyFlags |= copyflags::noMmx;
  if (copy & 0x20) copyFlags |= copyflags::copyAllBlocks;
  if (copy & 0x40) copyFlags |= copyflags::neverSkip;
  const bool bottomUp = (copy & 0x80) != 0;

  const uint32_t bytesPerPixel = kBytesPerPixel[code] ? kBytesPerPixel[code] : 4;
  // Packed 4:2:2 is written in whole pairs from x: a frame of odd width
  // fills one pixel more (the layout's own rule).
  const bool packed = code == kYuy2 || code == kUyvy;
  const uint32_t rowPixels = x + (packed ? (movie->width + 1) & ~1u : movie->width);
  uint32_t pitch = (rowPixels * bytesPerPixel + 3) / 4 * 4 + 4 * extraPitch;
  uint32_t rows = y + movie->height;
  size_t bytes = size_t(pitch) * rows;
  if (code == kYv12) {
    rows += rows & 1;  // planar buffers have an even height
    bytes = size_t(pitch) * rows + 2 * ((pitch / 2) * rows / 2);
  }
  std::vector<uint8_t> buffer(bytes);
  // Bottom-up: the first row in memory is the bottom row, the pitch negative.
  const int32_t signedPitch = bottomUp ? -int32_t(pitch) : int32_t(pitch);
  CopyToBuffer(movie, buffer.data(), signedPitch, rows, x, y, copyFlags);
  closeMovie(movie);
  return 0;
}
