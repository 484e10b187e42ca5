// Decodes a movie image written by the encoder through the library's own
// container checks, video frame decode and audio decoder, for round trips.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::test {

struct DecodedMovie {
  std::string error;  // empty when every check passed
  char revision = 0;
  uint32_t width = 0, height = 0, frameCount = 0, videoFlags = 0;
  uint32_t planeWidth = 0, planeHeight = 0;
  uint32_t largestFrameSize = 0, sizeMinus8 = 0;
  std::vector<uint32_t> index;
  std::vector<uint32_t> trackBufferSizes, trackFormats, trackIds;
  std::vector<std::vector<uint8_t>> frames;  // FramePlanes per frame
  std::vector<std::vector<uint8_t>> alpha;   // alpha plane per frame
  std::vector<int16_t> audio;                // track 0 PCM, all packets in order
  std::vector<uint32_t> decodedBytes;        // per frame, track 0 (0 when empty)
};

DecodedMovie decodeMovie(const std::vector<uint8_t>& image);

// PSNR of two 8-bit areas (width x height, separate strides).
double psnr(const uint8_t* a, uint32_t aStride, const uint8_t* b, uint32_t bStride, uint32_t width, uint32_t height);

}  // namespace vexa::test
