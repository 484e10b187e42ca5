// Block distances for the encoder's searches: sums of absolute and of
// squared differences over 8x8 and 16x16 blocks, and the split of a block's
// pixels at a threshold.  A plain implementation and, on x86, an SSE2 one
// that gives identical results; the fastest one the processor runs is
// chosen at first use.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vexa::enc {

struct PixelMetrics {
  const char* name;
  uint32_t (*sad8x8)(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride);
  uint32_t (*sse8x8)(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride);
  uint32_t (*sse16x16)(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride);
  // The largest absolute difference of two 8x8 blocks.
  uint32_t (*largestDifference8x8)(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride);
  // Of 64 pixels one after another: those above the threshold (bit i for
  // pixel i), and their sum.
  uint64_t (*splitAbove)(const uint8_t* pixels, int threshold, uint32_t* sumAbove);
};

// The implementation in use.
const PixelMetrics& pixelMetrics();

// Every implementation this build and processor can run, the plain one
// first (for the tests that check them against each other).
int pixelMetricsCount();
const PixelMetrics& pixelMetricsAt(int index);

inline uint32_t sad8x8(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs) {
  return pixelMetrics().sad8x8(a, as, b, bs);
}
inline uint32_t sse8x8(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs) {
  return pixelMetrics().sse8x8(a, as, b, bs);
}
inline uint32_t sse16x16(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs) {
  return pixelMetrics().sse16x16(a, as, b, bs);
}
inline uint64_t splitAbove(const uint8_t* pixels, int threshold, uint32_t* sumAbove) {
  return pixelMetrics().splitAbove(pixels, threshold, sumAbove);
}
inline uint32_t largestDifference8x8(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs) {
  return pixelMetrics().largestDifference8x8(a, as, b, bs);
}

}  // namespace vexa::enc
